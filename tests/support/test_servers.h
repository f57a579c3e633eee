// Real servers on loopback, started by a test and always stopped after it:
// proftpd (plain, explicit or implicit TLS) and OpenSSH's sshd for SFTP.
#pragma once

#include <QString>
#include <QStringList>

namespace dz::test {

class TestServer {
  public:
    TestServer() = default;
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;
    ~TestServer() { Stop(); }

    // "ftp_start" with its mode and optional port, or "sftp_start", in Dir
    // (an empty folder of the test). Extra environment: NAME=value items.
    bool Start(const QString& Fonction, const QString& Dir, const QStringList& Arguments = {},
               const QStringList& Environnement = {});
    void Stop();
    // The server and every process below it: stopped (SIGSTOP) or resumed.
    void Freeze(bool Gele);

    int port = 0;
    qint64 pid = 0;
    QString dir;
    QString erreurs;
};

}  // namespace dz::test
