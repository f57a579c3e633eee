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
#include <vector>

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

// What the kernel reports of a folder while it is being listed, applied
// over the listing once it is done.
struct Changement {
    uint32_t masque = 0;
    QString nom;
};
struct EnLecture {
    std::vector<Changement> changements;
    bool perdu = false;  // the folder went, or the reports cannot be trusted
};

struct Suivi {
    QMutex verrou;
    int fd = -2;  // -2: not opened yet; -1: the kernel refused
    QHash<int, Dossier> dossiers;  // by watch
    QHash<int, EnLecture> enLecture;  // by watch: listed now, outside the lock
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
    for (EnLecture& l : s.enLecture) l.perdu = true;
}

constexpr uint32_t kFinDuDossier = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT;

void Appliquer(Dossier& d, uint32_t masque, const QString& nom) {
    if (masque & (IN_CREATE | IN_MOVED_TO)) Ajouter(d, nom);
    if (masque & (IN_DELETE | IN_MOVED_FROM)) Retirer(d, nom);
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
            if (it == s.dossiers.end()) {
                auto l = s.enLecture.find(e->wd);
                if (l == s.enLecture.end()) continue;
                if (e->mask & kFinDuDossier)
                    l->perdu = true;
                else if (e->len != 0)
                    l->changements.push_back(
                        {e->mask, QFile::decodeName(QByteArray(e->name, qsizetype(strnlen(e->name, e->len))))});
                continue;
            }
            if (e->mask & kFinDuDossier) {
                Oublier(s, e->wd);
                continue;
            }
            if (e->len == 0) continue;
            Appliquer(*it, e->mask, QFile::decodeName(QByteArray(e->name, qsizetype(strnlen(e->name, e->len)))));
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

std::optional<QString> Trouver(Dossier& d, quint64 horloge, const QString& name) {
    d.usage = horloge;
    const auto n = d.noms.constFind(name.toCaseFolded());
    if (n == d.noms.constEnd() || n->isEmpty()) return std::nullopt;
    return n->first();
}

}  // namespace

// Nothing that reaches the folder (the watch's lookup, the file system's
// kind, the listing) is done under the lock: a folder on a share whose
// server froze holds its own caller only, never the lookups of every other
// path, the loop's included.
std::optional<QString> EntryIgnoringCase(const QString& folder, const QString& name) {
    const QByteArray chemin = QFile::encodeName(folder);
    Suivi& s = Etat();
    int fd = -1;
    {
        QMutexLocker verrou(&s.verrou);
        if (s.fd == -2) s.fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        fd = s.fd;
    }
    if (fd < 0) return Chercher(chemin, name);
    // The watch of the folder the path names now: a folder replaced under
    // the same path is another watch, listed afresh.
    const int wd = inotify_add_watch(fd, chemin.constData(), kEvenements);
    if (wd < 0) return Chercher(chemin, name);
    {
        QMutexLocker verrou(&s.verrou);
        Rattraper(s);
        auto it = s.dossiers.find(wd);
        if (it != s.dossiers.end()) return Trouver(*it, ++s.horloge, name);
        // Another caller lists it right now: this one reads it for itself.
        if (s.enLecture.contains(wd)) {
            verrou.unlock();
            return Chercher(chemin, name);
        }
        s.enLecture.insert(wd, EnLecture{});
    }
    // Listed after the watch is in place: what changes meanwhile is
    // reported too, and applied in order over the listing.
    const bool local = Local(chemin);
    Dossier d;
    const bool lu = local && Lister(chemin, [&](const char* e) {
                        Ajouter(d, QFile::decodeName(e));
                        return true;
                    });
    QMutexLocker verrou(&s.verrou);
    Rattraper(s);
    const EnLecture lecture = s.enLecture.take(wd);
    if (!local || !lu) {
        inotify_rm_watch(fd, wd);
        verrou.unlock();
        return local ? std::nullopt : Chercher(chemin, name);
    }
    for (const Changement& c : lecture.changements) Appliquer(d, c.masque, c.nom);
    if (lecture.perdu) {
        // Not followed: the answer is the listing's, nothing is kept.
        inotify_rm_watch(fd, wd);
        return Trouver(d, 0, name);
    }
    if (s.dossiers.size() >= kDossiersSuivis) {
        auto ancien = s.dossiers.begin();
        for (auto x = s.dossiers.begin(); x != s.dossiers.end(); ++x)
            if (x->usage < ancien->usage) ancien = x;
        Oublier(s, ancien.key());
    }
    auto it = s.dossiers.insert(wd, std::move(d));
    return Trouver(*it, ++s.horloge, name);
}

void ForgetFolderNames() {
    Suivi& s = Etat();
    QMutexLocker verrou(&s.verrou);
    if (s.fd < 0) return;
    Rattraper(s);
    ToutOublier(s);
}

}  // namespace dz::platform
