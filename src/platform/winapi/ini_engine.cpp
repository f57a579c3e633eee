#include "platform/winapi/ini_engine.h"

#include <sys/stat.h>

#include <algorithm>

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>
#include <cerrno>

#include "platform/cp1252/cp1252.h"
#include "platform/winapi/paths.h"
#include "platform/winapi/replace_file.h"

namespace dz::ini {

namespace {

struct Parsed {
    QStringList lines;  // decoded, without line ends
    bool endsWithNewline = true;
    // Bytes, but not one section header: not an INI file (a damaged or
    // overwritten one). It reads as defaults and is never written over.
    bool unreadable = false;
    // How the file came: it is written back the same way, so that an
    // editor's UTF-8 file keeps every character it holds.
    bool utf8 = false;
    bool byteOrderMark = false;
};

bool NothingReadable(const QStringList& lines) {
    bool content = false;
    for (const QString& l : lines) {
        const QString t = l.trimmed();
        if (t.isEmpty() || t.startsWith(QLatin1Char(';'))) continue;
        if (t.startsWith(QLatin1Char('[')) && t.contains(QLatin1Char(']'))) return false;
        content = true;
    }
    return content;
}

struct CacheEntry {
    qint64 size = -1;
    qint64 mtimeNs = -1;
    qint64 inode = -1;
    Parsed parsed;
};

QHash<QString, CacheEntry>& Cache() {
    static QHash<QString, CacheEntry> cache;
    return cache;
}

bool StatFile(const QString& path, struct stat& st) {
    return ::stat(QFile::encodeName(path).constData(), &st) == 0;
}

// Text beyond ASCII that reads whole as UTF-8: an editor saved the file so.
// Windows-1252 text of a real settings file never does ("Ã©" for "é").
bool EnUtf8(const QByteArray& bytes) {
    if (std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return uchar(c) < 0x80; })) return false;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    [[maybe_unused]] const QString lu = utf8(bytes);
    return !utf8.hasError();
}

Parsed ParseBytes(const QByteArray& contents, const QString& path) {
    Parsed p;
    // An editor's byte-order mark would glue itself to the first section's
    // name, and that section would never be found.
    QByteArray bytes = contents;
    p.byteOrderMark = bytes.startsWith("\xEF\xBB\xBF");
    if (p.byteOrderMark) bytes.remove(0, 3);
    QString text;
    // Behind a mark, plain ASCII is UTF-8 too: what the editor adds later
    // must stay readable to it.
    const bool nonAscii = EnUtf8(bytes);
    p.utf8 = nonAscii || (p.byteOrderMark && std::all_of(bytes.cbegin(), bytes.cend(),
                                                          [](char c) { return uchar(c) < 0x80; }));
    text = p.utf8 ? QString::fromUtf8(bytes) : cp1252::Decode(bytes);
    if (nonAscii)
        platform::ReportPathProblem(
            QStringLiteral("Warning: Settings file saved as UTF-8, read as such: %1; the suite's "
                           "programs read Windows-1252 (ANSI): save it in that encoding")
                .arg(path));
    // Files edited on old systems end their lines with CR alone.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    p.lines = text.split(QLatin1Char('\n'));
    p.endsWithNewline = text.isEmpty() || text.endsWith(QLatin1Char('\n'));
    if (p.endsWithNewline) p.lines.removeLast();
    p.unreadable = NothingReadable(p.lines);
    return p;
}

// Reads a file through the cache; nullptr when it cannot be read.
const Parsed* Load(const QString& path) {
    struct stat st {};
    if (!StatFile(path, st) || !S_ISREG(st.st_mode)) {
        Cache().remove(path);
        return nullptr;
    }
    const qint64 mtime = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    auto it = Cache().find(path);
    if (it != Cache().end() && it->size == st.st_size && it->mtimeNs == mtime &&
        it->inode == qint64(st.st_ino))
        return &it->parsed;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return nullptr;
    CacheEntry e;
    e.size = st.st_size;
    e.mtimeNs = mtime;
    e.inode = qint64(st.st_ino);
    e.parsed = ParseBytes(f.readAll(), path);
    if (e.parsed.unreadable)
        platform::ReportPathProblem(
            QStringLiteral("Err: Settings file holds nothing readable (no [section]): %1; its "
                           "values read as defaults and the file is left as it is")
                .arg(path));
    return &Cache().insert(path, e)->parsed;
}

// The section name of a header line, or a null string for other lines.
QString SectionOf(const QString& line) {
    const QString t = line.trimmed();
    if (!t.startsWith(QLatin1Char('['))) return QString();
    const qsizetype close = t.indexOf(QLatin1Char(']'));
    const QString name = (close < 0 ? t.mid(1) : t.mid(1, close - 1)).trimmed();
    return name.isNull() ? QStringLiteral("") : name;
}

bool KeyOf(const QString& line, QString& key, QString& value) {
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0) return false;
    key = line.left(eq).trimmed();
    value = line.mid(eq + 1).trimmed();
    return true;
}

bool SameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// First line of the first matching section (its header), or -1.
qsizetype FindSection(const QStringList& lines, const QString& section) {
    const QString wanted = section.trimmed();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString s = SectionOf(lines[i]);
        if (!s.isNull() && SameName(s, wanted)) return i;
    }
    return -1;
}

// One past the last line of the section that starts at header.
qsizetype SectionEnd(const QStringList& lines, qsizetype header) {
    qsizetype i = header + 1;
    while (i < lines.size() && SectionOf(lines[i]).isNull()) ++i;
    return i;
}

QString Unquote(const QString& v) {
    if (v.size() >= 2 && (v.front() == QLatin1Char('"') || v.front() == QLatin1Char('\'')) &&
        v.back() == v.front())
        return v.mid(1, v.size() - 2);
    return v;
}

// The system's texts end at their first NUL character.
QString UpToNul(const QString& s) {
    const qsizetype nul = s.indexOf(QChar(0));
    return nul < 0 ? s : s.left(nul);
}

// A line break in a name or value would write lines of its own (a value
// could add a [Drives] entry); "]" ends a section name early and "=" a key.
bool Writable(const QString& section, const QString& key, const QString* value) {
    auto hasBreak = [](const QString& t) {
        return t.contains(QLatin1Char('\r')) || t.contains(QLatin1Char('\n'));
    };
    if (hasBreak(section) || section.contains(QLatin1Char(']'))) return false;
    if (hasBreak(key) || key.contains(QLatin1Char('='))) return false;
    return !value || !hasBreak(*value);
}

QString TrimRight(const QString& s) {
    qsizetype n = s.size();
    while (n > 0 && s[n - 1].isSpace()) --n;
    return s.left(n);
}

int CheckWritable(const QString& path, bool& exists) {
    struct stat st {};
    exists = StatFile(path, st);
    if (exists) {
        if (S_ISDIR(st.st_mode)) return EISDIR;
        if (!(st.st_mode & S_IWUSR)) return EACCES;
        return 0;
    }
    const QString dir = QFileInfo(path).absolutePath();
    struct stat dst {};
    if (!StatFile(dir, dst)) return ENOENT;
    if (!S_ISDIR(dst.st_mode)) return ENOTDIR;
    return 0;
}

// A Windows-1252 file cannot hold every character: such a text is refused
// before anything is written, rather than stored as "?".
bool Encodable(const Parsed& p, const QString& text) {
    if (p.utf8) return true;
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return cp1252::EncodeChar(c).has_value(); });
}

int Save(const QString& path, const Parsed& p) {
    using platform::ReplaceFileContents;
    QByteArray bytes;
    if (p.byteOrderMark) bytes += "\xEF\xBB\xBF";
    for (const QString& l : p.lines) {
        bytes += p.utf8 ? l.toUtf8() : cp1252::Encode(l);
        bytes += "\r\n";
    }
    const int err = ReplaceFileContents(path, bytes);
    Cache().remove(path);
    return err;
}

// Loads the file to change it: a missing file is an empty one.
int LoadForWrite(const QString& path, Parsed& p) {
    bool exists = false;
    if (int err = CheckWritable(path, exists)) return err;
    if (exists) {
        const Parsed* cur = Load(path);
        if (!cur) return EACCES;
        if (cur->unreadable) return EBADMSG;
        p = *cur;
    }
    return 0;
}

}  // namespace

QString GetString(const QString& linuxPath, const QString& section, const QString& key,
                  const QString& defaultValue, int bufferSize) {
    QString result = TrimRight(defaultValue);
    if (const Parsed* p = Load(linuxPath)) {
        const qsizetype h = FindSection(p->lines, section);
        if (h >= 0) {
            const qsizetype end = SectionEnd(p->lines, h);
            const QString wanted = key.trimmed();
            QString k, v;
            for (qsizetype i = h + 1; i < end; ++i) {
                if (KeyOf(p->lines[i], k, v) && SameName(k, wanted)) {
                    result = Unquote(UpToNul(v));
                    break;
                }
            }
        }
    }
    if (bufferSize < 1) return QString();
    return result.left(bufferSize - 1);
}

QList<Entry> ReadSection(const QString& linuxPath, const QString& section) {
    QList<Entry> out;
    const Parsed* p = Load(linuxPath);
    if (!p) return out;
    const qsizetype h = FindSection(p->lines, section);
    if (h < 0) return out;
    const qsizetype end = SectionEnd(p->lines, h);
    QString k, v;
    for (qsizetype i = h + 1; i < end; ++i)
        if (KeyOf(p->lines[i], k, v) && !k.isEmpty()) out.append({k, Unquote(UpToNul(v))});
    return out;
}

bool HasSection(const QString& linuxPath, const QString& section) {
    const Parsed* p = Load(linuxPath);
    return p && FindSection(p->lines, section) >= 0;
}

int WriteString(const QString& linuxPath, const QString& sectionGiven, const QString& keyGiven,
                const QString* valueGiven) {
    const QString section = UpToNul(sectionGiven);
    const QString key = UpToNul(keyGiven);
    QString cut;
    if (valueGiven) cut = UpToNul(*valueGiven);
    const QString* value = valueGiven ? &cut : nullptr;
    if (!Writable(section, key, value)) return EINVAL;
    Parsed p;
    if (int err = LoadForWrite(linuxPath, p)) return err;
    if (!Encodable(p, section) || !Encodable(p, key) || (value && !Encodable(p, *value))) return EILSEQ;
    const QString wantedKey = key.trimmed();
    qsizetype h = FindSection(p.lines, section);
    if (h < 0) {
        if (!value) return 0;  // nothing to delete
        p.lines.append(QLatin1Char('[') + section + QLatin1Char(']'));
        p.lines.append(key + QLatin1Char('=') + *value);
        return Save(linuxPath, p);
    }
    const qsizetype end = SectionEnd(p.lines, h);
    QString k, v;
    qsizetype lastContent = h;
    for (qsizetype i = h + 1; i < end; ++i) {
        if (!p.lines[i].trimmed().isEmpty()) lastContent = i;
        if (KeyOf(p.lines[i], k, v) && SameName(k, wantedKey)) {
            if (value)
                p.lines[i] = key + QLatin1Char('=') + *value;
            else
                p.lines.removeAt(i);
            return Save(linuxPath, p);
        }
    }
    if (!value) return 0;
    p.lines.insert(lastContent + 1, key + QLatin1Char('=') + *value);
    return Save(linuxPath, p);
}

int EnsureSection(const QString& linuxPath, const QString& sectionGiven) {
    const QString section = UpToNul(sectionGiven);
    if (!Writable(section, QString(), nullptr)) return EINVAL;
    if (HasSection(linuxPath, section)) return 0;
    Parsed p;
    if (int err = LoadForWrite(linuxPath, p)) return err;
    if (!Encodable(p, section)) return EILSEQ;
    p.lines.append(QLatin1Char('[') + section + QLatin1Char(']'));
    return Save(linuxPath, p);
}

void ClearCache() {
    Cache().clear();
}

}  // namespace dz::ini
