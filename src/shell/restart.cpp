/*
 * Restarts the program by starting the launcher first and quitting only once that start has
 * succeeded. The requested restart and the timer's scheduled one follow the same path: find the
 * launcher, check that it is a file with content, start it, then call Quitter. A failure before
 * the last step is logged and leaves the program running.
 */
#include "shell/restart.h"

#include <QFileInfo>

#include "core/dates.h"
#include "core/errors.h"
#include "core/log.h"
#include "core/options_state.h"
#include "core/settings_files.h"
#include "options/control_binding.h"
#include "options/frm_setup.h"
#include "platform/power/power.h"
#include "platform/winapi/app_folder.h"
#include "shell/frm_main.h"
#include "shell/state.h"
#include "system/clock.h"

namespace dz {

namespace {

const QString kNomLanceur = QStringLiteral("SX3_Dozeror_Launcher");

QString& DossierExecutableTests() {
    static QString dossier;
    return dossier;
}

bool LanceurPresent(const QString& chemin) {
    const QFileInfo fi(chemin);
    return fi.isFile() && fi.size() > 0;
}

// Starts the launcher; false (and a log line) when it could not start, in
// which case quitting would leave the station without its program.
bool DemarrerLanceur() {
    // Instance n must come back as itself, with its own settings files.
    QStringList arguments;
    // Instance 2 passes "/Instance=2"; instance 0 passes no argument.
    if (NoInstance > 0) arguments << QStringLiteral("/Instance=%1").arg(NoInstance);
    if (power::StartOwnExecutable(kNomLanceur, arguments)) return true;
    TraceLog(QStringLiteral("Err: Unable to start: ") + CheminLanceur());
    return false;
}

}  // namespace

QString CheminLanceur() {
    // A folder set by the tests wins over the executable's own.
    const QString dossier = DossierExecutableTests().isEmpty() ? platform::ExecutableFolder()
                                                               : DossierExecutableTests();
    return dossier + QLatin1Char('/') + kNomLanceur;
}

QString FichierRequisInstallation() {
    return CheminLanceur();
}

void SetDossierExecutableForTests(const QString& Dossier) {
    DossierExecutableTests() = Dossier;
}

void RelancerApplication(bool /*ModeTest*/, const QString& /*SubAppelant*/) {
    const QString tag = QStringLiteral("Frm_Main:RelancerApplication");
    // Counted before any check, so a request that finds no launcher counts too.
    ++RelancerApplicationAppels;
    QString chemin;
    bool present = false;
    Guarded(tag, 1, [&] {
        chemin = CheminLanceur();
        present = LanceurPresent(chemin);
    });
    if (!present) {
        Guarded(tag, 2, [&] { TraceLog(QStringLiteral("Err: Application not found: ") + chemin); });
        return;
    }
    bool demarre = false;
    Guarded(tag, 3, [&] { demarre = DemarrerLanceur(); });
    if (!demarre) return;
    Guarded(tag, 3, [] { MainWindow().Quitter(true); });
}

void Frm_Main::Timer30s_Timer() {
    TravailAutomatique automatique;
    const QString tag = QStringLiteral("Frm_MainBis:Timer30s_Timer");
    bool due = false;
    Guarded(tag, 1, [&] {
        // The order matters: the options window is asked for its box only once it is known to
        // exist.
        due = OptionsChargees && OptionsWindowExiste() &&
              ValeurCase(OptionsWindow().CheckLaunch) == 1 && Maintenant() > HeureProchaineRelance;
    });
    if (!due) return;
    // Moved on before the launcher is looked for, so a missing launcher costs one attempt a day
    // and not one at every tick.
    Guarded(tag, 2, [] { HeureProchaineRelance = HeureProchaineRelance.addDays(1); });
    QString chemin;
    bool present = false;
    Guarded(tag, 3, [&] {
        chemin = CheminLanceur();
        present = LanceurPresent(chemin);
    });
    if (!present) {
        Guarded(tag, 3, [&] { TraceLog(QStringLiteral("Err: Application not found: ") + chemin); });
        return;
    }
    bool demarre = false;
    Guarded(tag, 4, [&] { demarre = DemarrerLanceur(); });
    if (!demarre) return;
    Guarded(tag, 5, [] {
        TraceLogEncadre(
            -1, -1, -1,
            QStringLiteral("Close Application ? It's Time (") +
                Date2StringEx(HeureProchaineRelance, FormatDate + QLatin1Char(' ') + FormatHeure) +
                QLatin1Char(')'),
            QStringLiteral("*"), false);
    });
    Guarded(tag, 6, [&] {
        // Set before Quitter, so the reason is in place while the program shuts down.
        RaisonArret = QStringLiteral("the nightly restart: the launcher starts the program again");
        Quitter(true);
    });
    Guarded(tag, 7, [&] {
        // A quit that was not confirmed, or a window already unloaded, needs nothing more.
        // Otherwise the process is ended here, because the launcher is already running and will
        // start the program again.
        if (!QuitterConfirme || EstDecharge()) return;
        AnnoncerArret(0);
        power::EndOwnProcess(0);
    });
}

void ResetRestartState() {
    RelancerApplicationAppels = 0;
    DossierExecutableTests().clear();
}

}  // namespace dz
