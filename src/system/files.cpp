#include "system/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <cmath>

#include "core/errors.h"
#include "core/log.h"
#include "platform/winapi/paths.h"
#include "system/clock.h"
#include "system/file_operation.h"
#include "system/file_match.h"

namespace dz {

namespace {

// The length of a file, -1 when it cannot be opened; nothing logged.
// Non-blocking, so that a named pipe cannot hold the caller.
qint64 Taille(const QString& linuxPath) {
    qint64 size = -1;
    const int fd = ::open(QFile::encodeName(linuxPath).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return size;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) size = st.st_size;
    ::close(fd);
    return size;
}

// One directory search, as the system's file search answers it. The size
// is read quietly when asked from a worker.
bool Lookup(const QString& windowsPath, bool checkSize, bool quiet = false) {
    const PathLookup look = LookUpPath(windowsPath);
    bool found = look.literal;
    if (!found && look.wildcard) found = !MatchingNames(look.folder, look.pattern, true).isEmpty();
    if (found && checkSize && (quiet ? Taille(look.linuxPath) : TailleDuFichier(windowsPath)) == 0) found = false;
    return found;
}

}  // namespace

bool File_Exist(const QString& Chemin, const QString& Appelant, bool CheckSize) {
    bool result = false;
    const QString tag = Appelant + QStringLiteral(">Lib_Systeme:File_Exist");
    const QString path = Chemin.trimmed();
    if (path.isEmpty()) return false;
    QString searched = path;
    bool changed = false;
    Guarded(tag, 3, [&] {
        // "Titre  .mp3" was saved as "Titre.mp3" by the programs that name files.
        while (searched.contains(QStringLiteral(" ."))) {
            searched.replace(QStringLiteral(" ."), QStringLiteral("."));
            changed = true;
        }
    });
    Guarded(tag, 4, [&] { result = Lookup(searched, CheckSize); });
    if (!result && changed) Guarded(tag, 5, [&] { result = Lookup(path, CheckSize); });
    return result;
}

bool FichierPresent(const QString& Chemin, bool CheckSize) {
    try {
        const QString path = Chemin.trimmed();
        if (path.isEmpty()) return false;
        QString searched = path;
        while (searched.contains(QStringLiteral(" ."))) searched.replace(QStringLiteral(" ."), QStringLiteral("."));
        if (Lookup(searched, CheckSize, true)) return true;
        return searched != path && Lookup(path, CheckSize, true);
    } catch (...) {
        return false;
    }
}

bool FichierPresentWhileTheLoopTurns(const QString& Chemin, bool CheckSize) {
    return WhileTheLoopTurns([Chemin, CheckSize] { return FichierPresent(Chemin, CheckSize) ? 0 : 1; }) == 0;
}

qint64 TailleDuFichier(const QString& Chemin) {
    qint64 size = -1;
    const QString tag = QStringLiteral("Lib_Systeme:TailleDuFichier");
    qint64 start = 0;
    Guarded(tag, 1, [&] { start = TickCountMs(); });
    Guarded(tag, 2, [&] {
        // Non-blocking, so that a named pipe cannot hold the program.
        const int fd = ::open(QFile::encodeName(platform::MapPath(Chemin)).constData(),
                              O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) return;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) size = st.st_size;
        ::close(fd);
    });
    Guarded(tag, 3, [&] {
        const qint64 elapsed = TickCountMs() - start;
        if (elapsed > 1000)
            TraceLog(QStringLiteral("Function Lib_Systeme:TailleDuFichier Duration: ") +
                     QString::number(elapsed) + QStringLiteral(" ms (File: ") + Chemin +
                     QStringLiteral(")"));
    });
    return size;
}

double EspaceLibreDisque(const QString& Racine) {
    if (Racine.trimmed().isEmpty()) return 0;
    double free = 0;
    try {
        // The disk of the nearest folder that exists: on Linux a folder
        // below a drive may be another disk than the drive's root.
        // Never above the drive's own root: a drive that is not there has no room.
        const QString racineDisque = platform::MapPath(Racine.left(3));
        QString chemin = platform::MapPath(Racine);
        while (chemin.size() > racineDisque.size() && !QFileInfo::exists(chemin))
            chemin = QFileInfo(chemin).absolutePath();
        if (!QFileInfo::exists(chemin)) return 0.0;
        struct statvfs st {};
        if (::statvfs(QFile::encodeName(chemin).constData(), &st) == 0)
            free = double(st.f_bavail) * double(st.f_frsize);
    } catch (...) {
        // A drive that cannot be read has no free room; nothing is reported.
    }
    return free;
}

QString LibSize(double Octets) {
    QString text;
    Guarded(QStringLiteral("Lib_Systeme:LibSize"), 1, [&] {
        static const char* const units[] = {" Octets", " Ko", " Mo", " Go", " To",
                                            " Po",     " Eo", " Zo", " Yo"};
        double v = Octets;
        for (const char* unit : units) {
            if (v < 1024) {
                text = QLocale().toString(v, 'f', 2) + QLatin1String(unit);
                return;
            }
            v /= 1024;
        }
    });
    return text;
}

void File_RemoveFlag(const QString& Chemin, qint32 Attributs) {
    const QString path = Chemin.trimmed();
    if (path.isEmpty()) return;
    if (!File_Exist(path, QStringLiteral("Lib_Systeme:File_RemoveFlag"), true)) {
        TraceLog(QStringLiteral("Warning: File_RemoveFlag: File not found: ") + Chemin);
        return;
    }
    // Read-only is the one attribute a Linux file carries (its owner's write
    // permission); the others have nothing to take off. Failures stay silent.
    if (!(Attributs & 1)) return;
    try {
        RetirerLectureSeule(platform::MapPath(path));
    } catch (...) {
    }
}

void RetirerLectureSeule(const QString& CheminLinux) {
    const QByteArray p = QFile::encodeName(CheminLinux);
    struct stat st {};
    if (::stat(p.constData(), &st) != 0) return;
    if (st.st_mode & S_IWUSR) return;
    ::chmod(p.constData(), (st.st_mode & 07777) | S_IWUSR);
}

}  // namespace dz
