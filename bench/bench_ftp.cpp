// The FTP client's transfer of many small files from proftpd on loopback,
// beside lftp's mirror of the same files in the same run: both times, their
// ratio (goal: the client within 2x) and the client's per-file latency.
// BENCH_FTP_FILES sets another count of files; BENCH_FTP_TRACE names a trace
// file for the client's exchange.
// PutFiles: the client's puts to proftpd on loopback, the same small files
// and one 60 MB file, BENCH_PUT_ROUNDS times (5 unless told); its figures
// are what bench/put_before_after.sh compares between two builds.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench_lftp.h"
#include "bench_stats.h"
#include "platform/ftp/ftp_client.h"
#include "support/test_servers.h"

namespace {

const int kFichiers = qEnvironmentVariableIntValue("BENCH_FTP_FILES") > 0 ? qEnvironmentVariableIntValue("BENCH_FTP_FILES") : 200;
constexpr int kTaille = 500 * 1024;

void GetFile200(benchmark::State& state) {
    QTemporaryDir serveurDir;
    dz::test::TestServer serveur;
    if (!serveur.Start(QStringLiteral("ftp_start"), serveurDir.path())) {
        state.SkipWithError("proftpd could not start");
        return;
    }
    const QString racine = serveurDir.path() + QStringLiteral("/root");
    QByteArray donnees(kTaille, 'x');
    for (int i = 0; i < kFichiers; ++i) {
        QFile f(racine + QStringLiteral("/f%1.bin").arg(i, 3, 10, QLatin1Char('0')));
        if (!f.open(QIODevice::WriteOnly)) continue;
        donnees[0] = char(i);
        f.write(donnees);
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    }
    double client = 0, lftp = 0, pire = 0;
    for (auto _ : state) {
        QTemporaryDir local;
        dz::FtpClient c;
        c.ServerHost = QStringLiteral("127.0.0.1");
        c.ServerPort = serveur.port;
        c.LoginUser = QStringLiteral("tester");
        c.LoginPassword = QStringLiteral("secret");
        c.TraceEnabled = qEnvironmentVariableIsSet("BENCH_FTP_TRACE");
        c.TraceFile = qEnvironmentVariable("BENCH_FTP_TRACE");
        QElapsedTimer t;
        t.start();
        int ok = c.Connect() == 0 ? 0 : -1;
        for (int i = 0; i < kFichiers && ok >= 0; ++i) {
            QElapsedTimer un;
            un.start();
            const QString nom = QStringLiteral("f%1.bin").arg(i, 3, 10, QLatin1Char('0'));
            if (c.GetFile(local.path() + QLatin1Char('/') + nom, nom) == 0)
                ++ok;
            else if (ok == i)
                std::fprintf(stderr, "get %s: %s\n", qPrintable(nom), qPrintable(c.FtpErrorText));
            pire = std::max(pire, un.nsecsElapsed() / 1e6);
        }
        c.Disconnect();
        client = t.nsecsElapsed() / 1e6;
        if (ok != kFichiers) state.SkipWithError("a get failed");

        QTemporaryDir miroir;
        lftp = dz::bench::Lftp(serveur.port, QStringLiteral("tester,secret"), QStringLiteral("mirror / ") + miroir.path(),
                               miroir.path(), kFichiers);
        if (lftp < 0) state.SkipWithError("lftp did not mirror every file");
    }
    std::printf("FTP: connect, %d x GetFile of %d KB, disconnect: %.0f ms; lftp mirror: %.0f ms; "
                "ratio client/lftp: %.2f (goal <= 2); per file: mean %.2f ms, worst %.2f ms\n",
                kFichiers, kTaille / 1024, client, lftp, lftp > 0 ? client / lftp : 0.0,
                client / kFichiers, pire);
}
BENCHMARK(GetFile200)->Unit(benchmark::kMillisecond)->Iterations(1);

constexpr qint64 kGrand = 60ll * 1024 * 1024;

// The process's processor time (every thread, user and system), in ms: what
// a put costs this side, whatever else the machine runs meanwhile.
double Processeur() {
    struct rusage u {};
    ::getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

void PutFiles(benchmark::State& state) {
    QTemporaryDir serveurDir, local;
    dz::test::TestServer serveur;
    if (!serveur.Start(QStringLiteral("ftp_start"), serveurDir.path())) {
        state.SkipWithError("proftpd could not start");
        return;
    }
    QByteArray donnees(kTaille, 'x');
    for (int i = 0; i < kFichiers; ++i) {
        QFile f(local.path() + QStringLiteral("/f%1.bin").arg(i, 3, 10, QLatin1Char('0')));
        donnees[0] = char(i);
        if (!f.open(QIODevice::WriteOnly) || f.write(donnees) != donnees.size()) {
            state.SkipWithError("the small sources could not be written");
            return;
        }
    }
    {
        QFile f(local.path() + QStringLiteral("/grand.bin"));
        const QByteArray mega(1024 * 1024, 'y');
        if (!f.open(QIODevice::WriteOnly)) {
            state.SkipWithError("the large source could not be written");
            return;
        }
        for (qint64 i = 0; i < kGrand / mega.size(); ++i) f.write(mega);
    }
    const int tours = qEnvironmentVariableIntValue("BENCH_PUT_ROUNDS") > 0 ? qEnvironmentVariableIntValue("BENCH_PUT_ROUNDS") : 5;
    std::vector<double> petits, grands, petitsCpu, grandsCpu;
    for (auto _ : state) {
        for (int t = 0; t < tours; ++t) {
            dz::FtpClient c;
            c.ServerHost = QStringLiteral("127.0.0.1");
            c.ServerPort = serveur.port;
            c.LoginUser = QStringLiteral("tester");
            c.LoginPassword = QStringLiteral("secret");
            if (c.Connect() != 0) {
                state.SkipWithError("the client could not connect");
                return;
            }
            QElapsedTimer chrono;
            chrono.start();
            double cpu = Processeur();
            for (int i = 0; i < kFichiers; ++i) {
                const QString nom = QStringLiteral("f%1.bin").arg(i, 3, 10, QLatin1Char('0'));
                if (c.PutFile(local.path() + QLatin1Char('/') + nom, nom) != 0) {
                    std::fprintf(stderr, "put %s: %s\n", qPrintable(nom), qPrintable(c.FtpErrorText));
                    state.SkipWithError("a put failed");
                    return;
                }
            }
            petits.push_back(chrono.nsecsElapsed() / 1e6);
            petitsCpu.push_back(Processeur() - cpu);
            chrono.restart();
            cpu = Processeur();
            if (c.PutFile(local.path() + QStringLiteral("/grand.bin"), QStringLiteral("grand.bin")) != 0) {
                std::fprintf(stderr, "put grand.bin: %s\n", qPrintable(c.FtpErrorText));
                state.SkipWithError("the large put failed");
                return;
            }
            grands.push_back(chrono.nsecsElapsed() / 1e6);
            grandsCpu.push_back(Processeur() - cpu);
            c.Disconnect();
        }
    }
    const auto p = dz::bench::MinMedianeMax(petits);
    const auto g = dz::bench::MinMedianeMax(grands);
    const auto pc = dz::bench::MinMedianeMax(petitsCpu);
    const auto gc = dz::bench::MinMedianeMax(grandsCpu);
    std::printf("PutFile over FTP, %d rounds (load %.1f): %d x %d KB: min %.1f / median %.1f / max %.1f ms, "
                "processor median %.1f ms; one 60 MB file: min %.1f / median %.1f / max %.1f ms, processor median %.1f ms\n",
                tours, dz::bench::Charge(), kFichiers, kTaille / 1024, p[0], p[1], p[2], pc[1], g[0], g[1], g[2], gc[1]);
}
BENCHMARK(PutFiles)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
