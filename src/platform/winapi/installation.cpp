/*
 * Loads the drive map, share map, reboot command and converter path from the installation's INI
 * file into one process-wide struct on the first call of Installation(), then hands out references
 * to that struct. The single-key getters bypass it and ask the INI engine at each call.
 * ReloadInstallation() empties the store, so the next Installation() builds it afresh.
 */
#include "platform/winapi/installation.h"

#include <optional>

#include "platform/winapi/app_folder.h"
#include "platform/winapi/ini_engine.h"

namespace dz::platform {

namespace {
std::optional<InstallationSettings>& Cached() {
    static std::optional<InstallationSettings> cached;
    return cached;
}
}  // namespace

QString InstallationFilePath() {
    return InApplicationFolder(QStringLiteral("Settings/SX3_Installation.ini"));
}

QString InstallationValue(const QString& key, const QString& defaultValue) {
    return ini::GetString(InstallationFilePath(), kInstallationSection, key, defaultValue, 4096);
}

QString InstallationValueIn(const QString& section, const QString& key,
                            const QString& defaultValue) {
    return ini::GetString(InstallationFilePath(), section, key, defaultValue, 4096);
}

const InstallationSettings& Installation() {
    auto& cached = Cached();
    if (cached) return *cached;
    InstallationSettings s;
    const QString file = InstallationFilePath();
    for (const ini::Entry& e : ini::ReadSection(file, QStringLiteral("Drives"))) {
        QString letter = e.key.trimmed();
        // "d", "D" and "D:" all name drive D; longer keys and empty values are skipped, and of two
        // lines for one letter the later wins.
        if (letter.endsWith(QLatin1Char(':'))) letter.chop(1);
        if (letter.size() == 1 && letter[0].isLetter() && !e.value.isEmpty())
            s.drives.insert(letter[0].toUpper(), e.value);
    }
    // Kept in file order, because the share lookup takes the first match.
    for (const ini::Entry& e : ini::ReadSection(file, QStringLiteral("Shares")))
        if (!e.value.isEmpty()) s.shares.append({e.key, e.value});
    const QString reboot = InstallationValue(QStringLiteral("CommandeReboot"));
    // A missing or blank line leaves the struct's default command in force.
    if (!reboot.trimmed().isEmpty()) s.rebootCommand = reboot.trimmed();
    s.converterPath = InstallationValue(QStringLiteral("CheminConvertisseur")).trimmed();
    cached = s;
    return *cached;
}

// Destroys the kept struct: a reference obtained from Installation() before this call must not be
// used after it.
void ReloadInstallation() {
    Cached().reset();
}

}  // namespace dz::platform
