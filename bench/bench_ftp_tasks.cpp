// Real FTP tasks over loopback beside lftp, in the same run, with the main
// window shown on its activity tab as an operator watching the run has it:
// - a download task (nature FTP, mode "Downloader") run by LaunchDownload on
//   2,000 files of 10 KB (a run made mostly of looks at the disk) and on 200
//   files of 500 KB, each run on a fresh task history so every file is
//   fetched again, beside the same run with its looks made on the loop's
//   thread (what the disk's workers cost) and beside `lftp mirror` of the
//   same files; rounds interleaved, on the machine as it is and then beside
//   `stress-ng --cpu 8`. Each side writes into a new folder of its own, side
//   by side, and nothing is deleted until the end: a file system without a
//   journal passes over every inode freed in the last minute before it gives
//   a new one, so files deleted just before a run would be charged to it;
// - 200 upload tasks of one 500 KB file each (an upload task sends one file,
//   on its own connection) run by LaunchUpload, beside `lftp mirror -R` (one
//   connection for every file) and beside curl sending each file on its own
//   connection, the like-for-like peer: proftpd pauses up to 0.4 s after each
//   session ends before it accepts the next, which any one-connection-per-file
//   client pays and a mirror does not.
// Prints min / median / max of each side and the ratio of the medians.
// BENCH_FTP_FILES sets another count of upload tasks, BENCH_RUNS another
// count of rounds.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>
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

// A set of files the download task fetches: its count and size, and the
// first letter of their names, so that each set has a filter of its own on
// the one server.
struct Lot {
    int fichiers;
    int taille;
    char lettre;
    QString Filtre() const { return QStringLiteral("%1*.bin").arg(QLatin1Char(lettre)); }
    QString Nom() const { return QStringLiteral("%1 x %2 KB").arg(fichiers).arg(taille / 1024); }
};

// Many small files, where a run is mostly its looks at the disk, and fewer
// big ones, where it is mostly its transfers.
const Lot kLots[] = {{2000, 10 * 1024, 'p'}, {200, 500 * 1024, 'g'}};

bool EcrireLot(const QString& dossier, const Lot& lot) {
    QByteArray donnees(lot.taille, 'x');
    for (int i = 0; i < lot.fichiers; ++i) {
        QFile f(dossier + QStringLiteral("/%1%2.bin").arg(QLatin1Char(lot.lettre)).arg(i, 4, 10, QLatin1Char('0')));
        if (!f.open(QIODevice::WriteOnly)) return false;
        donnees[0] = char(i);
        if (f.write(donnees) != lot.taille) return false;
    }
    return true;
}

// The download tests' station: base 0 with its task and history files, the
// task's row, proftpd with the files of every set.
class Station : public dz::test::LaunchDownloadTest {
  public:
    void TestBody() override {}
    bool Preparer() {
        SetUp();
        MontrerActivite();
        Serveur({});
        const QString racine = dir_->path() + QStringLiteral("/root/");
        for (const Lot& lot : kLots)
            if (!EcrireLot(racine, lot)) return false;
        QProcess::execute(QStringLiteral("sh"), {"-c", QStringLiteral("touch -d '2025-03-25 10:00:00' %1*.bin && chown -R 2121:2121 %1").arg(racine)});
        return true;
    }
    // One run of the set on a fresh history; the time from the launch to its
    // end, or -1 when a file did not arrive.
    double Tache(const Lot& lot) {
        TacheFtp(lot.Filtre());
        dz::SupprimerHistoriquesTache(0, QStringLiteral("DL"), QStringLiteral("000001"), QStringLiteral("Bench"));
        QDir().rename(path(QStringLiteral("Arrivee")), path(QStringLiteral("Arrivee.%1").arg(++tours_)));
        QDir().mkpath(path(QStringLiteral("Arrivee")));
        QElapsedTimer t;
        t.start();
        const QStringList lignes = Lancer();
        const double ms = t.nsecsElapsed() / 1e6;
        QCoreApplication::processEvents();
        if (Arrivees().size() != lot.fichiers) {
            std::fprintf(stderr, "the task fetched %d of %d files; its last lines:\n%s\n", int(Arrivees().size()),
                         lot.fichiers, qPrintable(lignes.mid(std::max<qsizetype>(0, lignes.size() - 15)).join('\n')));
            return -1;
        }
        return ms;
    }
    double Miroir(const Lot& lot) {
        const QString dossier = path(QStringLiteral("Miroir.%1").arg(++tours_));
        QDir().mkpath(dossier);
        return dz::bench::Lftp(serveur_.port, QStringLiteral("tester,pw-42"),
                               QStringLiteral("mirror -I '%1' / %2").arg(lot.Filtre(), dossier), dossier, lot.fichiers);
    }
    void Finir() { TearDown(); }

  private:
    int tours_ = 0;
};

// `stress-ng --cpu 8` while it lives: eight spinning processes, the machine
// as busy as a station's server in its worst hour. Stopped by its own id.
class Charge8 {
  public:
    Charge8() {
        // A bound of its own, should this bench die without stopping it.
        p_.start(QStringLiteral("stress-ng"),
                 {QStringLiteral("--cpu"), QStringLiteral("8"), QStringLiteral("--timeout"), QStringLiteral("3600"),
                  QStringLiteral("--quiet")});
        if (!p_.waitForStarted(10000)) return;
        // Its stressors are running once the machine's run queue holds them.
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 10000 && Executables() < 8) QThread::msleep(50);
        en_ = Executables() >= 8;
    }
    ~Charge8() {
        if (p_.state() == QProcess::NotRunning) return;
        p_.terminate();
        if (!p_.waitForFinished(10000)) p_.kill();
        p_.waitForFinished(10000);
    }
    bool En() const { return en_; }

  private:
    // Runnable threads of the machine (the fourth field of /proc/loadavg).
    static int Executables() {
        QFile f(QStringLiteral("/proc/loadavg"));
        if (!f.open(QIODevice::ReadOnly)) return 0;
        const QList<QByteArray> champs = f.readAll().split(' ');
        return champs.size() > 3 ? champs[3].split('/').value(0).toInt() : 0;
    }
    QProcess p_;
    bool en_ = false;
};

// One set's figures under one load.
struct Series {
    std::vector<double> tache, enLigne, lftp;
    double chargeAvant = -1, chargeApres = -1;
    // Hand-overs to the disk's workers the task's own runs made, and the
    // files those runs fetched.
    std::uint64_t appels = 0, fichiers = 0;
};

void ImprimerSerie(const Lot& lot, const char* phase, const Series& s, double but) {
    const auto a = dz::bench::MinMedianeMax(s.tache), b = dz::bench::MinMedianeMax(s.enLigne),
               c = dz::bench::MinMedianeMax(s.lftp);
    std::printf("Download task, %s, %s (load %.1f to %.1f): min %.0f / median %.0f / max %.0f ms; its looks inline: "
                "%.0f / %.0f / %.0f ms; ratio (medians) %.2f (goal <= %.1f); lftp mirror %.0f / %.0f / %.0f ms, "
                "ratio %.2f; %.2f hand-overs to the disk's workers per fetched file\n",
                qPrintable(lot.Nom()), phase, s.chargeAvant, s.chargeApres, a[0], a[1], a[2], b[0], b[1], b[2],
                b[1] > 0 ? a[1] / b[1] : 0.0, but, c[0], c[1], c[2], c[1] > 0 ? a[1] / c[1] : 0.0,
                s.fichiers > 0 ? double(s.appels) / double(s.fichiers) : 0.0);
}

void DownloadTaskVsInlineAndLftp(benchmark::State& state) {
    Station s;
    if (!s.Preparer()) {
        state.SkipWithError("the station could not be prepared");
        return;
    }
    // Each round runs every set as built, with its looks at the disk made on
    // the loop's thread (what the disk's workers cost) and by lftp, the
    // first two in turn first, so that all meet the same machine: on an idle
    // machine, then beside stress-ng.
    Series series[2][std::size(kLots)];
    std::uint64_t faits = 0;
    bool echec = false;
    for (auto _ : state) {
        for (const Lot& lot : kLots) s.Tache(lot);  // a first run warms the server's and the disk's caches
        for (int phase = 0; phase < 2 && !echec; ++phase) {
            std::unique_ptr<Charge8> charge;
            if (phase == 1) {
                charge = std::make_unique<Charge8>();
                if (!charge->En()) {
                    std::printf("stress-ng --cpu 8 could not be started: no figures beside it\n");
                    break;
                }
            }
            for (size_t l = 0; l < std::size(kLots); ++l) series[phase][l].chargeAvant = dz::bench::Charge();
            for (int i = 0; i < kTours && !echec; ++i) {
                for (size_t l = 0; l < std::size(kLots); ++l) {
                    const Lot& lot = kLots[l];
                    Series& se = series[phase][l];
                    double a = 0, c = 0;
                    for (int cote = 0; cote < 2; ++cote) {
                        const bool enLigne = (cote + i) % 2 == 1;
                        if (enLigne) {
                            dz::SetLooksInlineForBench(true);
                            c = s.Tache(lot);
                            dz::SetLooksInlineForBench(false);
                        } else {
                            const dz::platform::DiskWorkerCounts avant = dz::platform::CountDiskWorkers();
                            a = s.Tache(lot);
                            const dz::platform::DiskWorkerCounts apres = dz::platform::CountDiskWorkers();
                            faits += apres.made - avant.made;
                            se.appels += apres.calls - avant.calls;
                            se.fichiers += std::uint64_t(lot.fichiers);
                        }
                    }
                    const double b = s.Miroir(lot);
                    if (a < 0 || b < 0 || c < 0) {
                        state.SkipWithError("a transfer failed");
                        echec = true;
                        break;
                    }
                    se.tache.push_back(a);
                    se.enLigne.push_back(c);
                    se.lftp.push_back(b);
                    // Each round as it comes: a round the machine disturbed
                    // shows as one, not only through the medians.
                    std::printf("round %d, %s, %s (load %.1f): task %.0f ms, inline %.0f ms, lftp %.0f ms; "
                                "task / inline %.2f, task / lftp %.2f\n",
                                i + 1, qPrintable(lot.Nom()), phase == 0 ? "idle" : "beside stress-ng --cpu 8",
                                dz::bench::Charge(), a, c, b, c > 0 ? a / c : 0.0, b > 0 ? a / b : 0.0);
                    std::fflush(stdout);
                }
            }
            for (size_t l = 0; l < std::size(kLots); ++l) series[phase][l].chargeApres = dz::bench::Charge();
        }
    }
    s.Finir();
    for (size_t l = 0; l < std::size(kLots); ++l) {
        ImprimerSerie(kLots[l], "idle", series[0][l], 1.1);
        if (!series[1][l].tache.empty()) ImprimerSerie(kLots[l], "beside stress-ng --cpu 8", series[1][l], 1.2);
    }
    std::uint64_t appels = 0, fichiers = 0;
    for (const auto& phase : series)
        for (const Series& se : phase) {
            appels += se.appels;
            fichiers += se.fichiers;
        }
    std::printf("Download task: %llu calls to the disk's workers for %llu files, %llu workers made\n",
                static_cast<unsigned long long>(appels), static_cast<unsigned long long>(fichiers),
                static_cast<unsigned long long>(faits));
}
BENCHMARK(DownloadTaskVsInlineAndLftp)->Unit(benchmark::kMillisecond)->Iterations(1);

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
