// The scheduler on the main window: the scans that find due tasks, the
// launch ticks that run the queues, and the watch over a queued upload.
#include <QCryptographicHash>
#include <QtEndian>
#include <QCheckBox>
#include <QMap>
#include <ctime>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>
#include <functional>
#include <memory>
#include <tuple>

#include "core/log.h"
#include "core/options_state.h"
#include "database/db_fixture.h"
#include "download/launch_download.h"
#include "ftp/ftp_slots.h"
#include "options/options_store.h"
#include "platform/winapi/installation.h"
#include "platform/winapi/replace_file.h"
#include "platform/winapi/reserve_file.h"
#include "shell/frm_main.h"
#include "shell/restart.h"
#include "shell/scan_window.h"
#include "shell/state.h"
#include "system/clock.h"
#include "tasks/last_runs.h"
#include "tasks/launch_queues.h"
#include "tasks/next_run.h"
#include "tasks/tableur.h"
#include "tasks/task_history.h"
#include "upload/launch_upload.h"
#include "support/small_disk.h"
#include "support/time_zone.h"

namespace dz::test {
namespace {

std::string S(const QStringList& l) {
    return l.join(QLatin1Char('\n')).toStdString();
}

class SchedulerTest : public DatabaseTest {
  protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        CreerEtOuvrir(21);
        SetClockForTests([this] { return now_; });
        StockOptions.UDP.NomPoste = QStringLiteral("STUDIO1");
        InitGeneralTableur(true, true);
        fenetre_ = &MainWindow();
        fpSpreadDL().SetMaxRows(0);
        fpSpreadUL().SetMaxRows(0);
        SetDossierExecutableForTests(path(QStringLiteral("bin")));
    }

    // A daily task at 10:00 on a new last row, its next run already computed.
    int Tache(bool upload, const QString& no, const QString& priorite = QStringLiteral("1"),
              const QString& prochain = QStringLiteral("2024-06-15 10:00:00")) {
        FpSpread& t = upload ? fpSpreadUL() : fpSpreadDL();
        const int d = upload ? 1 : 0;  // the upload table has one column more from 9 on
        const int r = t.MaxRows() + 1;
        t.SetMaxRows(r);
        t.SetText(1, r, no);
        t.SetText(4, r, QStringLiteral("1"));
        t.SetText(5, r, QStringLiteral("1"));
        t.SetText(9 + d, r, QStringLiteral("5"));
        t.SetText(17 + d, r, QStringLiteral("10:00"));
        t.SetText(18 + d, r, priorite);
        t.SetText(20 + d, r, prochain.isEmpty() ? QStringLiteral("0") : QStringLiteral("1"));
        t.SetText(21 + d, r, prochain);
        return r;
    }
    static QString Prochain(int r, bool upload = false) {
        return upload ? fpSpreadUL().GetText(22, r) : fpSpreadDL().GetText(21, r);
    }
    // A program that never ran a task: no scan before, no last run on file.
    void Neuf() {
        OublierBalayages();
        OublierDerniersPassages();
        QFile::remove(path(QStringLiteral("Settings/SX3_Dozeror_Runs.ini")));
        QFile::remove(path(QStringLiteral("Settings/SX3_Dozeror_Runs.reserve")));
    }
    void A(int h, int m, int s) { now_ = QDateTime(QDate(2024, 6, 15), QTime(h, m, s)); }

    QDateTime now_;
    Frm_Main* fenetre_ = nullptr;
};

TEST_F(SchedulerTest, ADueTaskIsQueuedWithinHalfTheWindowAroundItsTime) {
    const struct {
        int intervalle;
        QTime quand;
        bool file;
        const char* prochain;
    } cas[] = {
        {10000, {9, 59, 54}, true, "2024-06-15 10:00:00"},
        {10000, {10, 0, 6}, true, "2024-06-16 10:00:00"},
        {10000, {10, 0, 7}, false, "2024-06-16 10:00:00"},
        {10000, {9, 59, 53}, false, "2024-06-15 10:00:00"},
        {15000, {9, 59, 51}, true, "2024-06-15 10:00:00"},
        {15000, {9, 59, 50}, false, "2024-06-15 10:00:00"},
        {5000, {10, 0, 4}, true, "2024-06-16 10:00:00"},
        {5000, {10, 0, 5}, false, "2024-06-16 10:00:00"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(QStringLiteral("%1 ms at %2").arg(c.intervalle).arg(c.quand.toString()).toStdString());
        // Each case is a first scan.
        Neuf();
        FileDL().Vider();
        fpSpreadDL().SetMaxRows(0);
        const int r = Tache(false, QStringLiteral("000001"));
        now_ = QDateTime(QDate(2024, 6, 15), c.quand);
        fenetre_->TimerTimingDL.setInterval(c.intervalle);
        const qsizetype avant = LignesRecentes().size();
        fenetre_->TimerTimingDL_Timer();
        EXPECT_EQ(FileDL().Lignes(0), c.file ? QStringList{"000001O"} : QStringList{});
        EXPECT_EQ(Prochain(r), QString::fromLatin1(c.prochain));
        if (c.file) {
            // After the line that says the new program has no last runs yet.
            EXPECT_EQ(LignesRecentes().mid(avant).filter(QStringLiteral("Add to TODO List")).value(0),
                      "DL: Add to TODO List: 000001 |Auto: True |Priority: High |Timing: "
                      "15/06/2024 10:00:00");
            EXPECT_TRUE(fenetre_->TimerLaunchDL.isActive());
        }
    }
}

// Scans every 10 s over a stretch of real time, the clock possibly put
// forward or back on the way: how often each daily task was queued.
class ScanDuJourTest : public SchedulerTest {
  protected:
    // `relecture`: at that reading the rows are read again (their next runs
    // computed afresh), as a reload of the task list does; with `redemarrage`
    // the program is a new process then: it knows only what its files say.
    // A task's "heure" of the form "yyyy-MM-dd HH:mm" makes it a one-off.
    QMap<QString, int> Balayer(const QList<QPair<QString, QString>>& taches, const QList<QDateTime>& lectures,
                               const QDateTime& relecture = QDateTime(), bool redemarrage = false) {
        Neuf();
        mises_.clear();
        FileDL().Vider();
        fpSpreadDL().SetMaxRows(0);
        for (const auto& [no, heure] : taches) {
            const int r = Tache(false, no, QStringLiteral("1"), QString());
            fpSpreadDL().SetText(17, r, heure.right(5));
            if (heure.size() > 5) {
                const QDate d = QDate::fromString(heure.left(10), QStringLiteral("yyyy-MM-dd"));
                fpSpreadDL().SetText(9, r, QStringLiteral("1"));
                fpSpreadDL().SetText(11, r, QString::number(d.year()));
                fpSpreadDL().SetText(12, r, QString::number(d.month()));
                fpSpreadDL().SetText(16, r, QString::number(d.day()));
            }
            if (preparer_) preparer_(r, no);
        }
        fenetre_->TimerTimingDL.setInterval(10000);
        QMap<QString, int> fois;
        for (const QDateTime& t : lectures) {
            now_ = t;
            if (aChaqueLecture_) aChaqueLecture_(t);
            if (relecture.isValid() && t == relecture) {
                if (redemarrage) {
                    OublierBalayages();
                    OublierDerniersPassages();
                    if (fichierPerdu_) QFile::remove(path(QStringLiteral("Settings/SX3_Dozeror_Runs.ini")));
                    if (aLaRelance_) aLaRelance_();
                    for (int r = 1; r <= fpSpreadDL().MaxRows(); ++r) fpSpreadDL().model().setRowTag(r, QString());
                }
                for (int r = 1; r <= fpSpreadDL().MaxRows(); ++r) fpSpreadDL().SetText(20, r, QStringLiteral("0"));
            }
            const qsizetype avant = LignesRecentes().size();
            fenetre_->TimerTimingDL_Timer();
            for (const QString& l : LignesRecentes().mid(avant))
                if (l.startsWith(QStringLiteral("DL: Add to TODO List: "))) {
                    ++fois[l.mid(22, 6)];
                    mises_[l.mid(22, 6)] << t.toUTC();
                    if (historiser_) Historiser(l.mid(22, 6), t.addSecs(dureeRun_));
                }
            // The queued runs ran.
            FileDL().Vider();
        }
        return fois;
    }
    static QList<QDateTime> Toutes10s(const QDateTime& debut, int secondes) {
        QList<QDateTime> l;
        for (int s = 0; s < secondes; s += 10) l << debut.addSecs(s);
        return l;
    }
    // The scan readings (UTC) at which each task was queued.
    QMap<QString, QList<QDateTime>> mises_;
    // Sets what else a task's row needs, after Balayer made it.
    std::function<void(int, const QString&)> preparer_;
    // A queued run fetches a file, and the history records it.
    bool historiser_ = false;
    // A restart finds no file of last runs.
    bool fichierPerdu_ = false;
    // What a restart finds damaged, done as it starts.
    std::function<void()> aLaRelance_;
    // Seconds from the scan that queued a run to the end of its transfer.
    int dureeRun_ = 5;
    // Called before each scan, with the clock's reading.
    std::function<void(const QDateTime&)> aChaqueLecture_;
    static void Historiser(const QString& no, const QDateTime& quand) {
        TaskHistoryRecord h;
        h.TypeTache = QStringLiteral("DL");
        h.No = no;
        h.Fichier = QStringLiteral("news.mp3");
        h.SetMomentTransfert(quand);
        h.SetMomentFichier(quand);
        h.Taille = 40000;
        h.Mode = QStringLiteral("O");
        h.Message = QStringLiteral("Ok");
        ASSERT_EQ(EcrireHistorique(0, h, QStringLiteral("T")), 0);
    }
};

TEST_F(ScanDuJourTest, OnTheDaysTheClocksChangeEachDueTimeIsQueuedOnceWhateverTheScansPhase) {
    ZoneHoraire paris("Europe/Paris");
    // 29 March 2026: 02:00 CET is 03:00 CEST; a daily 02:30 runs at 03:00.
    for (int phase = 0; phase < 10; ++phase) {
        SCOPED_TRACE(phase);
        const QDateTime debut = QDateTime(QDate(2026, 3, 29), QTime(0, 50, phase), Qt::UTC).toLocalTime();
        const auto fois = Balayer({{QStringLiteral("000001"), QStringLiteral("02:30")},
                                   {QStringLiteral("000002"), QStringLiteral("03:00")}},
                                  Toutes10s(debut, 30 * 60));
        EXPECT_EQ(fois.value(QStringLiteral("000001")), 1);
        EXPECT_EQ(fois.value(QStringLiteral("000002")), 1);
    }
    // 25 October 2026: 02:00-03:00 comes twice; a daily 02:30 and a one-off
    // at 02:30 run once, the list read again or the program started again
    // at 02:10 CET, after they ran at 02:30 CEST.
    const QList<QPair<QString, QString>> automne{{QStringLiteral("000003"), QStringLiteral("02:30")},
                                                 {QStringLiteral("000004"), QStringLiteral("2026-10-25 02:30")}};
    for (int phase = 0; phase < 10; phase += 3) {
        SCOPED_TRACE(phase);
        const QDateTime debut = QDateTime(QDate(2026, 10, 25), QTime(0, 10, phase), Qt::UTC).toLocalTime();
        const QDateTime relecture = debut.addSecs(60 * 60);
        ASSERT_EQ(relecture.toString(QStringLiteral("HH:mm")), QStringLiteral("02:10"));
        for (const auto& [libelle, quand, redemarrage] :
             {std::tuple{"straight", QDateTime(), false}, std::tuple{"reload", relecture, false},
              std::tuple{"restart", relecture, true}}) {
            SCOPED_TRACE(libelle);
            const auto fois = Balayer(automne, Toutes10s(debut, 120 * 60), quand, redemarrage);
            EXPECT_EQ(fois.value(QStringLiteral("000003")), 1);
            EXPECT_EQ(fois.value(QStringLiteral("000004")), 1);
        }
    }
    // The daily task's next run after the night is the next day's.
    EXPECT_EQ(Prochain(1), QStringLiteral("2026-10-26 02:30:00"));
}

// Due times are instants: 03:00 on 25 October is 03:00 CET, an hour after
// 02:59:59 CEST, not five seconds; the look-ahead never reaches across the
// repeated hour, whatever the scans' phase.
TEST_F(ScanDuJourTest, OnTheAutumnDayADaily0300RunsAt0300CetInEveryScanPhase) {
    ZoneHoraire paris("Europe/Paris");
    const QDateTime troisHeuresCet(QDate(2026, 10, 25), QTime(2, 0), Qt::UTC);
    for (int phase = 0; phase < 10; ++phase) {
        SCOPED_TRACE(phase);
        // From 02:40 CEST to 03:10 CET.
        const QDateTime debut = QDateTime(QDate(2026, 10, 25), QTime(0, 40, phase), Qt::UTC).toLocalTime();
        const auto fois = Balayer({{QStringLiteral("000001"), QStringLiteral("03:00")}}, Toutes10s(debut, 90 * 60));
        ASSERT_EQ(fois.value(QStringLiteral("000001")), 1);
        const QDateTime mise = mises_.value(QStringLiteral("000001")).value(0);
        EXPECT_GE(mise, troisHeuresCet.addSecs(-6)) << mise.toString(Qt::ISODate).toStdString();
        EXPECT_LE(mise, troisHeuresCet.addSecs(6)) << mise.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(Prochain(1), QStringLiteral("2026-10-26 03:00:00"));
    }
}

// A task saved in the repeated hour for a time of that hour still to come
// runs at that time (its first showing had passed before it existed); one
// that ran at the first showing does not run at the second.
TEST_F(ScanDuJourTest, ATaskSavedAt0210CetFor0240RunsAt0240Cet) {
    ZoneHoraire paris("Europe/Paris");
    Neuf();
    FileDL().Vider();
    fpSpreadDL().SetMaxRows(0);
    fenetre_->TimerTimingDL.setInterval(10000);
    const int avant = Tache(false, QStringLiteral("000001"), QStringLiteral("1"), QString());
    fpSpreadDL().SetText(17, avant, QStringLiteral("02:40"));
    const QDateTime sauvegarde(QDate(2026, 10, 25), QTime(1, 10), Qt::UTC);  // 02:10 CET
    QMap<QString, QList<QDateTime>> mises;
    for (const QDateTime& t : Toutes10s(QDateTime(QDate(2026, 10, 25), QTime(0, 0, 3), Qt::UTC), 150 * 60)) {
        now_ = t.toLocalTime();
        if (t == sauvegarde.addSecs(3)) {
            const int r = Tache(false, QStringLiteral("000002"), QStringLiteral("1"), QString());
            fpSpreadDL().SetText(17, r, QStringLiteral("02:40"));
        }
        const qsizetype debut = LignesRecentes().size();
        fenetre_->TimerTimingDL_Timer();
        for (const QString& l : LignesRecentes().mid(debut))
            if (l.startsWith(QStringLiteral("DL: Add to TODO List: "))) mises[l.mid(22, 6)] << t;
        FileDL().Vider();
    }
    const QDateTime cest(QDate(2026, 10, 25), QTime(0, 40), Qt::UTC), cet(QDate(2026, 10, 25), QTime(1, 40), Qt::UTC);
    ASSERT_EQ(mises.value(QStringLiteral("000001")).size(), 1);
    EXPECT_LE(std::llabs(mises.value(QStringLiteral("000001"))[0].secsTo(cest)), 6);
    ASSERT_EQ(mises.value(QStringLiteral("000002")).size(), 1);
    EXPECT_LE(std::llabs(mises.value(QStringLiteral("000002"))[0].secsTo(cet)), 6);
    EXPECT_EQ(Prochain(2), QStringLiteral("2026-10-26 02:40:00"));
}

// A clock put back by a correction of more than two hours: what it shows
// again is new time. A daily time it shows again runs, and an hourly task
// runs each hour again, once.
TEST_F(ScanDuJourTest, AClockPutBackThreeHoursRunsTheTimesItShowsAgainOnce) {
    const QDate jour(2024, 6, 15);
    const QList<QPair<QString, QString>> taches{{QStringLiteral("000001"), QStringLiteral("07:06")},
                                                {QStringLiteral("000002"), QStringLiteral("00:00")}};
    // The clock reads 08:59:00 to 10:01:00, then 07:00:30 to 10:10:00.
    const QList<QDateTime> lectures =
        Toutes10s(QDateTime(jour, QTime(8, 59, 0)), 62 * 60) + Toutes10s(QDateTime(jour, QTime(7, 0, 30)), 190 * 60);
    // The second task is hourly.
    preparer_ = [](int r, const QString& no) {
        if (no == QStringLiteral("000002")) fpSpreadDL().SetText(9, r, QStringLiteral("6"));
    };
    // While the program runs, and across a stop: started again at 07:00:30,
    // it knows only its file of last runs, which lie hours ahead.
    for (const bool redemarrage : {false, true}) {
        SCOPED_TRACE(redemarrage ? "stopped meanwhile" : "while running");
        const qsizetype avant = LignesRecentes().size();
        const auto fois = Balayer(taches, lectures, redemarrage ? QDateTime(jour, QTime(7, 0, 30)) : QDateTime(),
                                  redemarrage);
        EXPECT_EQ(fois.value(QStringLiteral("000001")), 1);
        // 09:00 and 10:00, then 08:00, 09:00 and 10:00 again.
        EXPECT_EQ(fois.value(QStringLiteral("000002")), 5);
        QStringList heures;
        for (const QDateTime& t : mises_.value(QStringLiteral("000002")))
            heures << t.toLocalTime().toString(QStringLiteral("HH:mm"));
        EXPECT_EQ(heures, (QStringList{"09:00", "10:00", "08:00", "09:00", "10:00"}));
        EXPECT_EQ(LignesRecentes().mid(avant).filter(QStringLiteral("DL: Clock put back by more than 2 h")).size(), 1);
    }
}

// A time due three seconds after the clock was put back lies inside the
// scan that sees the correction: that scan queues it.
TEST_F(ScanDuJourTest, ATimeDueJustAfterAClockCorrectionRuns) {
    const QDate jour(2024, 6, 15);
    const QList<QDateTime> lectures =
        Toutes10s(QDateTime(jour, QTime(10, 0, 0)), 30 * 60) + Toutes10s(QDateTime(jour, QTime(7, 59, 57)), 10 * 60);
    const auto fois = Balayer({{QStringLiteral("000003"), QStringLiteral("08:00")}}, lectures);
    EXPECT_EQ(fois.value(QStringLiteral("000003")), 1);
}

// The clock put back to moments around an hourly task's due time (from 5.5 s
// before it to 5.9 s after it): the scan that sees the correction takes the
// time, which runs once, and the next-run column then shows the next hour.
TEST_F(ScanDuJourTest, ATimeDueWithinSecondsOfACorrectionRunsOnceWhateverTheScansPhase) {
    const QDate jour(2024, 6, 15);
    preparer_ = [](int r, const QString&) { fpSpreadDL().SetText(9, r, QStringLiteral("6")); };
    for (const int ms : {-5500, -3000, -1000, -500, -100, 0, 500, 3000, 5900}) {
        SCOPED_TRACE(ms);
        const QDateTime correction = QDateTime(jour, QTime(7, 3)).addMSecs(ms);
        const QList<QDateTime> lectures =
            Toutes10s(QDateTime(jour, QTime(10, 2, 30)), 5 * 60) + Toutes10s(correction, 5 * 60);
        const auto fois = Balayer({{QStringLiteral("000001"), QStringLiteral("00:03")}}, lectures);
        // 10:03, then 07:03 in the scan that saw the correction.
        EXPECT_EQ(fois.value(QStringLiteral("000001")), 2);
        EXPECT_EQ(mises_.value(QStringLiteral("000001")).value(1), correction.toUTC());
        EXPECT_EQ(Prochain(1), QStringLiteral("2024-06-15 08:03:00"));
    }
}

// A restart in the repeated hour that finds no file of last runs (deleted,
// or lost to a full disk): the history of each task, which records its last
// automatic transfer, bounds its next run; the missing file is said once.
TEST_F(ScanDuJourTest, ARestartInTheRepeatedHourWithoutTheRunsFileIsBoundedByTheHistory) {
    ZoneHoraire paris("Europe/Paris");
    CreerEtOuvrir(39);
    historiser_ = true;
    fichierPerdu_ = true;
    const QList<QPair<QString, QString>> automne{{QStringLiteral("000003"), QStringLiteral("02:30")},
                                                 {QStringLiteral("000004"), QStringLiteral("2026-10-25 02:30")}};
    for (int phase = 0; phase < 10; phase += 5) {
        SCOPED_TRACE(phase);
        SupprimerHistoriquesTache(0, QStringLiteral("DL"), QStringLiteral("000003"), QStringLiteral("T"));
        SupprimerHistoriquesTache(0, QStringLiteral("DL"), QStringLiteral("000004"), QStringLiteral("T"));
        const QDateTime debut = QDateTime(QDate(2026, 10, 25), QTime(0, 10, phase), Qt::UTC).toLocalTime();
        const qsizetype avant = LignesRecentes().size();
        const auto fois = Balayer(automne, Toutes10s(debut, 120 * 60), debut.addSecs(60 * 60), true);
        EXPECT_EQ(fois.value(QStringLiteral("000003")), 1);
        EXPECT_EQ(fois.value(QStringLiteral("000004")), 1);
        EXPECT_EQ(LignesRecentes().mid(avant).filter(QStringLiteral("Scan: no record of the tasks' last runs")).size(), 2)
            << "once at the start, once at the restart";
        // What the history told is written back: the next start reads it
        // from the file, without walking the history again.
        const QByteArray runs = readFile(QStringLiteral("Settings/SX3_Dozeror_Runs.ini"));
        EXPECT_TRUE(runs.contains("000003=") && runs.contains("000004=")) << runs.constData();
    }
}

// A restart in the repeated hour's second pass that finds the runs file
// missing or damaged, or its reserve damaged in both slots or foreign (a copy
// put back), with quick runs queued up to 6 s before their due time, ended
// before it: the history bounds every task, each runs once, and the damage
// is said.
TEST_F(ScanDuJourTest, ARestartInTheRepeatedHourWithWhateverDamageRunsEachQuickEarlyRunOnce) {
    ZoneHoraire paris("Europe/Paris");
    CreerEtOuvrir(39);
    historiser_ = true;
    dureeRun_ = 1;
    const QString runs = path(QStringLiteral("Settings/SX3_Dozeror_Runs.ini"));
    const QString reserve = path(QStringLiteral("Settings/SX3_Dozeror_Runs.reserve"));
    // What the file held before the night: yesterday's runs.
    const QByteArray hier = "[DL]\r\n000003=2026-10-24 02:30:00\r\n000005=2026-10-24 02:30:00\r\n[UL]\r\n";
    auto reserveDe = [&](const QByteArray& etiquette, const QByteArray& etat) {
        QFile::remove(reserve);
        ASSERT_EQ(platform::MakeReserve(reserve, 8 * 1024 - platform::kReserveHeaderBytes), 0);
        ASSERT_EQ(platform::WriteReserve(reserve, etiquette, etat), 0);
    };
    const QString abimee = QStringLiteral("Err: Scan: the reserve for the tasks' last runs %1 is damaged").arg(reserve);
    const struct {
        const char* nom;
        std::function<void()> abimer;
        QString dit;
        int fois = 1;  // the first start finds no file either
    } cas[] = {
        {"runs file missing", [&] { QFile::remove(runs); }, QStringLiteral("Scan: no record of the tasks' last runs"), 2},
        {"runs file damaged", [&] { writeFile(QStringLiteral("Settings/SX3_Dozeror_Runs.ini"), "[DL]\r\n000003=2026-1"); },
         QStringLiteral("Err: Scan: the record of the tasks' last runs is damaged"), 1},
        {"both reserve slots damaged",
         [&] {
             ASSERT_EQ(platform::ReplaceFileContents(runs, hier), 0);
             reserveDe(QCryptographicHash::hash(hier, QCryptographicHash::Sha256), hier);
             ASSERT_EQ(platform::WriteReserve(reserve, QCryptographicHash::hash(hier, QCryptographicHash::Sha256),
                                              hier + "\r\n"),
                       0);
             // One byte of each slot's state changed: neither checks.
             QFile f(reserve);
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             const qint64 slot = f.size() / 2;
             for (qint64 at : {platform::kReserveHeaderBytes + 8, slot + platform::kReserveHeaderBytes + 8}) {
                 f.seek(at);
                 f.write("#");
             }
         },
         abimee + QStringLiteral(": runs noted while the disk was full may be lost"), 1},
        {"foreign reserve",
         [&] {
             ASSERT_EQ(platform::ReplaceFileContents(runs, hier), 0);
             // Newer than another state of the file, naming a task it lacks.
             const QByteArray autre = QByteArray(hier).replace("000005=2026-10-24", "000007=2026-10-25");
             reserveDe(QCryptographicHash::hash("[DL]\r\n[UL]\r\n", QCryptographicHash::Sha256), autre);
         },
         abimee + QStringLiteral(": it names another state of "), 1},
    };
    const QList<QPair<QString, QString>> automne{{QStringLiteral("000003"), QStringLiteral("02:30")},
                                                 {QStringLiteral("000004"), QStringLiteral("2026-10-25 02:30")}};
    for (const auto& c : cas) {
        for (int phase = 0; phase < 10; ++phase) {
            SCOPED_TRACE(QStringLiteral("%1, phase %2").arg(QString::fromLatin1(c.nom)).arg(phase).toStdString());
            SupprimerHistoriquesTache(0, QStringLiteral("DL"), QStringLiteral("000003"), QStringLiteral("T"));
            SupprimerHistoriquesTache(0, QStringLiteral("DL"), QStringLiteral("000004"), QStringLiteral("T"));
            QFile::remove(reserve);
            aLaRelance_ = c.abimer;
            const QDateTime debut = QDateTime(QDate(2026, 10, 25), QTime(0, 10, phase), Qt::UTC).toLocalTime();
            const qsizetype avant = LignesRecentes().size();
            const auto fois = Balayer(automne, Toutes10s(debut, 120 * 60), debut.addSecs(60 * 60), true);
            EXPECT_EQ(fois.value(QStringLiteral("000003")), 1);
            EXPECT_EQ(fois.value(QStringLiteral("000004")), 1);
            EXPECT_EQ(LignesRecentes().mid(avant).filter(c.dit).size(), c.fois) << S(LignesRecentes().mid(avant));
        }
    }
    aLaRelance_ = nullptr;
}

// A start that finds no file of last runs reads each task's history once.
// What it read is written at the first scan even when no task ever ran, so
// that the next start trusts the file and walks no history again: a run
// recorded in the history behind the program's back is not seen then.
TEST_F(ScanDuJourTest, WhatTheHistoryToldIsWrittenEvenWhenNoTaskEverRan) {
    CreerEtOuvrir(39);
    Neuf();
    FileDL().Vider();
    fpSpreadDL().SetMaxRows(0);
    Tache(false, QStringLiteral("000001"), QStringLiteral("1"), QString());
    A(9, 0, 0);
    fenetre_->TimerTimingDL.setInterval(10000);
    fenetre_->TimerTimingDL_Timer();
    const QByteArray runs = readFile(QStringLiteral("Settings/SX3_Dozeror_Runs.ini"));
    EXPECT_EQ(runs, QByteArray("[DL]\r\n[UL]\r\n"));

    Historiser(QStringLiteral("000001"), QDateTime(QDate(2024, 6, 15), QTime(8, 59)));
    OublierDerniersPassages();  // a new process
    const qsizetype avant = LignesRecentes().size();
    EXPECT_FALSE(DernierPassage(QStringLiteral("DL"), QStringLiteral("000001")).isValid())
        << "the history was walked again";
    EXPECT_TRUE(LignesRecentes().mid(avant).filter(QStringLiteral("no record of the tasks' last runs")).isEmpty());
}

// The disk fills in the first pass of the repeated hour and the program is
// started again in the second: what ran before the disk filled is in the
// runs file, what ran after it in the reserve beside it, and nothing runs a
// second time. Room again, the file gets it all and the reserve is emptied.
TEST_F(ScanDuJourTest, AFullDiskThenARestartInTheRepeatedHourRunsNothingAgain) {
    ZoneHoraire paris("Europe/Paris");
    SmallDisk disk(path(QStringLiteral("Settings")), 128 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (mounting needs root): the full disk is not tried";
    const QString runs = QStringLiteral("Settings/SX3_Dozeror_Runs.ini");
    const QString reserve = path(QStringLiteral("Settings/SX3_Dozeror_Runs.reserve"));
    // 000002 runs at 02:05 CEST, before the disk fills at 02:15 CEST; the
    // daily 000003 and the one-off 000004 at 02:30 CEST, after it.
    const QList<QPair<QString, QString>> automne{{QStringLiteral("000002"), QStringLiteral("02:05")},
                                                 {QStringLiteral("000003"), QStringLiteral("02:30")},
                                                 {QStringLiteral("000004"), QStringLiteral("2026-10-25 02:30")}};
    for (int phase = 0; phase < 10; phase += 5) {
        SCOPED_TRACE(phase);
        disk.empty();
        // From 01:50 CEST to 03:00 CET; started again at 02:10 CET.
        const QDateTime debut = QDateTime(QDate(2026, 10, 24), QTime(23, 50, phase), Qt::UTC).toLocalTime();
        const QDateTime plein = debut.addSecs(25 * 60), relance = debut.addSecs(80 * 60);
        ASSERT_EQ(plein.toString(QStringLiteral("HH:mm t")), QStringLiteral("02:15 CEST"));
        ASSERT_EQ(relance.toString(QStringLiteral("HH:mm t")), QStringLiteral("02:10 CET"));
        QByteArray avantPlein;
        aChaqueLecture_ = [&](const QDateTime& t) {
            if (t != plein) return;
            avantPlein = readFile(runs);
            disk.fill();
        };
        const qsizetype avant = LignesRecentes().size();
        const auto fois = Balayer(automne, Toutes10s(debut, 130 * 60), relance, true);
        for (const char* no : {"000002", "000003", "000004"})
            EXPECT_EQ(fois.value(QString::fromLatin1(no)), 1) << no;
        const QStringList lignes = LignesRecentes().mid(avant);
        EXPECT_EQ(lignes.filter(QStringLiteral("Scan: the disk is full: the tasks' last runs are kept in the reserve ")
                                    .append(reserve))
                      .size(),
                  2)
            << "once in each life: " << S(lignes);
        EXPECT_EQ(lignes.filter(QStringLiteral("Scan: the tasks' last runs are read from the reserve ").append(reserve))
                      .size(),
                  1)
            << S(lignes);
        EXPECT_EQ(lignes.filter(QStringLiteral("Err: Scan: the tasks' last runs cannot be written to")).size(), 2)
            << "once in each life";
        // The file kept what it held when the disk filled.
        EXPECT_TRUE(avantPlein.contains("000002=")) << avantPlein.constData();
        EXPECT_EQ(readFile(runs), avantPlein);
        // Room again: the next scan writes the file whole, and the reserve
        // holds nothing any more.
        disk.empty();
        now_ = debut.addSecs(130 * 60);
        fenetre_->TimerTimingDL_Timer();
        const QByteArray apres = readFile(runs);
        for (const char* no : {"000002=", "000003=", "000004="}) EXPECT_TRUE(apres.contains(no)) << apres.constData();
        EXPECT_FALSE(platform::ReadReserve(reserve).valid);
    }
}

TEST_F(ScanDuJourTest, AClockPutForwardQueuesWhatItSkippedOnceAndOnePutBackNothingTwice) {
    const QDate jour(2024, 6, 15);
    const QList<QPair<QString, QString>> taches{{QStringLiteral("000001"), QStringLiteral("10:02")},
                                                {QStringLiteral("000002"), QStringLiteral("10:04")},
                                                {QStringLiteral("000003"), QStringLiteral("10:07")}};
    // Forward by five minutes at 10:00:30.
    QList<QDateTime> avant = Toutes10s(QDateTime(jour, QTime(9, 59, 0)), 100);
    QList<QDateTime> lectures = avant + Toutes10s(QDateTime(jour, QTime(10, 5, 40)), 180);
    auto fois = Balayer(taches, lectures);
    EXPECT_EQ(fois.value(QStringLiteral("000001")), 1);
    EXPECT_EQ(fois.value(QStringLiteral("000002")), 1);
    EXPECT_EQ(fois.value(QStringLiteral("000003")), 1);
    // Back by five minutes at 10:05:30: nothing runs again; a due time not
    // reached before runs once.
    lectures = Toutes10s(QDateTime(jour, QTime(10, 0, 0)), 330) + Toutes10s(QDateTime(jour, QTime(10, 0, 30)), 480);
    fois = Balayer(taches, lectures);
    EXPECT_EQ(fois.value(QStringLiteral("000001")), 1);
    EXPECT_EQ(fois.value(QStringLiteral("000002")), 1);
    EXPECT_EQ(fois.value(QStringLiteral("000003")), 1);
}

// The file of last runs on a full disk: the write is checked to its end
// (the flush and the close included), the file keeps what it held, and one
// line says why, however many scans fail; the next write that fits lands.
TEST_F(SchedulerTest, OnAFullDiskTheRunsFileKeepsItsOldContentAndOneLineSaysWhy) {
    Neuf();
    SmallDisk disk(path(QStringLiteral("Settings")), 64 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (mounting needs root): the full disk is not tried";
    const QString runs = QStringLiteral("Settings/SX3_Dozeror_Runs.ini");
    Tache(false, QStringLiteral("000001"));
    A(10, 0, 1);
    fenetre_->TimerTimingDL_Timer();
    const QByteArray avant = readFile(runs);
    ASSERT_TRUE(avant.contains("000001=2024-06-15 10:00:00")) << avant.toStdString();
    disk.fill();
    const qsizetype lignes = LignesRecentes().size();
    for (const auto& [no, heure] : {std::pair{"000002", "10:05:00"}, std::pair{"000003", "10:10:00"}}) {
        Tache(false, QString::fromLatin1(no), QStringLiteral("1"), QStringLiteral("2024-06-15 ") + QString::fromLatin1(heure));
        now_ = QDateTime(QDate(2024, 6, 15), QTime::fromString(QString::fromLatin1(heure))).addSecs(1);
        fenetre_->TimerTimingDL_Timer();
    }
    EXPECT_EQ(FileDL().Nombre(0), 3) << "the runs are queued all the same";
    EXPECT_EQ(readFile(runs), avant);
    const QStringList dit = LignesRecentes().mid(lignes).filter(QStringLiteral("last runs cannot be written"));
    ASSERT_EQ(dit.size(), 1) << S(LignesRecentes().mid(lignes));
    EXPECT_EQ(dit[0], QStringLiteral("Err: Scan: the tasks' last runs cannot be written to %1: Disk full; the file "
                                     "keeps its former content")
                          .arg(path(runs)));
    EXPECT_EQ(QDir(path(QStringLiteral("Settings"))).entryList(QDir::Files | QDir::Hidden).filter("dztmp"),
              QStringList());
    // Room again: what memory kept reaches the file.
    disk.empty();
    Tache(false, QStringLiteral("000004"), QStringLiteral("1"), QStringLiteral("2024-06-15 10:15:00"));
    A(10, 15, 1);
    fenetre_->TimerTimingDL_Timer();
    const QByteArray apres = readFile(runs);
    for (const char* ligne : {"000001=2024-06-15 10:00:00", "000002=2024-06-15 10:05:00", "000003=2024-06-15 10:10:00",
                              "000004=2024-06-15 10:15:00"})
        EXPECT_TRUE(apres.contains(ligne)) << ligne;
}

// A file of last runs that is missing, empty (what a full disk once left) or
// damaged is said once, at the first reading, not at every scan.
TEST_F(SchedulerTest, AMissingOrDamagedRunsFileIsSaidOnce) {
    const struct {
        const char* contenu;  // nullptr: no file
        const char* dit;
    } cas[] = {
        {nullptr, "Scan: no record of the tasks' last runs (%1): the file is missing"},
        {"", "Err: Scan: the record of the tasks' last runs is damaged (%1): 0 line(s) unreadable, 0 read"},
        {"[DL]\r\n000001=2024-06-15 09:00:00\r\n\x01\x02garbage\r\n000002=yesterday\r\n",
         "Err: Scan: the record of the tasks' last runs is damaged (%1): 2 line(s) unreadable, 1 read"},
    };
    const QString runs = QStringLiteral("Settings/SX3_Dozeror_Runs.ini");
    for (const auto& c : cas) {
        SCOPED_TRACE(c.dit);
        Neuf();
        if (c.contenu) writeFile(runs, QByteArray(c.contenu));
        fpSpreadDL().SetMaxRows(0);
        // Its next run is computed in the scan, which reads the last runs.
        Tache(false, QStringLiteral("000001"), QStringLiteral("1"), QString());
        const qsizetype avant = LignesRecentes().size();
        for (int i = 0; i < 3; ++i) {
            A(10, 0, 10 * i + 1);
            fenetre_->TimerTimingDL_Timer();
        }
        const QStringList l = LignesRecentes().mid(avant).filter(QStringLiteral("last runs"));
        ASSERT_EQ(l.size(), 1) << S(LignesRecentes().mid(avant));
        EXPECT_TRUE(l[0].startsWith(QString::fromLatin1(c.dit).arg(path(runs)))) << l[0].toStdString();
    }
}

// A kill while the reserve is written leaves a slot that does not check:
// the next life reads the state written before it, never a torn one. A kill
// after the file was written again but before the reserve was emptied
// leaves a reserve older than the file: the file is read.
TEST_F(SchedulerTest, AKillWhileTheReserveIsWrittenOrEmptiedLeavesTheStateBeforeIt) {
    struct Remise {
        ~Remise() {
            platform::CutReserveWritesForTests(-1);
            platform::FailReplacementsForTests(0);
        }
    } remise;
    const QString reserve = path(QStringLiteral("Settings/SX3_Dozeror_Runs.reserve"));
    // What the reserve holds, in the runs file's own form.
    const QByteArray trois = "[DL]\r\n000001=2024-06-15 10:00:00\r\n000002=2024-06-15 10:05:00\r\n"
                             "000003=2024-06-15 10:10:00\r\n[UL]\r\n";
    const QByteArray quatre = QByteArray(trois).insert(trois.size() - 6, "000004=2024-06-15 10:15:00\r\n");
    const qint64 image = platform::kReserveHeaderBytes + quatre.size();
    auto passe = [&](const char* no, int minute) {
        Tache(false, QString::fromLatin1(no), QStringLiteral("1"),
              QStringLiteral("2024-06-15 10:%1:00").arg(minute, 2, 10, QLatin1Char('0')));
        A(10, minute, 1);
        fenetre_->TimerTimingDL_Timer();
    };
    auto heure = [](int minute) { return QDateTime(QDate(2024, 6, 15), QTime(10, minute), Qt::UTC); };
    const struct {
        qint64 coupe;  // bytes of the slot written before the kill
        bool garde;    // the new state is read
        bool dit;      // the lost state is said
    } cas[] = {
        {0, false, false}, {20, false, true}, {platform::kReserveHeaderBytes + 30, false, true},
        {image - 1, false, true},
        // Written whole, killed before the flush: what reached the system
        // is there.
        {image, true, false},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.coupe);
        Neuf();
        fpSpreadDL().SetMaxRows(0);
        FileDL().Vider();
        passe("000001", 0);
        ASSERT_TRUE(readFile(QStringLiteral("Settings/SX3_Dozeror_Runs.ini")).contains("000001="));
        // No room from now on: one slot, the other, then the first again,
        // cut short.
        platform::FailReplacementsForTests(ENOSPC);
        passe("000002", 5);
        passe("000003", 10);
        platform::CutReserveWritesForTests(c.coupe);
        passe("000004", 15);
        platform::CutReserveWritesForTests(-1);
        EXPECT_EQ(FileDL().Nombre(0), 4);
        // A new life.
        OublierDerniersPassages();
        const qsizetype avant = LignesRecentes().size();
        EXPECT_EQ(DernierPassage(QStringLiteral("DL"), QStringLiteral("000001")), heure(0));
        const QString abimee = QStringLiteral("Err: Scan: the reserve for the tasks' last runs %1 is damaged: runs "
                                              "noted while the disk was full may be lost; each task's history "
                                              "bounds what ran since")
                                   .arg(reserve);
        EXPECT_EQ(LignesRecentes().mid(avant).filter(abimee), c.dit ? QStringList{abimee} : QStringList())
            << S(LignesRecentes().mid(avant));
        EXPECT_EQ(DernierPassage(QStringLiteral("DL"), QStringLiteral("000003")), heure(10));
        EXPECT_EQ(DernierPassage(QStringLiteral("DL"), QStringLiteral("000004")), c.garde ? heure(15) : QDateTime());
        EXPECT_EQ(platform::ReadReserve(reserve).state, c.garde ? quatre : trois);
        platform::FailReplacementsForTests(0);
    }
    // The file written again, the reserve not emptied yet.
    platform::FailReplacementsForTests(0);
    ASSERT_EQ(platform::ReplaceFileContents(path(QStringLiteral("Settings/SX3_Dozeror_Runs.ini")),
                                            "[DL]\r\n000001=2024-06-15 10:00:00\r\n000009=2024-06-15 10:20:00\r\n[UL]\r\n"),
              0);
    ASSERT_TRUE(platform::ReadReserve(reserve).valid);
    OublierDerniersPassages();
    const qsizetype avant = LignesRecentes().size();
    EXPECT_EQ(DernierPassage(QStringLiteral("DL"), QStringLiteral("000009")), heure(20));
    EXPECT_FALSE(DernierPassage(QStringLiteral("DL"), QStringLiteral("000003")).isValid());
    EXPECT_EQ(LignesRecentes().mid(avant).filter(QStringLiteral("from the reserve")), QStringList());
}

// A reserve that cannot be made (here a folder in its place) is said once,
// and so is the full disk it then cannot take.
TEST_F(SchedulerTest, AReserveThatCannotBeMadeIsSaidOnce) {
    struct Remise {
        ~Remise() { platform::FailReplacementsForTests(0); }
    } remise;
    Neuf();
    const QString reserve = path(QStringLiteral("Settings/SX3_Dozeror_Runs.reserve"));
    ASSERT_TRUE(QDir().mkpath(reserve));
    const qsizetype avant = LignesRecentes().size();
    for (int minute = 0; minute < 20; minute += 5) {
        if (minute == 10) platform::FailReplacementsForTests(ENOSPC);
        Tache(false, QStringLiteral("00000%1").arg(minute / 5 + 1), QStringLiteral("1"),
              QStringLiteral("2024-06-15 10:%1:00").arg(minute, 2, 10, QLatin1Char('0')));
        A(10, minute, 1);
        fenetre_->TimerTimingDL_Timer();
    }
    EXPECT_EQ(FileDL().Nombre(0), 4);
    const QStringList l = LignesRecentes().mid(avant).filter(QStringLiteral("reserve"));
    EXPECT_EQ(l, (QStringList{
                     QStringLiteral("Err: Scan: the reserve for the tasks' last runs cannot be made at %1: it is no "
                                    "regular file; should the disk fill, a restart would run again what ran after "
                                    "it filled")
                         .arg(reserve),
                     QStringLiteral("Err: Scan: the tasks' last runs cannot be kept in the reserve %1 either: it is "
                                    "no regular file; a restart would run again what ran after the disk filled")
                         .arg(reserve)}))
        << S(l);
    QDir(reserve).removeRecursively();
}

// A start slowed across a due time: the scans wait for the start's end, the
// rows may be read after the due time, and the first scan takes it from the
// start's first second on; a time that passed while the program was stopped
// is not caught up.
TEST_F(SchedulerTest, ATimeDueWhileTheProgramStartsRunsOnceWhenTheStartEnds) {
    struct Remise {
        ~Remise() {
            HeureDemarrage = QDateTime();
            DemarrageTermine = false;
            FinDemarrage = QDateTime();
        }
    } remise;
    const struct {
        QTime depart, lecture, fin;  // the start, its reading of the rows, its end
        bool file;
        const char* retard;  // of the first scan, `apres` s after the end
        int apres = 2;
        QString cause = QStringLiteral("the program's start (the scans begin when it ends)");
    } cas[] = {
        {{9, 59, 57}, {10, 0, 4}, {10, 0, 9}, true, "11.0 s"},
        {{9, 59, 50}, {9, 59, 52}, {10, 0, 9}, true, "11.0 s"},
        {{9, 59, 10}, {9, 59, 12}, {10, 5, 0}, true, "5 min 02 s"},
        {{10, 0, 0}, {10, 0, 4}, {10, 0, 9}, true, "11.0 s"},
        {{10, 0, 1}, {10, 0, 4}, {10, 0, 9}, false, nullptr},
        // Due after the start ended: a first scan that comes late is not the
        // start's doing.
        {{9, 59, 40}, {9, 59, 42}, {9, 59, 55}, true, "10.0 s", 15,
         QStringLiteral("the loop held (no scan for 15.0 s)")},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.depart.toString().toStdString());
        Neuf();
        FileDL().Vider();
        fpSpreadDL().SetMaxRows(0);
        HeureDemarrage = QDateTime(QDate(2024, 6, 15), c.depart);
        DemarrageTermine = false;
        A(c.lecture.hour(), c.lecture.minute(), c.lecture.second());
        const int r = Tache(false, QStringLiteral("000001"), QStringLiteral("1"), QString());
        CalculerTimingDL(QStringLiteral("000001"));
        EXPECT_EQ(Prochain(r), c.file ? QStringLiteral("2024-06-15 10:00:00") : QStringLiteral("2024-06-16 10:00:00"));
        // A scan while the start goes on.
        now_ = now_.addSecs(3);
        fenetre_->TimerTimingDL_Timer();
        EXPECT_EQ(FileDL().Nombre(0), 0);
        DemarrageTermine = true;
        A(c.fin.hour(), c.fin.minute(), c.fin.second());
        FinDemarrage = now_.toUTC();
        now_ = now_.addSecs(c.apres);
        const qsizetype avant = LignesRecentes().size();
        fenetre_->TimerTimingDL_Timer();
        EXPECT_EQ(FileDL().Lignes(0), c.file ? QStringList{"000001O"} : QStringList{});
        if (c.file) {
            EXPECT_EQ(LignesRecentes().mid(avant).filter(QStringLiteral("Add to TODO List")).value(0),
                      "DL: Add to TODO List: 000001 |Auto: True |Priority: High |Timing: 15/06/2024 10:00:00");
            // Past its window, and said so once, with the start as the reason.
            EXPECT_EQ(S(LignesRecentes().mid(avant).filter(QStringLiteral("Late Run"))),
                      QStringLiteral("DL: Late Run: 000001 |Timing: 15/06/2024 10:00:00 |Late by: %1 |Cause: %2")
                          .arg(QString::fromLatin1(c.retard), c.cause)
                          .toStdString());
        }
        EXPECT_EQ(Prochain(r), QStringLiteral("2024-06-16 10:00:00"));
        FileDL().Vider();
        now_ = now_.addSecs(10);
        fenetre_->TimerTimingDL_Timer();
        EXPECT_EQ(FileDL().Nombre(0), 0) << "once";
    }
}

// The window a scan takes, from its two clocks: after the previous scans'
// reach when the loop was held or the clock went forward; from the start's
// floor for the first scan; and across a correction, from the previous
// scan's moment carried on the monotonic clock, however late the scan that
// sees it.
TEST(FenetreBalayageTest, EachScanTakesFromWhereThePreviousOnesStoodOnBothClocks) {
    const QDate jour(2024, 6, 15);
    auto t = [&](int h, int m, int s, int ms = 0) { return QDateTime(jour, QTime(h, m, s, ms), Qt::UTC); };
    const EtatBalayage neuf;
    // The previous scan read 10:05:57.050 at tick 1,000,000 ms.
    const EtatBalayage avant{t(10, 5, 57, 50), t(10, 5, 57, 50), 1000000};
    const struct {
        const char* libelle;
        EtatBalayage etat;
        QDateTime instant;
        qint64 tick;
        QDateTime depart;
        QDateTime borne;
        bool correction;
        CauseRetard cause;
        QDateTime haut;
    } cas[] = {
        {"first scan", neuf, t(10, 0, 4), 5000, {}, t(9, 59, 57), false, CauseRetard::Demarrage, t(10, 0, 4)},
        {"first scan after a long start", neuf, t(10, 0, 4), 5000, t(9, 58, 1, 300), t(9, 58, 1, 300), false,
         CauseRetard::Demarrage, t(10, 0, 4)},
        {"first scan after a quick start", neuf, t(10, 0, 4), 5000, t(10, 0, 0), t(9, 59, 57), false,
         CauseRetard::Demarrage, t(10, 0, 4)},
        {"on time", avant, t(10, 6, 7, 50), 1010000, {}, t(10, 6, 3, 50), false, CauseRetard::BoucleRetenue,
         t(10, 6, 7, 50)},
        {"loop held 45 s", avant, t(10, 6, 42, 50), 1045000, {}, t(10, 6, 3, 50), false,
         CauseRetard::BoucleRetenue, t(10, 6, 42, 50)},
        {"clock put forward an hour", avant, t(11, 6, 7, 50), 1010000, {}, t(10, 6, 3, 50), false,
         CauseRetard::HorlogeAvancee, t(11, 6, 7, 50)},
        {"clock put back an hour", avant, t(9, 6, 7, 50), 1010000, {}, t(10, 6, 3, 50), false,
         CauseRetard::BoucleRetenue, t(10, 5, 57, 50)},
        // Set back to 07:05:59.2 at tick 1,002,150: seen 0.7 s later, 7.85 s
        // later (the scans' own phase), 7.85 s later again with 0.92 s more,
        // and after the loop was held 40 s.
        {"correction seen at once", avant, t(7, 5, 59, 900), 1002850, {}, t(7, 5, 52, 900), true,
         CauseRetard::Correction, t(7, 5, 59, 900)},
        {"correction seen by the next scan", avant, t(7, 6, 7, 50), 1010000, {}, t(7, 5, 57, 50), true,
         CauseRetard::Correction, t(7, 6, 7, 50)},
        {"correction seen by a late scan", avant, t(7, 6, 7, 970), 1010920, {}, t(7, 5, 57, 50), true,
         CauseRetard::Correction, t(7, 6, 7, 970)},
        {"correction seen after a held loop", avant, t(7, 6, 39, 200), 1042150, {}, t(7, 5, 57, 50), true,
         CauseRetard::Correction, t(7, 6, 39, 200)},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.libelle);
        const FenetreBalayage f = CalculerFenetreBalayage(c.etat, c.instant, c.tick, 6, c.depart);
        EXPECT_EQ(f.borne, c.borne) << f.borne.toString(Qt::ISODateWithMs).toStdString();
        EXPECT_EQ(f.limite, c.instant.addSecs(6));
        EXPECT_EQ(f.correction, c.correction);
        EXPECT_EQ(f.cause, c.cause);
        EXPECT_EQ(f.ecartMs, c.etat.haut.isValid() ? c.tick - c.etat.tick : 0);
        EXPECT_EQ(f.apres.haut, c.haut);
        EXPECT_EQ(f.apres.precedent, c.instant);
        EXPECT_EQ(f.apres.tick, c.tick);
    }
}

// The first scan after a start during which the wall clock was set: the
// launch, recorded on both clocks, carried on the monotonic one into the
// wall clock the scan reads. Put back, the floor moves back with it (beyond
// a correction's reach, a correction); put forward, the floor stays where
// the rows computed during the start had it; a slewing clock or an unknown
// tick leaves it as recorded.
TEST(FenetreBalayageTest, TheFirstScanCarriesTheLaunchIntoTheClockItReads) {
    const QDate jour(2024, 6, 15);
    auto t = [&](int h, int m, int s, int ms = 0) { return QDateTime(jour, QTime(h, m, s, ms), Qt::UTC); };
    // Launched at 10:02:55.000, tick 1,000,000: the floor is the second
    // before.
    const QDateTime depart = t(10, 2, 54);
    const qint64 tickDepart = 999000;
    const struct {
        const char* libelle;
        QDateTime instant;  // of the first scan
        qint64 tick;
        qint64 tickDepart;
        QDateTime borne;
        qint64 reglage;
        bool correction;
    } cas[] = {
        {"kept time, long start", t(10, 3, 10), 1015000, tickDepart, t(10, 2, 54), 0, false},
        {"slewed by 0.3 s", t(10, 3, 10, 300), 1015000, tickDepart, t(10, 2, 54), 0, false},
        {"stepped back 2 s", t(10, 3, 8), 1015000, tickDepart, t(10, 2, 52), -2000, false},
        {"put back an hour", t(9, 3, 10), 1015000, tickDepart, t(9, 2, 54), -3600000, false},
        {"put back 3 h", t(7, 3, 10), 1015000, tickDepart, t(7, 2, 54), -10800000, true},
        {"put back 3 h, a quick start", t(7, 2, 57), 1002000, tickDepart, t(7, 2, 50), -10800000, true},
        {"put back 3 h, the launch's tick unknown", t(7, 3, 10), 1015000, -1, t(7, 3, 3), 0, false},
        {"put forward 3 h", t(13, 3, 10), 1015000, tickDepart, t(10, 2, 54), 10800000, false},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.libelle);
        const FenetreBalayage f = CalculerFenetreBalayage(EtatBalayage{}, c.instant, c.tick, 6, depart, c.tickDepart);
        EXPECT_EQ(f.borne, c.borne) << f.borne.toString(Qt::ISODateWithMs).toStdString();
        EXPECT_EQ(f.limite, c.instant.addSecs(6));
        EXPECT_EQ(f.reglageDemarrageMs, c.reglage);
        EXPECT_EQ(f.correction, c.correction);
        EXPECT_EQ(f.cause, CauseRetard::Demarrage);
        EXPECT_EQ(f.apres.haut, c.instant);
        // The next scan carries on from this one, not from the launch.
        const FenetreBalayage suivant = CalculerFenetreBalayage(f.apres, c.instant.addSecs(10), c.tick + 10000, 6,
                                                                depart, c.tickDepart);
        EXPECT_EQ(suivant.borne, c.instant.addSecs(6));
        EXPECT_FALSE(suivant.correction);
        EXPECT_EQ(suivant.reglageDemarrageMs, 0);
    }
}

// Scans with both clocks in the test's hands: each reading is a wall time
// and the monotonic count at it.
class ScanDeuxHorlogesTest : public SchedulerTest {
  protected:
    void SetUp() override {
        SchedulerTest::SetUp();
        SetTickSourceForTests([this] { return tick_; });
    }
    // Scans at `mur` when the monotonic count has gone on by `ms`; the lines
    // the scan wrote.
    QStringList Scan(const QDateTime& mur, qint64 ms) {
        now_ = mur;
        tick_ += ms;
        const qsizetype avant = LignesRecentes().size();
        fenetre_->TimerTimingDL_Timer();
        return LignesRecentes().mid(avant);
    }
    static QStringList Mises(const QStringList& lignes) {
        return lignes.filter(QRegularExpression(QStringLiteral("^DL: (Add to TODO List|Late Run): ")));
    }
    qint64 tick_ = 5000000;
};

// The clock put back three hours to 07:05:59.2 while an hourly task waits
// for its minute: whatever the delay of the scan that sees it (the scans'
// own phase, a loop held), the 07:06 run is queued once, said late with its
// reason when its window had passed, and the next run is 08:06.
TEST_F(ScanDeuxHorlogesTest, ATimeDueAfterACorrectionRunsOnceWhateverTheDelayOfTheScanThatSeesIt) {
    const QDate jour(2024, 6, 15);
    const struct {
        qint64 apresMs;  // from the correction to the scan that sees it
        const char* retard;
    } cas[] = {{700, nullptr}, {5850, nullptr}, {7850, "7.1 s"}, {8770, "8.0 s"}, {40000, "39.2 s"}};
    for (const auto& c : cas) {
        SCOPED_TRACE(c.apresMs);
        Neuf();
        FileDL().Vider();
        fpSpreadDL().SetMaxRows(0);
        const int r = Tache(false, QStringLiteral("000001"), QStringLiteral("1"), QString());
        fpSpreadDL().SetText(9, r, QStringLiteral("6"));
        fpSpreadDL().SetText(17, r, QStringLiteral("00:06"));
        // Scans every 10 s up to 10:05:57.05: the 10:06 run is queued.
        QStringList lignes;
        QDateTime mur(jour, QTime(10, 4, 57, 50));
        for (int i = 0; i < 7; ++i, mur = mur.addSecs(10)) lignes += Scan(mur, 10000);
        ASSERT_EQ(Mises(lignes).size(), 1) << S(lignes);
        // Queued ahead of its time, it stays shown until it passes.
        ASSERT_EQ(Prochain(r), QStringLiteral("2024-06-15 10:06:00"));
        FileDL().Vider();
        // Put back 2.15 s after the last scan.
        lignes = Scan(QDateTime(jour, QTime(7, 5, 59, 200)).addMSecs(c.apresMs), 2150 + c.apresMs);
        for (int i = 1; i <= 6; ++i) lignes += Scan(QDateTime(jour, QTime(7, 5, 59, 200)).addMSecs(c.apresMs + i * 10000), 10000);
        EXPECT_EQ(lignes.filter(QStringLiteral("DL: Clock put back by more than 2 h")).size(), 1) << S(lignes);
        QStringList attendu{QStringLiteral("DL: Add to TODO List: 000001 |Auto: True |Priority: High |Timing: "
                                           "15/06/2024 07:06:00")};
        if (c.retard)
            attendu << QStringLiteral(
                           "DL: Late Run: 000001 |Timing: 15/06/2024 07:06:00 |Late by: %1 |Cause: a clock "
                           "correction (the clock put back by more than 2 h)")
                           .arg(QString::fromLatin1(c.retard));
        EXPECT_EQ(S(Mises(lignes)), S(attendu)) << S(lignes);
        EXPECT_EQ(Prochain(r), QStringLiteral("2024-06-15 08:06:00"));
    }
}

// A run queued past its window says so once, by how much and why: the
// loop held, the clock put forward; one queued within it says nothing.
TEST_F(ScanDeuxHorlogesTest, ARunQueuedLateSaysOnceByHowMuchAndWhy) {
    const QDate jour(2024, 6, 15);
    const struct {
        const char* libelle;
        QTime mur;       // of the scan after the one at 09:59:50
        qint64 ecartMs;  // monotonic time between the two
        const char* ligne;
    } cas[] = {
        {"on time", {10, 0, 0}, 10000, nullptr},
        {"at the window's edge", {10, 0, 6}, 16000, nullptr},
        {"loop held", {10, 0, 20, 500}, 30500,
         "DL: Late Run: 000001 |Timing: 15/06/2024 10:00:00 |Late by: 20.5 s |Cause: the loop held (no scan for "
         "30.5 s)"},
        {"loop held long", {10, 12, 5}, 735000,
         "DL: Late Run: 000001 |Timing: 15/06/2024 10:00:00 |Late by: 12 min 05 s |Cause: the loop held (no scan "
         "for 12 min 15 s)"},
        {"clock put forward", {10, 0, 50}, 10000,
         "DL: Late Run: 000001 |Timing: 15/06/2024 10:00:00 |Late by: 50.0 s |Cause: the clock put forward"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.libelle);
        Neuf();
        FileDL().Vider();
        fpSpreadDL().SetMaxRows(0);
        const int r = Tache(false, QStringLiteral("000001"));
        ASSERT_TRUE(Mises(Scan(QDateTime(jour, QTime(9, 59, 50)), 10000)).isEmpty());
        QStringList lignes = Scan(QDateTime(jour, c.mur), c.ecartMs);
        QStringList attendu{QStringLiteral(
            "DL: Add to TODO List: 000001 |Auto: True |Priority: High |Timing: 15/06/2024 10:00:00")};
        if (c.ligne) attendu << QString::fromLatin1(c.ligne);
        EXPECT_EQ(S(Mises(lignes)), S(attendu));
        EXPECT_EQ(Prochain(r), QStringLiteral("2024-06-16 10:00:00"));
        // Once: the next scans neither queue it again nor say it again.
        FileDL().Vider();
        lignes = Scan(QDateTime(jour, c.mur).addSecs(10), 10000);
        EXPECT_TRUE(Mises(lignes).isEmpty()) << S(lignes);
    }
}

// The clock set while the program starts (launched at 10:02:55, the rows
// read before or after the setting, the first scan 20 s after the launch),
// an hourly task at :03: what the clock shows from the launch on runs once,
// said late because of the start and the setting; what it showed before
// the launch does not run; a put back beyond a correction's reach is said.
TEST_F(ScanDeuxHorlogesTest, AClockSetDuringTheStartLosesNothingAndRunsNothingTwice) {
    struct Remise {
        ~Remise() {
            HeureDemarrage = QDateTime();
            TickDemarrage = -1;
            DemarrageTermine = false;
        }
    } remise;
    const QDate jour(2024, 6, 15);
    const qint64 h = 3600000;
    const struct {
        const char* libelle;
        QTime lancement;
        qint64 reglage;    // ms, at 4 s after the launch
        qint64 lectureMs;  // the rows read, after the launch
        const char* mise;  // the due time queued, "HH:mm:ss"
        const char* retard;
        const char* cause;
        const char* prochain;
        int dits;  // lines that say the correction
    } cas[] = {
        {"kept time", {10, 2, 55}, 0, 2000, "10:03:00", "15.0 s", "", "11:03:00", 0},
        {"put back 3 h, the rows read after", {10, 2, 55}, -3 * h, 6000, "07:03:00", "15.0 s",
         ", the clock put back by 3 h 00 min during it", "08:03:00", 1},
        {"put back 3 h, the rows read before", {10, 2, 55}, -3 * h, 2000, "07:03:00", "15.0 s",
         ", the clock put back by 3 h 00 min during it", "08:03:00", 1},
        {"put back 3 h past the old clock's due time", {10, 2, 58}, -3 * h, 2000, "07:03:00", "18.0 s",
         ", the clock put back by 3 h 00 min during it", "08:03:00", 1},
        {"put back 3 h, due before the launch", {10, 3, 1}, -3 * h, 2000, nullptr, nullptr, nullptr, "08:03:00", 1},
        {"put back an hour", {10, 2, 55}, -h, 2000, "09:03:00", "15.0 s",
         ", the clock put back by 1 h 00 min during it", "10:03:00", 0},
        {"put forward 3 h, the rows read before", {10, 2, 55}, 3 * h, 2000, "10:03:00", "3 h 00 min",
         ", the clock put forward by 3 h 00 min during it", "14:03:00", 0},
        {"put forward 3 h, the rows read after", {10, 2, 55}, 3 * h, 6000, "10:03:00", "3 h 00 min",
         ", the clock put forward by 3 h 00 min during it", "14:03:00", 0},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.libelle);
        Neuf();
        FileDL().Vider();
        fpSpreadDL().SetMaxRows(0);
        const QDateTime lancement(jour, c.lancement);
        const qint64 tickLancement = tick_;
        HeureDemarrage = lancement;
        // Read as the start reads it (the count may carry a wrap).
        TickDemarrage = TickCountMs();
        DemarrageTermine = false;
        // The wall clock `ms` after the launch.
        auto mur = [&](qint64 ms) { return lancement.addMSecs(ms + (ms >= 4000 ? c.reglage : 0)); };
        now_ = mur(c.lectureMs);
        tick_ = tickLancement + c.lectureMs;
        const int r = Tache(false, QStringLiteral("000001"), QStringLiteral("1"), QString());
        fpSpreadDL().SetText(9, r, QStringLiteral("6"));
        fpSpreadDL().SetText(17, r, QStringLiteral("00:03"));
        CalculerTimingDL(QStringLiteral("000001"));
        // A scan while the start goes on takes nothing.
        QStringList lignes = Scan(mur(10000), 10000 - c.lectureMs);
        EXPECT_TRUE(Mises(lignes).isEmpty()) << S(lignes);
        DemarrageTermine = true;
        lignes = Scan(mur(20000), 10000);
        QStringList attendu;
        if (c.mise) {
            const QString timing = QStringLiteral("15/06/2024 ") + QString::fromLatin1(c.mise);
            attendu << QStringLiteral("DL: Add to TODO List: 000001 |Auto: True |Priority: High |Timing: ") + timing
                    << QStringLiteral("DL: Late Run: 000001 |Timing: %1 |Late by: %2 |Cause: the program's start (the "
                                      "scans begin when it ends)%3")
                           .arg(timing, QString::fromLatin1(c.retard), QString::fromLatin1(c.cause));
        }
        EXPECT_EQ(S(Mises(lignes)), S(attendu)) << S(lignes);
        const QStringList dits = lignes.filter(QStringLiteral("DL: Clock put back by more than 2 h"));
        EXPECT_EQ(dits.size(), c.dits) << S(lignes);
        if (c.dits) {
            EXPECT_EQ(dits.value(0), QStringLiteral("DL: Clock put back by more than 2 h during the start (by 3 h 00 "
                                                    "min): the times it shows again run, from the launch on"));
        }
        EXPECT_EQ(Prochain(r), QStringLiteral("2024-06-15 ") + QString::fromLatin1(c.prochain));
        // Once: the next scans queue nothing more.
        FileDL().Vider();
        lignes.clear();
        for (int i = 3; i <= 8; ++i) lignes += Scan(mur(i * 10000), 10000);
        EXPECT_TRUE(Mises(lignes).isEmpty()) << S(lignes);
        EXPECT_TRUE(lignes.filter(QStringLiteral("Clock put back")).isEmpty()) << S(lignes);
    }
}

// A reserve smaller than twice the runs file (200 tasks) that holds runs
// newer than the file: the start reads them before the reserve is made
// larger, and the larger reserve keeps them, whichever slot held them.
TEST_F(SchedulerTest, AReserveSmallerThanTwiceTheRunsFileKeepsItsNewerRunsWhenItGrows) {
    const QString reserve = path(QStringLiteral("Settings/SX3_Dozeror_Runs.reserve"));
    QByteArray fichier = "[DL]\r\n";
    for (int i = 1; i <= 200; ++i) fichier += QByteArray::number(i).rightJustified(6, '0') + "=2024-06-15 09:00:00\r\n";
    fichier += "[UL]\r\n";
    const QByteArray etat = QByteArray(fichier).replace("09:00:00", "10:00:00");
    const QByteArray tag = QCryptographicHash::hash(fichier, QCryptographicHash::Sha256);
    auto capacite = [&] { return QFileInfo(reserve).size() / 2 - platform::kReserveHeaderBytes; };
    for (const int ecritures : {1, 2}) {
        SCOPED_TRACE(ecritures);
        Neuf();
        writeFile(QStringLiteral("Settings/SX3_Dozeror_Runs.ini"), fichier);
        ASSERT_EQ(platform::MakeReserve(reserve, 8 * 1024 - platform::kReserveHeaderBytes), 0);
        ASSERT_LT(capacite(), 2 * fichier.size());
        // The newer state in the first slot, or in the second.
        for (int e = 1; e <= ecritures; ++e)
            ASSERT_EQ(platform::WriteReserve(reserve, tag, e == ecritures ? etat : fichier), 0);
        A(10, 30, 0);
        const qsizetype avant = LignesRecentes().size();
        EXPECT_EQ(DernierPassage(QStringLiteral("DL"), QStringLiteral("000150")),
                  QDateTime(QDate(2024, 6, 15), QTime(10, 0), Qt::UTC));
        const QStringList l = LignesRecentes().mid(avant);
        EXPECT_EQ(l.filter(QStringLiteral("Scan: the tasks' last runs are read from the reserve ")).size(), 1) << S(l);
        EXPECT_EQ(l.filter(QStringLiteral("damaged")), QStringList());
        EXPECT_GE(capacite(), 2 * fichier.size()) << "made larger";
        EXPECT_EQ(platform::ReadReserve(reserve).state, etat) << "and kept";
    }
}

// A reserve cut short (a copy or a repair that stopped, a damaged disk):
// the second slot stays where the reserve was made to have it, so a cut
// that leaves its bytes loses nothing, and one that takes them is said. A
// lost state costs no run twice: each task is bounded by its history too.
// The next start finds the reserve whole again and says nothing more.
// A reserve written by the former version, whose slots name no size, cut
// inside or before its second slot where the newest state was: the start
// says the reserve damaged (its size now taken from a length a cut made).
TEST_F(SchedulerTest, AFormerVersionsReserveCutShortIsSaidDamaged) {
    const QString reserve = path(QStringLiteral("Settings/SX3_Dozeror_Runs.reserve"));
    const QByteArray fichier = "[DL]\r\n000001=2024-06-15 09:00:00\r\n[UL]\r\n";
    const QByteArray nouveau = "[DL]\r\n000001=2024-06-15 10:00:00\r\n[UL]\r\n";
    const QByteArray tag = QCryptographicHash::hash(fichier, QCryptographicHash::Sha256);
    const qint64 fente = 8 * 1024;
    const qint64 entete = platform::kReserveHeaderBytes;
    // The slot's size field back to 0, its checksum made again, as the
    // former version wrote them.
    auto ancienneVersion = [&] {
        QFile f(reserve);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        for (qint64 at : {qint64(0), fente}) {
            f.seek(at);
            QByteArray tete = f.read(entete);
            const quint32 longueur = qFromLittleEndian<quint32>(tete.constData() + 16);
            tete.replace(20, 4, QByteArray(4, '\0'));
            QCryptographicHash h(QCryptographicHash::Sha256);
            h.addData(tete.left(56));
            f.seek(at + entete);
            h.addData(f.read(longueur));
            tete.replace(56, 32, h.result());
            f.seek(at);
            f.write(tete);
        }
    };
    const struct {
        qint64 longueur;
        bool dit;
    } cas[] = {{2 * fente, false}, {fente + entete + nouveau.size() - 1, true}, {fente + 40, true}, {fente + 4000, true}};
    for (const auto& c : cas) {
        SCOPED_TRACE(c.longueur);
        Neuf();
        writeFile(QStringLiteral("Settings/SX3_Dozeror_Runs.ini"), fichier);
        ASSERT_EQ(platform::MakeReserve(reserve, fente - entete), 0);
        ASSERT_EQ(platform::WriteReserve(reserve, tag, fichier), 0);
        ASSERT_EQ(platform::WriteReserve(reserve, tag, nouveau), 0);
        ASSERT_NO_FATAL_FAILURE(ancienneVersion());
        const platform::ReserveState entier = platform::ReadReserve(reserve);
        ASSERT_TRUE(entier.valid);
        ASSERT_EQ(entier.state, nouveau) << "the former version's reserve reads whole";
        ASSERT_TRUE(QFile::resize(reserve, c.longueur));
        EXPECT_EQ(platform::ReadReserve(reserve).damaged, c.dit);
        A(10, 30, 0);
        const qsizetype avant = LignesRecentes().size();
        DernierPassage(QStringLiteral("DL"), QStringLiteral("000001"));
        EXPECT_EQ(LignesRecentes().mid(avant).filter(QStringLiteral("is damaged")).size(), c.dit ? 1 : 0)
            << S(LignesRecentes().mid(avant));
    }
}

TEST_F(SchedulerTest, AReserveCutShortNeverLosesANewerStateWithoutALine) {
    CreerEtOuvrir(39);
    const QString reserve = path(QStringLiteral("Settings/SX3_Dozeror_Runs.reserve"));
    const QString runs = QStringLiteral("Settings/SX3_Dozeror_Runs.ini");
    auto etat = [](const char* heure) {
        return QByteArray("[DL]\r\n000001=2024-06-15 ") + heure + "\r\n000002=2024-06-15 " + heure + "\r\n[UL]\r\n";
    };
    const QByteArray fichier = etat("09:00:00");
    const QByteArray ancien = etat("09:30:00");
    const QByteArray nouveau = etat("10:00:00");
    const QByteArray tag = QCryptographicHash::hash(fichier, QCryptographicHash::Sha256);
    auto heure = [](int h, int m) { return QDateTime(QDate(2024, 6, 15), QTime(h, m), Qt::UTC); };
    const qint64 entete = platform::kReserveHeaderBytes;
    const qint64 image = entete + nouveau.size();
    const qint64 fente = 8 * 1024;  // the slot a minimal reserve is made with
    const QString abimee = QStringLiteral("Err: Scan: the reserve for the tasks' last runs %1 is damaged: runs noted "
                                          "while the disk was full may be lost; each task's history bounds what ran "
                                          "since")
                               .arg(reserve);
    const struct {
        bool secondeNeuve;  // the newest state in the second slot (an even number of writes)
        qint64 longueur;    // what is left of the 16,384 bytes
        bool neuf;          // the newest state is read
        bool dit;           // a lost state is said
    } cas[] = {
        {true, 2 * fente, true, false},
        // Only the second slot's unused tail is gone.
        {true, 12288, true, false},
        {true, fente + image, true, false},
        // The second slot's state, then its header, then all of it.
        {true, fente + image - 1, false, true},
        {true, fente + 40, false, true},
        {true, fente, false, true},
        {true, 4096, false, true},
        // Less than a header of the first slot: nothing checks.
        {true, 60, false, true},
        {false, 2 * fente, true, false},
        {false, 12288, true, false},
        // The older state in the second slot is cut: nothing newer is lost.
        {false, fente + image - 1, true, false},
        // The second slot gone whole: how new it was is not known.
        {false, fente, true, true},
        {false, 4096, true, true},
        {false, 60, false, true},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(QStringLiteral("%1 newest, cut to %2")
                         .arg(c.secondeNeuve ? QStringLiteral("second") : QStringLiteral("first"))
                         .arg(c.longueur)
                         .toStdString());
        Neuf();
        SupprimerHistoriquesTache(0, QStringLiteral("DL"), QStringLiteral("000002"), QStringLiteral("T"));
        writeFile(runs, fichier);
        ASSERT_EQ(platform::MakeReserve(reserve, fente - entete), 0);
        ASSERT_EQ(QFileInfo(reserve).size(), 2 * fente);
        const QList<QByteArray> ecritures =
            c.secondeNeuve ? QList<QByteArray>{ancien, nouveau} : QList<QByteArray>{fichier, ancien, nouveau};
        for (const QByteArray& e : ecritures) ASSERT_EQ(platform::WriteReserve(reserve, tag, e), 0);
        ASSERT_TRUE(QFile::resize(reserve, c.longueur));
        // Task 000002's 10:00 run fetched a file: its history says so.
        TaskHistoryRecord h;
        h.TypeTache = QStringLiteral("DL");
        h.No = QStringLiteral("000002");
        h.Fichier = QStringLiteral("news.mp3");
        h.SetMomentTransfert(heure(10, 0).addSecs(20));
        h.SetMomentFichier(heure(10, 0));
        h.Taille = 40000;
        h.Mode = QStringLiteral("O");
        h.Message = QStringLiteral("Ok");
        ASSERT_EQ(EcrireHistorique(0, h, QStringLiteral("T")), 0);

        const platform::ReserveState lu = platform::ReadReserve(reserve);
        EXPECT_EQ(lu.damaged, c.dit);
        const bool ancienLisible = c.longueur >= entete + ancien.size();
        EXPECT_EQ(lu.valid, c.neuf || ancienLisible);
        if (lu.valid) {
            EXPECT_EQ(lu.state, c.neuf ? nouveau : ancien);
        }

        A(10, 30, 0);
        const qsizetype avant = LignesRecentes().size();
        const QDateTime premier = DernierPassage(QStringLiteral("DL"), QStringLiteral("000001"));
        EXPECT_EQ(premier, c.neuf ? heure(10, 0) : ancienLisible ? heure(9, 30) : heure(9, 0));
        EXPECT_TRUE(DernierPassage(QStringLiteral("DL"), QStringLiteral("000002")) >= heure(10, 0))
            << "the 10:00 run bounded, read or lost";
        const QStringList l = LignesRecentes().mid(avant);
        EXPECT_EQ(l.filter(QStringLiteral("damaged")), c.dit ? QStringList{abimee} : QStringList()) << S(l);

        // Made whole again at the start, holding what was read: the next
        // start reads the same, and says nothing more.
        EXPECT_EQ(QFileInfo(reserve).size(), 2 * fente);
        const platform::ReserveState refait = platform::ReadReserve(reserve);
        EXPECT_FALSE(refait.damaged);
        EXPECT_EQ(refait.valid, lu.valid);
        EXPECT_EQ(refait.state, lu.state);
        OublierDerniersPassages();
        const qsizetype ensuite = LignesRecentes().size();
        EXPECT_EQ(DernierPassage(QStringLiteral("DL"), QStringLiteral("000001")), premier);
        EXPECT_EQ(LignesRecentes().mid(ensuite).filter(QStringLiteral("damaged")), QStringList());
    }
}

TEST_F(SchedulerTest, OnlyActiveTasksOfThisComputerQueueInTableOrderAndOnce) {
    A(10, 0, 3);
    const int inactive = Tache(false, QStringLiteral("000001"));
    fpSpreadDL().SetText(4, inactive, QStringLiteral("0"));
    const int ailleurs = Tache(false, QStringLiteral("000002"));
    fpSpreadDL().SetText(8, ailleurs, QStringLiteral("STUDIO2"));
    const int jamais = Tache(false, QStringLiteral("000003"), QStringLiteral("1"), QString());
    const int r4 = Tache(false, QStringLiteral("000004"), QStringLiteral("1"));
    Tache(false, QStringLiteral("000005"), QStringLiteral("2"));
    Tache(false, QStringLiteral("000006"), QStringLiteral("1.5"));
    const int enCours = Tache(false, QStringLiteral("000007"));
    FileDL().Ajouter(FileLancement::kEnCours, QStringLiteral("000007"));
    const qsizetype avant = LignesRecentes().size();
    fenetre_->TimerTimingDL_Timer();
    // The row never computed gets its 10:00 in the tick, inside its window.
    EXPECT_EQ(FileDL().Lignes(0), (QStringList{"000003O", "000004O", "000006O"}));
    EXPECT_EQ(FileDL().Lignes(1), QStringList{"000005O"});
    EXPECT_EQ(FileDL().Lignes(2), QStringList{"000007"});
    EXPECT_EQ(LignesRecentes().mid(avant).filter(QStringLiteral("000007")).size(), 1)
        << "only its new timing: " << S(LignesRecentes().mid(avant));
    EXPECT_EQ(Prochain(inactive), QStringLiteral("2024-06-15 10:00:00"));
    EXPECT_EQ(Prochain(ailleurs), QStringLiteral("2024-06-15 10:00:00"));
    EXPECT_EQ(fpSpreadDL().GetText(20, jamais), QStringLiteral("1")) << "computed in the tick";
    EXPECT_EQ(Prochain(jamais), QStringLiteral("2024-06-16 10:00:00"));
    EXPECT_EQ(Prochain(r4), QStringLiteral("2024-06-16 10:00:00"));
    EXPECT_EQ(Prochain(enCours), QStringLiteral("2024-06-16 10:00:00"));

    // The upload table: its own columns and its own queue.
    const int ul = Tache(true, QStringLiteral("000001"), QStringLiteral("2"));
    fenetre_->TimerTimingUL_Timer();
    EXPECT_EQ(FileUL().Lignes(1), QStringList{"000001O"});
    EXPECT_TRUE(LignesRecentes().contains(
        "UL: Add to TODO List: 000001 |Auto: True |Priority: Low |Timing: 15/06/2024 10:00:00"));
    EXPECT_EQ(Prochain(ul, true), QStringLiteral("2024-06-16 10:00:00"));
}

TEST_F(SchedulerTest, ADueTimeRunsOnceEvenWhenItsRunEndsInsideTheWindow) {
    const int r = Tache(false, QStringLiteral("000001"));
    A(9, 59, 55);
    fenetre_->TimerTimingDL_Timer();
    ASSERT_EQ(FileDL().Lignes(0), QStringList{"000001O"});
    EXPECT_EQ(Prochain(r), QStringLiteral("2024-06-15 10:00:00")) << "still ahead: kept";
    FileDL().Vider();  // the run and its pause are over
    A(10, 0, 5);
    fenetre_->TimerTimingDL_Timer();
    EXPECT_EQ(FileDL().Nombre(0), 0);
    EXPECT_EQ(Prochain(r), QStringLiteral("2024-06-16 10:00:00"));
    // The next day's time is a new due time.
    now_ = QDateTime(QDate(2024, 6, 16), QTime(10, 0, 1));
    fenetre_->TimerTimingDL_Timer();
    EXPECT_EQ(FileDL().Lignes(0), QStringList{"000001O"});
}

// A one-off queued a few seconds ahead of its time has had its run: the row
// read again before that time (a reload of the list) shows no next run and
// logs no "New Timing" for it.
TEST_F(SchedulerTest, AOneOffThatWasQueuedShowsNoNewTimingWhenItsRowIsReadAgain) {
    const int r = Tache(false, QStringLiteral("000001"));
    fpSpreadDL().SetText(9, r, QStringLiteral("1"));
    fpSpreadDL().SetText(11, r, QStringLiteral("2024"));
    fpSpreadDL().SetText(12, r, QStringLiteral("6"));
    fpSpreadDL().SetText(16, r, QStringLiteral("15"));
    A(9, 59, 55);
    fenetre_->TimerTimingDL_Timer();
    ASSERT_EQ(FileDL().Lignes(0), QStringList{"000001O"});
    FileDL().Vider();
    A(9, 59, 58);
    const qsizetype avant = LignesRecentes().size();
    fpSpreadDL().SetText(20, r, QStringLiteral("0"));
    fpSpreadDL().SetText(21, r, QString());
    CalculerTimingDL(QStringLiteral("000001"));
    EXPECT_EQ(Prochain(r), QString());
    EXPECT_TRUE(LignesRecentes().mid(avant).filter(QStringLiteral("New Timing")).isEmpty())
        << S(LignesRecentes().mid(avant));
    A(10, 0, 5);
    fenetre_->TimerTimingDL_Timer();
    EXPECT_EQ(FileDL().Nombre(0), 0);
}

TEST_F(SchedulerTest, ADamagedNextRunIsReportedAndRecomputedNeverRun) {
    A(10, 0, 3);
    for (const char* texte : {"15/06/2024 10h", "2024-06-15T10:00:00", "2024-02-30 10:00:00",
                              "2024-06-15 10:00:0", "2024-06-15 24:00:00", " 2024-06-15 10:00:0"}) {
        SCOPED_TRACE(texte);
        fpSpreadDL().SetMaxRows(0);
        const int r = Tache(false, QStringLiteral("000001"), QStringLiteral("1"),
                            QString::fromLatin1(texte));
        const qsizetype avant = LignesRecentes().size();
        fenetre_->TimerTimingDL_Timer();
        EXPECT_EQ(FileDL().Nombre(0), 0);
        EXPECT_EQ(Prochain(r), QStringLiteral("2024-06-16 10:00:00"));
        const QStringList l = LignesRecentes().mid(avant);
        EXPECT_EQ(l.filter(QStringLiteral("Next run is not a date: '%1'")
                               .arg(QString::fromLatin1(texte)))
                      .size(),
                  1)
            << S(l);
    }
    // While closing the scan does nothing at all.
    Tache(false, QStringLiteral("000002"));
    FermetureEnCours = true;
    fenetre_->TimerTimingDL_Timer();
    EXPECT_EQ(FileDL().Nombre(0), 0);
}

// The launch ticks run with a clock whose 3-second pause passes at once.
class LaunchTest : public SchedulerTest {
  protected:
    void SetUp() override {
        SchedulerTest::SetUp();
        A(10, 0, 30);
        SetTickSourceForTests([this] { return tick_ += 250; });
    }
    void Moteurs() {
        SetLaunchDownloadForTests([this](const QString& no, bool a) {
            appels_ << QStringLiteral("DL %1 %2 [%3]").arg(no, a ? "auto" : "manual",
                                                           FileDL().Lignes(2).join(','));
            TraceLog(QStringLiteral("engine ") + no);
            if (dansDL_) dansDL_();
            finMoteur_ = TickCountMs();
        });
        SetLaunchUploadForTests([this](const QString& no, bool a) {
            appels_ << QStringLiteral("UL %1 %2 watched=%3 in-download=%4")
                           .arg(no, a ? "auto" : "manual")
                           .arg(fenetre_->SurveillanceULActive)
                           .arg(fenetre_->LancementDLEnCours);
            TraceLog(QStringLiteral("engine UL ") + no);
        });
    }
    qint64 tick_ = 100000;
    qint64 finMoteur_ = 0;
    QStringList appels_;
    std::function<void()> dansDL_;
};

TEST_F(LaunchTest, HighListFirstManualEntriesFirstOneRunPerTickThenAPause) {
    Moteurs();
    const int timed = Tache(false, QStringLiteral("000002"));
    const int manual = Tache(false, QStringLiteral("000001"));
    const Producteur scan{" |High", " |Low", false, "calendar"};
    const Producteur immediat{" |High", " |Low", true, "by hand"};
    AjouterALaFile(FileDL(), QStringLiteral("000003"), QStringLiteral("2"), scan);
    AjouterALaFile(FileDL(), QStringLiteral("000002"), QStringLiteral("1"), scan);
    AjouterALaFile(FileDL(), QStringLiteral("000001"), QStringLiteral("1"), immediat);
    ASSERT_TRUE(fenetre_->TimerLaunchDL.isActive());
    const qsizetype avant = LignesRecentes().size();
    fenetre_->TimerLaunchDL_Timer();
    EXPECT_GE(TickCountMs() - finMoteur_, 3000) << "the pause after the run";
    EXPECT_EQ(S(LignesRecentes().mid(avant)),
              ".\nDL: Remove from TODO List: 000001 and Add to Current List\n"
              "===================\nDL: Launch Download\n===================\n"
              "engine 000001\nDL: Remove from Current List: 000001\n"
              "DL: --------------------------------");
    EXPECT_TRUE(fenetre_->TimerLaunchDL.isActive());
    fenetre_->TimerLaunchDL_Timer();
    fenetre_->TimerLaunchDL_Timer();
    EXPECT_TRUE(fenetre_->TimerLaunchDL.isActive());
    fenetre_->TimerLaunchDL_Timer();
    EXPECT_FALSE(fenetre_->TimerLaunchDL.isActive()) << "nothing waits: the timer goes off";
    EXPECT_EQ(S(appels_), "DL 000001 manual [000001]\nDL 000002 auto [000002]\nDL 000003 auto [000003]");
    EXPECT_EQ(FileDL().Nombre(2), 0);
    // A timed entry leaves a fresh next run behind, a manual one nothing.
    EXPECT_EQ(Prochain(timed), QStringLiteral("2024-06-16 10:00:00"));
    EXPECT_EQ(Prochain(manual), QStringLiteral("2024-06-15 10:00:00"));
}

TEST_F(LaunchTest, StoppeFreezesTheQueueAndANestedTickOfTheSameDirectionWaits) {
    Moteurs();
    const Producteur scan{"", "", false, "calendar"};
    AjouterALaFile(FileDL(), QStringLiteral("000001"), QString(), scan);
    AjouterALaFile(FileDL(), QStringLiteral("000002"), QString(), scan);
    FileDL().SetStoppe(true);
    EXPECT_TRUE(fenetre_->CheckDLStoppe->isChecked());
    fenetre_->TimerLaunchDL_Timer();
    EXPECT_TRUE(appels_.isEmpty());
    EXPECT_TRUE(fenetre_->TimerLaunchDL.isActive()) << "the timer keeps ticking";
    fenetre_->CheckDLStoppe->setChecked(false);
    EXPECT_FALSE(FileDL().Stoppe());
    dansDL_ = [this] {
        dansDL_ = nullptr;
        fenetre_->TimerLaunchDL_Timer();  // returns at once
        FileDL().SetStoppe(true);         // the running entry still ends
    };
    fenetre_->TimerLaunchDL_Timer();
    EXPECT_EQ(S(appels_), "DL 000001 auto [000001]");
    EXPECT_EQ(FileDL().Lignes(0), QStringList{"000002O"});
    EXPECT_EQ(FileDL().Nombre(2), 0);
}

TEST_F(LaunchTest, AnUploadRunsWatchedAndNestedInsideARunningDownload) {
    Moteurs();
    dansDL_ = [this] {
        AjouterALaFile(FileUL(), QStringLiteral("000009"), QString(), Producteur{});
        QElapsedTimer limite;
        limite.start();
        while (!LignesRecentes().contains(QStringLiteral("UL: --------------------------------")) &&
               limite.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    };
    AjouterALaFile(FileDL(), QStringLiteral("000001"), QString(), Producteur{});
    const qsizetype avant = LignesRecentes().size();
    fenetre_->TimerLaunchDL_Timer();
    EXPECT_EQ(S(appels_), "DL 000001 auto [000001]\nUL 000009 auto watched=1 in-download=1");
    const QStringList l = LignesRecentes().mid(avant);
    EXPECT_LT(l.indexOf("UL: --------------------------------"),
              l.indexOf("DL: Remove from Current List: 000001"));
    EXPECT_FALSE(fenetre_->SurveillanceULActive);
    EXPECT_EQ(FileUL().Nombre(2), 0);
}

TEST_F(LaunchTest, AClosePendingInThePauseLeavesTheRunningEntryAndStopsTheTimer) {
    Moteurs();
    qint64 seuil = std::numeric_limits<qint64>::max();
    SetTickSourceForTests([this, &seuil] {
        tick_ += 250;
        if (tick_ > seuil) FermetureEnCours = true;
        return tick_;
    });
    dansDL_ = [&] { seuil = tick_ + 1500; };
    AjouterALaFile(FileDL(), QStringLiteral("000001"), QString(), Producteur{});
    AjouterALaFile(FileDL(), QStringLiteral("000002"), QString(), Producteur{});
    fenetre_->TimerLaunchDL_Timer();
    EXPECT_EQ(FileDL().Lignes(2), QStringList{"000001"});
    EXPECT_FALSE(fenetre_->TimerLaunchDL.isActive());
    fenetre_->TimerLaunchDL_Timer();
    EXPECT_EQ(appels_.size(), 1) << "nothing more runs while closing";
    SetTickSourceForTests(nullptr);
}

TEST_F(LaunchTest, AnEntryTakenWhileTheBaseWaitsIsSkippedWithOneLine) {
    Moteurs();
    const int r = Tache(false, QStringLiteral("000001"));
    AjouterALaFile(FileDL(), QStringLiteral("000001"), QString(), Producteur{});
    AttenteReouvertureBase = true;
    const qsizetype avant = LignesRecentes().size();
    fenetre_->TimerLaunchDL_Timer();
    AttenteReouvertureBase = false;
    EXPECT_TRUE(appels_.isEmpty());
    EXPECT_EQ(S(LignesRecentes().mid(avant).filter(QStringLiteral("Skip"))),
              "DL: Skip Launch: 000001 |The base waits to be reopened");
    EXPECT_EQ(FileDL().Nombre(0) + FileDL().Nombre(2), 0);
    EXPECT_EQ(Prochain(r), QStringLiteral("2024-06-16 10:00:00"));
}

class WatchTest : public SchedulerTest {
  protected:
    void SetUp() override {
        SchedulerTest::SetUp();
        SetTickSourceForTests([this] { return tick_; });
        fenetre_->DebutSurveillanceUL = TickCountMs();
        fenetre_->EtapeSurveillanceUL = 0;
        fenetre_->SurveillanceULActive = true;
    }
    // Runs upload scans at that elapsed time; the lines they wrote.
    QStringList Apres(qint64 ms, int ticks = 1) {
        tick_ = 1000 + ms;
        const qsizetype avant = LignesRecentes().size();
        for (int i = 0; i < ticks; ++i) fenetre_->TimerTimingUL_Timer();
        return LignesRecentes().mid(avant);
    }
    qint64 tick_ = 1000;
};

TEST_F(WatchTest, StagesAreLoggedOneATickThenAStallCancelsEverySlotAndRestarts) {
    EXPECT_EQ(Apres(59000), QStringList{});
    EXPECT_EQ(Apres(61000, 3), QStringList{"UL: Process since: 61000 ms"});
    EXPECT_EQ(fenetre_->EtapeSurveillanceUL, 1);
    // Sixteen minutes: the eight stages left come one per tick, then the stall.
    QStringList l = Apres(960000, 8);
    EXPECT_EQ(l, QStringList(8, QStringLiteral("UL: Process since: 960000 ms")));
    l = Apres(960000).filter(QRegularExpression(QStringLiteral("^(?!Stub)")));
    QStringList attendu;
    auto encadre = [&attendu](const QString& texte) {
        attendu << QString(texte.size(), QLatin1Char('=')) << texte
                << QString(texte.size(), QLatin1Char('='));
    };
    encadre(QStringLiteral("UL: Process since: 960000 ms |Restart Application"));
    for (int i = 0; i < 5; ++i) encadre(QStringLiteral("UL: %1: Disconnected").arg(i));
    attendu << QStringLiteral("Err: Application not found: ") + CheminLanceur();
    EXPECT_EQ(S(l), S(attendu));
    EXPECT_EQ(AppelsClientsUL().size(), 10);
    EXPECT_EQ(AppelsClientsUL().value(8), QStringLiteral("Cancel 4"));
    EXPECT_EQ(RelancerApplicationAppels, 1);
    EXPECT_EQ(fenetre_->EtapeSurveillanceUL, 10);
    EXPECT_EQ(Apres(2000000, 3), QStringList{}) << "parked until the next queued upload";
}

TEST_F(WatchTest, NeRienFaireKeepsTheProgramAndTheLimitIsASetting) {
    OptionsGenerales.ErrReseau = 3;
    writeInstallation("[Installation]\nLimiteUploadBloqueMs=4500000\n");
    platform::ReloadInstallation();
    fenetre_->EtapeSurveillanceUL = 9;
    EXPECT_EQ(Apres(960000), QStringList{});
    QStringList l = Apres(4500001);
    EXPECT_EQ(l.value(1), QStringLiteral("UL: Process since: 4500001"));
    EXPECT_EQ(AppelsClientsUL().size(), 10) << "the slots are freed all the same";
    EXPECT_EQ(RelancerApplicationAppels, 0);
    EXPECT_EQ(fenetre_->EtapeSurveillanceUL, 10);
}

}  // namespace
}  // namespace dz::test
