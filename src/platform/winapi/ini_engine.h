// INI files with the behaviour of Windows private-profile files: a default for
// anything missing, values cut to the caller's buffer, sections and keys
// compared without regard to case, file and section created on write, CRLF
// line ends and Windows-1252 bytes. A file an editor saved as UTF-8 (with or
// without its byte-order mark) is read and written back as UTF-8. Paths here
// are Linux paths.
#pragma once

#include <QList>
#include <QString>

namespace dz::ini {

struct Entry {
    QString key;
    QString value;
};

// GetPrivateProfileString: the value of the first matching key of the first
// matching section, or the default (without its trailing blanks); at most
// bufferSize - 1 characters. Blanks around the value and one pair of
// enclosing quotes are removed, as the system does.
QString GetString(const QString& linuxPath, const QString& section, const QString& key,
                  const QString& defaultValue, int bufferSize = 255);

// All key lines of a section, in file order (empty when missing).
QList<Entry> ReadSection(const QString& linuxPath, const QString& section);

// Tells whether the file holds the section.
bool HasSection(const QString& linuxPath, const QString& section);

// WritePrivateProfileString. Returns 0 on success, else an errno value:
// ENOENT when the folder is missing, EACCES when the file is read-only (its
// owner's write bit is clear) or cannot be written, EISDIR when the path is a
// folder, EINVAL when a name or the value holds a line break, the section
// name a "]" or the key a "=", and whatever the file system says when the
// new file cannot be put in place (ENOSPC on a full disk): the old file then
// stays whole; EILSEQ when the file is Windows-1252 and a name or the value
// holds a character it cannot hold (nothing written); EBADMSG when the file holds bytes but no section (a damaged
// file, reported once and kept as it is for whoever repairs it). Names and
// value end at a NUL character. A null value deletes the key.
int WriteString(const QString& linuxPath, const QString& section, const QString& key,
                const QString* value);

// Creates the section (and the file) when missing; same results as WriteString.
int EnsureSection(const QString& linuxPath, const QString& section);

// Forgets every cached file (tests change files behind the engine's back).
void ClearCache();

}  // namespace dz::ini
