/*
 * Reacts to a network status of the database in the way the options choose: log and ask for a
 * restart, log and reboot, close the base and wait, or only log. In the waiting case
 * GestionErreurReseau sets HeureReouvertureBase and AttenteReouvertureBase and starts the timer,
 * whose ticks retry until the probe file is found. A second path serves runs that want a base
 * closed and reopened: DemanderReouvertureBase stores the request, and ReouvrirBaseSiDemandee
 * carries it out once the download and upload flags are both down.
 */
#include "database/reopen.h"

#include <QLocale>
#include <memory>

#include "core/errors.h"
#include "core/folders.h"
#include "core/incidents.h"
#include "core/log.h"
#include "core/options_state.h"
#include "core/site.h"
#include "core/state.h"
#include "core/text.h"
#include "database/base_open.h"
#include "database/btrieve_errors.h"
#include "system/clock.h"
#include "system/files.h"
#include "system/processes.h"

namespace dz {

namespace {

const QString kTagErreur = QStringLiteral("Lib_Data_BTrieve_2:ErreurBTrieve");
const QString kTagTimer = QStringLiteral("Frm_Main:TimerOpenDataBase_Timer");
const QString kCadre = QStringLiteral("=");

constexpr qint32 kDelaiRaccourciMs = 10000;

// The pointer stays null until TimerOpenDataBase is first called; ResetReouvertureState tests it
// so as not to create a timer just to stop it.
std::unique_ptr<QTimer>& Timer() {
    static std::unique_ptr<QTimer> timer;
    return timer;
}

// The first selected of the four buttons, -1 when none is.
int OptionChoisie() {
    return OptionsGenerales.ErrReseau;
}

qint16 NbStationsBase(qint16 NoBase) {
    return BaseRecord.at(size_t(NoBase)).NbStation;
}

QString HeureTexte(const QDateTime& t) {
    return QLocale::system().toString(t, QLocale::ShortFormat);
}

}  // namespace

// Creates and connects the timer once, without starting it. Ticks are 10 seconds apart and the
// delay is 60, so a base closed at 12:00:00 is due at 12:01:00 and is tried on the first tick from
// then on, up to about 10 seconds later.
QTimer& TimerOpenDataBase() {
    if (!Timer()) {
        Timer() = std::make_unique<QTimer>();
        Timer()->setInterval(kIntervalleTimerOpenDataBaseMs);
        QObject::connect(Timer().get(), &QTimer::timeout, [] { TimerOpenDataBase_Timer(); });
    }
    return *Timer();
}

// Guard steps 41 to 44 stand for options 0 to 3. Another value, such as -1 for no button, does
// nothing, not even a log line.
void GestionErreurReseau(qint16 NoBase, qint16 Status) {
    const QString statut = QString::number(Status);
    switch (OptionChoisie()) {
        case 0:
            Guarded(kTagErreur, 41, [&] {
                TraceLogEncadre(NoBase, -1, -1,
                                QStringLiteral("Launch again the application because of Pervasive "
                                               "Err: ") +
                                    statut,
                                kCadre, true);
            });
            // The launcher test, its start and the forced quit.
            Guarded(kTagErreur, 41, [] { DemanderRelance(false, kTagErreur); });
            break;
        case 1: {
            Guarded(kTagErreur, 42, [&] {
                TraceLogEncadre(
                    NoBase, -1, -1,
                    QStringLiteral("Reboot the Computer because of Pervasive Err: ") + statut,
                    kCadre, true);
            });
            qint32 delai = kDelaiRaccourciMs;
            // The shortcut comes before the reboot, since nothing after the shutdown call can be
            // counted on to run.
            Guarded(kTagErreur, 42, [&] { CreateShortCutStartUp(true, delai, kTagErreur); });
            Guarded(kTagErreur, 42, [] { ShutdownWindows(EWX_REBOOT); });
            break;
        }
        case 2: {
            const qint16 base = NoBaseCourante;
            Guarded(kTagErreur, 43,
                    [&] { PervasiveFermetureFichiers(base, 1, NbStationsBase(base), -1); });
            // The time is set ahead of the log line that prints it and of the flag below: with the
            // flag up and an old time still stored, a tick would find the reopening already due.
            Guarded(kTagErreur, 43,
                    [] { HeureReouvertureBase = Maintenant().addSecs(kDelaiReouvertureS); });
            Guarded(kTagErreur, 43, [&] {
                TraceLogEncadre(NoBase, -1, -1,
                                QStringLiteral("Close DataBase because of Pervasive Err: ") +
                                    statut + QStringLiteral(" |Timing Open DataBase: ") +
                                    HeureTexte(HeureReouvertureBase),
                                kCadre, true);
            });
            AttenteReouvertureBase = true;
            Guarded(kTagErreur, 43, [] { TimerOpenDataBase().start(); });
            break;
        }
        case 3:
            Guarded(kTagErreur, 44, [&] {
                TraceLogEncadre(NoBase, -1, -1, QStringLiteral("Pervasive Err: ") + statut, kCadre,
                                true);
            });
            break;
        default:
            break;
    }
}

void TimerOpenDataBase_Timer() {
    const qint16 base = NoBaseCourante;
    bool du = false;
    Guarded(kTagTimer, 1,
            [&] { du = AttenteReouvertureBase && Maintenant() >= HeureReouvertureBase; });
    if (du) {
        // Cleared before the files open, so the waiting calls go on once this
        // event returns.
        Guarded(kTagTimer, 2, [] { FinAttenteReouvertureBase(); });
        Guarded(kTagTimer, 2, [&] {
            TraceLogEncadre(base, -1, -1, QStringLiteral("Try to Open DataBase"), kCadre, false);
        });
        QString sonde;
        bool present = false;
        Guarded(kTagTimer, 3, [&] {
            // Folder and name are joined as they are, so the DossierData entry has to end with its
            // separator. If the test does not finish, present stays false and the tick goes the
            // way of a missing file.
            sonde = DossierData.at(size_t(base)) + QStringLiteral("VUVEA20.bt6");
            present = File_Exist(sonde, kTagTimer, false);
        });
        if (present) {
            Guarded(kTagTimer, 4, [&] {
                PervasiveOuvertureFichiers(base, 1, NbStationsBase(base),
                                           kTagTimer + QStringLiteral(":B"));
            });
            Guarded(kTagTimer, 4, [&] {
                TraceLogEncadre(base, -1, -1, QStringLiteral("DataBase Opened"), kCadre, false);
            });
            Guarded(kTagTimer, 4, [] { ClearIncidents(0); });
        } else {
            // Puts back the wait lifted above: an attempt at 12:01:05 that finds no file makes the
            // next one due at 12:02:05.
            Guarded(kTagTimer, 5,
                    [] { HeureReouvertureBase = Maintenant().addSecs(kDelaiReouvertureS); });
            AttenteReouvertureBase = true;
            Guarded(kTagTimer, 5, [&] {
                TraceLogEncadre(
                    base, -1, -1,
                    QStringLiteral("Try to Open DataBase: Unable: File not found: ") + sonde,
                    kCadre, true);
                TraceLogEncadre(base, -1, -1,
                                QStringLiteral("Next timing to Open DataBase: ") +
                                    HeureTexte(HeureReouvertureBase),
                                kCadre, true);
            });
        }
    }
    // Decided on the flag and not on the probe's result, so a wait raised again while the files
    // were opening also keeps the timer running.
    Guarded(kTagTimer, 6, [] {
        if (AttenteReouvertureBase)
            TimerOpenDataBase().start();
        else
            TimerOpenDataBase().stop();
    });
}

namespace {
struct Demande {
    bool active = false;
    qint16 base = 0;
    QString sub;
};
Demande& ReouvertureDemandee() {
    static Demande d;
    return d;
}
}  // namespace

// Only stores the request. There is one slot, so a second call before the reopening replaces the
// base and caller of the first.
void DemanderReouvertureBase(qint16 NoBase, const QString& SubAppelant) {
    ReouvertureDemandee() = {true, NoBase, SubAppelant};
}

bool ReouvertureBaseEnAttente() {
    return ReouvertureDemandee().active;
}

void ReouvrirBaseSiDemandee() {
    Demande& d = ReouvertureDemandee();
    // A request that meets a running download or upload stays active, for the call at the end of
    // that run.
    if (!d.active || DownloadEnCours || UploadEnCours) return;
    // Lowered before the files close, so a nested call during the closing or opening finds no
    // request and does not start the same work again.
    d.active = false;
    const qint16 stations = BaseRecord.at(size_t(d.base)).NbStation;
    Guarded(d.sub, 1, [&] { PervasiveFermetureFichiers(d.base, 1, stations, -1); });
    Guarded(d.sub, 2, [&] { PervasiveOuvertureFichiers(d.base, 1, stations, d.sub + QStringLiteral(":C")); });
}

void ResetReouvertureState() {
    ReouvertureDemandee() = {};
    if (Timer()) Timer()->stop();
}

}  // namespace dz
