// The tab strip the program's windows are designed with: a band of tabs
// (its first 360 twips) over the pages. The windows' designs place a page's
// controls from the strip's own top-left corner, band included; the pages
// start below the band and tell the twips placement (property
// kProprieteOrigineTwips) how far above their corner that origin lies, so a
// control placed at the band's height shows right under the tabs and nothing
// of a page hides under them. The band right of the tabs is left free for
// controls laid over the strip. Each tab carries a caption, a tag text and a
// highlight.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>
#include <vector>

class QTabBar;

namespace dz {

// On a container: how many twips above its top-left corner the coordinates
// of its controls start.
inline constexpr char kProprieteOrigineTwips[] = "TwipsOrigineHaut";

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
    // The height of the tabs' band, in twips and in pixels.
    static constexpr int kBandeTwips = 360;
    static int BandePixels();

  signals:
    // The current tab changed (the program's "Switched" event).
    void currentChanged(int index);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

  private:
    void showCurrent();
    void placer();

    QTabBar* bar_;
    std::vector<QWidget*> pages_;
    std::vector<bool> highlighted_;
};

}  // namespace dz
