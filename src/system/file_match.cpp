/*
 * Resolves a path with either kind of slash to a Linux one and, when nothing exists there and the
 * last name holds a wildcard, splits it into a folder and a pattern. MatchingNames can then take
 * those two, reading the folder and passing its entries through WildcardMatch. No state is kept
 * between the calls, so the folder may change after the lookup.
 */
#include "system/file_match.h"

#include <dirent.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

#include "platform/winapi/paths.h"

namespace dz {

namespace {

bool IsSep(QChar c) {
    return c == QLatin1Char('\\') || c == QLatin1Char('/');
}

bool MatchFrom(QStringView p, QStringView n) {
    // Iterative glob with one backtrack point: linear enough for file names.
    qsizetype pi = 0, ni = 0, star = -1, mark = 0;
    while (ni < n.size()) {
        if (pi < p.size() && p[pi] == QLatin1Char('?')) {
            ++pi;
            ++ni;
        } else if (pi < p.size() && p[pi] == QLatin1Char('*')) {
            star = pi++;
            mark = ni;
        } else if (pi < p.size() && p[pi].toCaseFolded() == n[ni].toCaseFolded()) {
            ++pi;
            ++ni;
        } else if (star >= 0) {
            // Lets the last star take one more character: for "*ab" against "aab", "b" fails on
            // the second "a", so mark becomes 1 and "ab" matches from there.
            pi = star + 1;
            ni = ++mark;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == QLatin1Char('*')) ++pi;
    // A leftover "?" or letter still needs a character, so it fails the match.
    return pi == p.size();
}

}  // namespace

bool HasWildcard(const QString& name) {
    return name.contains(QLatin1Char('*')) || name.contains(QLatin1Char('?'));
}

// "a*.*" fails on "abc" for want of a dot, then matches as "a*".
bool WildcardMatch(const QString& pattern, const QString& name) {
    if (MatchFrom(pattern, name)) return true;
    // "name.*" also names "name" itself, as the search always did.
    if (pattern.endsWith(QStringLiteral(".*")) && !name.contains(QLatin1Char('.')))
        return MatchFrom(QStringView(pattern).chopped(2), name);
    return false;
}

QString LastName(const QString& windowsPath) {
    // A path ending in a separator gives an empty name.
    qsizetype i = windowsPath.size();
    while (i > 0 && !IsSep(windowsPath[i - 1])) --i;
    return windowsPath.mid(i);
}

PathLookup LookUpPath(const QString& windowsPath) {
    PathLookup r;
    r.linuxPath = platform::MapPath(windowsPath);
    struct stat st {};
    // lstat does not follow links, so a dangling link also counts as existing.
    r.literal = ::lstat(QFile::encodeName(r.linuxPath).constData(), &st) == 0;
    const QString name = LastName(windowsPath);
    if (!r.literal && HasWildcard(name)) {
        r.wildcard = true;
        r.pattern = name;
        QString folder = r.linuxPath;
        const qsizetype slash = folder.lastIndexOf(QLatin1Char('/'));
        folder = slash <= 0 ? QStringLiteral("/") : folder.left(slash);
        r.folder = folder;
    }
    return r;
}

QStringList MatchingNames(const QString& linuxFolder, const QString& pattern, bool withFolders) {
    QStringList out;
    DIR* d = ::opendir(QFile::encodeName(linuxFolder).constData());
    // A folder that cannot be opened looks the same as one without matches.
    if (!d) return out;
    while (const dirent* e = ::readdir(d)) {
        const QString n = QFile::decodeName(e->d_name);
        if (n == QLatin1String(".") || n == QLatin1String("..")) continue;
        if (!WildcardMatch(pattern, n)) continue;
        if (!withFolders) {
            struct stat st {};
            const QByteArray full = QFile::encodeName(linuxFolder + QLatin1Char('/') + n);
            // stat follows links, so a link to a folder is dropped too; an entry whose stat fails
            // stays.
            if (::stat(full.constData(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
        }
        out.append(n);
    }
    ::closedir(d);
    // readdir promises no order.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace dz
