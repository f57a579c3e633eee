#include "platform/winapi/folder_names.h"

#include <QFile>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

#include <dirent.h>
#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace dz::platform {

namespace {

// Folders followed at once; each holds one kernel watch and its names.
constexpr int kDossiersSuivis = 16;

const uint32_t kEvenements = IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF |
                             IN_MOVE_SELF | IN_ONLYDIR;

struct Dossier {
    // The names by their case-folded form; Linux may hold several that
    // differ only by case.
    QHash<QString, QStringList> noms;
    quint64 usage = 0;
};

struct Suivi {
    QMutex verrou;
    int fd = -2;  // -2: not opened yet; -1: the kernel refused
    QHash<int, Dossier> dossiers;  // by watch
    quint64 horloge = 0;
};

Suivi& Etat() {
    static Suivi s;
    return s;
}

void Ajouter(Dossier& d, const QString& nom) {
    QStringList& l = d.noms[nom.toCaseFolded()];
    if (!l.contains(nom)) l.append(nom);
}

void Retirer(Dossier& d, const QString& nom) {
    auto it = d.noms.find(nom.toCaseFolded());
    if (it == d.noms.end()) return;
    it->removeAll(nom);
    if (it->isEmpty()) d.noms.erase(it);
}

void Oublier(Suivi& s, int wd) {
    if (s.dossiers.remove(wd) && s.fd >= 0) inotify_rm_watch(s.fd, wd);
}

void ToutOublier(Suivi& s) {
    const QList<int> wds = s.dossiers.keys();
    for (int wd : wds) Oublier(s, wd);
}

// Applies what the kernel reported since the last call, in its order.
void Rattraper(Suivi& s) {
    alignas(inotify_event) char tampon[64 * 1024];
    for (;;) {
        const ssize_t n = read(s.fd, tampon, sizeof tampon);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            // EAGAIN: all read. Anything else: the changes cannot be trusted.
            if (n < 0 && errno != EAGAIN) ToutOublier(s);
            return;
        }
        for (ssize_t i = 0; i < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(tampon + i);
            i += ssize_t(sizeof(inotify_event) + e->len);
            if (e->mask & IN_Q_OVERFLOW) {
                ToutOublier(s);
                continue;
            }
            auto it = s.dossiers.find(e->wd);
            if (it == s.dossiers.end()) continue;
            if (e->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) {
                Oublier(s, e->wd);
                continue;
            }
            if (e->len == 0) continue;
            const QString nom = QFile::decodeName(QByteArray(e->name, qsizetype(strnlen(e->name, e->len))));
            if (e->mask & (IN_CREATE | IN_MOVED_TO)) Ajouter(*it, nom);
            if (e->mask & (IN_DELETE | IN_MOVED_FROM)) Retirer(*it, nom);
        }
    }
}

// Only local file systems report every change through the kernel's events.
bool Local(const QByteArray& chemin) {
    struct statfs f {};
    if (statfs(chemin.constData(), &f) != 0) return false;
    switch (static_cast<unsigned long>(f.f_type)) {
        case EXT4_SUPER_MAGIC:  // ext2, ext3 and ext4 alike
        case XFS_SUPER_MAGIC:
        case BTRFS_SUPER_MAGIC:
        case TMPFS_MAGIC:
        case OVERLAYFS_SUPER_MAGIC:
        case F2FS_SUPER_MAGIC:
        case REISERFS_SUPER_MAGIC:
        case 0x2FC12FC1UL:  // ZFS
        case 0x3153464AUL:  // JFS
            return true;
        default:
            return false;
    }
}

// Calls `f` with each name of the folder; false when it cannot be read.
template <typename F>
bool Lister(const QByteArray& chemin, F&& f) {
    DIR* d = opendir(chemin.constData());
    if (!d) return false;
    while (const dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        if (!f(e->d_name)) break;
    }
    closedir(d);
    return true;
}

bool Ascii(const QString& s) {
    for (QChar c : s)
        if (c.unicode() >= 0x80) return false;
    return true;
}

// The folder read once, for a folder no event follows.
std::optional<QString> Chercher(const QByteArray& chemin, const QString& nom) {
    std::optional<QString> trouve;
    // A name of plain letters can only equal a name of the same length:
    // most entries are passed over without being decoded.
    const QByteArray octets = QFile::encodeName(nom);
    const bool ascii = Ascii(nom);
    Lister(chemin, [&](const char* e) {
        if (ascii) {
            if (std::strlen(e) != size_t(octets.size()) || strcasecmp(e, octets.constData()) != 0) return true;
            trouve = QFile::decodeName(e);
            return false;
        }
        const QString n = QFile::decodeName(e);
        if (n.compare(nom, Qt::CaseInsensitive) != 0) return true;
        trouve = n;
        return false;
    });
    return trouve;
}

}  // namespace

std::optional<QString> EntryIgnoringCase(const QString& folder, const QString& name) {
    const QByteArray chemin = QFile::encodeName(folder);
    Suivi& s = Etat();
    QMutexLocker verrou(&s.verrou);
    if (s.fd == -2) s.fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (s.fd < 0) return Chercher(chemin, name);
    Rattraper(s);
    // The watch of the folder the path names now: a folder replaced under
    // the same path is another watch, listed afresh.
    const int wd = inotify_add_watch(s.fd, chemin.constData(), kEvenements);
    if (wd < 0) return Chercher(chemin, name);
    auto it = s.dossiers.find(wd);
    if (it == s.dossiers.end()) {
        if (!Local(chemin)) {
            inotify_rm_watch(s.fd, wd);
            return Chercher(chemin, name);
        }
        if (s.dossiers.size() >= kDossiersSuivis) {
            auto ancien = s.dossiers.begin();
            for (auto d = s.dossiers.begin(); d != s.dossiers.end(); ++d)
                if (d->usage < ancien->usage) ancien = d;
            Oublier(s, ancien.key());
        }
        // Listed after the watch is in place: what changes meanwhile is
        // reported too, and applied in order over the listing.
        Dossier d;
        if (!Lister(chemin, [&](const char* e) {
                Ajouter(d, QFile::decodeName(e));
                return true;
            })) {
            inotify_rm_watch(s.fd, wd);
            return std::nullopt;
        }
        it = s.dossiers.insert(wd, std::move(d));
        Rattraper(s);
        it = s.dossiers.find(wd);
        if (it == s.dossiers.end()) return Chercher(chemin, name);
    }
    it->usage = ++s.horloge;
    const auto n = it->noms.constFind(name.toCaseFolded());
    if (n == it->noms.constEnd() || n->isEmpty()) return std::nullopt;
    return n->first();
}

void ForgetFolderNames() {
    Suivi& s = Etat();
    QMutexLocker verrou(&s.verrou);
    if (s.fd < 0) return;
    Rattraper(s);
    ToutOublier(s);
}

}  // namespace dz::platform
