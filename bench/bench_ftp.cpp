// The FTP client's transfer of many small files from proftpd on loopback,
// beside lftp's mirror of the same files in the same run: both times, their
// ratio (goal: the client within 2x) and the client's per-file latency.
// BENCH_FTP_FILES sets another count of files; BENCH_FTP_TRACE names a trace
// file for the client's exchange.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

#include "bench_lftp.h"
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

}  // namespace
