/*
 * Brings back the windows hidden by a sleep, from a menu opened at the mouse or when the hidden
 * window itself closes or is destroyed. MnuAfficher_Click and Form_Unload both end in
 * AfficherFeuille, which takes entries out of ListeFrm as it restores their windows. One instance
 * sits in g_tray: SysTrayWindow builds it on first request, and DetruireSysTrayWindow deletes it.
 */
#include "views/frm_systray.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>

#include "core/errors.h"
#include "core/state.h"
#include "core/twips.h"
#include "core/window_helpers.h"
#include "dialogs/frm_about.h"
#include "platform/winapi/systray.h"

namespace dz {

namespace {
FrmSysTray* g_tray = nullptr;
const QString kModule = QStringLiteral("Frm_SysTray:");
}  // namespace

FrmSysTray::FrmSysTray() {
    setObjectName(QStringLiteral("FrmSysTray"));
    setWindowFlag(Qt::Tool);
    PlacerTwips(this, 0, 0, 3195, 600);
    MnuFlottant = new QMenu(QStringLiteral("Flottant"), this);
    MnuFlottant->setObjectName(QStringLiteral("MnuFlottant"));
    MnuAfficher = MnuFlottant->addAction(QStringLiteral("Afficher"));
    MnuAfficher->setObjectName(QStringLiteral("MnuAfficher"));
    MnuFlottant->addSeparator()->setObjectName(QStringLiteral("MnuSep01"));
    MnuAbout = MnuFlottant->addAction(QStringLiteral("A propos..."));
    MnuAbout->setObjectName(QStringLiteral("MnuAbout"));
    connect(MnuAfficher, &QAction::triggered, this, [this] { MnuAfficher_Click(); });
    connect(MnuAbout, &QAction::triggered, this, [this] { MnuAbout_Click(); });
}

FrmSysTray::~FrmSysTray() {
    Form_Unload();
}

void FrmSysTray::SysTrayMouseEventHandler() {
    const QString tag = kModule + QStringLiteral("SysTrayMouseEventHandler");
    Guarded(tag, 1, [&] { activateWindow(); });
    Guarded(tag, 2, [&] { MnuFlottant->popup(QCursor::pos()); });
}

void FrmSysTray::MnuAfficher_Click() {
    AfficherFeuille();
}

void FrmSysTray::MnuAbout_Click() {
    Guarded(kModule + QStringLiteral("MnuAbout_Click"), 1, [] { AfficherFrmAbout(); });
}

void FrmSysTray::AfficherFeuille() {
    const QString tag = kModule + QStringLiteral("AfficherFeuille");
    // Comes before the shutdown test, so the hook goes even when the rest is skipped; the list,
    // the icon and EnVeille then stay as they are.
    Guarded(tag, 1, [] { systray::UnHook(); });
    if (FermetureEnCours) return;
    QList<QWidget*> fenetres;
    Guarded(tag, 3, [&] { fenetres = QApplication::topLevelWidgets(); });
    QWidget* principale = FenetrePrincipale();
    // Pass 0 takes the main window alone, pass 1 whatever is still listed. With [main, A, main],
    // pass 0 removes the first entry and pass 1 removes A and the second main.
    for (int passe = 0; passe < 2; ++passe) {
        for (qsizetype i = fenetres.size() - 1; i >= 0; --i) {
            QWidget* f = fenetres[i];
            if (passe == 0 && f != principale) continue;
            const qsizetype at = ListeFrm.indexOf(QPointer<QWidget>(f));
            if (at < 0) continue;
            // A window that refuses the focus is reported, and its entry goes.
            Guarded(tag, 4, [&] {
                if (f->isMinimized())
                    f->showNormal();
                else
                    f->show();
                f->raise();
                f->activateWindow();
            });
            ListeFrm.removeAt(at);
        }
    }
    Guarded(tag, 5, [] { systray::RemoveIconFromTray(); });
    EnVeille = false;
}

void FrmSysTray::closeEvent(QCloseEvent* event) {
    Form_Unload();
    QWidget::closeEvent(event);
}

void FrmSysTray::Form_Unload() {
    // Stops a second entry while the windows are coming back. The destructor also runs this, hence
    // the catch: an exception leaving a destructor would end the program.
    if (decharge_) return;
    decharge_ = true;
    try {
        if (!ListeFrm.isEmpty()) AfficherFeuille();
    } catch (...) {
    }
    decharge_ = false;
}

FrmSysTray& SysTrayWindow() {
    if (!g_tray) g_tray = new FrmSysTray();
    return *g_tray;
}

bool SysTrayWindowExiste() {
    return g_tray != nullptr;
}

void DetruireSysTrayWindow() {
    FrmSysTray* t = g_tray;
    // Cleared before the delete, so SysTrayWindowExiste already answers false while the destructor
    // restores the windows.
    g_tray = nullptr;
    delete t;
}

}  // namespace dz
