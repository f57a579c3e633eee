/*
 * Shows one page at a time under a strip of tabs, with a QTabBar doing the selecting. The pages
 * and highlight flags are kept in lists parallel to the bar's tabs, so one index serves all three.
 * A change of tab in the bar runs showCurrent, which shows the matching page and calls placer for
 * the geometry, before the widget's own signal goes out.
 */
#include "platform/tabs/sft_tabs.h"

#include <QEvent>
#include <QResizeEvent>
#include <QTabBar>
#include <QVariant>
#include <cmath>

namespace dz {

namespace {
constexpr int kTwipsParPixel = 15;
}

// Rounds to the nearest pixel; a band of 375 twips, for instance, would give 25.
int SftTabs::BandePixels() {
    return int(std::lround(double(kBandeTwips) / kTwipsParPixel));
}

SftTabs::SftTabs(QWidget* parent) : QWidget(parent), bar_(new QTabBar(this)) {
    bar_->setDrawBase(false);
    bar_->setExpanding(false);
    bar_->setUsesScrollButtons(true);
    connect(bar_, &QTabBar::currentChanged, this, [this](int index) {
        showCurrent();
        emit currentChanged(index);
    });
}

int SftTabs::addTab(QWidget* page, const QString& caption, const QString& tag) {
    page->setParent(this);
    // Controls already placed from the strip's corner move up into the page.
    const bool dejaOrigine = page->property(kProprieteOrigineTwips).isValid();
    // The property also marks the page as shifted, so adding it again does not move its direct
    // children up twice.
    page->setProperty(kProprieteOrigineTwips, kBandeTwips);
    if (!dejaOrigine)
        for (QObject* o : page->children())
            if (auto* w = qobject_cast<QWidget*>(o); w && !w->isWindow())
                w->move(w->x(), w->y() - BandePixels());
    // Both lists grow before the bar does: the first tab added becomes current at once, and the
    // slots run then must already find its page.
    pages_.push_back(page);
    highlighted_.push_back(false);
    const int index = bar_->addTab(caption);
    bar_->setTabData(index, tag);
    placer();
    showCurrent();
    return index;
}

int SftTabs::count() const {
    return bar_->count();
}

QString SftTabs::tabText(int index) const {
    return bar_->tabText(index);
}

QString SftTabs::tabTag(int index) const {
    return bar_->tabData(index).toString();
}

int SftTabs::indexOf(const QWidget* page) const {
    for (size_t i = 0; i < pages_.size(); ++i)
        if (pages_[i] == page) return int(i);
    return -1;
}

QWidget* SftTabs::page(int index) const {
    return index >= 0 && size_t(index) < pages_.size() ? pages_[size_t(index)] : nullptr;
}

int SftTabs::currentIndex() const {
    return bar_->currentIndex();
}

void SftTabs::setCurrentIndex(int index) {
    bar_->setCurrentIndex(index);
}

bool SftTabs::highlighted(int index) const {
    return index >= 0 && size_t(index) < highlighted_.size() && highlighted_[size_t(index)];
}

void SftTabs::setHighlighted(int index, bool on) {
    if (index < 0 || size_t(index) >= highlighted_.size()) return;
    highlighted_[size_t(index)] = on;
    bar_->setTabTextColor(index, on ? HighlightColour() : palette().color(QPalette::WindowText));
}

void SftTabs::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placer();
}

// Without this the bar would keep its old width after a caption change, until the next resize or
// tab switch.
bool SftTabs::event(QEvent* event) {
    // A tab whose text changed asks for a new size.
    if (event->type() == QEvent::LayoutRequest) placer();
    return QWidget::event(event);
}

// The tabs keep to the band and to their own width; the pages fill the rest.
void SftTabs::placer() {
    const int bande = BandePixels();
    bar_->setGeometry(0, 0, std::min(width(), bar_->sizeHint().width()), bande);
    // Hidden pages are sized too; a widget shorter than the band gives them height 0, not a
    // negative one.
    for (QWidget* p : pages_) p->setGeometry(0, bande, width(), std::max(0, height() - bande));
}

void SftTabs::showCurrent() {
    const int current = bar_->currentIndex();
    // With no current tab the index is -1, which hides every page.
    for (size_t i = 0; i < pages_.size(); ++i) pages_[i]->setVisible(int(i) == current);
    placer();
}

}  // namespace dz
