#include "dialogs/popup.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include "core/errors.h"
#include "platform/winapi/window_frame.h"

namespace dz {

namespace {
QPointer<PopupControl>& Instance() {
    static QPointer<PopupControl> p;
    return p;
}
}  // namespace

// A notice comes up by itself while the user works in another window (the
// options, a question, a search): it takes no focus and becomes no active
// window, and a click on it goes to the window below. Its close button lies
// past its 300 pixels: a click on the notice has no use of its own. The
// window manager leaves it alone: a manager's frame would take the clicks
// the notice lets through, and some managers focus any window they frame.
PopupControl::PopupControl(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::X11BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus |
                          Qt::WindowTransparentForInput) {
    setObjectName(QStringLiteral("PopupControlDLUL"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    masquer_ = new QTimer(this);
    masquer_->setSingleShot(true);
    connect(masquer_, &QTimer::timeout, this, &QWidget::hide);
}

void PopupControl::RemoveAllItems() {
    items_.clear();
    update();
}

PopupControl::Item& PopupControl::AddItem(int Left, int Top, int Right, int Bottom, const QString& Caption,
                                          const QColor& Fond, const QColor& Bord) {
    Item i;
    i.Rect = QRect(QPoint(Left, Top), QPoint(Right, Bottom));
    i.Caption = Caption;
    i.Fond = Fond;
    i.Bord = Bord;
    items_.push_back(i);
    return items_.back();
}

void PopupControl::SetSize(int Largeur, int Hauteur) {
    setFixedSize(Largeur, Hauteur);
}

void PopupControl::Show() {
    if (const QScreen* ecran = QGuiApplication::primaryScreen()) {
        const QRect zone = ecran->availableGeometry();
        move(zone.right() - width() - 8, zone.bottom() - height() - 8);
    }
    if (!isVisible()) {
        // Written before the window maps: a manager reads them as it
        // frames it.
        winId();
        platform::EcrireAvis(windowHandle());
    }
    show();
    update();
    // A new notice replaces the one on screen and its time starts again.
    masquer_->start(DisplayTime + AnimateDelay);
}

void PopupControl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Theme == 5 ? QColor(255, 235, 235) : palette().window().color());
    for (const Item& i : items_) {
        if (i.Fond.isValid()) p.fillRect(i.Rect, i.Fond);
        if (i.Bord.isValid()) {
            p.setPen(i.Bord);
            p.drawRect(i.Rect.adjusted(0, 0, -1, -1));
        }
        if (i.Fermer) {
            p.setPen(palette().windowText().color());
            p.drawLine(i.Rect.topLeft(), i.Rect.bottomRight());
            p.drawLine(i.Rect.topRight(), i.Rect.bottomLeft());
        }
        if (!i.Caption.isEmpty()) {
            QFont f = font();
            f.setBold(i.Gras);
            p.setFont(f);
            p.setPen(palette().windowText().color());
            p.drawText(i.Rect, Qt::AlignLeft | Qt::AlignVCenter, i.Caption);
        }
    }
}

PopupControl& PopupControlDLUL(int Index) {
    Q_UNUSED(Index);
    if (!Instance()) Instance() = new PopupControl;
    return *Instance();
}

void AfficherPopupLaunchDLUL(PopupControl& Popup, const QString& Texte, const QString& Titre, bool Erreur) {
    const QString tag = QStringLiteral("Lib_Popup:AfficherPopupLaunchDLUL");
    Guarded(tag, 1, [&] { Popup.RemoveAllItems(); });
    if (Erreur) Guarded(tag, 2, [&] { Popup.AddItem(0, 0, 500, 50, QString(), QColor(255, 50, 50), QColor(255, 255, 0)); });
    Guarded(tag, 3, [&] { Popup.AddItem(20, 10, 200, 30, Texte).Gras = true; });
    Guarded(tag, 4, [&] { Popup.AddItem(20, 30, 300, 50, Titre); });
    Guarded(tag, 5, [&] { Popup.AddItem(480, 6, 493, 19, QString()).Fermer = true; });
    Guarded(tag, 6, [&] { Popup.Theme = Erreur ? 5 : 2; });
    Guarded(tag, 7, [&] { Popup.SetSize(300, 50); });
}

void MontrerPopupLaunch(const QString& Texte, const QString& Titre, bool Erreur, const QString& Tag) {
    PopupControl* p = nullptr;
    Guarded(Tag, 1, [&] {
        p = &PopupControlDLUL(0);
        p->DisplayTime = 2000;
        p->AnimateDelay = 200;
    });
    if (!p) return;
    AfficherPopupLaunchDLUL(*p, Texte, Titre, Erreur);
    Guarded(Tag, 3, [&] { p->Show(); });
}

void DetruirePopups() {
    delete Instance().data();
}

}  // namespace dz
