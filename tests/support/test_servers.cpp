#include "support/test_servers.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

namespace dz::test {

namespace {
QString Script() {
    return QStringLiteral(DOZEROR_TEST_SERVERS);
}
}  // namespace

bool TestServer::Start(const QString& Fonction, const QString& Dir, const QStringList& Arguments,
                       const QStringList& Environnement) {
    // A second start of the same server object must not leave the first
    // one running, unseen.
    Stop();
    dir = Dir;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& e : Environnement) {
        const qsizetype i = e.indexOf(QLatin1Char('='));
        env.insert(e.left(i), e.mid(i + 1));
    }
    // The server ends with this test program, however it ends (a crash, a
    // time-out of ctest): a watcher started beside it stops it then.
    env.insert(QStringLiteral("DZ_TEST_PID"), QString::number(QCoreApplication::applicationPid()));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("bash"),
            QStringList{QStringLiteral("-c"), QStringLiteral(". \"$0\"; %1 \"$@\"").arg(Fonction),
                        Script(), Dir} +
                Arguments);
    if (!p.waitForFinished(30000)) {
        p.kill();
        return false;
    }
    const QStringList sortie = QString::fromLocal8Bit(p.readAllStandardOutput()).split(QLatin1Char(' '));
    erreurs = QString::fromLocal8Bit(p.readAllStandardError());
    if (p.exitCode() != 0 || sortie.size() < 2) return false;
    port = sortie[0].trimmed().toInt();
    pid = sortie[1].trimmed().toLongLong();
    return port > 0 && pid > 0;
}

void TestServer::Freeze(bool Gele) {
    if (pid <= 0) return;
    QProcess::execute(QStringLiteral("bash"),
                      {QStringLiteral("-c"),
                       QStringLiteral(". \"$0\"; kill -%1 $(ts_tree %2) 2>/dev/null; true")
                           .arg(Gele ? QStringLiteral("STOP") : QStringLiteral("CONT"))
                           .arg(pid),
                       Script()});
}

void TestServer::Stop() {
    if (pid <= 0) return;
    Freeze(false);
    QProcess::execute(QStringLiteral("bash"),
                      {QStringLiteral("-c"), QStringLiteral(". \"$0\"; ts_stop %1").arg(pid), Script()});
    pid = 0;
}

}  // namespace dz::test
