#include "platform/udp/udp_socket.h"

#include <pwd.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include <QHostInfo>
#include <QNetworkDatagram>
#include <QPointer>
#include <QTimer>
#include <QUdpSocket>
#include <QVariant>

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

QString PremiereIPv4(const QHostInfo& info) {
    for (const QHostAddress& a : info.addresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol) return a.toString();
    return QString();
}

struct Injection {
    qint32 numero = 0;
    int fois = 0;
};
Injection& InjectionEnCours() {
    static Injection i;
    return i;
}

}  // namespace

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

QString DetenteurPortUdp(quint16 Port) {
    // /proc/net/udp: "sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode".
    QString inode;
    uint uid = 0;
    bool vu = false;
    for (const char* table : {"/proc/net/udp", "/proc/net/udp6"}) {
        QFile f(QString::fromLatin1(table));
        if (!f.open(QIODevice::ReadOnly)) continue;
        f.readLine();
        while (!f.atEnd() && !vu) {
            const QList<QByteArray> c = f.readLine().simplified().split(' ');
            if (c.size() < 10) continue;
            const qsizetype deux = c[1].lastIndexOf(':');
            bool ok = false;
            if (deux < 0 || c[1].mid(deux + 1).toUInt(&ok, 16) != Port || !ok) continue;
            vu = true;
            uid = c[7].toUInt();
            inode = QString::fromLatin1(c[9]);
        }
        if (vu) break;
    }
    if (!vu) return QString();
    QString utilisateur = QStringLiteral("uid %1").arg(uid);
    if (const passwd* pw = ::getpwuid(uid)) utilisateur = QString::fromLocal8Bit(pw->pw_name) + QStringLiteral(" (uid %1)").arg(uid);
    const QString lien = QStringLiteral("socket:[") + inode + QLatin1Char(']');
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : pids) {
        bool nombre = false;
        pid.toUInt(&nombre);
        if (!nombre) continue;
        const QString fds = QStringLiteral("/proc/") + pid + QStringLiteral("/fd");
        for (const QString& fd : QDir(fds).entryList(QDir::System | QDir::NoDotAndDotDot)) {
            // A socket's link names no file: read it as it stands.
            char cible[64] = {};
            const QByteArray chemin = QFile::encodeName(fds + QLatin1Char('/') + fd);
            const ssize_t n = ::readlink(chemin.constData(), cible, sizeof cible - 1);
            if (n <= 0 || QString::fromLatin1(cible, int(n)) != lien) continue;
            QFile comm(QStringLiteral("/proc/") + pid + QStringLiteral("/comm"));
            const QString nom = comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll()).trimmed() : QString();
            return QStringLiteral("process %1 (%2) of user %3").arg(pid, nom, utilisateur);
        }
    }
    return QStringLiteral("a process of user ") + utilisateur;
}

void SetResolveurForTests(std::function<QString(const QString&)> r) {
    Resolveur() = std::move(r);
}

void ResoudreNomAsync(const QString& Nom, int DelaiMs, QObject* Contexte,
                      std::function<void(qint32, const QString&)> Fin) {
    // Whichever comes first, the answer or the limit, is the only one heard.
    auto fin = std::make_shared<std::function<void(qint32, const QString&)>>(std::move(Fin));
    QPointer<QObject> contexte(Contexte);
    auto repondre = [fin, contexte](qint32 code, const QString& adresse) {
        if (!*fin || !contexte) return;
        auto f = std::move(*fin);
        *fin = nullptr;
        f(code, adresse);
    };
    QTimer::singleShot(DelaiMs, Contexte, [repondre] { repondre(11002, QString()); });
    if (ResolveurDiffere()) {
        ResolveurDiffere()(Nom, [repondre](const QString& a) { repondre(a.isEmpty() ? 11001 : 0, a); });
        return;
    }
    if (Resolveur()) {
        const QString a = Resolveur()(Nom);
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

qint32 SocketUdp::Echec(qint32 numero, const QString& texte) {
    DerniereErreur = numero;
    TexteErreur = texte;
    return numero;
}

bool SocketUdp::InjectionEnvoi() {
    Injection& i = InjectionEnCours();
    if (i.fois <= 0) return false;
    --i.fois;
    Echec(i.numero, QStringLiteral("Injected failure %1").arg(i.numero));
    return true;
}

qint32 SocketUdp::Lier(const QString& Adresse, quint16 Port) {
    Fermer();
    QHostAddress a;
    if (!a.setAddress(Adresse.trimmed()) || a.protocol() != QAbstractSocket::IPv4Protocol)
        return Echec(10049, QStringLiteral("Not an IPv4 address of this computer: ") + Adresse);
    s_ = std::make_unique<QUdpSocket>();
    // A port another listener holds is refused, as the peers expect.
    if (!s_->bind(a, Port, QAbstractSocket::DontShareAddress)) {
        const qint32 n = NumeroErreurUdp(s_->error());
        const QString t = s_->errorString();
        s_.reset();
        return Echec(n, t);
    }
    // Room for a burst while the program is busy between two reads (the
    // system caps it at its own maximum).
    s_->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, QVariant(1 << 20));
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
        if (Hote.trimmed().isEmpty()) return Echec(10014, QStringLiteral("Invalid argument/Bad address"));
        return Echec(11001, QStringLiteral("Host not found (not an address): ") + Hote);
    }
    if (!s_) {
        s_ = std::make_unique<QUdpSocket>();
        s_->bind(QHostAddress(QHostAddress::AnyIPv4), 0);
    }
    if (s_->writeDatagram(cp1252::Encode(Texte), a, Port) < 0)
        return Echec(NumeroErreurUdp(s_->error()), s_->errorString());
    return 0;
}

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

qint64 SocketUdp::Lire(QString& Texte, int MaxCaracteres, QHostAddress* Expediteur, quint16* PortExpediteur) {
    Texte.clear();
    if (!s_ || !s_->hasPendingDatagrams()) return 0;
    const QNetworkDatagram d = s_->receiveDatagram();
    if (!d.isValid()) {
        Echec(NumeroErreurUdp(s_->error()), s_->errorString());
        return -1;
    }
    QByteArray octets = d.data();
    if (MaxCaracteres > 0 && octets.size() > MaxCaracteres) octets.truncate(MaxCaracteres);
    Texte = cp1252::Decode(octets);
    if (Expediteur) *Expediteur = d.senderAddress();
    if (PortExpediteur) *PortExpediteur = quint16(d.senderPort());
    return octets.size();
}

}  // namespace dz::platform
