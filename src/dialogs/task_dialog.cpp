/*
 * A dialog that is filled through setters, shown modally by ShowDialog, and can be emptied by
 * Reset for another use. Its buttons live in the list buttons_, from which Rebuild makes the real
 * ones. A press goes through ClickButton to the ButtonClicked signal, and the listener decides
 * whether the dialog closes. While it is shown, a timer can report the time elapsed.
 */
#include "dialogs/task_dialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "core/window_helpers.h"

namespace dz {

TaskDialog::TaskDialog()
    : iconLabel_(new QLabel),
      main_(new QLabel),
      content_(new QLabel),
      footer_(new QLabel),
      box_(new QDialogButtonBox) {
    setObjectName(QStringLiteral("TaskDialog"));
    auto* top = new QHBoxLayout;
    top->addWidget(iconLabel_, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    QFont f = main_->font();
    f.setBold(true);
    main_->setFont(f);
    for (QLabel* l : {main_, content_, footer_}) {
        l->setWordWrap(true);
        // Plain text shows characters such as "<" as they are, where Qt might otherwise take the
        // text for markup.
        l->setTextFormat(Qt::PlainText);
    }
    texts->addWidget(main_);
    texts->addWidget(content_);
    top->addLayout(texts, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(footer_);
    layout->addWidget(box_);
    BordureDialogue(this);
    timer_.setInterval(kIntervalleTimerMs);
    // Counts from the start made in ShowDialog, so each showing begins again near 0.
    connect(&timer_, &QTimer::timeout, this, [this] { emit Timer(shownSince_.elapsed()); });
    Reset();
}

void TaskDialog::Reset() {
    setWindowTitle(QString());
    main_->clear();
    content_->clear();
    // Hidden as well as cleared, so an empty label takes no room in the layout; the setter shows
    // it again for a text that is not empty.
    content_->hide();
    footer_->clear();
    footer_->hide();
    buttons_.clear();
    defaultButton_ = kBoutonOK;
    icon_ = IconeAucune;
    iconLabel_->clear();
    timerOn_ = false;
    owner_ = nullptr;
    enabled_ = true;
    setMinimumWidth(0);
    Rebuild();
}

void TaskDialog::SetMainInstructionText(const QString& text) {
    main_->setText(text);
}

void TaskDialog::SetContentText(const QString& text) {
    content_->setText(text);
    content_->setVisible(!text.isEmpty());
}

void TaskDialog::SetFooterText(const QString& text) {
    footer_->setText(text);
    footer_->setVisible(!text.isEmpty());
}

void TaskDialog::SetWidth(int width) {
    // The width is given in dialog units, about 7/4 of a pixel each.
    setMinimumWidth(std::max(0, width) * 7 / 4);
}

void TaskDialog::SetMainIcon(int code) {
    icon_ = code;
    QStyle::StandardPixmap sp;
    switch (code) {
        case IconeAvertissement:
            sp = QStyle::SP_MessageBoxWarning;
            break;
        case IconeErreur:
            sp = QStyle::SP_MessageBoxCritical;
            break;
        case IconeInformation:
            sp = QStyle::SP_MessageBoxInformation;
            break;
        default:
            iconLabel_->clear();
            return;
    }
    iconLabel_->setPixmap(style()->standardIcon(sp).pixmap(32, 32));
}

void TaskDialog::SetCommonButtons(int bits) {
    // Any OK button is removed first, so repeated calls never give two. Only bit 1 is read, and OK
    // goes in front of the buttons added earlier.
    std::erase_if(buttons_, [](const Bouton& b) { return b.id == kBoutonOK; });
    if (bits & 1) buttons_.insert(buttons_.begin(), {kBoutonOK, QStringLiteral("OK")});
    Rebuild();
}

void TaskDialog::AddButton(int id, const QString& caption) {
    buttons_.push_back({id, caption});
    Rebuild();
}

void TaskDialog::SetOwner(QWidget* owner) {
    owner_ = owner;
}

void TaskDialog::Rebuild() {
    // Clearing deletes the old buttons, so a pointer to one must not be kept across a change to
    // the list.
    box_->clear();
    for (const Bouton& b : buttons_) {
        // With the action role the button box neither accepts nor rejects by itself, so a press
        // closes the dialog only through ClickButton.
        QPushButton* p = box_->addButton(b.caption, QDialogButtonBox::ActionRole);
        // Copied for the lambda, since b refers to an element of a list that later calls change.
        const int id = b.id;
        connect(p, &QPushButton::clicked, this, [this, id] { ClickButton(id); });
    }
}

void TaskDialog::ShowDialog() {
    for (QAbstractButton* b : box_->buttons()) {
        auto* p = qobject_cast<QPushButton*>(b);
        // Buttons are matched to the list by position. This holds because all have the same role
        // and were added in list order; another role could change the order.
        const auto idx = box_->buttons().indexOf(b);
        if (p && idx >= 0 && size_t(idx) < buttons_.size())
            p->setDefault(buttons_[size_t(idx)].id == defaultButton_);
    }
    setModal(true);
    // Each showing is sized for its own texts and buttons, then kept so.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    adjustSize();
    BordureFixe(this);
    // Over its owner as far as the toolkit knows the frames; on a desktop
    // the window guard centres it, frame and caption, once the manager
    // has framed it.
    if (owner_ && owner_->isVisible()) move(owner_->frameGeometry().center() - rect().center());
    setProperty(kProprieteSansPlace, true);
    // Both clocks must start before exec, which returns only once the dialog is closed.
    shownSince_.start();
    if (timerOn_) timer_.start();
    exec();
    timer_.stop();
}

void TaskDialog::ClickButton(int id) {
    // Stays false unless a listener sets it, so a button nobody handles leaves the dialog open.
    bool close = false;
    emit ButtonClicked(id, close);
    // The listener may already have closed the dialog, hence the second test. The button's id
    // becomes the dialog's result.
    if (close && isVisible()) done(id);
}

QString TaskDialog::MainInstructionText() const {
    return main_->text();
}
QString TaskDialog::ContentText() const {
    return content_->text();
}
QString TaskDialog::FooterText() const {
    return footer_->text();
}

}  // namespace dz
