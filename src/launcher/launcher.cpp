/*
 * Waits, starts the main program detached from the launcher's own folder, and turns the outcome
 * into an exit code. Lancer drives the sequence through the starter and reporter it is handed, so
 * both can be replaced. The child's arguments and environment are each rebuilt from the launcher's
 * own by a separate function that leaves its input untouched.
 */
#include "launcher/launcher.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <cerrno>
#include <cstring>

namespace dz::launcher {

QStringList EnvironnementProgramme(const QStringList& received) {
    static const QString kNom = QStringLiteral("GLIBC_TUNABLES=");
    static const QString kTas = QStringLiteral("glibc.malloc.hugetlb");
    QStringList env = received;
    for (QString& v : env) {
        if (!v.startsWith(kNom)) continue;
        const QStringList reglages = v.mid(kNom.size()).split(QLatin1Char(':'), Qt::SkipEmptyParts);
        // A setting already present wins whatever its value, so hugetlb=0 stays off.
        for (const QString& r : reglages)
            if (r.section(QLatin1Char('='), 0, 0) == kTas) return env;
        // Tunables are joined by colons, so the other settings survive: "a=1" becomes
        // "a=1:glibc.malloc.hugetlb=1".
        v = kNom + (reglages + QStringList{kTas + QStringLiteral("=1")}).join(QLatin1Char(':'));
        return env;
    }
    env << kNom + kTas + QStringLiteral("=1");
    return env;
}

StartResult StartDetached(const QString& program, const QStringList& args,
                          const QString& workingFolder) {
    StartResult r;
    const QFileInfo fi(program);
    QProcess p;
    p.setProgram(program);
    p.setArguments(args);
    p.setWorkingDirectory(workingFolder);
    p.setEnvironment(EnvironnementProgramme(QProcess::systemEnvironment()));
    // Checked before the start because startDetached returns only a bool; a missing file and one
    // that cannot be run each get their own error number.
    if (!fi.exists()) {
        r.errorNumber = ENOENT;
    } else if (!fi.isFile() || !fi.isExecutable()) {
        r.errorNumber = EACCES;
    } else if (p.startDetached()) {
        r.ok = true;
        return r;
    } else {
        r.errorNumber = errno != 0 ? errno : ENOEXEC;
    }
    r.description = QString::fromLocal8Bit(std::strerror(r.errorNumber));
    return r;
}

void Attendre(qint32 delayMs) {
    // Elapsed time on the monotonic clock, so no counter limit can cut the wait short.
    QElapsedTimer elapsed;
    elapsed.start();
    // Pending events are handled even when delayMs is zero or negative and the loop below never
    // runs.
    QCoreApplication::processEvents();
    // A timer may fire slightly early, so the clock decides and the loop waits again for what is
    // left.
    while (elapsed.elapsed() < delayMs) {
        QEventLoop loop;
        // The delay can run out between the loop's test and this line; the floor of 1 keeps the
        // interval positive.
        QTimer::singleShot(int(std::max<qint64>(1, delayMs - elapsed.elapsed())), &loop,
                           &QEventLoop::quit);
        loop.exec();
    }
}

QStringList ArgumentsProgramme(const QStringList& received) {
    static const QRegularExpression instance(QStringLiteral("^/Instance=([0-9]{1,2})$"),
                                             QRegularExpression::CaseInsensitiveOption);
    QStringList args{kArgument};
    for (const QString& a : received) {
        const QRegularExpressionMatch m = instance.match(a);
        if (m.hasMatch()) {
            // Rebuilt from the digits, so "/instance=3" is passed on as "/Instance=3"; the first
            // match ends the search, and three digits do not match.
            args << QStringLiteral("/Instance=") + m.captured(1);
            break;
        }
    }
    return args;
}

int Lancer(const QString& ownFolder, qint32 delayMs, const Starter& start, const Reporter& report,
           const QStringList& received) {
    Attendre(delayMs);
    const QString program = ownFolder + QLatin1Char('/') + kProgrammePrincipal;
    const StartResult r = start(program, ArgumentsProgramme(received), ownFolder);
    if (r.ok) return 0;
    report(QStringLiteral("SX3_Dozeror_Launcher"),
           QStringLiteral("Erreur %1 : %2\n%3").arg(r.errorNumber).arg(r.description, program));
    return 1;
}

}  // namespace dz::launcher
