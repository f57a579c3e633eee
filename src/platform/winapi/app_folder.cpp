/*
 * Finds the program's folder and builds paths below it. Before an application object exists, the
 * executable is found through its /proc link instead of Qt.
 */
#include "platform/winapi/app_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace dz::platform {

QString ExecutableFolder() {
    if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
}

QString ApplicationFolder() {
    const QString home = qEnvironmentVariable("DOZEROR_HOME");
    QString folder = home.isEmpty() ? ExecutableFolder() : home;
    // Makes a relative setting absolute and drops a final slash, which InApplicationFolder adds
    // itself.
    folder = QDir::cleanPath(QDir(folder).absolutePath());
    return folder;
}

QString InApplicationFolder(const QString& relative) {
    return ApplicationFolder() + QLatin1Char('/') + relative;
}

}  // namespace dz::platform
