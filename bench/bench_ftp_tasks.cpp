// Real FTP tasks over loopback beside lftp, in the same run, with the main
// window shown on its activity tab as an operator watching the run has it:
// - a download task (nature FTP, mode "Downloader") of 200 files of 500 KB
//   run by LaunchDownload, each run on a fresh task history so every file is
//   fetched again, beside `lftp mirror` of the same files. Each side writes
//   into a new folder of its own, side by side, and nothing is deleted until
//   the end: a file system without a journal passes over every inode freed
//   in the last minute before it gives a new one, so files deleted just
//   before a run would be charged to it;
// - 200 upload tasks of one 500 KB file each (an upload task sends one file,
//   on its own connection) run by LaunchUpload, beside `lftp mirror -R` (one
//   connection for every file) and beside curl sending each file on its own
//   connection, the like-for-like peer: proftpd pauses up to 0.4 s after each
//   session ends before it accepts the next, which any one-connection-per-file
//   client pays and a mirror does not.
// Prints min / median / max of both sides and the ratio of the medians
// (task / lftp; the goal is 2 or less). BENCH_FTP_FILES sets another count of
// files, BENCH_RUNS another count of runs.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench_lftp.h"
#include "bench_stats.h"
#include "download/launch_fixture.h"
#include "platform/posix/disk_workers.h"
#include "system/file_operation.h"
#include "upload/launch_upload.h"
#include "shell/frm_main.h"
#include "tasks/tableur.h"
#include "tasks/task_history.h"

namespace {

const int kFichiers = qEnvironmentVariableIntValue("BENCH_FTP_FILES") > 0 ? qEnvironmentVariableIntValue("BENCH_FTP_FILES") : 200;
const int kTours = qEnvironmentVariableIntValue("BENCH_RUNS") > 0 ? qEnvironmentVariableIntValue("BENCH_RUNS") : 3;
constexpr int kTaille = 500 * 1024;


void MontrerActivite() {
    // Shown on its activity tab, as an operator watching the run has it.
    dz::Frm_Main& f = dz::MainWindow();
    f.show();
    for (int i = 0; i < f.SftTabsMain->count(); ++i)
        if (f.SftTabsMain->tabTag(i) == QStringLiteral("Activite")) f.SftTabsMain->setCurrentIndex(i);
    QCoreApplication::processEvents();
}

bool EcrireFichiers(const QString& dossier) {
    QByteArray donnees(kTaille, 'x');
    for (int i = 0; i < kFichiers; ++i) {
        QFile f(dossier + QStringLiteral("/f%1.bin").arg(i, 3, 10, QLatin1Char('0')));
        if (!f.open(QIODevice::WriteOnly)) return false;
        donnees[0] = char(i);
        if (f.write(donnees) != kTaille) return false;
    }
    return true;
}

// lftp's mirror with the tasks' login.
double Lftp(int port, const QString& commande, const QString& verifie) {
    return dz::bench::Lftp(port, QStringLiteral("tester,pw-42"), commande, verifie, kFichiers);
}

void Imprimer(const char* quoi, const char* pair, const std::vector<double>& tache, const std::vector<double>& autre,
              const char* but = "goal <= 2") {
    const auto a = dz::bench::MinMedianeMax(tache), b = dz::bench::MinMedianeMax(autre);
    std::printf("%s, %d x %d KB over loopback FTP: min %.0f / median %.0f / max %.0f ms; "
                "%s: %.0f / %.0f / %.0f ms; ratio ours/peer (medians): %.2f (%s)\n",
                quoi, kFichiers, kTaille / 1024, a[0], a[1], a[2], pair, b[0], b[1], b[2],
                b[1] > 0 ? a[1] / b[1] : 0.0, but);
}

// The download tests' station: base 0 with its task and history files, the
// task's row, proftpd with the files.
class Station : public dz::test::LaunchDownloadTest {
  public:
    void TestBody() override {}
    bool Preparer() {
        SetUp();
        MontrerActivite();
        Serveur({});
        const QString racine = dir_->path() + QStringLiteral("/root/");
        if (!EcrireFichiers(racine)) return false;
        QProcess::execute(QStringLiteral("sh"), {"-c", QStringLiteral("touch -d '2025-03-25 10:00:00' %1*.bin && chown -R 2121:2121 %1").arg(racine)});
        TacheFtp(QStringLiteral("*.bin"));
        return true;
    }
    // One run on a fresh history; the time from the launch to its end, or
    // -1 when a file did not arrive.
    double Tache() {
        dz::SupprimerHistoriquesTache(0, QStringLiteral("DL"), QStringLiteral("000001"), QStringLiteral("Bench"));
        QDir().rename(path(QStringLiteral("Arrivee")), path(QStringLiteral("Arrivee.%1").arg(++tours_)));
        QDir().mkpath(path(QStringLiteral("Arrivee")));
        QElapsedTimer t;
        t.start();
        const QStringList lignes = Lancer();
        const double ms = t.nsecsElapsed() / 1e6;
        QCoreApplication::processEvents();
        if (Arrivees().size() != kFichiers) {
            std::fprintf(stderr, "the task fetched %d of %d files; its last lines:\n%s\n", int(Arrivees().size()),
                         kFichiers, qPrintable(lignes.mid(std::max<qsizetype>(0, lignes.size() - 15)).join('\n')));
            return -1;
        }
        return ms;
    }
    double Miroir() {
        const QString dossier = path(QStringLiteral("Miroir.%1").arg(tours_));
        QDir().mkpath(dossier);
        return Lftp(serveur_.port, QStringLiteral("mirror / ") + dossier, dossier);
    }
    void Finir() { TearDown(); }

  private:
    int tours_ = 0;
};

void DownloadTaskVsLftpMirror(benchmark::State& state) {
    Station s;
    if (!s.Preparer()) {
        state.SkipWithError("the station could not be prepared");
        return;
    }
    // Each round runs the task as built, the same task with its looks at
    // the disk made on the loop's thread (what the disk's workers cost) and
    // lftp, in turn, so that all three meet the same machine.
    std::vector<double> tache, enLigne, lftp;
    std::uint64_t faits = 0, appels = 0;
    for (auto _ : state) {
        s.Tache();  // a first run warms the server's and the disk's caches
        for (int i = 0; i < kTours; ++i) {
            const dz::platform::DiskWorkerCounts avant = dz::platform::CountDiskWorkers();
            const double a = s.Tache();
            const dz::platform::DiskWorkerCounts apres = dz::platform::CountDiskWorkers();
            faits += apres.made - avant.made;
            appels += apres.calls - avant.calls;
            dz::SetLooksInlineForBench(true);
            const double c = s.Tache();
            dz::SetLooksInlineForBench(false);
            const double b = s.Miroir();
            if (a < 0 || b < 0 || c < 0) {
                state.SkipWithError("a transfer failed");
                break;
            }
            tache.push_back(a);
            enLigne.push_back(c);
            lftp.push_back(b);
        }
    }
    s.Finir();
    Imprimer("Download task", "lftp mirror", tache, lftp, "goal <= 1.3 on an idle machine");
    Imprimer("Download task", "the same task, its looks inline", tache, enLigne, "goal <= 1.1");
    std::printf("Download task: %llu calls to the disk's workers, %llu workers made, over %zu runs of %d files\n",
                static_cast<unsigned long long>(appels), static_cast<unsigned long long>(faits), tache.size(),
                kFichiers);
}
BENCHMARK(DownloadTaskVsLftpMirror)->Unit(benchmark::kMillisecond)->Iterations(1);

// The upload tests' station: 200 upload tasks, each sending its own file of
// "Depart" under the same name to the server's root.
class Envois : public dz::test::DatabaseTest {
  public:
    void TestBody() override {}
    bool Preparer() {
        SetUp();
        CreerEtOuvrir(26);
        CreerEtOuvrir(39);
        dz::InitGeneralTableurUL(1, true, false);
        dz::fpSpreadUL().SetMaxRows(kFichiers);
        MontrerActivite();
        QDir().mkpath(path(QStringLiteral("Depart")));
        if (!EcrireFichiers(path(QStringLiteral("Depart")))) return false;
        dir_ = std::make_unique<QTemporaryDir>();
        if (!serveur_.Start(QStringLiteral("ftp_start"), dir_->path(), {QStringLiteral("plain")},
                            {QStringLiteral("FTP_PASSWORD=pw-42")}))
            return false;
        racine_ = dir_->path() + QStringLiteral("/root");
        dz::FpSpread& g = dz::fpSpreadUL();
        for (int l = 1; l <= kFichiers; ++l) {
            const std::initializer_list<std::pair<int, QString>> cellules{
                {1, Numero(l)}, {3, QStringLiteral("Envoi")}, {25, "127.0.0.1"}, {26, QString::number(serveur_.port)},
                {27, "tester"}, {28, "pw-42"}, {30, "0"}, {31, "10"}, {35, "/"}, {51, "1"}, {52, "2"},
                {77, "A:\\Depart"}, {78, QStringLiteral("f%1.bin").arg(l - 1, 3, 10, QLatin1Char('0'))}, {80, "1"}};
            for (const auto& [c, t] : cellules) g.SetText(c, l, t);
        }
        return true;
    }
    static QString Numero(int l) { return QStringLiteral("%1").arg(l, 6, 10, QLatin1Char('0')); }
    // One run of every task on an empty server root.
    double Taches() {
        Vider();
        QElapsedTimer t;
        t.start();
        for (int l = 1; l <= kFichiers; ++l) dz::LaunchUpload(Numero(l), true);
        const double ms = t.nsecsElapsed() / 1e6;
        QCoreApplication::processEvents();
        const qsizetype arrives = QDir(racine_).entryList({QStringLiteral("*.bin")}, QDir::Files).size();
        if (arrives != kFichiers) {
            std::fprintf(stderr, "the tasks sent %d of %d files; the last lines:\n%s\n", int(arrives), kFichiers,
                         qPrintable(dz::LignesRecentes().mid(std::max<qsizetype>(0, dz::LignesRecentes().size() - 15)).join('\n')));
            return -1;
        }
        return ms;
    }
    // The tasks once more, every other one with its looks inline; each
    // task's own time goes to its side. The run's whole time, or -1.
    double TachesAlternees(std::vector<double>& ouvriers, std::vector<double>& enLigne) {
        Vider();
        QElapsedTimer t;
        t.start();
        for (int l = 1; l <= kFichiers; ++l) {
            const bool seul = l % 2 == 0;
            dz::SetLooksInlineForBench(seul);
            QElapsedTimer u;
            u.start();
            dz::LaunchUpload(Numero(l), true);
            (seul ? enLigne : ouvriers).push_back(u.nsecsElapsed() / 1e6);
        }
        dz::SetLooksInlineForBench(false);
        const double ms = t.nsecsElapsed() / 1e6;
        QCoreApplication::processEvents();
        const qsizetype arrives = QDir(racine_).entryList({QStringLiteral("*.bin")}, QDir::Files).size();
        return arrives == kFichiers ? ms : -1;
    }
    double Miroir() {
        Vider();
        return Lftp(serveur_.port, QStringLiteral("mirror -R %1 /").arg(path(QStringLiteral("Depart"))), racine_);
    }
    // Each file by its own curl, on its own connection, as the tasks send them.
    double Curl() {
        Vider();
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < kFichiers; ++i) {
            QProcess p;
            p.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-T"),
                                             path(QStringLiteral("Depart/f%1.bin").arg(i, 3, 10, QLatin1Char('0'))),
                                             QStringLiteral("ftp://tester:pw-42@127.0.0.1:%1/").arg(serveur_.port)});
            p.waitForFinished(60000);
        }
        const double ms = t.nsecsElapsed() / 1e6;
        return QDir(racine_).entryList({QStringLiteral("*.bin")}, QDir::Files).size() == kFichiers ? ms : -1;
    }
    void Vider() {
        for (const QString& f : QDir(racine_).entryList({QStringLiteral("*.bin")}, QDir::Files))
            QFile::remove(racine_ + QLatin1Char('/') + f);
    }
    void Finir() {
        serveur_.Stop();
        TearDown();
    }

  private:
    std::unique_ptr<QTemporaryDir> dir_;
    dz::test::TestServer serveur_;
    QString racine_;
};

void UploadTasksVsLftpMirrorR(benchmark::State& state) {
    Envois s;
    if (!s.Preparer()) {
        state.SkipWithError("the station could not be prepared");
        return;
    }
    // Each side takes about a minute here: two runs, no warming run (the
    // files are read from the cache after the first side's run anyway).
    const int tours = std::min(kTours, 2);
    std::vector<double> taches, lftp, curl, parTache, enLigneParTache;
    for (auto _ : state) {
        for (int i = 0; i < tours; ++i) {
            const double a = s.Taches();
            // The same tasks, every other one with its looks at the disk
            // made on the loop's thread (what the disk's workers cost a
            // put), each put timed on its own: the server's own pauses fall
            // on both sides alike.
            const double d = s.TachesAlternees(parTache, enLigneParTache);
            const double b = s.Miroir();
            const double c = s.Curl();
            if (a < 0 || b < 0 || c < 0 || d < 0) {
                state.SkipWithError("a transfer failed");
                break;
            }
            taches.push_back(a);
            lftp.push_back(b);
            curl.push_back(c);
        }
    }
    s.Finir();
    Imprimer("Upload tasks", "lftp mirror -R", taches, lftp, "one connection against one per file");
    Imprimer("Upload tasks", "curl, one connection per file", taches, curl, "like for like: goal <= 2");
    Imprimer("One upload task", "the same task, its looks inline (every other task of a run)", parTache,
             enLigneParTache, "goal <= 1.1");
}
BENCHMARK(UploadTasksVsLftpMirrorR)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
