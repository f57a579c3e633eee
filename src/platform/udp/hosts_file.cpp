/*
 * Answers name lookups from a table of the hosts file kept in memory. A lookup first makes the
 * table current: when the last look is a second old, the file's time, size and inode are compared
 * with the ones noted before, and a difference has it parsed again. The state is one static object
 * without a lock, so the lookups belong on one thread.
 */
#include "platform/udp/hosts_file.h"

#include <sys/stat.h>

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QHostAddress>

namespace dz::platform {

namespace {

constexpr const char* kFichierHosts = "/etc/hosts";
constexpr qint64 kRegardMs = 1000;

struct Etat {
    QHash<QString, QString> adresses;
    timespec quand{};
    off_t taille = -1;
    ino_t inode = 0;
    QElapsedTimer regard;
};

Etat& E() {
    static Etat e;
    return e;
}

void Lire() {
    E().adresses.clear();
    QFile f(QString::fromLatin1(kFichierHosts));
    if (!f.open(QIODevice::ReadOnly)) return;
    // A hosts file is small; a huge one is read no further than this.
    qint64 lu = 0;
    while (!f.atEnd() && lu < 4 * 1024 * 1024) {
        QByteArray ligne = f.readLine(4096);
        lu += ligne.size();
        const qsizetype diese = ligne.indexOf('#');
        if (diese >= 0) ligne.truncate(diese);
        const QList<QByteArray> mots = ligne.simplified().split(' ');
        if (mots.size() < 2) continue;
        QHostAddress ip;
        if (!ip.setAddress(QString::fromLatin1(mots[0])) || ip.protocol() != QAbstractSocket::IPv4Protocol) continue;
        for (qsizetype i = 1; i < mots.size(); ++i) {
            const QString nom = QString::fromLatin1(mots[i]).toLower();
            // The first line naming it wins, as for the system's resolver.
            if (!nom.isEmpty() && !E().adresses.contains(nom)) E().adresses.insert(nom, ip.toString());
        }
    }
}

}  // namespace

QString AdresseFichierHosts(const QString& Nom) {
    if (!E().regard.isValid() || E().regard.elapsed() >= kRegardMs) {
        E().regard.start();
        struct stat s {};
        if (::stat(kFichierHosts, &s) != 0) {
            E().adresses.clear();
            // No real file has this size, so the file is read again as soon as it is back, even
            // with its old time and inode.
            E().taille = -1;
        } else if (s.st_mtim.tv_sec != E().quand.tv_sec || s.st_mtim.tv_nsec != E().quand.tv_nsec ||
                   s.st_size != E().taille || s.st_ino != E().inode) {
            E().quand = s.st_mtim;
            E().taille = s.st_size;
            E().inode = s.st_ino;
            Lire();
        }
    }
    return E().adresses.value(Nom.trimmed().toLower());
}

}  // namespace dz::platform
