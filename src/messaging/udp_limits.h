// The bounds that keep a flood of datagrams from flooding the log or the
// peers: one event a second for each key, and what was dropped counted in
// one line a minute.
#pragma once

#include <QHash>
#include <QString>
#include <QTimer>
#include <memory>

namespace dz {

class LimiteParSeconde {
  public:
    // True at most once a second for each key.
    bool Permis(const QString& Cle);
    void Vider() { dernier_.clear(); }

  private:
    QHash<QString, qint64> dernier_;
};

class CompteMinute {
  public:
    // Texte holds "%1", the count.
    explicit CompteMinute(QString Texte) : texte_(std::move(Texte)) {}
    void Compter();
    int Compte() const { return n_; }
    // Says what was counted now (at the end of the program).
    void Dire();
    void Vider();

  private:
    QString texte_;
    int n_ = 0;
    std::unique_ptr<QTimer> minute_;
};

}  // namespace dz
