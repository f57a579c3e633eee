// The tab strip the program's windows are designed with: a row of tabs over
// an area whose pages all cover the whole strip, so that a page's controls
// are placed from the strip's own top-left corner (the tabs take its first
// 360 twips). Each tab carries a caption, a tag text and a highlight.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>
#include <vector>

class QTabBar;

namespace dz {

class SftTabs : public QWidget {
    Q_OBJECT
  public:
    explicit SftTabs(QWidget* parent = nullptr);

    // Adds a page (made a child of the strip) at the end; its index.
    int addTab(QWidget* page, const QString& caption, const QString& tag = QString());
    int count() const;
    QString tabText(int index) const;
    QString tabTag(int index) const;
    int indexOf(const QWidget* page) const;
    QWidget* page(int index) const;
    // -1 when the strip has no tab.
    int currentIndex() const;
    void setCurrentIndex(int index);

    // The highlight of a tab: its caption drawn in the highlight colour.
    bool highlighted(int index) const;
    void setHighlighted(int index, bool on);
    static QColor HighlightColour() { return QColor(Qt::red); }

    QTabBar* tabBar() const { return bar_; }

  signals:
    // The current tab changed (the program's "Switched" event).
    void currentChanged(int index);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void showCurrent();

    QTabBar* bar_;
    std::vector<QWidget*> pages_;
    std::vector<bool> highlighted_;
};

}  // namespace dz
