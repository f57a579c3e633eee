#include "platform/winapi/paths.h"

#include <QDir>
#include <QFileInfo>
#include <QHostInfo>
#include <QRegularExpression>
#include <QStringList>

#include "platform/winapi/app_folder.h"
#include "platform/winapi/installation.h"

namespace dz::platform {

namespace {

QString& ComputerNameStore() {
    static QString name;
    return name;
}

QString ThisComputer() {
    if (ComputerNameStore().isEmpty()) ComputerNameStore() = QHostInfo::localHostName();
    return ComputerNameStore();
}

bool IsSep(QChar c) {
    return c == QLatin1Char('\\') || c == QLatin1Char('/');
}

// The Linux folder a root value of the installation file names.
QString RootFromSetting(const QString& value, int depth) {
    if (value.startsWith(QLatin1Char('/'))) return QDir::cleanPath(value);
    // A Windows-form value maps again (a share of this computer on drive S:).
    if (depth > 4) return QDir::cleanPath(ApplicationFolder() + QStringLiteral("/invalid"));
    QString mapped = MapPath(value);
    while (mapped.size() > 1 && mapped.endsWith(QLatin1Char('/'))) mapped.chop(1);
    return mapped;
}

QString DriveRoot(QChar letter) {
    const QChar up = letter.toUpper();
    if (up == QLatin1Char('A')) return ApplicationFolder();
    const auto& drives = Installation().drives;
    auto it = drives.find(up);
    if (it != drives.end()) return RootFromSetting(*it, 1);
    return ApplicationFolder() + QStringLiteral("/drives/") + up;
}

QString MapShareRoot(const QString& server, const QString& share, int depth) {
    const QString full = QStringLiteral("\\\\") + server + QLatin1Char('\\') + share;
    const bool local = server.compare(ThisComputer(), Qt::CaseInsensitive) == 0 ||
                       server.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0;
    for (const auto& [key, value] : Installation().shares) {
        QString k = key.trimmed();
        if (k.compare(full, Qt::CaseInsensitive) == 0 ||
            (local && k.compare(share, Qt::CaseInsensitive) == 0))
            return RootFromSetting(value, depth + 1);
    }
    return ApplicationFolder() + QStringLiteral("/shares/") + server + QLatin1Char('/') + share;
}

// Appends one name below an existing folder, matching its case when needed.
QString Child(const QString& folder, const QString& name, bool& parentExists) {
    const QString exact = folder + QLatin1Char('/') + name;
    if (!parentExists) return exact;
    if (QFileInfo::exists(exact)) return exact;
    if (name.contains(QLatin1Char('*')) || name.contains(QLatin1Char('?'))) {
        parentExists = false;
        return exact;
    }
    const QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden |
                                                       QDir::System | QDir::NoDotAndDotDot);
    for (const QString& e : entries)
        if (e.compare(name, Qt::CaseInsensitive) == 0) return folder + QLatin1Char('/') + e;
    parentExists = false;
    return exact;
}

}  // namespace

void SetComputerNameForPaths(const QString& name) {
    ComputerNameStore() = name;
}

QString MapPath(const QString& windowsPath) {
    const QString p = windowsPath;
    QString root;
    QString rest;
    if (p.size() >= 2 && IsSep(p[0]) && IsSep(p[1])) {
        // \\server\share\rest
        QStringList parts = p.mid(2).split(QRegularExpression(QStringLiteral("[\\\\/]")));
        const QString server = parts.value(0);
        const QString share = parts.value(1);
        if (server.isEmpty() || share.isEmpty()) {
            root = ApplicationFolder() + QStringLiteral("/shares/") + server;
            rest = parts.mid(2).join(QLatin1Char('/'));
        } else {
            root = MapShareRoot(server, share, 0);
            rest = parts.mid(2).join(QLatin1Char('/'));
        }
    } else if (p.size() >= 2 && p[1] == QLatin1Char(':') && p[0].isLetter() &&
               p[0].unicode() < 128) {
        root = DriveRoot(p[0]);
        rest = p.mid(2);
    } else {
        root = ApplicationFolder();
        rest = p;
    }

    QStringList kept;
    for (const QString& part : rest.split(QRegularExpression(QStringLiteral("[\\\\/]")))) {
        if (part.isEmpty() || part == QLatin1String(".")) continue;
        if (part == QLatin1String("..")) {
            if (!kept.isEmpty()) kept.removeLast();
            continue;
        }
        kept.append(part);
    }

    QString out = root;
    bool exists = QFileInfo::exists(root);
    for (const QString& part : kept) out = Child(out, part, exists);
    const bool trailing = !p.isEmpty() && IsSep(p.back()) && !kept.isEmpty();
    if (trailing) out += QLatin1Char('/');
    return out;
}

}  // namespace dz::platform
