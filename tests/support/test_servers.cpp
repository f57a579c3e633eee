#include "support/test_servers.h"

#include <csignal>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMultiHash>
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
    // A failed start says which step, how it ended and the server's own
    // words (its log on the script's stderr).
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished(5000);
        erreurs = QStringLiteral("%1 in %2 did not end within 30 s; its stderr: %3")
                      .arg(Fonction, Dir, QString::fromLocal8Bit(p.readAllStandardError()));
        return false;
    }
    const QString texte = QString::fromLocal8Bit(p.readAllStandardOutput());
    const QStringList sortie = texte.split(QLatin1Char(' '));
    erreurs = QString::fromLocal8Bit(p.readAllStandardError());
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0 || sortie.size() < 2) {
        erreurs = QStringLiteral("%1 in %2 failed (exit code %3, output «%4»); its stderr: %5")
                      .arg(Fonction, Dir)
                      .arg(p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1)
                      .arg(texte.trimmed(), erreurs);
        return false;
    }
    port = sortie[0].trimmed().toInt();
    pid = sortie[1].trimmed().toLongLong();
    if (port <= 0 || pid <= 0) erreurs = QStringLiteral("%1 in %2 gave no port and process: «%3»").arg(Fonction, Dir, texte);
    return port > 0 && pid > 0;
}

namespace {

// The process and all its descendants (sshd's sessions are grandchildren),
// read from /proc: no shell to start, so a freeze asked from an event
// handler holds the test's loop for microseconds, not a busy machine's
// second.
QList<qint64> Arbre(qint64 racine) {
    QMultiHash<qint64, qint64> enfants;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& n : pids) {
        bool ok = false;
        const qint64 pid = n.toLongLong(&ok);
        if (!ok) continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        // "pid (comm) state ppid ...": the name may hold blanks and
        // parentheses, the last ")" ends it.
        const QByteArray ligne = stat.readAll();
        const QList<QByteArray> champs = ligne.mid(ligne.lastIndexOf(')') + 2).split(' ');
        if (champs.size() > 1) enfants.insert(champs[1].toLongLong(), pid);
    }
    QList<qint64> arbre{racine};
    for (qsizetype i = 0; i < arbre.size(); ++i) arbre += enfants.values(arbre[i]);
    return arbre;
}

}  // namespace

void TestServer::Freeze(bool Gele) {
    if (pid <= 0) return;
    for (const qint64 p : Arbre(pid)) ::kill(pid_t(p), Gele ? SIGSTOP : SIGCONT);
}

void TestServer::Stop() {
    if (pid <= 0) return;
    Freeze(false);
    QProcess::execute(QStringLiteral("bash"),
                      {QStringLiteral("-c"), QStringLiteral(". \"$0\"; ts_stop %1").arg(pid), Script()});
    pid = 0;
}

}  // namespace dz::test
