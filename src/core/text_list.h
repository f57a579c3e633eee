// An ordered list of text lines, read by index: the hidden list boxes that
// buffer log lines.
#pragma once

#include <QString>
#include <QStringList>

namespace dz {

class ListeTexte {
  public:
    void AddItem(const QString& line) { items_.append(line); }
    qsizetype ListCount() const { return items_.size(); }
    const QString& List(qsizetype index) const { return items_.at(index); }
    void Clear() {
        items_.clear();
        dropped_ = 0;
    }
    void RemoveFirst(qsizetype count) { items_.remove(0, std::min(count, items_.size())); }
    const QStringList& Items() const { return items_; }
    // Lines given up since the list was last emptied.
    qsizetype Dropped() const { return dropped_; }
    void CountDropped(qsizetype n) { dropped_ += n; }

  private:
    QStringList items_;
    qsizetype dropped_ = 0;
};

}  // namespace dz
