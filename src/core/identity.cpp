/*
 * Fills the global identity values and switches from the installation settings and gives the radio
 * name to display. Numbers go through a range check that falls back to a default, switches through
 * a list of accepted words. An index outside the name table is kept as read, and the fallback is
 * applied each time the name is asked for.
 */
#include "core/identity.h"

#include "core/log.h"
#include "platform/winapi/installation.h"

namespace dz {

QString NomRadioAffiche() {
    if (IndexNomRadio < 0 || IndexNomRadio >= qint16(NomsRadio.size())) return NomsRadio[0];
    return NomsRadio[size_t(IndexNomRadio)];
}

// Case and surrounding spaces do not matter. Any other text is false, an empty one included, so a
// switch without a value is off.
bool InstallationBool(const QString& text) {
    const QString t = text.trimmed().toLower();
    return t == QLatin1String("1") || t == QLatin1String("true") || t == QLatin1String("vrai") ||
           t == QLatin1String("yes") || t == QLatin1String("on") || t == QLatin1String("-1");
}

namespace {
// An empty value returns current silently. Text that is not an integer, or one that does not fit
// 16 bits such as 40000, returns current with a warning, so the final cast cannot wrap.
qint16 ReadShort(const QString& key, qint16 current) {
    const QString text = platform::InstallationValue(key).trimmed();
    if (text.isEmpty()) return current;
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v < -32768 || v > 32767) {
        TraceLog(QStringLiteral("Warning: SX3_Installation.ini: %1=%2 is not a number, %1 stays %3")
                     .arg(key, text)
                     .arg(current));
        return current;
    }
    return qint16(v);
}
}  // namespace

void ChargerIdentiteInstallation() {
    IdRadio = ReadShort(QStringLiteral("IdRadio"), 0);
    for (size_t i = 0; i < NomsRadio.size(); ++i)
        NomsRadio[i] = platform::InstallationValue(QStringLiteral("NomsRadio%1").arg(i));
    IndexNomRadio = ReadShort(QStringLiteral("IndexNomRadio"), 0);
    // This only warns: IndexNomRadio keeps its value, and NomRadioAffiche makes the same test
    // before it reads the table.
    if (IndexNomRadio < 0 || IndexNomRadio >= qint16(NomsRadio.size())) {
        TraceLog(
            QStringLiteral("Warning: SX3_Installation.ini: IndexNomRadio=%1 is outside 0 to 19, "
                           "the radio name is entry 0")
                .arg(IndexNomRadio));
    }
    ForcerErrReseauReouverture =
        InstallationBool(platform::InstallationValue(QStringLiteral("ForcerErrReseauReouverture")));
    SansDecalageGMT =
        InstallationBool(platform::InstallationValue(QStringLiteral("SansDecalageGMT")));
    PartLettersWithoutNorm =
        InstallationBool(platform::InstallationValue(QStringLiteral("PartLettersWithoutNorm")));
    KeepDownloadedTempFile =
        InstallationBool(platform::InstallationValue(QStringLiteral("KeepDownloadedTempFile")));
}

// Repeats the initial values given in the header, so the two must change together.
void ResetIdentityState() {
    IdRadio = 0;
    NomsRadio.fill(QString());
    IndexNomRadio = 0;
    ForcerErrReseauReouverture = false;
    SansDecalageGMT = false;
    PartLettersWithoutNorm = false;
    KeepDownloadedTempFile = false;
}

}  // namespace dz
