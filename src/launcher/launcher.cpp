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

StartResult StartDetached(const QString& program, const QStringList& args,
                          const QString& workingFolder) {
    StartResult r;
    const QFileInfo fi(program);
    if (!fi.exists()) {
        r.errorNumber = ENOENT;
    } else if (!fi.isFile() || !fi.isExecutable()) {
        r.errorNumber = EACCES;
    } else if (QProcess::startDetached(program, args, workingFolder)) {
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
    QCoreApplication::processEvents();
    while (elapsed.elapsed() < delayMs) {
        QEventLoop loop;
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
