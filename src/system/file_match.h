// How a Windows-form path with wildcards finds its entries on Linux.
#pragma once

#include <QString>
#include <QStringList>

namespace dz {

// True when the name holds "*" or "?".
bool HasWildcard(const QString& name);

// Matches a name as the Windows file search does, without regard to case:
// "*" any run of characters, "?" one character, and a pattern ending in ".*"
// also takes names without any extension ("*.*" takes every name).
bool WildcardMatch(const QString& pattern, const QString& name);

// Where a Windows-form path leads.
struct PathLookup {
    QString linuxPath;      // the mapped path, as MapPath gives it
    bool literal = false;   // the path exists as written (wildcards then mean themselves)
    bool wildcard = false;  // the last name is a pattern and nothing exists as written
    QString folder;         // for a pattern: the Linux folder searched
    QString pattern;        // for a pattern: the last name
};
PathLookup LookUpPath(const QString& windowsPath);

// Names in the Linux folder that match the pattern, sorted; folders only
// when withFolders.
QStringList MatchingNames(const QString& linuxFolder, const QString& pattern, bool withFolders);

// The last name of a Windows-form path ("\" or "/" separate).
QString LastName(const QString& windowsPath);

}  // namespace dz
