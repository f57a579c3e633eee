// SX3_Dozeror: the main window is the whole program; creating it starts it.
#include <QApplication>
#include <QStringList>
#include <cstdio>

#include "core/identity.h"
#include "core/log.h"
#include "core/state.h"
#include "core/unattended.h"
#include "platform/winapi/display.h"
#include "platform/winapi/paths.h"
#include "shell/frm_main.h"
#include "shell/state.h"
#include "shell/system_signals.h"
#include "system/clock.h"
#include "system/version.h"

namespace {

// The switches the suite's programs pass (the launcher: "/Base=Current" and
// "/Instance=n").
const char* const kSwitches[] = {"/Base=", "/Instance=", "/I=", "/Wait=", "/IP=", "/NoBase=", "/Veille="};

const char kUsage[] =
    "Usage: SX3_Dozeror [/Instance=n] [/NoBase=n] [/Wait=ms] [/IP=address] [/Veille=True] [/Base=Current]\n"
    "       SX3_Dozeror --help | --version\n"
    "\n"
    "Runs the station's downloads and uploads on their calendars. The application folder\n"
    "(Settings/, drives/, the lock) is $DOZEROR_HOME, or the executable's folder when it is\n"
    "not set. Without a display the program runs offscreen: no window, boxes answer\n"
    "themselves, and their texts go to the log and to standard error.\n"
    "\n"
    "  /Instance=n    the instance number (1 to 10)\n"
    "  /NoBase=n      the base to open\n"
    "  /Wait=ms       wait that long before starting\n"
    "  /IP=address    the target address (logged)\n"
    "  /Veille=True   start hidden in the notification area\n"
    "  /Base=Current  a restart by the launcher\n";

bool SwitchConnu(const QString& argument) {
    for (const char* s : kSwitches)
        if (argument.startsWith(QLatin1String(s), Qt::CaseInsensitive)) return true;
    return false;
}

// --help, --version and a word the program does not know end it before
// anything is read or made: -1 lets the start go on.
int Arguments(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (a == QLatin1String("--help") || a == QLatin1String("-h") || a == QLatin1String("/?")) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (a == QLatin1String("--version") || a == QLatin1String("-V")) {
            std::printf("SX3_Dozeror %s\n", qPrintable(dz::VersionApplication()));
            return 0;
        }
    }
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (SwitchConnu(a)) continue;
        std::fprintf(stderr, "SX3_Dozeror: unknown argument: %s (SX3_Dozeror --help lists them)\n", argv[i]);
        return 2;
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (const int fin = Arguments(argc, argv); fin >= 0) return fin;
    dz::FigerFuseauHoraire();
    dz::platform::FilterPlatformNoise();
    dz::platform::ChooseDisplayPlatform();
    QApplication app(argc, argv);
    const bool sansAffichage = dz::platform::RunsOffscreenForLackOfDisplay();
    dz::SansEcran = sansAffichage || dz::platform::NoScreenShowsWindows();
    const QString traductionManquante = dz::platform::InstallQtFrenchTexts();
    dz::ChargerIdentiteInstallation();
    dz::EcrireSortieErreur(QStringLiteral("Application folder: ") + dz::platform::MapPath(dz::DossierApplication));
    // The command line as received, without the program's own name.
    dz::LigneDeCommande = QApplication::arguments().mid(1).join(QLatin1Char(' '));
    dz::Frm_Main& fenetre = dz::MainWindow();
    dz::InstallerSignauxArret();
    if (!traductionManquante.isEmpty())
        dz::TraceLog(QStringLiteral("Warning: Qt's French texts not found (") + traductionManquante +
                     QStringLiteral("): boxes and file dialogs speak English"));
    fenetre.Form_Initialize();
    fenetre.Form_Load();
    int code = 0;
    if (!fenetre.EstDecharge()) code = app.exec();
    if (dz::CodeSortie != 0) code = dz::CodeSortie;
    dz::AnnoncerArret(code);
    return code;
}
