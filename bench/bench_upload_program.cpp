// The real program, started as a service starts it, sending 50 files of
// 500 KB over loopback FTP through 50 upload tasks (server type FTP, each
// task one file of C:\Depart under its own name) all due at the same minute,
// beside one curl process sending the same files in the same run.
// The program runs the tasks one after the other through its upload launch
// queue, which pauses 3 s after each run: a station sees the whole queue,
// from the minute the tasks fall due to the last run's "UL: Remove from
// Current List: <no>" in the log. Printed beside it: the first run's start
// ("UL: Remove from TODO List: <no> and Add to Current List") against the
// due minute (the scan queues a task up to a few seconds early), the sum of
// the runs themselves (each from its start line to its end line) and what
// lies between them (the queue's pauses and ticks), and the sum of the put
// steps' own "Upload Duration". Each task logs in on its own connection and
// puts its file under a temporary name that it renames; curl logs in once
// and stores each file straight under its name.
// One run of the program (50 runs of at least 3 s each); curl's runs give
// min / median / max; the ratios and the load average; asserts nothing.
// BENCH_UL_TASKS sets another count of tasks, BENCH_RUNS another count of
// curl runs, BENCH_LOG a file that keeps the program's log.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTime>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench_program.h"
#include "bench_stats.h"

namespace {

using dz::bench::Numero;

const int kTaches = qEnvironmentVariableIntValue("BENCH_UL_TASKS") > 0 ? qEnvironmentVariableIntValue("BENCH_UL_TASKS") : 50;
const int kTours = qEnvironmentVariableIntValue("BENCH_RUNS") > 0 ? qEnvironmentVariableIntValue("BENCH_RUNS") : 5;
constexpr int kTaille = 500 * 1024;
constexpr int kPremiereTache = 101;

QString NomFichier(int i) {
    return QStringLiteral("f%1.bin").arg(i, 4, 10, QLatin1Char('0'));
}

class Station : public dz::bench::StationProgramme {
  public:
    // The files to send, each with its own first bytes so that a file that
    // lands under another's name shows.
    bool Preparer() {
        if (!Demarrer()) return false;
        QDir().mkpath(Depart());
        QByteArray donnees(kTaille, 'x');
        for (int i = 0; i < kTaches; ++i) {
            QFile f(Depart() + QLatin1Char('/') + NomFichier(i));
            const QByteArray marque = NomFichier(i).toLatin1();
            donnees.replace(0, marque.size(), marque);
            if (!f.open(QIODevice::WriteOnly) || f.write(donnees) != kTaille) return false;
        }
        return true;
    }

    QString Depart() const { return home() + QStringLiteral("/drives/C/Depart"); }

    // Upload task `n` sends file `i` of C:\Depart, under its own name, to
    // the server's root every hour at `minute`. A copy of the demo's hourly
    // upload, turned into an FTP one.
    void Tache(int n, int i, int minute) {
        copieDeTache("UL000002", [&](dz::TaskRecord& t) {
            t.No = Numero(n);
            t.Libelle = QStringLiteral("Bench ") + t.No;
            t.Frequence = 6;  // hourly
            t.Minute = qint16(minute);
            t.DateFin = QStringLiteral("20991231");
            t.TypeServeur = 1;  // FTP
            t.TypeFichier = 2;  // a file of a folder, not a title's sound
            SurServeurDeTest(t, serveur_.port);
            t.TimeOut = 10;
            t.Convert = 0;
            t.DossierDownload = QStringLiteral("C:\\Depart");
            t.NomFichier = NomFichier(i);
            t.Extension.clear();
            t.Filtre = QStringLiteral("1");  // the name as it is, no date
            t.FichierFTP = NomFichier(i);
        });
    }

    // The files of C:\Depart that are not on the server whole, under their
    // names in the server's root.
    QStringList Manquants() const {
        QStringList manquants;
        for (int i = 0; i < kTaches; ++i) {
            QFile local(Depart() + QLatin1Char('/') + NomFichier(i)), distant(Racine() + NomFichier(i));
            if (!local.open(QIODevice::ReadOnly) || !distant.open(QIODevice::ReadOnly) ||
                local.readAll() != distant.readAll())
                manquants << NomFichier(i);
        }
        return manquants;
    }

    void Vider() {
        for (const QString& f : QDir(Racine()).entryList({QStringLiteral("*.bin")}, QDir::Files))
            QFile::remove(Racine() + f);
    }

    // Every file in one curl process: its URL pattern names them all, and
    // it sends them one after the other over its one connection. The time
    // in ms, or -1 when a file did not arrive whole.
    double Curl() {
        Vider();
        QStringList noms;
        for (int i = 0; i < kTaches; ++i) noms << NomFichier(i);
        QProcess p;
        p.setWorkingDirectory(Depart());
        QElapsedTimer t;
        t.start();
        p.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-S"), QStringLiteral("-T"),
                                         QLatin1Char('{') + noms.join(QLatin1Char(',')) + QLatin1Char('}'),
                                         QStringLiteral("ftp://tester:pw-42@127.0.0.1:%1/").arg(serveur_.port)});
        p.waitForFinished(600000);
        const double ms = t.nsecsElapsed() / 1e6;
        const QStringList manquants = Manquants();
        if (p.exitCode() != 0 || !manquants.isEmpty()) {
            std::fprintf(stderr, "curl (status %d) did not send %d of %d files: %s\n", p.exitCode(), int(manquants.size()),
                         kTaches, p.readAllStandardError().constData());
            return -1;
        }
        return ms;
    }
};

// The sum of the put steps' "UL: <no>: File: <name>: End |Upload Duration:
// <ms> ms", each task's once (the log may be read from more than one file).
double DureesUpload(const QString& journal) {
    static const QRegularExpression fin(QStringLiteral("UL: (\\d{6}): File: .*: End \\|Upload Duration: (\\d+) ms"));
    QMap<QString, double> parTache;
    for (QRegularExpressionMatchIterator it = fin.globalMatch(journal); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        parTache[m.captured(1)] = m.captured(2).toDouble();
    }
    double total = 0;
    for (const double d : parTache) total += d;
    return total;
}

void UploadQueueInTheProgramVsCurl(benchmark::State& state) {
    Station s;
    if (!s.Preparer()) {
        state.SkipWithError("the station could not be prepared");
        return;
    }
    const QTime echeance = Station::ProchaineEcheance();
    QStringList numeros;
    for (int i = 0; i < kTaches; ++i) {
        s.Tache(kPremiereTache + i, i, echeance.minute());
        numeros << Numero(kPremiereTache + i);
    }
    const double chargeAvant = dz::bench::Charge();
    double depuisEcheance = 0, depuisPremier = 0, premierDebut = 0, sommeRuns = 0, entreRuns = 0, sommePuts = 0;
    std::vector<double> curl;
    for (auto _ : state) {
        // Long enough for the wait until the minute and a slow run per task.
        const qint64 limite = std::max<qint64>(30 * 60000, 5 * 60000 + qint64(kTaches) * 20000);
        const QString journal = s.Executer(QStringLiteral("UL"), numeros, limite);
        dz::bench::GarderJournal(journal);
        std::vector<dz::bench::Passage> passages;
        QStringList incomplets;
        for (const QString& no : numeros) {
            passages.push_back(dz::bench::PassageDansLaFile(journal, QStringLiteral("UL"), no));
            if (!passages.back().entier()) incomplets << no;
        }
        const QStringList manquants = s.Manquants();
        if (!incomplets.isEmpty() || !manquants.isEmpty()) {
            std::fprintf(stderr, "runs not in the log: %s; files not on the server whole: %s; the program said: %s; "
                                 "the log's end:\n%s\n",
                         qPrintable(incomplets.join(' ')), qPrintable(manquants.join(' ')), qPrintable(s.Erreurs()),
                         qPrintable(journal.right(3000)));
            state.SkipWithError("a task did not send its file");
            s.Finir();
            return;
        }
        // In the queue's order, on the due minute's clock.
        const qint64 du = dz::bench::InstantDe(echeance);
        std::sort(passages.begin(), passages.end(), [du](const dz::bench::Passage& a, const dz::bench::Passage& b) {
            return dz::bench::Ecart(du, a.debut) < dz::bench::Ecart(du, b.debut);
        });
        for (size_t k = 0; k < passages.size(); ++k) {
            sommeRuns += passages[k].duree();
            if (k > 0) entreRuns += double(dz::bench::Ecart(passages[k - 1].fin, passages[k].debut));
        }
        premierDebut = double(dz::bench::Ecart(du, passages.front().debut));
        const double derniereFin = double(dz::bench::Ecart(du, passages.back().fin));
        depuisEcheance = derniereFin;
        depuisPremier = derniereFin - premierDebut;
        sommePuts = DureesUpload(journal);
        if (!dz::bench::Repeter(kTours, [&] { return s.Curl(); }, curl)) {
            state.SkipWithError("curl did not send every file");
            s.Finir();
            return;
        }
    }
    s.Finir();
    const auto c = dz::bench::MinMedianeMax(curl);
    std::printf("load average %.2f before, %.2f after\n", chargeAvant, dz::bench::Charge());
    std::printf("Upload tasks in the program, %d x %d KB over loopback FTP, due at %s: the last run ended %.1f s after "
                "the minute (the first started at %+.1f s); from the first start to the last end %.1f s; the runs "
                "themselves %.1f s (their put steps %.1f s); between the runs (the queue's pauses and ticks) %.1f s, "
                "%.2f s per gap\n",
                kTaches, kTaille / 1024, qPrintable(echeance.toString(QStringLiteral("HH:mm"))), depuisEcheance / 1000,
                premierDebut / 1000, depuisPremier / 1000, sommeRuns / 1000, sommePuts / 1000, entreRuns / 1000,
                kTaches > 1 ? entreRuns / 1000 / (kTaches - 1) : 0.0);
    std::printf("curl -T of the same %d files in one process: min %.0f / median %.0f / max %.0f ms; ratio to the "
                "median: the program's queue from the minute %.0f, from its first start %.0f, its runs alone %.1f\n",
                kTaches, c[0], c[1], c[2], c[1] > 0 ? depuisEcheance / c[1] : 0.0, c[1] > 0 ? depuisPremier / c[1] : 0.0,
                c[1] > 0 ? sommeRuns / c[1] : 0.0);
}
BENCHMARK(UploadQueueInTheProgramVsCurl)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
