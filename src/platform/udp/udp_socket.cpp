/*
 * Sends and receives UDP datagrams over one Qt socket, finds who holds a port and looks names up
 * under a time limit. A listener goes through Lier, which turns on the kernel's stamps and drop
 * counts; Lire then takes a datagram's age before the datagram itself, and PertesSysteme reports
 * the drops. Connecter and Ecrire serve a single peer, while EnvoyerA opens a socket by itself
 * when there is none. Failures go through Echec, which keeps the number and text for the caller.
 * The port search runs on a detached thread and shares its result under a mutex.
 */
#include "platform/udp/udp_socket.h"

#include <dirent.h>
#include <netinet/in.h>
#include <pwd.h>
#include <linux/sock_diag.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <QFile>

#include <QHostInfo>
#include <QNetworkDatagram>
#include <QPointer>
#include <QTimer>
#include <QUdpSocket>
#include <QVariant>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/cp1252/cp1252.h"

namespace dz::platform {

namespace {

std::function<QString(const QString&)>& Resolveur() {
    static std::function<QString(const QString&)> r;
    return r;
}

using ResolveurAsync = std::function<void(const QString&, std::function<void(const QString&)>)>;
ResolveurAsync& ResolveurDiffere() {
    static ResolveurAsync r;
    return r;
}

// An answer holding only IPv6 addresses gives an empty text, which the lookup then reports as
// 11001.
QString PremiereIPv4(const QHostInfo& info) {
    for (const QHostAddress& a : info.addresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol) return a.toString();
    return QString();
}

// One counter for the whole process: whichever sockets send next use it up.
struct Injection {
    qint32 numero = 0;
    int fois = 0;
};
Injection& InjectionEnCours() {
    static Injection i;
    return i;
}

}  // namespace

// Errors without a case of their own come out as 10050, so a failure never yields 0, which the
// callers read as success.
qint32 NumeroErreurUdp(int e) {
    switch (QAbstractSocket::SocketError(e)) {
        case QAbstractSocket::AddressInUseError:
            return 10048;
        case QAbstractSocket::SocketAddressNotAvailableError:
            return 10049;
        case QAbstractSocket::SocketAccessError:
            return 10013;
        case QAbstractSocket::ConnectionRefusedError:
            return 10054;
        case QAbstractSocket::NetworkError:
            return 10065;
        case QAbstractSocket::HostNotFoundError:
            return 11001;
        case QAbstractSocket::DatagramTooLargeError:
            return 10040;
        case QAbstractSocket::UnsupportedSocketOperationError:
            return 10043;
        case QAbstractSocket::SocketResourceError:
            return 10055;
        default:
            return 10050;
    }
}

namespace {

// What the search found, shared with the caller, which may have stopped
// waiting.
struct RechercheDetenteur {
    // Guards the four fields below, which the search's thread and the waiting caller both touch.
    std::mutex m;
    std::condition_variable fini;
    bool termine = false;
    bool abandonnee = false;
    // "user (uid N)" once the port's line is read; the answer once known.
    QString utilisateur;
    QString reponse;
};

std::function<void()>& AvantRecherche() {
    static std::function<void()> f;
    return f;
}

bool Abandonnee(RechercheDetenteur& r) {
    std::lock_guard<std::mutex> verrou(r.m);
    return r.abandonnee;
}

// The port's socket in the system's tables: its inode and its owner.
bool SocketDuPort(quint16 Port, QByteArray& inode, uint& uid) {
    // "sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode".
    for (const char* table : {"/proc/net/udp", "/proc/net/udp6"}) {
        QFile f(QString::fromLatin1(table));
        if (!f.open(QIODevice::ReadOnly)) continue;
        // The first line holds the column titles.
        f.readLine();
        while (!f.atEnd()) {
            const QList<QByteArray> c = f.readLine().simplified().split(' ');
            if (c.size() < 10) continue;
            const qsizetype deux = c[1].lastIndexOf(':');
            bool ok = false;
            // The port is the hexadecimal part after the last colon: "0100007F:1F90" is port 8080.
            if (deux < 0 || c[1].mid(deux + 1).toUInt(&ok, 16) != Port || !ok) continue;
            // Counted from 0 in the words of the line: tx:rx and tr:when are one word each, which
            // puts the owner at 7 and the inode at 9.
            uid = c[7].toUInt();
            inode = c[9];
            return true;
        }
    }
    return false;
}

QString Utilisateur(uint uid) {
    // The reentrant form: the caller's thread may name users too.
    passwd pw{};
    passwd* trouve = nullptr;
    std::vector<char> tampon(16384);
    // A user without an entry, or one whose entry does not fit the buffer, is named by number
    // alone.
    if (::getpwuid_r(uid, &pw, tampon.data(), tampon.size(), &trouve) == 0 && trouve)
        return QString::fromLocal8Bit(trouve->pw_name) + QStringLiteral(" (uid %1)").arg(uid);
    return QStringLiteral("uid %1").arg(uid);
}

bool Chiffres(const char* nom) {
    if (!*nom) return false;
    for (; *nom; ++nom)
        if (*nom < '0' || *nom > '9') return false;
    return true;
}

// The process whose descriptor is that socket. Descriptors are listed and
// their links read, never followed: a descriptor's file may lie on a share
// whose every request hangs, and a look at it would hang with it.
QString ProcessusDuSocket(const QByteArray& inode, RechercheDetenteur& r) {
    // The text the kernel gives as the link of a socket's descriptor, for example
    // "socket:[48213]".
    const QByteArray lien = "socket:[" + inode + ']';
    DIR* proc = ::opendir("/proc");
    if (!proc) return QString();
    QString trouve;
    while (const dirent* e = ::readdir(proc)) {
        if (!Chiffres(e->d_name)) continue;
        // Looked at once for each process, so a search given up by its caller stops before the
        // next one.
        if (Abandonnee(r)) break;
        const QByteArray fds = QByteArray("/proc/") + e->d_name + "/fd";
        DIR* d = ::opendir(fds.constData());
        // The descriptors of another user's process are usually closed to us; it is passed over,
        // and the answer then names only the user.
        if (!d) continue;
        while (const dirent* f = ::readdir(d)) {
            if (!Chiffres(f->d_name)) continue;
            char cible[64] = {};
            const QByteArray chemin = fds + '/' + f->d_name;
            const ssize_t n = ::readlink(chemin.constData(), cible, sizeof cible - 1);
            // readlink adds no final zero, so the length is compared first and only the bytes it
            // wrote are used.
            if (n != lien.size() || lien != QByteArray(cible, int(n))) continue;
            QFile comm(QByteArray("/proc/") + e->d_name + "/comm");
            const QString nom = comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll()).trimmed() : QString();
            // Ends with "of user " because the caller appends the user's name to it.
            trouve = QStringLiteral("process %1 (%2) of user ").arg(QString::fromLatin1(e->d_name), nom);
            break;
        }
        ::closedir(d);
        if (!trouve.isEmpty()) break;
    }
    ::closedir(proc);
    return trouve;
}

void ChercherDetenteur(quint16 Port, const std::function<void()>& avant, const std::shared_ptr<RechercheDetenteur>& r) {
    if (avant) avant();
    QString reponse;
    QByteArray inode;
    uint uid = 0;
    if (SocketDuPort(Port, inode, uid)) {
        const QString utilisateur = Utilisateur(uid);
        {
            std::lock_guard<std::mutex> verrou(r->m);
            // Published before the slow walk through the processes, so that a caller who stops
            // waiting can still name the user.
            r->utilisateur = utilisateur;
        }
        const QString processus = ProcessusDuSocket(inode, *r);
        reponse = (processus.isEmpty() ? QStringLiteral("a process of user ") : processus) + utilisateur;
    }
    // The answer and the flag are set under one lock: a caller that sees the search finished also
    // sees its answer.
    std::lock_guard<std::mutex> verrou(r->m);
    r->reponse = reponse;
    r->termine = true;
    r->fini.notify_all();
}

}  // namespace

QString DetenteurPortUdp(quint16 Port, int DelaiMs) {
    auto r = std::make_shared<RechercheDetenteur>();
    try {
        // The thread holds its own share of the result, which therefore outlives a caller that has
        // left. The hook is copied here, on the caller's thread, so a later change of it does not
        // reach a search already started.
        std::thread([Port, avant = AvantRecherche(), r] { ChercherDetenteur(Port, avant, r); }).detach();
    } catch (const std::system_error&) {
        return QString();
    }
    std::unique_lock<std::mutex> verrou(r->m);
    // The condition is tested before any waiting, so a search that ended first is not missed. The
    // lock is held again on return, which covers the reads and the write below.
    if (r->fini.wait_for(verrou, std::chrono::milliseconds(std::max(DelaiMs, 0)), [&] { return r->termine; }))
        return r->reponse;
    // Given up: the search ends at its next step, heard by nobody.
    r->abandonnee = true;
    const QString delai = QStringLiteral("not found within %1 ms").arg(DelaiMs);
    if (r->utilisateur.isEmpty()) return QStringLiteral("an unknown process, ") + delai;
    return QStringLiteral("a process of user ") + r->utilisateur + QStringLiteral(", which one ") + delai;
}

void SetAvantRechercheDetenteurForTests(std::function<void()> Avant) {
    AvantRecherche() = std::move(Avant);
}

void SetResolveurForTests(std::function<QString(const QString&)> r) {
    Resolveur() = std::move(r);
}

// Three sources can answer, tried in this order: the deferred test function, the immediate test
// function, then Qt's own lookup. Each hands its result to the same closure as the time limit, and
// an empty address becomes 11001.
void ResoudreNomAsync(const QString& Nom, int DelaiMs, QObject* Contexte,
                      std::function<void(qint32, const QString&)> Fin) {
    // Whichever comes first, the answer or the limit, is the only one heard.
    auto fin = std::make_shared<std::function<void(qint32, const QString&)>>(std::move(Fin));
    QPointer<QObject> contexte(Contexte);
    auto repondre = [fin, contexte](qint32 code, const QString& adresse) {
        if (!*fin || !contexte) return;
        // The function is taken out before it is called, so a second answer finds it empty. With a
        // limit of 500 ms and an answer at 200, the timer still fires at 500 and does nothing.
        auto f = std::move(*fin);
        *fin = nullptr;
        f(code, adresse);
    };
    // Started before the lookup, so the limit runs even if the source never answers.
    QTimer::singleShot(DelaiMs, Contexte, [repondre] { repondre(11002, QString()); });
    if (ResolveurDiffere()) {
        ResolveurDiffere()(Nom, [repondre](const QString& a) { repondre(a.isEmpty() ? 11001 : 0, a); });
        return;
    }
    if (Resolveur()) {
        const QString a = Resolveur()(Nom);
        // Put off to the next turn of the loop, so that Fin is not called before ResoudreNomAsync
        // has returned, just as with a real lookup.
        QTimer::singleShot(0, Contexte, [repondre, a] { repondre(a.isEmpty() ? 11001 : 0, a); });
        return;
    }
    QHostInfo::lookupHost(Nom, Contexte, [repondre](const QHostInfo& info) {
        const QString a = PremiereIPv4(info);
        repondre(a.isEmpty() ? 11001 : 0, a);
    });
}

void SetResolveurAsyncForTests(ResolveurAsync r) {
    ResolveurDiffere() = std::move(r);
}

void InjecterErreurEnvoiForTests(qint32 Numero, int Fois) {
    InjectionEnCours() = {Numero, Fois};
}

SocketUdp::SocketUdp(QObject* parent) : QObject(parent) {}
SocketUdp::~SocketUdp() = default;

bool SocketUdp::Ouvert() const {
    return s_ && s_->state() != QAbstractSocket::UnconnectedState;
}

// Returns the number it was given, so a caller can record a failure and return it in one
// statement. A success does not reset the two fields: they mean something only after a call that
// failed.
qint32 SocketUdp::Echec(qint32 numero, const QString& texte) {
    DerniereErreur = numero;
    TexteErreur = texte;
    return numero;
}

// Uses up one injected failure and records it as a real one; the sending methods call it before
// anything else, so not even the address is checked then.
bool SocketUdp::InjectionEnvoi() {
    Injection& i = InjectionEnCours();
    if (i.fois <= 0) return false;
    --i.fois;
    Echec(i.numero, QStringLiteral("Injected failure %1").arg(i.numero));
    return true;
}

qint32 SocketUdp::Lier(const QString& Adresse, quint16 Port) {
    // The old socket goes first: a failure further down leaves the object closed, not on its
    // former port.
    Fermer();
    QHostAddress a;
    if (!a.setAddress(Adresse.trimmed()) || a.protocol() != QAbstractSocket::IPv4Protocol)
        return Echec(10049, QStringLiteral("Not an IPv4 address of this computer: ") + Adresse);
    s_ = std::make_unique<QUdpSocket>();
    // A port another listener holds is refused, as the peers expect.
    if (!s_->bind(a, Port, QAbstractSocket::DontShareAddress)) {
        // Number and text are copied before the socket that holds them is destroyed.
        const qint32 n = NumeroErreurUdp(s_->error());
        const QString t = s_->errorString();
        s_.reset();
        return Echec(n, t);
    }
    // Room for a burst while the program is busy between two reads (the
    // system caps it at its own maximum).
    s_->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, QVariant(1 << 20));
    Tamponner();
    // Connected only after the bind succeeded, so a refused bind is told by the return value alone
    // and not by Erreur as well.
    connect(s_.get(), &QUdpSocket::readyRead, this, [this] { emit Arrivee(); });
    connect(s_.get(), &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
        Echec(NumeroErreurUdp(e), s_ ? s_->errorString() : QString());
        emit Erreur(DerniereErreur, TexteErreur);
    });
    return 0;
}

qint32 SocketUdp::Connecter(const QString& Adresse, quint16 Port) {
    Fermer();
    QHostAddress a;
    if (!a.setAddress(Adresse.trimmed())) return Echec(11001, QStringLiteral("Host not found (not an address): ") + Adresse);
    s_ = std::make_unique<QUdpSocket>();
    s_->connectToHost(a, Port);
    // Connecting a UDP socket sends nothing, it only fixes the peer; the address is numeric, so no
    // name lookup takes part in this wait.
    if (!s_->waitForConnected(2000)) {
        const qint32 n = NumeroErreurUdp(s_->error());
        const QString t = s_->errorString();
        s_.reset();
        return Echec(n, t);
    }
    pairAdresse_ = Adresse;
    pairPort_ = Port;
    return 0;
}

qint64 SocketUdp::Ecrire(const QString& Texte) {
    if (InjectionEnvoi()) return -1;
    if (!s_ || s_->state() != QAbstractSocket::ConnectedState) {
        Echec(10057, QStringLiteral("Not connected"));
        return -1;
    }
    const qint64 n = s_->write(cp1252::Encode(Texte));
    if (n < 0) Echec(NumeroErreurUdp(s_->error()), s_->errorString());
    return n < 0 ? -1 : n;
}

qint32 SocketUdp::EnvoyerA(const QString& Hote, quint16 Port, const QString& Texte) {
    if (InjectionEnvoi()) return DerniereErreur;
    QHostAddress a;
    if (!a.setAddress(Hote.trimmed())) {
        // An empty target and a target that is not an address are told apart: 10014 for the first,
        // 11001 for the second.
        if (Hote.trimmed().isEmpty()) return Echec(10014, QStringLiteral("Invalid argument/Bad address"));
        return Echec(11001, QStringLiteral("Host not found (not an address): ") + Hote);
    }
    // Port 0 lets the system choose one. The socket is kept, so later sends leave from the same
    // port until Fermer; an open listener sends from its own port instead.
    if (!s_) {
        s_ = std::make_unique<QUdpSocket>();
        s_->bind(QHostAddress(QHostAddress::AnyIPv4), 0);
    }
    if (s_->writeDatagram(cp1252::Encode(Texte), a, Port) < 0)
        return Echec(NumeroErreurUdp(s_->error()), s_->errorString());
    return 0;
}

// Also the first step of Lier and Connecter, so it has to accept that no socket is open.
qint32 SocketUdp::Fermer() {
    if (s_) {
        s_->close();
        s_.reset();
    }
    pairAdresse_.clear();
    pairPort_ = 0;
    return 0;
}

bool SocketUdp::EnAttente() const {
    return s_ && s_->hasPendingDatagrams();
}

namespace {

// For measuring spans only: this clock does not jump when the date is changed.
qint64 SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The system's own clock, the one its stamps are on: asked of the kernel
// itself, so that a clock moved for this process alone is left aside.
qint64 HorlogeSystemeNs() {
    timespec t{};
    if (::syscall(SYS_clock_gettime, CLOCK_REALTIME, &t) != 0) return -1;
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

}  // namespace

// The system stamps each datagram as it takes it in and says how many it
// dropped on the socket before it: how long a datagram waited counts from
// there, however long the program was held before reading it.
void SocketUdp::Tamponner() {
    const int fd = s_ ? int(s_->socketDescriptor()) : -1;
    if (fd < 0) return;
    const int un = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &un, sizeof un);
    ::setsockopt(fd, SOL_SOCKET, SO_RXQ_OVFL, &un, sizeof un);
    // The kernel counts the drops of a new socket from zero, so both marks start there too. The
    // queue counts as empty from now on, which bounds the age of the first datagram.
    pertesVues_ = pertesDites_ = 0;
    videQuand_ = SteadyMs();
}

// The datagram at the head of the queue, looked at without taking it: its
// stamp (its age now in ms, 0 without one) and the drops before it.
qint64 SocketUdp::AgeDuPremier() {
    const int fd = s_ ? int(s_->socketDescriptor()) : -1;
    if (fd < 0) return 0;
    char octet = 0;
    // One byte of room is enough: the content is left for the real read, and only the control
    // messages matter here.
    iovec v{&octet, 1};
    alignas(cmsghdr) char controle[CMSG_SPACE(sizeof(timespec)) + CMSG_SPACE(sizeof(quint32)) + 64];
    msghdr m{};
    m.msg_iov = &v;
    m.msg_iovlen = 1;
    m.msg_control = controle;
    m.msg_controllen = sizeof controle;
    // MSG_PEEK leaves the datagram in the queue and MSG_DONTWAIT keeps the call from blocking when
    // there is none.
    if (::recvmsg(fd, &m, MSG_PEEK | MSG_DONTWAIT) < 0) return 0;
    qint64 stampNs = -1;
    for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c)) {
        if (c->cmsg_level != SOL_SOCKET) continue;
        if (c->cmsg_type == SCM_TIMESTAMPNS && c->cmsg_len >= CMSG_LEN(sizeof(timespec))) {
            timespec t{};
            std::memcpy(&t, CMSG_DATA(c), sizeof t);
            stampNs = qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
        } else if (c->cmsg_type == SO_RXQ_OVFL && c->cmsg_len >= CMSG_LEN(sizeof(quint32))) {
            quint32 n = 0;
            std::memcpy(&n, CMSG_DATA(c), sizeof n);
            // The signed difference keeps the order when the 32-bit count wraps: from 4294967290
            // to 4 it is 10, so 4 is taken as the newer value. An older count never lowers the
            // mark.
            if (qint32(n - pertesVues_) > 0) pertesVues_ = n;
        }
    }
    if (stampNs < 0) return 0;
    const qint64 maintenantNs = HorlogeSystemeNs();
    if (maintenantNs < 0) return 0;
    // A clock set back after the stamp would give a negative age, which becomes 0.
    qint64 age = std::max<qint64>(0, (maintenantNs - stampNs) / 1000000);
    // A clock set forward meanwhile would age it: it came after the queue
    // was last seen empty.
    if (videQuand_ >= 0) age = std::min(age, std::max<qint64>(0, SteadyMs() - videQuand_));
    return age;
}

qint64 SocketUdp::PertesSysteme() {
    const int fd = s_ ? int(s_->socketDescriptor()) : -1;
    if (fd >= 0) {
        // Those after the last datagram that came are in the socket's own
        // count only.
        quint32 info[SK_MEMINFO_VARS] = {};
        socklen_t lg = sizeof info;
        // The length the kernel returned must reach past the drops entry before that entry is
        // believed.
        if (::getsockopt(fd, SOL_SOCKET, SO_MEMINFO, info, &lg) == 0 && lg > SK_MEMINFO_DROPS * sizeof(quint32) &&
            qint32(info[SK_MEMINFO_DROPS] - pertesVues_) > 0)
            pertesVues_ = info[SK_MEMINFO_DROPS];
    }
    // With 12 drops seen and 5 already told, this gives 7, and 0 at the next call if nothing more
    // was lost.
    const quint32 n = pertesVues_ - pertesDites_;
    pertesDites_ = pertesVues_;
    return qint64(n);
}

qint64 SocketUdp::Lire(QString& Texte, int MaxCaracteres, QHostAddress* Expediteur, quint16* PortExpediteur,
                       qint64* AgeMs) {
    Texte.clear();
    if (AgeMs) *AgeMs = 0;
    if (!s_ || !s_->hasPendingDatagrams()) return 0;
    // Must come before receiveDatagram, which removes the datagram that the stamp is read from.
    const qint64 age = AgeDuPremier();
    if (AgeMs) *AgeMs = age;
    const QNetworkDatagram d = s_->receiveDatagram();
    // Taken before the queue is checked: a datagram arriving in between then gets a limit slightly
    // too long, not one shorter than its real wait.
    const qint64 vu = SteadyMs();
    if (!s_->hasPendingDatagrams()) videQuand_ = vu;
    if (!d.isValid()) {
        Echec(NumeroErreurUdp(s_->error()), s_->errorString());
        return -1;
    }
    QByteArray octets = d.data();
    // The cut is made in bytes, one for each Windows-1252 character. The datagram has already left
    // the queue, so what is cut off cannot be read later.
    if (MaxCaracteres > 0 && octets.size() > MaxCaracteres) octets.truncate(MaxCaracteres);
    Texte = cp1252::Decode(octets);
    if (Expediteur) *Expediteur = d.senderAddress();
    if (PortExpediteur) *PortExpediteur = quint16(d.senderPort());
    // The size after the cut. An empty datagram gives 0 like an empty queue; EnAttente, asked
    // beforehand, tells them apart.
    return octets.size();
}

}  // namespace dz::platform
