// The real program, started as a service starts it, running download tasks
// of 200 files of 500 KB over loopback FTP (nature FTP, mode "Downloader"),
// beside `lftp mirror` of the same files in the same run:
// - into an empty destination folder;
// - into a destination folder that already holds 10,000 other files, as a
//   station's drop folder does after months.
// The tasks are copies of one task under their own numbers (each on a fresh
// history, each into its own folder), all due at the same minute: the
// program runs them one after the other through its launch queue. A run's
// time is the program's own, from "DL: Remove from TODO List: <no> and Add to
// Current List" to "DL: Remove from Current List: <no>" in its log (the
// queue's pause between runs is outside it). Prints min / median / max of
// each side, the ratios (goals: the task at most 2 times lftp; the full folder
// at most 1.1 times the empty one) and the load average; asserts nothing.
// BENCH_FTP_FILES sets another count of files, BENCH_RUNS another count of runs.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <vector>

#include "bench_lftp.h"
#include "bench_program.h"
#include "bench_stats.h"

namespace {

using dz::bench::Numero;

const int kFichiers = qEnvironmentVariableIntValue("BENCH_FTP_FILES") > 0 ? qEnvironmentVariableIntValue("BENCH_FTP_FILES") : 200;
const int kTours = qEnvironmentVariableIntValue("BENCH_RUNS") > 0 ? qEnvironmentVariableIntValue("BENCH_RUNS") : 3;
constexpr int kTaille = 500 * 1024;
constexpr int kDejaLa = 10000;

class Station : public dz::bench::StationProgramme {
  public:
    bool Preparer() {
        if (!Demarrer()) return false;
        const QString racine = Racine();
        QByteArray donnees(kTaille, 'x');
        for (int i = 0; i < kFichiers; ++i) {
            QFile f(racine + QStringLiteral("f%1.bin").arg(i, 3, 10, QLatin1Char('0')));
            donnees[0] = char(i);
            if (!f.open(QIODevice::WriteOnly) || f.write(donnees) != kTaille) return false;
        }
        QProcess::execute(QStringLiteral("sh"), {"-c", QStringLiteral("touch -d '2025-03-25 10:00:00' %1*.bin && chown -R 2121:2121 %1").arg(racine)});
        return true;
    }

    // The destination of task `n`; a full one holds 10,000 files already.
    QString Arrivee(int n) const { return home() + QStringLiteral("/drives/C/Arrivee%1").arg(n); }
    bool Remplir(const QString& dossier) {
        QDir().mkpath(dossier);
        for (int i = 0; i < kDejaLa; ++i) {
            QFile f(dossier + QStringLiteral("/Emission_%1_du_matin.mp3").arg(i, 5, 10, QLatin1Char('0')));
            if (!f.open(QIODevice::WriteOnly) || f.write("ID3", 3) != 3) return false;
        }
        return true;
    }

    void Tache(int n, int minute) {
        copieDeTache("DL000001", [&](dz::TaskRecord& t) {
            t.No = Numero(n);
            t.Libelle = QStringLiteral("Bench ") + t.No;
            t.Frequence = 6;  // hourly
            t.Minute = qint16(minute);
            t.DateFin = QStringLiteral("20991231");
            t.Nature = QStringLiteral("1");
            SurServeurDeTest(t, serveur_.port);
            t.TimeOut = 10;
            t.Analyse = 0;
            t.Convert = 0;
            t.FichierFTP = QStringLiteral("*.bin");
            t.ModeMorceau[0] = 1;  // "Downloader": the files, no title
            t.DossierDownload = QStringLiteral("C:\\Arrivee%1").arg(n);
        });
    }

    double Miroir() {
        QTemporaryDir miroir;
        return dz::bench::Lftp(serveur_.port, QStringLiteral("tester,pw-42"), QStringLiteral("mirror / ") + miroir.path(),
                               miroir.path(), kFichiers);
    }
};

// The run's time of task `no` in the log; -1 when it is not there whole.
double Duree(const QString& journal, const QString& no) {
    return dz::bench::PassageDansLaFile(journal, QStringLiteral("DL"), no).duree();
}

void DownloadTaskInTheProgramVsLftp(benchmark::State& state) {
    Station s;
    if (!s.Preparer()) {
        state.SkipWithError("the station could not be prepared");
        return;
    }
    // Odd numbers into empty folders, even ones into full folders: the queue
    // takes them in turn, so both kinds meet the same load.
    QStringList vides, pleins;
    const int minute = Station::ProchaineEcheance().minute();
    for (int i = 0; i < kTours; ++i) {
        const int v = 101 + 2 * i, p = v + 1;
        s.Tache(v, minute);
        s.Tache(p, minute);
        QDir().mkpath(s.Arrivee(v));
        if (!s.Remplir(s.Arrivee(p))) {
            state.SkipWithError("the full folders could not be written");
            return;
        }
        vides << Numero(v);
        pleins << Numero(p);
    }
    // A first run warms the program, the server and the disk's caches.
    s.Tache(100, minute);
    QDir().mkpath(s.Arrivee(100));
    const double chargeAvant = dz::bench::Charge();
    std::vector<double> vide, plein, lftp;
    for (auto _ : state) {
        const QString journal = s.Executer(QStringLiteral("DL"), QStringList{Numero(100)} + vides + pleins);
        dz::bench::GarderJournal(journal);
        for (int i = 0; i < kTours; ++i) {
            const double a = Duree(journal, vides[i]), b = Duree(journal, pleins[i]);
            const qsizetype arrivesA = QDir(s.Arrivee(101 + 2 * i)).entryList({QStringLiteral("*.bin")}, QDir::Files).size();
            const qsizetype arrivesB = QDir(s.Arrivee(102 + 2 * i)).entryList({QStringLiteral("*.bin")}, QDir::Files).size();
            if (a < 0 || b < 0 || arrivesA != kFichiers || arrivesB != kFichiers) {
                std::fprintf(stderr, "run %d: %d and %d of %d files; the program said: %s; the log's end:\n%s\n", i, int(arrivesA),
                             int(arrivesB), kFichiers, qPrintable(s.Erreurs()), qPrintable(journal.right(3000)));
                state.SkipWithError("a run did not fetch every file");
                s.Finir();
                return;
            }
            vide.push_back(a);
            plein.push_back(b);
        }
        // lftp's runs fall into two groups (about 0.3 s and 0.6 s): three
        // times as many runs give its median and its fastest run a fair sample.
        if (!dz::bench::Repeter(3 * kTours, [&] { return s.Miroir(); }, lftp)) {
            state.SkipWithError("lftp did not mirror every file");
            s.Finir();
            return;
        }
    }
    s.Finir();
    const auto a = dz::bench::MinMedianeMax(vide), b = dz::bench::MinMedianeMax(plein),
               c = dz::bench::MinMedianeMax(lftp);
    std::printf("load average %.2f before, %.2f after\n", chargeAvant, dz::bench::Charge());
    std::printf("Download task in the program, %d x %d KB over loopback FTP, empty folder: min %.0f / median %.0f / "
                "max %.0f ms; lftp mirror (%d runs): %.0f / %.0f / %.0f ms; ratio (medians): %.2f, (fastest runs): %.2f "
                "(goal <= 2)\n",
                kFichiers, kTaille / 1024, a[0], a[1], a[2], int(lftp.size()), c[0], c[1], c[2],
                c[1] > 0 ? a[1] / c[1] : 0.0, c[0] > 0 ? a[0] / c[0] : 0.0);
    std::printf("The same into a folder of %d files: %.0f / %.0f / %.0f ms; ratio to the empty folder (medians): "
                "%.2f (goal <= 1.1); to lftp: %.2f\n",
                kDejaLa, b[0], b[1], b[2], a[1] > 0 ? b[1] / a[1] : 0.0, c[1] > 0 ? b[1] / c[1] : 0.0);
}
BENCHMARK(DownloadTaskInTheProgramVsLftp)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
