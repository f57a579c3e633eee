// The program's main loop: the scans that find due tasks, the launch ticks
// that run the queues one entry at a time, and the watch over the upload the
// queue runs.
#include <QCheckBox>
#include <QCoreApplication>
#include <QHash>
#include <QMap>
#include <QScopeGuard>
#include <cmath>
#include <cstdlib>

#include "core/dispatch_udp.h"
#include "core/errors.h"
#include "core/folders.h"
#include "system/files.h"
#include "core/site.h"
#include "core/text.h"
#include "core/log.h"
#include "core/options_state.h"
#include "core/unattended.h"
#include "database/base_open.h"
#include "database/btrieve_errors.h"
#include "download/launch_download.h"
#include "ftp/ftp_slots.h"
#include "platform/winapi/installation.h"
#include "platform/winapi/paths.h"
#include "shell/frm_main.h"
#include "shell/restart.h"
#include "shell/scan_window.h"
#include "shell/state.h"
#include "system/clock.h"
#include "system/processes.h"
#include "tasks/last_runs.h"
#include "tasks/launch_queues.h"
#include "tasks/next_run.h"
#include "tasks/station_rule.h"
#include "tasks/tableur.h"
#include "tasks/task_lists.h"
#include "upload/launch_upload.h"

namespace dz {

namespace {

constexpr int kPeriodeScanMs = 10000;
constexpr int kPeriodeLancementMs = 100;
constexpr qint32 kPauseApresLancementMs = 3000;
constexpr qint64 kLimiteUploadBloqueDefautMs = 900000;
// The elapsed times (ms) at which the watch logs how long the upload runs.
constexpr qint64 kEtapesSurveillance[] = {60000,  120000, 150000, 180000, 240000,
                                          300000, 420000, 600000, 720000};
constexpr qint16 kEtapeBlocage = 9;
constexpr qint16 kEtapeFinale = 10;
// "Ne rien faire" of the network-error options.
constexpr qint32 kErrReseauRienFaire = 3;

// What a scan and a launch tick need to know of their direction.
struct Sens {
    QString prefixe;  // "DL" / "UL"
    FpSpread& (*table)(int);
    int colPriorite, colCalcule, colProchain;
    bool (*station)(const QString&);
    void (*calculer)(const QString&);
    FileLancement& (*file)();
    void (*moteur)(const QString&, bool);
    QString scan, lancement, libelleLancement;
};

const Sens& SensDL() {
    static const Sens s{QStringLiteral("DL"),
                        fpSpreadDL,
                        18,
                        20,
                        21,
                        TraiterSurCePosteDL,
                        CalculerTimingDL,
                        FileDL,
                        LaunchDownload,
                        QStringLiteral("Frm_Main:TimerTimingDL_Timer"),
                        QStringLiteral("Frm_Main:TimerLaunchDL_Timer"),
                        QStringLiteral("DL: Launch Download")};
    return s;
}

const Sens& SensUL() {
    static const Sens s{QStringLiteral("UL"),
                        fpSpreadUL,
                        19,
                        21,
                        22,
                        TraiterSurCePosteUL,
                        CalculerTimingUL,
                        FileUL,
                        LaunchUpload,
                        QStringLiteral("Frm_Main:TimerTimingUL_Timer"),
                        QStringLiteral("Frm_Main:TimerLaunchUL_Timer"),
                        QStringLiteral("UL: Launch Upload")};
    return s;
}

// The due window in whole seconds, from the scanning timer's period: two
// seconds wider than the period, made even so that it splits in two halves.
qint64 FenetreSecondes(int intervalleMs) {
    qint64 w = qint64(std::nearbyint(intervalleMs / 1000.0 + 2.0));
    if (w % 2 != 0) ++w;
    return w;
}

// A next-run cell ("yyyy-MM-dd HH:mm:ss") as wall-clock figures: compared
// with the wall clock they need no time-zone lookup, which would cost a file
// check per row on every tick. Invalid when the cell is not such a text.
QDateTime LireProchain(const QString& texte) {
    // Read by hand: the general date parser costs more than the rest of a row.
    if (texte.size() != 19) return {};
    auto nombre = [&texte](int debut, int longueur, int& valeur) {
        valeur = 0;
        for (int i = debut; i < debut + longueur; ++i) {
            const QChar c = texte.at(i);
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
            valeur = valeur * 10 + (c.unicode() - '0');
        }
        return true;
    };
    int a, mo, j, h, mi, se;
    const bool lu = nombre(0, 4, a) && texte.at(4) == QLatin1Char('-') && nombre(5, 2, mo) &&
                    texte.at(7) == QLatin1Char('-') && nombre(8, 2, j) &&
                    texte.at(10) == QLatin1Char(' ') && nombre(11, 2, h) &&
                    texte.at(13) == QLatin1Char(':') && nombre(14, 2, mi) &&
                    texte.at(16) == QLatin1Char(':') && nombre(17, 2, se);
    if (!lu || !QDate::isValid(a, mo, j) || !QTime::isValid(h, mi, se)) return {};
    return QDateTime(QDate(a, mo, j), QTime(h, mi, se), Qt::UTC);
}

// Where each direction's scans stand.
QHash<QString, EtatBalayage>& EtatsBalayages() {
    static QHash<QString, EtatBalayage> etats;
    return etats;
}

// The offset of local time from UTC changes by less than this: a due time
// whose clock figures lie further ahead than that is not due, whatever the
// instant they name (no zone lookup for the rows that wait).
constexpr qint64 kEcartFuseauMaxSecondes = 3 * 3600;

// Every row's due time read afresh, from where the scans stand.
void RecalculerTout(const Sens& s, FpSpread& t) {
    GridModel& m = t.model();
    for (int r = 1; r <= t.MaxRows(); ++r) {
        m.setRowTag(r, QString());
        t.SetText(s.colCalcule, r, QStringLiteral("0"));
        // Now, not at the next scan: a time due within this scan's window
        // would lie behind the next one's.
        if (t.GetText(4, r) == QLatin1String("1") && s.station(t.GetText(8, r))) s.calculer(t.GetText(1, r));
    }
}

// A clock put back further than a correction's reach: what the clock shows
// again, from the window's start on, is new time. Every row's due time is
// read afresh, and what ran in the hours shown again may run again, once.
void ApresCorrection(const Sens& s, FpSpread& t, const QDateTime& depuis) {
    OublierPassagesApres(s.prefixe, depuis);
    RecalculerTout(s, t);
}

// Since when each direction's scans wait for room (UTC), until the first
// scan after it.
QMap<QString, QDateTime>& AttentePlace() {
    static QMap<QString, QDateTime> depuis;
    return depuis;
}

// One scan of a task table: due rows are queued once per due time, every
// due, missed or uncomputed row gets its next run. A due time is the clock's
// figures; it is due at the instant they name (the first of two in the
// autumn's repeated hour, unless that one had passed when the time was set;
// past the spring's gap for a time in it). A scan takes the due instants
// after those the previous scans took, up to half a window ahead in real
// time: a clock that jumps forward (a suspended machine, a time server's
// correction) loses no run, one put back a little runs none twice, and the
// changes of the hour move no instant at all.
void Scanner(const Sens& s, int intervalleMs) {
    if (FermetureEnCours || ScanRetenu) return;
    // The start pumps while the task lists are still being read: a scan
    // then would take due times for rows not there yet. The first scan after
    // the start takes them from the start's first second on.
    if (HeureDemarrage.isValid() && !DemarrageTermine) return;
    const qint64 demi = FenetreSecondes(intervalleMs) / 2;
    FpSpread* t = nullptr;
    int lignes = 0;
    Guarded(s.scan, 1, [&] {
        t = &s.table(0);
        lignes = t->MaxRows();
    });
    if (!t) return;
    // One reading of the clocks for the whole table: the instant, the
    // figures the clock shows (the cells' figures), and the monotonic count
    // that carries the previous scan's moment across a correction.
    const QDateTime instant = Maintenant().toUTC();
    const qint64 tick = TickCountMs();
    const QDateTime horloge = Horloge(instant);
    EtatBalayage& etat = EtatsBalayages()[s.prefixe];
    // The first scan of the process takes from the start of the program on,
    // the second before its launch as recorded on both clocks: the wall
    // clock may have been set since.
    const bool premier = !etat.haut.isValid();
    QDateTime depart;
    qint64 tickDepart = -1;
    if (premier && HeureDemarrage.isValid()) {
        depart = HeureDemarrage.toUTC().addSecs(-1);
        if (TickDemarrage >= 0) tickDepart = TickDemarrage - 1000;
    }
    const FenetreBalayage fenetre = CalculerFenetreBalayage(etat, instant, tick, demi, depart, tickDepart);
    etat = fenetre.apres;
    const QDateTime& borne = fenetre.borne;
    const bool correction = fenetre.correction;
    // Where the next scan takes from: a row computed from then on gets a
    // next run after it. A row computed before its due time is looked at (a
    // correction's, one read again) gets one this very scan may take.
    const QDateTime fin = etat.haut.addSecs(demi);
    struct DepuisBorne {
        const Sens& s;
        const QDateTime& fin;
        DepuisBorne(const Sens& sens, const QDateTime& b, const QDateTime& f) : s(sens), fin(f) {
            NoterBalayage(s.prefixe, b);
        }
        ~DepuisBorne() { NoterBalayage(s.prefixe, fin); }
    };
    NoterBalayage(s.prefixe, fin);
    if (correction) {
        Guarded(s.scan, 2, [&] {
            if (premier)
                TraceLog(s.prefixe + QStringLiteral(": Clock put back by more than %1 h during the start (by %2): the "
                                                    "times it shows again run, from the launch on")
                                         .arg(kReculCorrectionSecondes / 3600)
                                         .arg(DureeReglage(fenetre.reglageDemarrageMs)));
            else
                TraceLog(s.prefixe + QStringLiteral(": Clock put back by more than %1 h: the times it shows again run")
                                         .arg(kReculCorrectionSecondes / 3600));
            const DepuisBorne depuis(s, borne, fin);
            ApresCorrection(s, *t, Horloge(borne));
        });
    } else if (fenetre.reglageDemarrageMs < 0) {
        // Put back during the start, within a correction's reach: the rows
        // computed before it wait after a launch the clock no longer shows.
        Guarded(s.scan, 2, [&] {
            const DepuisBorne depuis(s, borne, fin);
            RecalculerTout(s, *t);
        });
    }
    const QDateTime& limite = fenetre.limite;
    for (int r = 1; r <= lignes; ++r) {
        if (FermetureEnCours) break;
        bool continuer = true;
        Guarded(s.scan, 3, [&] {
            if (r > t->MaxRows()) {
                continuer = false;
                return;
            }
            if (t->GetText(4, r) != QLatin1String("1")) return;
            if (!s.station(t->GetText(8, r))) return;
            const QString no = t->GetText(1, r);
            if (t->GetText(s.colCalcule, r) != QLatin1String("1")) {
                const DepuisBorne depuis(s, borne, fin);
                s.calculer(no);
                // No next run: nothing to take.
                if (t->GetText(s.colCalcule, r) != QLatin1String("1")) return;
            }
            const QString texte = t->GetText(s.colProchain, r);
            const QDateTime quand = LireProchain(texte);
            if (!quand.isValid()) {
                // A damaged cell is never run: the row gets a fresh time.
                s.calculer(no);
                Fail(ErrTypeMismatch, s.prefixe + QStringLiteral(": ") + no +
                                          QStringLiteral(": Next run is not a date: '") + texte +
                                          QLatin1Char('\''));
            }
            if (horloge < quand.addSecs(-demi - kEcartFuseauMaxSecondes)) return;
            const InstantsHorloge due = InstantsDeLHorloge(quand);
            if (limite < due.premier) return;
            auto dans = [&](const QDateTime& i) { return i.isValid() && i > borne && i <= limite; };
            const bool aLHeure = dans(due.premier) || dans(due.second);
            // The first showing passed before this time was set (a task
            // saved in the repeated hour): it is due at the second.
            if (!aLHeure && due.second.isValid() && limite < due.second) return;
            if (aLHeure) {
                // The row remembers the due time it queued: a run that ended
                // inside the window does not run again for the same time.
                // So does the file of last runs, for a program started again.
                GridModel& m = t->model();
                if (m.rowTag(r) != texte && !DejaPasse(s.prefixe, no, quand, horloge)) {
                    const QString timing = QStringLiteral(" |Timing: ") + TexteTiming(quand);
                    const Producteur p{QStringLiteral(" |Auto: True |Priority: High") + timing,
                                       QStringLiteral(" |Auto: True |Priority: Low") + timing,
                                       false, QStringLiteral("calendar")};
                    if (AjouterALaFile(s.file(), no, t->GetText(s.colPriorite, r), p)) {
                        m.setRowTag(r, texte);
                        NoterDernierPassage(s.prefixe, no, quand);
                        // Past its window: said once, with how late and why.
                        const QDateTime echeance = dans(due.premier) ? due.premier : due.second;
                        const qint64 retard = echeance.msecsTo(instant);
                        // The start holds the scans back only for what fell
                        // due before it ended; later, the loop was held.
                        FenetreBalayage vue = fenetre;
                        if (vue.cause == CauseRetard::Demarrage && FinDemarrage.isValid() && echeance > FinDemarrage) {
                            vue.cause = CauseRetard::BoucleRetenue;
                            vue.ecartMs = std::max<qint64>(FinDemarrage.msecsTo(instant), 0);
                        }
                        // Held by the wait for room: the wait is the cause.
                        const QDateTime attente = AttentePlace().value(s.prefixe);
                        if (attente.isValid() && echeance >= attente) {
                            vue.cause = CauseRetard::BaseAttendue;
                            vue.ecartMs = std::max<qint64>(attente.msecsTo(instant), 0);
                        }
                        if (retard > demi * 1000)
                            TraceLog(TexteRetard(s.prefixe, no, TexteTiming(quand), retard, vue));
                    }
                }
            }
            if (FermetureEnCours) {
                continuer = false;
                return;
            }
            s.calculer(no);
        });
        if (!continuer) break;
    }
    AttentePlace().remove(s.prefixe);
    EnregistrerDerniersPassages();
}

// Whether the direction's scan waits with the base for room on its data
// disk: no scan runs then, so that what falls due meanwhile is the first
// scan's once the base is open again (said late, with the wait as cause).
bool ScanAttendPlace(const Sens& s) {
    const qint16 base = NoBaseCourante;
    if (base < 0 || base >= qint16(kNbSlotsBase) || !DossierDonneesAttenduPlace(base)) return false;
    if (!AttentePlace().contains(s.prefixe)) {
        AttentePlace()[s.prefixe] = Maintenant().toUTC();
        if (&s == &SensDL())
            TraceLog(QStringLiteral("Scan: held while base %1 awaits room on its data disk: the runs due meanwhile "
                                    "run once it is open again")
                         .arg(base + 1));
    }
    return true;
}

}  // namespace

void OublierBalayages() {
    EtatsBalayages().clear();
    for (const Sens* s : {&SensDL(), &SensUL()}) NoterBalayage(s->prefixe, QDateTime());
}

// A data folder that was missing (a mount not up at the start, a folder
// copied back) holds its whole base again: the base is taken up again as
// after a database error, and its tasks are read, so the station runs them.
// A take-up that cannot read the base closes it and awaits the folder again.
static void ReprendreBaseSiDossierRevenu() {
    const qint16 base = NoBaseCourante;
    if (FermetureEnCours || DownloadEnCours || UploadEnCours || base < 0 || base >= qint16(kNbSlotsBase)) return;
    const qint16 stations = BaseRecord.at(size_t(base)).NbStation;
    const QString tag = QStringLiteral("Frm_Main:ReprendreBase");
    // A copy that went on writing the base after its take-up: nothing of
    // what was read of it is kept, and it is awaited again.
    if (DossierDonneesChangeeApresReprise(base)) {
        Guarded(tag, 7, [&] { PervasiveFermetureFichiers(base, 1, stations, -1); });
        Guarded(tag, 7, [] {
            fpSpreadDL().SetMaxRows(0);
            fpSpreadUL().SetMaxRows(0);
        });
        return;
    }
    if (!DossierDonneesAttendu(base)) return;
    if (!DossierDonneesRetrouve(base, FichiersRequisBase(stations), FichiersFacultatifsBase())) return;
    Guarded(tag, 2, [&] { PervasiveFermetureFichiers(base, 1, stations, -1); });
    // A copy begun since the look: nothing is opened under it.
    if (!DossierDonneesToujoursImmobile(base)) return;
    Guarded(tag, 3, [&] { PervasiveOuvertureFichiers(base, 1, stations, tag); });
    Guarded(tag, 3, [&] {
        const QString ferme = FichierRequisFerme(base, stations);
        if (!ferme.isEmpty()) DossierDonneesEchecReprise(base, ferme + QStringLiteral(": not opened"));
    });
    // A copy that went on while the base was opened: what was opened may be
    // half of it, and nothing of it is read.
    if (!DossierDonneesImmobileApresOuverture(base)) {
        Guarded(tag, 6, [&] { PervasiveFermetureFichiers(base, 1, stations, -1); });
        return;
    }
    if (!DossierDonneesRepriseEchouee(base)) {
        Guarded(tag, 4, [] { ChargerDL(); });
        Guarded(tag, 5, [] { ChargerUL(); });
    }
    if (!DossierDonneesRepriseEchouee(base)) {
        const bool place = DossierDonneesRepriseApresPlace(base);
        DossierDonneesRepris(base);
        Guarded(tag, 1, [&] {
            const QString dossier = CheckRep(DossierData.at(size_t(base)));
            const QString ligne =
                place ? QStringLiteral("Database: the data disk of base %1 has room again: ").arg(base + 1) +
                            platform::DescribeMappedPath(dossier) + QStringLiteral(" has ") +
                            LibSize(EspaceLibreDisque(dossier)) +
                            QStringLiteral(" free: the base is opened again and its tasks read")
                      : QStringLiteral("Database: the data folder of base %1 is there again: ").arg(base + 1) +
                            platform::DescribeMappedPath(dossier) +
                            QStringLiteral(": the base is opened again and its tasks read");
            TraceLog(ligne);
            // The journal said it was missing: it says it is back.
            EcrireSortieErreur(ligne);
        });
        return;
    }
    // Nothing of a base that cannot be read is kept open or shown: its
    // tasks would run on it.
    Guarded(tag, 6, [&] { PervasiveFermetureFichiers(base, 1, stations, -1); });
    Guarded(tag, 6, [] {
        fpSpreadDL().SetMaxRows(0);
        fpSpreadUL().SetMaxRows(0);
    });
    DossierDonneesRepris(base);
}

void Frm_Main::TimerTimingDL_Timer() {
    TravailAutomatique automatique;
    ReprendreBaseSiDossierRevenu();
    if (ScanAttendPlace(SensDL())) return;
    Scanner(SensDL(), TimerTimingDL.interval());
}

void Frm_Main::TimerTimingUL_Timer() {
    TravailAutomatique automatique;
    if (!ScanAttendPlace(SensUL())) Scanner(SensUL(), TimerTimingUL.interval());
    SurveillanceUpload();
}

void Frm_Main::SurveillanceUpload() {
    const QString tag = SensUL().scan;
    if (!SurveillanceULActive) return;
    auto ecoule = [this] { return std::llabs(TickCountMs() - DebutSurveillanceUL); };
    if (EtapeSurveillanceUL >= 0 && EtapeSurveillanceUL < kEtapeBlocage) {
        Guarded(tag, 10, [&] {
            if (ecoule() <= kEtapesSurveillance[EtapeSurveillanceUL]) return;
            ++EtapeSurveillanceUL;
            TraceLog(QStringLiteral("UL: Process since: %1 ms").arg(ecoule()));
        });
        return;
    }
    if (EtapeSurveillanceUL != kEtapeBlocage) return;
    qint64 limite = kLimiteUploadBloqueDefautMs;
    Guarded(tag, 11, [&] {
        bool ok = false;
        const qint64 lue =
            platform::InstallationValue(QStringLiteral("LimiteUploadBloqueMs")).trimmed().toLongLong(&ok);
        if (ok && lue > 0) limite = lue;
    });
    if (ecoule() <= limite) return;
    EtapeSurveillanceUL = kEtapeFinale;
    const bool rienFaire = OptionsGenerales.ErrReseau == kErrReseauRienFaire;
    Guarded(tag, 12, [&] {
        const QString texte = QStringLiteral("UL: Process since: %1").arg(ecoule());
        TraceLogEncadre(-1, -1, -1,
                        rienFaire ? texte : texte + QStringLiteral(" ms |Restart Application"),
                        QStringLiteral("="), false);
    });
    // Every slot: the stalled upload may hold any of them.
    for (int i = 0; i < kNbSlotsFtp; ++i) {
        Guarded(tag, 13, [&] {
            const qint32 annule = CancelFtpClientUL(i);
            if (annule > 0) {
                TraceLogEncadre(-1, -1, -1,
                                QStringLiteral("Err: UL: %1: Cancel Error: %2").arg(i).arg(annule),
                                QStringLiteral("="), false);
                return;
            }
            const qint32 deconnecte = DisconnectFtpClientUL(i);
            TraceLogEncadre(
                -1, -1, -1,
                deconnecte > 0
                    ? QStringLiteral("Err: UL: %1: Disconnect Error: %2").arg(i).arg(deconnecte)
                    : QStringLiteral("UL: %1: Disconnected").arg(i),
                QStringLiteral("="), false);
        });
    }
    if (rienFaire) return;
    Guarded(tag, 14, [&] { RelancerApplication(false, tag); });
}

namespace {

// One launch tick: takes the first waiting entry (high list first), runs it
// to its end, pauses, and leaves the timer on for the next one; off when
// nothing waits or the program is closing.
void Lancer(const Sens& s, bool& enCours, Frm_Main* fenetre) {
    if (FermetureEnCours || enCours) return;
    enCours = true;
    FileLancement& f = s.file();
    const QString& tag = s.lancement;
    if (!f.Stoppe()) {
        bool fait = false;
        QString no;
        QChar genre;
        bool pris = false;
        Guarded(tag, 5, [&] {
            if (FermetureEnCours) return;
            const int liste = f.Nombre(FileLancement::kHaute) > 0   ? FileLancement::kHaute
                              : f.Nombre(FileLancement::kBasse) > 0 ? FileLancement::kBasse
                                                                     : -1;
            if (liste < 0) return;
            const QString ligne = f.Ligne(liste, 0);
            no = ligne.left(6);
            genre = ligne.size() > 6 ? ligne.at(6) : QChar();
            f.Retirer(liste, 0);
            pris = true;
        });
        const bool auto_ = genre == QLatin1Char('O');
        if (pris && AttenteReouvertureBase) {
            // The engine could do nothing now: one line, and a timed task
            // still gets its next run.
            Guarded(tag, 6, [&] {
                TraceLog(s.prefixe + QStringLiteral(": Skip Launch: ") + no +
                         QStringLiteral(" |The base waits to be reopened"));
            });
            if (auto_) Guarded(tag, 6, [&] { s.calculer(no); });
            fait = true;
        } else if (pris) {
            Guarded(tag, 6, [&] {
                f.Ajouter(FileLancement::kEnCours, no);
                TraceLog(QStringLiteral("."));
                TraceLog(s.prefixe + QStringLiteral(": Remove from TODO List: ") + no +
                         QStringLiteral(" and Add to Current List"));
            });
            Guarded(tag, 7, [] { QCoreApplication::processEvents(); });
            Guarded(tag, 8, [&] {
                TraceLogEncadre(-1, -1, -1, s.libelleLancement, QStringLiteral("="), false);
            });
            const bool upload = s.prefixe == QLatin1String("UL");
            if (upload && fenetre) {
                fenetre->DebutSurveillanceUL = TickCountMs();
                fenetre->EtapeSurveillanceUL = 0;
                fenetre->SurveillanceULActive = true;
            }
            Guarded(tag, 9, [&] { s.moteur(no, auto_); });
            Guarded(tag, 10, [] { QCoreApplication::processEvents(); });
            Guarded(tag, 11, [&] {
                TraceLog(s.prefixe + QStringLiteral(": Remove from Current List: ") +
                         f.Ligne(FileLancement::kEnCours, 0));
                TraceLog(s.prefixe + QStringLiteral(": --------------------------------"));
            });
            if (upload && fenetre) fenetre->SurveillanceULActive = false;
            Guarded(tag, 12, [] { WaitOnDuration(kPauseApresLancementMs); });
            if (!FermetureEnCours) {
                Guarded(tag, 13, [&] { f.Retirer(FileLancement::kEnCours, 0); });
                fait = true;
                if (auto_) Guarded(tag, 14, [&] { s.calculer(no); });
            }
        }
        if (FermetureEnCours) fait = false;
        f.SetTimerActif(fait);
    }
    enCours = false;
}

}  // namespace

void Frm_Main::TimerLaunchDL_Timer() {
    // A download a UDP order runs is one run already, and a run never starts
    // inside a datagram's handling (it would hold every datagram after it)
    // nor inside a program's start (it would hold the start's bound): the
    // queue tries again at its next tick.
    if (OrdreUDPEnCours || DispatchUDPEnCours > 0 || DemarrageProgrammeEnCours > 0) return;
    TravailAutomatique automatique;
    // From the entry taken to the end of its pause, an order that comes or
    // falls due (the loop turns before and in the run) waits for it. A tick
    // inside the run leaves the flag as it found it.
    const bool avant = FileDLEnCours;
    FileDLEnCours = true;
    const auto fin = qScopeGuard([avant] { FileDLEnCours = avant; });
    Lancer(SensDL(), LancementDLEnCours, this);
}

void Frm_Main::TimerLaunchUL_Timer() {
    if (DispatchUDPEnCours > 0 || DemarrageProgrammeEnCours > 0) return;
    TravailAutomatique automatique;
    Lancer(SensUL(), LancementULEnCours, this);
}

void Frm_Main::BrancherFiles() {
    auto brancher = [&](FileLancement& f, QCheckBox* stoppe, QTimer& timerLancement,
                        QTimer& timerScan, void (Frm_Main::*lancement)(),
                        void (Frm_Main::*scan)()) {
        // The box and the queue's switch show each other; either may change.
        stoppe->setChecked(f.Stoppe());
        connect(stoppe, &QCheckBox::toggled, this, [&f](bool on) { f.SetStoppe(on); });
        connect(&f, &FileLancement::StoppeChange, stoppe, [stoppe](bool on) {
            if (stoppe->isChecked() != on) stoppe->setChecked(on);
        });
        timerLancement.setInterval(kPeriodeLancementMs);
        connect(&timerLancement, &QTimer::timeout, this, [this, lancement] { (this->*lancement)(); });
        connect(&f, &FileLancement::TimerActifChange, this, [this, &timerLancement](bool on) {
            if (on && !decharge_ && !dechargementEnCours_)
                timerLancement.start();
            else
                timerLancement.stop();
        });
        if (f.TimerActif()) timerLancement.start();
        timerScan.setInterval(kPeriodeScanMs);
        connect(&timerScan, &QTimer::timeout, this, [this, scan] { (this->*scan)(); });
        timerScan.start();
    };
    brancher(FileDL(), CheckDLStoppe, TimerLaunchDL, TimerTimingDL, &Frm_Main::TimerLaunchDL_Timer,
             &Frm_Main::TimerTimingDL_Timer);
    brancher(FileUL(), CheckULStoppe, TimerLaunchUL, TimerTimingUL, &Frm_Main::TimerLaunchUL_Timer,
             &Frm_Main::TimerTimingUL_Timer);
}

}  // namespace dz
