/*
 * Keeps registry values in an INI file: root and key path become the section name, the value name
 * becomes the key, and the text carries a marker for its kind. SetValue() writes the marker and
 * QueryValue() strips it again, so the two must agree on the stored form. Each public call on a
 * key first refuses an unknown root. INI engine errors are narrowed to a few system result codes
 * before they reach the caller.
 */
#include "platform/winapi/registry.h"

#include <QDir>
#include <cerrno>

#include "platform/winapi/app_folder.h"
#include "platform/winapi/ini_engine.h"

namespace dz::reg {

namespace {

// Values are stored with their kind, so that a text can never pass for a number.
const QString kSz = QStringLiteral("sz:");
const QString kExpand = QStringLiteral("expand_sz:");
const QString kDword = QStringLiteral("dword:");

QString RootName(quint32 root) {
    switch (root) {
        case HKEY_CLASSES_ROOT:
            return QStringLiteral("HKEY_CLASSES_ROOT");
        case HKEY_CURRENT_USER:
            return QStringLiteral("HKEY_CURRENT_USER");
        case HKEY_LOCAL_MACHINE:
            return QStringLiteral("HKEY_LOCAL_MACHINE");
        case HKEY_USERS:
            return QStringLiteral("HKEY_USERS");
        default:
            return QString();
    }
}

// Outer backslashes are dropped, so "\Software\X\" and "Software\X" reach the same section. The
// root must have been checked before: an unknown one would give a name that starts with a
// backslash.
QString SectionName(quint32 root, const QString& keyPath) {
    QString path = keyPath;
    while (path.endsWith(QLatin1Char('\\'))) path.chop(1);
    while (path.startsWith(QLatin1Char('\\'))) path.remove(0, 1);
    return RootName(root) + QLatin1Char('\\') + path;
}

// An INI line needs a key, so the unnamed default value is kept under "@".
QString ValueKey(const QString& name) {
    return name.isEmpty() ? QStringLiteral("@") : name;
}

// Only ENOENT keeps its meaning; a full disk or a damaged file also comes back as
// ERROR_ACCESS_DENIED.
qint32 FromErrno(int err) {
    return err == 0 ? ERROR_SUCCESS : (err == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED);
}

// The INI engine creates a missing file but answers ENOENT for a missing folder, so writers call
// this first. A folder already there counts as success.
int EnsureFolder() {
    const QString folder = platform::InApplicationFolder(QStringLiteral("Settings"));
    QDir d;
    return d.mkpath(folder) ? 0 : EACCES;
}

}  // namespace

QString RegistryFilePath() {
    return platform::InApplicationFolder(QStringLiteral("Settings/Registry.ini"));
}

qint32 CreateKey(quint32 root, const QString& keyPath) {
    if (RootName(root).isEmpty()) return ERROR_INVALID_HANDLE;
    if (int err = EnsureFolder()) return FromErrno(err);
    return FromErrno(ini::EnsureSection(RegistryFilePath(), SectionName(root, keyPath)));
}

bool KeyExists(quint32 root, const QString& keyPath) {
    return !RootName(root).isEmpty() && ini::HasSection(RegistryFilePath(), SectionName(root, keyPath));
}

qint32 QueryValue(quint32 root, const QString& keyPath, const QString& name, qint32& kind,
                  QString& data) {
    kind = 0;
    data.clear();
    if (RootName(root).isEmpty()) return ERROR_INVALID_HANDLE;
    const QString stored = ini::GetString(RegistryFilePath(), SectionName(root, keyPath),
                                          ValueKey(name), QString(), 1 << 20);
    // A missing value and an empty stored text both come back empty; only the
    // marker tells a stored value apart.
    if (stored.startsWith(kSz)) {
        kind = REG_SZ;
        data = stored.mid(kSz.size());
    } else if (stored.startsWith(kExpand)) {
        kind = REG_EXPAND_SZ;
        data = stored.mid(kExpand.size());
    } else if (stored.startsWith(kDword)) {
        kind = REG_DWORD;
        bool ok = false;
        // The digits are hexadecimal and the result is signed: "dword:ffffffff" reads as "-1".
        // Digits that do not parse read as 0.
        const quint32 v = stored.mid(kDword.size()).toUInt(&ok, 16);
        data = QString::number(qint32(ok ? v : 0));
    } else if (!stored.isEmpty()) {
        kind = REG_SZ;  // written by hand without a marker
        data = stored;
    } else {
        return ERROR_FILE_NOT_FOUND;
    }
    return ERROR_SUCCESS;
}

qint32 SetValue(quint32 root, const QString& keyPath, const QString& name, qint32 kind,
                const QString& data) {
    if (RootName(root).isEmpty()) return ERROR_INVALID_HANDLE;
    if (int err = EnsureFolder()) return FromErrno(err);
    QString stored;
    if (kind == REG_DWORD) {
        bool ok = false;
        const qint64 v = data.trimmed().toLongLong(&ok);
        // Eight hexadecimal digits of the low 32 bits: "300" is stored as "dword:0000012c" and
        // "-1" as "dword:ffffffff". Text that is no number is stored as 0.
        stored = kDword + QStringLiteral("%1").arg(quint32(ok ? v : 0), 8, 16, QLatin1Char('0'));
    } else {
        // The quotes added below go around the marker too: "a " becomes "sz:a " inside quotes.
        // GetString() removes that pair, so QueryValue() still finds the marker at the start.
        stored = (kind == REG_EXPAND_SZ ? kExpand : kSz) + data;
        // The settings file trims what ends a line; quotes keep a text's
        // blanks, as the registry keeps them.
        if (stored.trimmed().size() != stored.size()) stored = QLatin1Char('"') + stored + QLatin1Char('"');
    }
    return FromErrno(
        ini::WriteString(RegistryFilePath(), SectionName(root, keyPath), ValueKey(name), &stored));
}

}  // namespace dz::reg
