#include "platform/winapi/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QMutex>
#include <QThread>
#include <QFileInfo>
#include <QHostInfo>
#include <QSet>
#include <QStringList>
#include <atomic>
#include <optional>
#include <vector>
#include <utility>

#include "platform/posix/detached_calls.h"
#include "platform/winapi/app_folder.h"
#include "platform/winapi/folder_names.h"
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

// Where a path that cannot be mapped goes: below a device that is no folder,
// so that no open, create or folder making can succeed there, even as root.
const QString kNowhere = QStringLiteral("/dev/null/unmapped");

// A drive that names a drive naming the first one again would map forever.
constexpr int kMaxMapDepth = 8;
thread_local int g_mapDepth = 0;
thread_local QString g_mapOuter;

PathProblemReporter& Reporter() {
    static PathProblemReporter reporter;
    return reporter;
}

QStringList& PendingProblems() {
    static QStringList pending;
    return pending;
}

QSet<QString>& Said() {
    static QSet<QString> said;
    return said;
}

std::atomic<bool> g_loopSaid{false};

// A path may be mapped on a worker (a copy whose source may hang): what is
// said of it is said from the loop's thread.
QMutex& VerrouSaid() {
    static QMutex m;
    return m;
}

void Report(const QString& text) {
    {
        QMutexLocker verrou(&VerrouSaid());
        if (Said().contains(text)) return;
        Said().insert(text);
    }
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread()) {
        QMetaObject::invokeMethod(app, [text] {
            if (Reporter())
                Reporter()(text);
            else
                PendingProblems().append(text);
        }, Qt::QueuedConnection);
        return;
    }
    if (Reporter())
        Reporter()(text);
    else
        PendingProblems().append(text);
}

// Server and share names come from the paths the system is given; they must
// stay names, never a way out of the shares folder.
bool AcceptableName(const QString& name) {
    if (name == QLatin1String("..") || name == QLatin1String(".")) return false;
    for (QChar c : name)
        if (c.unicode() < 0x20 || c == QLatin1Char('/') || c.unicode() == 0x7F) return false;
    return true;
}

bool IsSep(QChar c) {
    return c == QLatin1Char('\\') || c == QLatin1Char('/');
}

// The names between separators of either kind; every path of a download
// passes here, twice per file.
QStringList Morceaux(const QString& texte) {
    QStringList parts;
    qsizetype debut = 0;
    for (qsizetype i = 0; i <= texte.size(); ++i)
        if (i == texte.size() || IsSep(texte[i])) {
            parts << texte.mid(debut, i - debut);
            debut = i + 1;
        }
    return parts;
}

QString Mapper(const QString& windowsPath, bool regarder);

// The Linux folder a root value of the installation file names.
QString RootFromSetting(const QString& value, bool regarder = true) {
    if (value.startsWith(QLatin1Char('/'))) return QDir::cleanPath(value);
    // A Windows-form value maps again (a share of this computer on drive S:).
    QString mapped = Mapper(value, regarder);
    while (mapped.size() > 1 && mapped.endsWith(QLatin1Char('/'))) mapped.chop(1);
    return mapped;
}

QString DriveRoot(QChar letter, bool regarder) {
    const QChar up = letter.toUpper();
    if (up == QLatin1Char('A')) return ApplicationFolder();
    const auto& drives = Installation().drives;
    auto it = drives.find(up);
    if (it != drives.end()) return RootFromSetting(*it, regarder);
    return ApplicationFolder() + QStringLiteral("/drives/") + up;
}

QString MapShareRoot(const QString& server, const QString& share, bool regarder) {
    const QString full = QStringLiteral("\\\\") + server + QLatin1Char('\\') + share;
    const bool local = server.compare(ThisComputer(), Qt::CaseInsensitive) == 0 ||
                       server.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0;
    for (const auto& [key, value] : Installation().shares) {
        QString k = key.trimmed();
        if (k.compare(full, Qt::CaseInsensitive) == 0 ||
            (local && k.compare(share, Qt::CaseInsensitive) == 0))
            return RootFromSetting(value, regarder);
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
    if (const std::optional<QString> e = EntryIgnoringCase(folder, name))
        return folder + QLatin1Char('/') + *e;
    parentExists = false;
    return exact;
}

}  // namespace

void SetComputerNameForPaths(const QString& name) {
    ComputerNameStore() = name;
}

void SetPathProblemReporter(PathProblemReporter reporter) {
    Reporter() = std::move(reporter);
    if (!Reporter()) return;
    const QStringList pending = std::exchange(PendingProblems(), {});
    for (const QString& text : pending) Reporter()(text);
}

void ResetPathState() {
    Reporter() = nullptr;
    PendingProblems().clear();
    Said().clear();
    g_loopSaid.store(false);
    ForgetFolderNames();
}

void ReportPathProblem(const QString& text) {
    Report(text);
}

namespace {

// How long the start waits for the roots of the maps to answer.
constexpr int kRegardRacinesMs = 2000;

struct Racine {
    QString chemin;  // the Linux folder
    bool est;        // a folder
};

// Each root mapped and looked at on a thread of its own, for a moment only:
// a root on a share whose server froze holds its own thread, never the start.
std::vector<std::optional<Racine>> RegarderRacines(const QStringList& valeurs) {
    std::vector<std::function<Racine()>> regards;
    for (const QString& v : valeurs)
        regards.push_back([v] {
            const QString chemin = RootFromSetting(v);
            return Racine{chemin, chemin == kNowhere || QFileInfo(chemin).isDir()};
        });
    return OnDetachedThreads<Racine>(std::move(regards), kRegardRacinesMs);
}

}  // namespace

int ReportMissingMapTargets() {
    const QString where = QStringLiteral("Settings/SX3_Installation.ini");
    int count = 0;
    const InstallationSettings& s = Installation();
    QStringList noms;
    QStringList valeurs;
    QList<bool> lecteurs;
    for (auto it = s.drives.cbegin(); it != s.drives.cend(); ++it) {
        if (it.key() == QLatin1Char('A')) continue;  // always the application folder
        noms << QString(it.key());
        valeurs << it.value();
        lecteurs << true;
    }
    for (const auto& [key, value] : s.shares) {
        noms << key.trimmed();
        valeurs << value;
        lecteurs << false;
    }
    const std::vector<std::optional<Racine>> racines = RegarderRacines(valeurs);
    for (qsizetype i = 0; i < noms.size(); ++i) {
        const std::optional<Racine>& r = racines[size_t(i)];
        // A map that loops was reported as such.
        if (r && r->est) continue;
        const QString quoi = lecteurs[i] ? QStringLiteral("Drive %1:").arg(noms[i]) : QStringLiteral("Share ") + noms[i];
        const QString section = lecteurs[i] ? QStringLiteral("[Drives]") : QStringLiteral("[Shares]");
        if (r)
            Report(QStringLiteral("%1 -> %2 does not exist (%3 %4)").arg(quoi, r->chemin, where, section));
        else
            Report(QStringLiteral("%1 -> %2 did not answer within %3 s (%4 %5)")
                       .arg(quoi, valeurs[i])
                       .arg(kRegardRacinesMs / 1000)
                       .arg(where, section));
        ++count;
    }
    return count;
}

QString UnmappedPath() {
    return kNowhere;
}

QString DescribeMappedPath(const QString& windowsPath) {
    // Said in error lines from the loop's thread, often of a folder that did
    // not answer: the names are given as written, never matched on the disk.
    const QString linux = Mapper(windowsPath, false);
    const QString where = QStringLiteral("Settings/SX3_Installation.ini");
    if (windowsPath.size() >= 2 && windowsPath[1] == QLatin1Char(':') && windowsPath[0].isLetter()) {
        const QChar up = windowsPath[0].toUpper();
        // A: is the application folder, whatever [Drives] says.
        if (up == QLatin1Char('A'))
            return QStringLiteral("%1 (%2, drive A: the application folder)").arg(windowsPath, linux);
        const bool mapped = Installation().drives.contains(up);
        return QStringLiteral("%1 (%2, drive %3: %4)")
            .arg(windowsPath, linux, QString(up),
                 mapped ? QStringLiteral("of [Drives] in ") + where
                        : QStringLiteral("has no line in [Drives] of ") + where +
                              QStringLiteral(": the application folder's drives/") + QString(up));
    }
    if (windowsPath.startsWith(QLatin1String("\\")))
        return QStringLiteral("%1 (%2, [Shares] of %3)").arg(windowsPath, linux, where);
    return QStringLiteral("%1 (%2)").arg(windowsPath, linux);
}

QString MapPath(const QString& windowsPath) {
    return Mapper(windowsPath, true);
}

QString WindowsFormOf(const QString& linuxPath) {
    if (!QDir::isAbsolutePath(linuxPath)) return QString();
    const QString path = QDir::cleanPath(linuxPath);
    QString bestRoot;
    QChar bestLetter;
    for (char l = 'A'; l <= 'Z'; ++l) {
        const QChar letter = QLatin1Char(l);
        const QString root = QDir::cleanPath(Mapper(QString(letter) + QStringLiteral(":\\"), false));
        if (root == kNowhere) continue;
        const bool inside = path == root || root == QLatin1String("/") || path.startsWith(root + QLatin1Char('/'));
        if (inside && root.size() > bestRoot.size()) {
            bestRoot = root;
            bestLetter = letter;
        }
    }
    if (bestRoot.isEmpty()) return QString();
    QString rest = path.mid(bestRoot == QLatin1String("/") ? 1 : bestRoot.size() + 1);
    rest.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return QString(bestLetter) + QStringLiteral(":\\") + rest;
}

QString DescribeLinuxPath(const QString& linuxPath) {
    const QString windows = WindowsFormOf(linuxPath);
    return windows.isEmpty() ? linuxPath : windows + QStringLiteral(" (") + linuxPath + QLatin1Char(')');
}

QString MapPathAsWritten(const QString& windowsPath) {
    return Mapper(windowsPath, false);
}

namespace {

// Without a look (regarder false), each name is taken as written and the
// disk is never touched.
QString Mapper(const QString& windowsPath, bool regarder) {
    struct Depth {
        Depth(const QString& p) {
            if (g_mapDepth++ == 0) g_mapOuter = p;
        }
        ~Depth() { --g_mapDepth; }
    } depth(windowsPath);
    // Deep enough for a share of this computer on a drive mapped to a share;
    // anything deeper is a map naming itself again.
    if (g_mapDepth > kMaxMapDepth) {
        if (!g_loopSaid.exchange(true))
            Report(QStringLiteral("Err: The drive and share maps of %1 loop (first seen on '%2'): "
                                  "such paths cannot be mapped")
                       .arg(InstallationFilePath(), g_mapOuter));
        return kNowhere;
    }
    const QString p = windowsPath;
    QString root;
    QString rest;
    if (p.size() >= 2 && IsSep(p[0]) && IsSep(p[1])) {
        // \\server\share\rest
        QStringList parts = Morceaux(p.mid(2));
        const QString server = parts.value(0);
        const QString share = parts.value(1);
        if (!AcceptableName(server) || !AcceptableName(share)) {
            Report(QStringLiteral("Err: Refused share name in '%1'").arg(p));
            return kNowhere;
        }
        if (server.isEmpty() || share.isEmpty()) {
            root = ApplicationFolder() + QStringLiteral("/shares/") + server;
            rest = parts.mid(2).join(QLatin1Char('/'));
        } else {
            root = MapShareRoot(server, share, regarder);
            rest = parts.mid(2).join(QLatin1Char('/'));
        }
    } else if (p.size() >= 2 && p[1] == QLatin1Char(':') && p[0].isLetter() &&
               p[0].unicode() < 128) {
        root = DriveRoot(p[0], regarder);
        rest = p.mid(2);
    } else {
        root = ApplicationFolder();
        rest = p;
    }

    QStringList kept;
    for (const QString& part : Morceaux(rest)) {
        if (part.isEmpty() || part == QLatin1String(".")) continue;
        if (part == QLatin1String("..")) {
            if (!kept.isEmpty()) kept.removeLast();
            continue;
        }
        kept.append(part);
    }

    QString out = root;
    bool exists = regarder && QFileInfo::exists(root);
    for (const QString& part : kept) out = Child(out, part, exists);
    const bool trailing = !p.isEmpty() && IsSep(p.back()) && !kept.isEmpty();
    if (trailing) out += QLatin1Char('/');
    return out;
}

}  // namespace

}  // namespace dz::platform
