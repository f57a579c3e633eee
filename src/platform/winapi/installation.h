// Settings of the Linux installation that the Windows program took from the
// machine: drive and share maps, the reboot command, the converter. They live
// in <application folder>/Settings/SX3_Installation.ini.
#pragma once

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

namespace dz::platform {

struct InstallationSettings {
    // Drive letter (upper case) -> Linux folder, from [Drives].
    QMap<QChar, QString> drives;
    // Share ("Name" for a share of this computer, "\\Server\Name" for another
    // computer's) -> folder, a Linux path or a Windows-form path, from [Shares].
    QList<QPair<QString, QString>> shares;
    QString rebootCommand = QStringLiteral("systemctl reboot");
    QString converterPath;
};

QString InstallationFilePath();
inline const QString kInstallationSection = QStringLiteral("Installation");

// Read once, then kept; ReloadInstallation() reads the file again.
const InstallationSettings& Installation();
void ReloadInstallation();

// One key of [Installation], for the values other subsystems own.
QString InstallationValue(const QString& key, const QString& defaultValue = QString());
// One key of another section ([Mail], [Release]).
QString InstallationValueIn(const QString& section, const QString& key,
                            const QString& defaultValue = QString());

}  // namespace dz::platform
