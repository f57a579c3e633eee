// Sleep in the notification area: every window hidden, the icon left, the
// timers and transfers going on. Without a notification area the main window
// is minimised instead, so the program always has a way back.
#include <QApplication>

#include "core/errors.h"
#include "core/log.h"
#include "core/state.h"
#include "platform/winapi/systray.h"
#include "shell/frm_main.h"
#include "views/frm_systray.h"

namespace dz {

namespace {
QWidget* g_frmError = nullptr;
}  // namespace

QWidget& FrmError() {
    if (!g_frmError) {
        // Never shown: it only carries the icon of a sleep with incidents.
        g_frmError = new QWidget;
        g_frmError->setObjectName(QStringLiteral("FrmError"));
        g_frmError->setWindowTitle(QStringLiteral("Erreurs"));
        if (MainWindowExiste()) g_frmError->setWindowIcon(MainWindow().windowIcon());
    }
    return *g_frmError;
}

void DetruireFrmError() {
    delete g_frmError;
    g_frmError = nullptr;
}

void MiseEnVeille(QWidget* Fenetre, bool CacherTout, const QString& Tip) {
    const QString tag = QStringLiteral("Lib_SysTray:MiseEnVeille");
    Guarded(tag, 1, [&] { systray::Hook(Fenetre); });
    Guarded(tag, 2, [&] { systray::AddIconToTray(Fenetre, Fenetre->windowIcon(), Tip); });
    if (!CacherTout) {
        EnVeille = true;
        return;
    }
    FrmSysTray& tray = SysTrayWindow();
    tray.ListeFrm.clear();
    QWidget* principale = MainWindowExiste() ? &MainWindow() : nullptr;
    tray.ListeFrm.append(principale);
    if (!systray::HotePresent()) {
        Guarded(tag, 3, [&] {
            TraceLog(QStringLiteral(
                "Sleep: no notification area on this desktop: the main window is minimised"));
            if (principale) principale->showMinimized();
        });
        EnVeille = true;
        return;
    }
    const QList<QWidget*> fenetres = QApplication::topLevelWidgets();
    for (qsizetype i = fenetres.size() - 1; i >= 0; --i) {
        QWidget* f = fenetres[i];
        // One window that fails does not stop the others.
        Guarded(tag, 5, [&] {
            if (!f->isVisible()) return;
            f->hide();
            tray.ListeFrm.append(f);
        });
    }
    EnVeille = true;
}

void Frm_Main::MiseEnVeilleForcee() {
    Guarded(QStringLiteral("Frm_Main:MiseEnVeilleForcee"), 1,
            [&] { MiseEnVeille(this, true, kCaptionProduit); });
}

}  // namespace dz
