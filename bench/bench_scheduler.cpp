// The scheduler's hot paths: one scan tick over a large download table, and
// the start-up load of the task list (rows shown, next runs computed) beside
// a plain walk of the same records through the call layer, in the same run.
// Each prints its time beside its goal; nothing asserts a time.
#include <benchmark/benchmark.h>

#include <QDateTime>
#include <QDir>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <vector>

#include "bench_stats.h"
#include "core/folders.h"
#include "core/site.h"
#include "core/state.h"
#include "database/btrieve_call.h"
#include "database/btrieve_files.h"
#include "database/catalogue.h"
#include "options/options_store.h"
#include "platform/btrieve/btrieve.h"
#include "shell/frm_main.h"
#include "tasks/tableur.h"
#include "tasks/task_history.h"
#include "tasks/task_lists.h"
#include "tasks/task_record.h"
#include "views/frm_semainier.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kLignesScan = 10000;
constexpr int kTaches = 1000;
const QString kTag = QStringLiteral("Bench:Scheduler");

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Daily download tasks numbered from `de` to `a`, active on any computer.
bool AjouterTaches(int de, int a) {
    for (int i = de; i <= a; ++i) {
        dz::TaskRecord t;
        t.TypeTache = QStringLiteral("DL");
        t.No = QStringLiteral("%1").arg(i, 6, 10, QLatin1Char('0'));
        t.Libelle = QStringLiteral("Tâche ") + t.No;
        t.Actif = -1;
        t.Permanent = -1;
        t.Frequence = 5;
        t.Heure = qint16(i % 24);
        t.Minute = qint16(i % 60);
        t.Priorite = 1;
        t.Nature = QStringLiteral("2");
        QByteArray image = t.ToImage();
        QString cle(8, QLatin1Char(' '));
        if (dz::BTRieve(0, dz::btr::op::kInsert, cle, 0, dz::kFichierTaches, 1, kTag, image) != 0)
            return false;
    }
    return true;
}

// Base 0 in a folder of the bench's application folder, its task file
// holding kTaches daily download tasks.
bool Preparer() {
    static int pret = -1;
    if (pret >= 0) return pret == 1;
    pret = 0;
    dz::TrayActif = true;  // a failure is logged, no dialog waits
    QDir().mkpath(qEnvironmentVariable("DOZEROR_HOME") + QStringLiteral("/bench_scheduler"));
    dz::DossierData[0] = QStringLiteral("A:\\bench_scheduler\\");
    dz::BaseRecord[0].NbStation = 1;
    dz::InitGeneralData();
    // The task file and the history file, as a station has them: the
    // calendar and the detail pane read each task's history.
    for (const qint16 fichier : {dz::kFichierTaches, dz::kFichierHistoriques}) {
        dz::InitStructureFichierBTR(fichier, true);
        if (dz::CreationStructureVide(dz::DossierData[0] + dz::NomFichierBTR(fichier, 0)) != 0) return false;
        dz::FichierPervasiveOuvrir(0, 1, 1, fichier, 0);
    }
    if (!AjouterTaches(1, kTaches)) return false;
    dz::StockOptions.UDP.NomPoste = QStringLiteral("BENCH");
    dz::InitGeneralTableur(true, true);
    pret = 1;
    return true;
}

// A table of active tasks of this computer, none due: the usual tick.
void ScanTick(benchmark::State& state) {
    if (!Preparer()) {
        state.SkipWithError("the bench base could not be made");
        return;
    }
    dz::Frm_Main& fenetre = dz::MainWindow();
    dz::FpSpread& t = dz::fpSpreadDL();
    t.SetMaxRows(kLignesScan);
    const QString demain =
        QDateTime::currentDateTime().addDays(1).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    for (int r = 1; r <= kLignesScan; ++r) {
        t.SetText(1, r, QStringLiteral("%1").arg(r, 6, 10, QLatin1Char('0')));
        t.SetText(4, r, QStringLiteral("1"));
        t.SetText(18, r, QStringLiteral("1"));
        t.SetText(20, r, QStringLiteral("1"));
        t.SetText(21, r, demain);
    }
    double total = 0;
    qint64 n = 0;
    for (auto _ : state) {
        const auto debut = Clock::now();
        fenetre.TimerTimingDL_Timer();
        total += Ms(Clock::now() - debut);
        ++n;
    }
    std::printf("scan tick over %d rows: %.2f ms (goal: under 20 ms; the period is 10 s)\n",
                kLignesScan, total / double(n));
    t.SetMaxRows(0);
}
BENCHMARK(ScanTick)->Unit(benchmark::kMillisecond);

// The load the start does, beside a walk of the same records alone.
void StartupLoad(benchmark::State& state) {
    if (!Preparer()) {
        state.SkipWithError("the bench base could not be made");
        return;
    }
    double chargement = 0;
    double parcours = 0;
    qint64 n = 0;
    int lues = 0;
    for (auto _ : state) {
        auto debut = Clock::now();
        dz::ChargerDL();
        chargement += Ms(Clock::now() - debut);
        debut = Clock::now();
        lues = 0;
        QString cle;
        QByteArray enreg(dz::kLongueurTache, ' ');
        qint16 s =
            dz::BTRieve(0, dz::btr::op::kGetFirst, cle, 0, dz::kFichierTaches, 1, kTag, enreg);
        while (s == 0) {
            ++lues;
            s = dz::BTRieve(0, dz::btr::op::kGetNext, cle, 0, dz::kFichierTaches, 1, kTag, enreg);
        }
        parcours += Ms(Clock::now() - debut);
        ++n;
    }
    const int lignes = dz::fpSpreadDL().MaxRows();
    std::printf(
        "start-up load of %d tasks (%d rows shown): %.1f ms (goal: under 2000 ms); "
        "walk of the %d records: %.2f ms; ratio load/walk: %.1f\n",
        kTaches, lignes, chargement / double(n), lues, parcours / double(n),
        parcours > 0 ? chargement / parcours : 0.0);
}
BENCHMARK(StartupLoad)->Unit(benchmark::kMillisecond)->Iterations(3);

// The weekly calendar over the loaded task list (before the list grows to
// ten times as many): from the menu entry to the window shown, every day's
// sheet drawn and coloured.
void WeeklyCalendar(benchmark::State& state) {
    if (!Preparer()) {
        state.SkipWithError("the bench base could not be made");
        return;
    }
    dz::ChargerDL();
    std::vector<double> ms;
    for (auto _ : state) {
        const auto debut = Clock::now();
        dz::AfficherFrmSemainier(true);
        ms.push_back(Ms(Clock::now() - debut));
        dz::AfficherFrmSemainier(false);
    }
    const auto t = dz::bench::MinMedianeMax(std::move(ms));
    std::printf(
        "weekly calendar of %d daily tasks: %.0f / %.0f / %.0f ms (min/median/max; goal: under "
        "2000 ms)\n",
        dz::fpSpreadDL().MaxRows(), t[0], t[1], t[2]);
}
BENCHMARK(WeeklyCalendar)->Unit(benchmark::kMillisecond)->Iterations(3);

// Min, median and max of a few loads, in milliseconds.
std::array<double, 3> Charger(int fois) {
    std::vector<double> ms;
    for (int i = 0; i < fois; ++i) {
        const auto debut = Clock::now();
        dz::ChargerDL();
        ms.push_back(Ms(Clock::now() - debut));
    }
    return dz::bench::MinMedianeMax(std::move(ms));
}

// The load grows with the tasks, not with their square: ten times the tasks
// in about ten times the time (goal: at most 12 times).
void LoadScaling(benchmark::State& state) {
    if (!Preparer()) {
        state.SkipWithError("the bench base could not be made");
        return;
    }
    constexpr int kBeaucoup = 10 * kTaches;
    for (auto _ : state) {
        const auto mille = Charger(3);
        if (!AjouterTaches(kTaches + 1, kBeaucoup)) {
            state.SkipWithError("the bench base could not be grown");
            return;
        }
        const auto dixMille = Charger(3);
        std::printf(
            "load of %d tasks: %.1f / %.1f / %.1f ms (min/median/max); of %d tasks: %.1f / %.1f / "
            "%.1f ms; ratio of the medians: %.1f (goal: at most 12)\n",
            kTaches, mille[0], mille[1], mille[2], kBeaucoup, dixMille[0], dixMille[1], dixMille[2],
            mille[1] > 0 ? dixMille[1] / mille[1] : 0.0);
    }
}
BENCHMARK(LoadScaling)->Unit(benchmark::kMillisecond)->Iterations(1);


}  // namespace
