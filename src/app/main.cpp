// SX3_Dozeror: the main window is the whole program; creating it starts it.
#include <QApplication>
#include <QStringList>
#include <cstdio>
#include <string>

#include "core/identity.h"
#include "core/log.h"
#include "core/state.h"
#include "core/unattended.h"
#include "platform/posix/spawner.h"
#include "platform/winapi/display.h"
#include "platform/winapi/paths.h"
#include "shell/frm_main.h"
#include "shell/shutdown.h"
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

// An argument as the journal may show it: what a terminal or a log reader
// would act on (line ends, escape sequences, other control characters,
// bytes that are no UTF-8) is written as \xNN, a backslash as \\, so an
// argument can never forge or colour a line of its own.
std::string Echappe(const char* argument) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string sortie;
    const auto hex = [&](unsigned char c) {
        sortie += "\\x";
        sortie += kHex[c >> 4];
        sortie += kHex[c & 15];
    };
    const auto* p = reinterpret_cast<const unsigned char*>(argument);
    while (*p) {
        const unsigned char c = *p;
        if (c == '\\') {
            sortie += "\\\\";
            ++p;
        } else if (c >= 0x20 && c < 0x7F) {
            sortie += char(c);
            ++p;
        } else if (c < 0x80) {
            hex(c);
            ++p;
        } else {
            // One whole UTF-8 sequence, kept when it is a printable character
            // (not a C1 control, a direction override or a line separator).
            const int n = c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
            int lus = 1;
            while (n > 0 && lus < n && (p[lus] & 0xC0) == 0x80) ++lus;
            const QString car = n > 0 && lus == n ? QString::fromUtf8(reinterpret_cast<const char*>(p), n) : QString();
            const QChar::Category genre = car.isEmpty() ? QChar::Other_Control : car.at(0).category();
            const bool imprimable = !car.contains(QChar::ReplacementCharacter) && genre != QChar::Other_Control &&
                                    genre != QChar::Other_Format && genre != QChar::Separator_Line &&
                                    genre != QChar::Separator_Paragraph;
            if (imprimable) {
                sortie.append(reinterpret_cast<const char*>(p), size_t(n));
                p += n;
            } else {
                hex(c);
                ++p;
            }
        }
    }
    return sortie;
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
        std::fprintf(stderr, "SX3_Dozeror: unknown argument: %s (SX3_Dozeror --help lists them)\n",
                     Echappe(argv[i]).c_str());
        return 2;
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    // First of all: a SIGTERM from the first instant on is a request to end,
    // answered once the event loop can hear it, never the death of the
    // process.
    dz::InstallerSignauxArret();
    if (const int fin = Arguments(argc, argv); fin >= 0) return fin;
    // Before any file is opened: the programs the station starts are started
    // by a process that holds none of a run's. A starter that cannot start
    // now is tried again at the first start, which says why if it fails.
    dz::platform::StartStarter();
    // Nothing reaches a file of the folder until this copy knows it is its
    // only one: a refused copy leaves it as it found it.
    dz::EcritureLogSuspendue = true;
    dz::FigerFuseauHoraire();
    dz::platform::FilterPlatformNoise();
    dz::platform::ChooseDisplayPlatform();
    QApplication app(argc, argv);
    // The starter's or its reserve's end, heard from now on, is said at once.
    dz::platform::OnStarterLost([](const QString& ligne) { dz::TraceLog(ligne); });
    dz::platform::KeepSystemReasonsInEnglish();
    const bool sansAffichage = dz::platform::RunsOffscreenForLackOfDisplay();
    dz::SansEcran = sansAffichage || dz::platform::NoScreenShowsWindows();
    const QString traductionManquante = dz::platform::InstallQtFrenchTexts();
    // The font library's complaints, said as the program's own lines.
    QStringList polices;
    for (const QString& ligne : dz::platform::LoadFontsHoldingStandardError()) {
        polices << QStringLiteral("Warning: Fonts: ") + ligne +
                       (ligne.contains(QLatin1String("cache"), Qt::CaseInsensitive)
                            ? QStringLiteral(" (the fonts are read all the same, without their cache, so more "
                                             "slowly: a cache folder this user can write, $HOME/.cache, ends it)")
                            : QString());
        dz::EcrireSortieErreur(polices.last());
    }
    dz::ChargerIdentiteInstallation();
    dz::EcrireSortieErreur(QStringLiteral("Application folder: ") + dz::platform::MapPath(dz::DossierApplication));
    // The command line as received, without the program's own name.
    dz::LigneDeCommande = QApplication::arguments().mid(1).join(QLatin1Char(' '));
    dz::Frm_Main& fenetre = dz::MainWindow();
    dz::EcouterSignauxArret();
    dz::platform::SiAffichagePerdu(&dz::FinAffichagePerdu);
    if (!traductionManquante.isEmpty())
        dz::TraceLog(QStringLiteral("Warning: Qt's French texts not found (") + traductionManquante +
                     QStringLiteral("): boxes and file dialogs speak English"));
    for (const QString& ligne : polices) dz::TraceLog(ligne);
    fenetre.Form_Initialize();
    fenetre.Form_Load();
    int code = 0;
    if (!fenetre.EstDecharge()) code = app.exec();
    if (dz::CodeSortie != 0) code = dz::CodeSortie;
    dz::AnnoncerArret(code);
    return code;
}
