// SX3_Dozeror: the main window is the whole program; creating it starts it.
#include <QApplication>
#include <QStringList>

#include "core/identity.h"
#include "core/log.h"
#include "core/unattended.h"
#include "platform/winapi/display.h"
#include "shell/frm_main.h"
#include "shell/state.h"
#include "shell/system_signals.h"

int main(int argc, char** argv) {
    dz::platform::ChooseDisplayPlatform();
    QApplication app(argc, argv);
    const bool sansAffichage = dz::platform::RunsOffscreenForLackOfDisplay();
    dz::SansEcran = sansAffichage || dz::platform::NoScreenShowsWindows();
    const QString traductionManquante = dz::platform::InstallQtFrenchTexts();
    dz::ChargerIdentiteInstallation();
    // The command line as received, without the program's own name.
    dz::LigneDeCommande = QApplication::arguments().mid(1).join(QLatin1Char(' '));
    dz::Frm_Main& fenetre = dz::MainWindow();
    dz::InstallerSignauxArret();
    if (!traductionManquante.isEmpty())
        dz::TraceLog(QStringLiteral("Warning: Qt's French texts not found (") + traductionManquante +
                     QStringLiteral("): boxes and file dialogs speak English"));
    fenetre.Form_Initialize();
    fenetre.Form_Load();
    if (fenetre.EstDecharge()) return 0;
    return app.exec();
}
