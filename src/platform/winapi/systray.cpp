/*
 * Keeps one tray icon and one hooked window in a single static state that the functions here
 * share. A click reaches the registered handler only through Activation, which also requires
 * TrayActif, so Hook must come before clicks count. Showing the icon and hooking a window are
 * independent of each other.
 */
#include "platform/winapi/systray.h"

#include <QPointer>
#include <QSystemTrayIcon>
#include <QWidget>

namespace dz::systray {

namespace {

struct Etat {
    // Becomes null by itself when the hooked window is destroyed, while TrayActif changes only
    // through the functions below.
    QPointer<QWidget> accrochee;
    QSystemTrayIcon* icone = nullptr;
    bool affichee = false;
    QString tip;
    std::function<void()> menu;
    std::optional<bool> hoteTests;
};

Etat& E() {
    static Etat e;
    return e;
}

// The window procedure's part that matters: a right-button press opens the
// tray menu; every other click passes through and does nothing.
void Activation(QSystemTrayIcon::ActivationReason raison) {
    if (!TrayActif) return;
    if (raison != QSystemTrayIcon::Context) return;
    if (E().menu) E().menu();
}

}  // namespace

void Hook(QWidget* Fenetre) {
    if (TrayActif) return;
    E().accrochee = Fenetre;
    TrayActif = true;
}

void UnHook() {
    if (!TrayActif) return;
    E().accrochee = nullptr;
    TrayActif = false;
}

QWidget* FenetreAccrochee() {
    return E().accrochee;
}

void AddIconToTray(QWidget*, const QIcon& Icone, const QString& Tip) {
    Etat& e = E();
    e.tip = Tip.left(kLongueurTip);
    // Tip and shown flag are recorded before the host check, so IconeAffichee answers true even on
    // a desktop without a tray.
    e.affichee = true;
    if (!HotePresent()) return;
    // Created once and then reused, so the signal is connected once and a click calls the handler
    // once.
    if (!e.icone) {
        e.icone = new QSystemTrayIcon;
        QObject::connect(e.icone, &QSystemTrayIcon::activated, e.icone, &Activation);
    }
    e.icone->setIcon(Icone);
    e.icone->setToolTip(e.tip);
    e.icone->show();
}

void RemoveIconFromTray() {
    Etat& e = E();
    e.affichee = false;
    if (e.icone) e.icone->hide();
}

bool IconeAffichee() {
    return E().affichee;
}

QString TipIcone() {
    return E().tip;
}

void SetMenuHandler(std::function<void()> Handler) {
    E().menu = std::move(Handler);
}

bool HotePresent() {
    if (E().hoteTests) return *E().hoteTests;
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void SetHotePresentForTests(std::optional<bool> Present) {
    E().hoteTests = Present;
}

void ClicIconeForTests(bool Droit, bool Double) {
    // Calls Activation directly, so neither an icon nor a host is needed; Double is ignored when
    // Droit is true.
    Activation(Droit ? QSystemTrayIcon::Context
                     : (Double ? QSystemTrayIcon::DoubleClick : QSystemTrayIcon::Trigger));
}

void ResetSysTrayState() {
    Etat& e = E();
    delete e.icone;
    e.icone = nullptr;
    e.accrochee = nullptr;
    e.affichee = false;
    e.tip.clear();
    e.menu = nullptr;
    e.hoteTests.reset();
    TrayActif = false;
}

}  // namespace dz::systray
