#include "platform/posix/process_tree.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <cerrno>
#include <cstdio>

namespace dz::platform {

namespace {

// A small /proc file whole; empty when it cannot be read.
QByteArray Lire(const char* chemin) {
    const int fd = ::open(chemin, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    QByteArray texte;
    char tampon[4096];
    for (;;) {
        const ssize_t n = ::read(fd, tampon, sizeof tampon);
        if (n <= 0) break;
        texte.append(tampon, qsizetype(n));
    }
    ::close(fd);
    return texte;
}

// The moment the process started, in clock ticks since boot (the 22nd field
// of its stat); 0 when it cannot be read.
quint64 Depart(pid_t pid) {
    char chemin[64];
    std::snprintf(chemin, sizeof chemin, "/proc/%ld/stat", long(pid));
    const QByteArray stat = Lire(chemin);
    // Its name may hold blanks and parentheses: the fields follow the last one.
    const qsizetype fin = stat.lastIndexOf(')');
    if (fin < 0) return 0;
    const QList<QByteArray> champs = stat.mid(fin + 2).split(' ');
    return champs.size() > 19 ? champs.at(19).toULongLong() : 0;
}

bool LireOctets(pid_t pid, quint64& lus, quint64& ecrits) {
    char chemin[64];
    std::snprintf(chemin, sizeof chemin, "/proc/%ld/io", long(pid));
    const QByteArray io = Lire(chemin);
    bool l = false, e = false;
    for (const QByteArray& ligne : io.split('\n')) {
        if (ligne.startsWith("rchar:")) lus = ligne.mid(6).trimmed().toULongLong(&l);
        else if (ligne.startsWith("wchar:")) ecrits = ligne.mid(6).trimmed().toULongLong(&e);
    }
    return l && e;
}

QStringList Taches(pid_t pid) {
    return QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}

}  // namespace

std::vector<pid_t> ProcessTree(pid_t root) {
    std::vector<pid_t> arbre;
    if (::kill(root, 0) != 0 && errno == ESRCH) return arbre;
    arbre.push_back(root);
    // Each process's children are those of its threads: a thread that
    // started a process is its parent.
    for (size_t i = 0; i < arbre.size(); ++i)
        for (const QString& tid : Taches(arbre[i])) {
            char chemin[96];
            std::snprintf(chemin, sizeof chemin, "/proc/%ld/task/%s/children", long(arbre[i]), qPrintable(tid));
            for (const QByteArray& n : Lire(chemin).split(' ')) {
                bool ok = false;
                const pid_t enfant = pid_t(n.trimmed().toLong(&ok));
                if (ok && enfant > 0) arbre.push_back(enfant);
            }
        }
    return arbre;
}

bool ProcessTreeProgress::Moved() {
    std::map<std::pair<pid_t, quint64>, Octets> maintenant;
    for (const pid_t pid : ProcessTree(root_)) {
        Octets o;
        // Gone meanwhile: it drops out, which is a change of the tree.
        if (!LireOctets(pid, o.lus, o.ecrits)) continue;
        maintenant[{pid, Depart(pid)}] = o;
    }
    // Nothing the system tells: never judged still on that.
    if (maintenant.empty()) return true;
    bool bouge = !vu_ || maintenant.size() != derniers_.size();
    for (const auto& [cle, o] : maintenant) {
        const auto avant = derniers_.find(cle);
        if (avant == derniers_.end() || o.lus != avant->second.lus || o.ecrits != avant->second.ecrits) bouge = true;
    }
    vu_ = true;
    derniers_ = std::move(maintenant);
    return bouge;
}

HeldCall HeldOnAFileInTree(pid_t root) {
    for (const pid_t pid : ProcessTree(root))
        for (const QString& tid : Taches(pid)) {
            const HeldCall appel = HeldCallOfProcess(pid, tid.toLong());
            if (appel.file.startsWith(QLatin1Char('/')) && !appel.file.startsWith(QStringLiteral("/dev/")) &&
                !appel.file.startsWith(QStringLiteral("/proc/")))
                return appel;
        }
    return {};
}

}  // namespace dz::platform
