// lftp beside the program's FTP work: the peer every FTP bench compares with.
#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <cstdio>

namespace dz::bench {

// Runs `commande` (a mirror, either way) in one lftp session on the loopback
// server at `port` with `login` ("user,password"); the time in ms, or -1 when
// `verifie` does not end with `attendus` files (the benches' "*.bin").
inline double Lftp(int port, const QString& login, const QString& commande, const QString& verifie, int attendus) {
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.start(QStringLiteral("lftp"),
            {QStringLiteral("-u"), login, QStringLiteral("-e"),
             QStringLiteral("set ftp:ssl-allow no; %1; quit").arg(commande), QStringLiteral("ftp://127.0.0.1:%1").arg(port)});
    p.waitForFinished(600000);
    const double ms = t.nsecsElapsed() / 1e6;
    if (QDir(verifie).entryList({QStringLiteral("*.bin")}, QDir::Files).size() != attendus) {
        std::fprintf(stderr, "lftp did not mirror every file: %s\n", p.readAllStandardError().constData());
        return -1;
    }
    return ms;
}

}  // namespace dz::bench
