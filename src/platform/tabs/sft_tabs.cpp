#include "platform/tabs/sft_tabs.h"

#include <QResizeEvent>
#include <QTabBar>

namespace dz {

SftTabs::SftTabs(QWidget* parent) : QWidget(parent), bar_(new QTabBar(this)) {
    bar_->setDrawBase(false);
    bar_->setExpanding(false);
    connect(bar_, &QTabBar::currentChanged, this, [this](int index) {
        showCurrent();
        emit currentChanged(index);
    });
}

int SftTabs::addTab(QWidget* page, const QString& caption, const QString& tag) {
    page->setParent(this);
    page->setGeometry(rect());
    pages_.push_back(page);
    highlighted_.push_back(false);
    const int index = bar_->addTab(caption);
    bar_->setTabData(index, tag);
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
    for (QWidget* p : pages_) p->setGeometry(rect());
    bar_->setGeometry(0, 0, width(), bar_->sizeHint().height());
    bar_->raise();
}

void SftTabs::showCurrent() {
    const int current = bar_->currentIndex();
    for (size_t i = 0; i < pages_.size(); ++i) pages_[i]->setVisible(int(i) == current);
    bar_->setGeometry(0, 0, width(), bar_->sizeHint().height());
    bar_->raise();
}

}  // namespace dz
