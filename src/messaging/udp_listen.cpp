#include "messaging/udp_listen.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QScopeGuard>
#include <QTimer>
#include <algorithm>
#include <array>
#include <deque>
#include <memory>

#include "core/dispatch_udp.h"
#include "core/errors.h"
#include "core/log.h"
#include "core/state.h"
#include "messaging/socket_errors.h"
#include "messaging/udp_dispatch.h"
#include "messaging/udp_limits.h"
#include "messaging/udp_names.h"
#include "messaging/udp_send.h"
#include "options/options_store.h"
#include "platform/udp/udp_socket.h"
#include "system/clock.h"

namespace dz {

namespace {

const QString kSubBind = QStringLiteral("FrmSetup:CheckUDPInActif_Click");
const QString kSubLecture = QStringLiteral("Frm_MainBis:SocketWrenchUDPIn_OnRead");
constexpr int kMaxLecture = 1024;

// More than this waiting and the oldest go: a flood must not keep the
// newest datagram (a check, an order) from being heard.
constexpr size_t kMaxEnFile = 2000;
// One turn of the queue at most this long, so that the reading goes on.
constexpr qint64 kTrancheMs = 5;
// Datagrams kept aside while a peer's name is being looked up.
constexpr size_t kMaxParques = 256;
// Datagrams read in one go: past that, the rest are read from the next turn
// of the event loop, so that a flood never holds the timers and the window.
constexpr int kMaxParLecture = 256;

struct Recu {
    int index = 0;
    QString texte;
    QHostAddress de;
    quint16 port = 0;
    // When the system took it in (TickCountMs).
    qint64 arrivee = 0;
};

struct Etat {
    std::array<std::unique_ptr<platform::SocketUdp>, kNbCanauxUDP> wrench;
    std::array<bool, kNbCanauxUDP> brancheWinsock{};
    std::deque<Recu> file;
    std::deque<Recu> parques;
    bool distribution = false;
    bool programmee = false;
    int lectureMax = 0;
    std::unique_ptr<QObject> contexte;
    CompteMinute perdus{
        QStringLiteral("Err: UDP: %1 datagrams dropped in the last minute: they came faster than "
                       "they could be handled")};
};
Etat& E() {
    static Etat e;
    return e;
}

void Distribuer();

void Programmer() {
    if (E().programmee) return;
    E().programmee = true;
    if (!E().contexte) E().contexte = std::make_unique<QObject>();
    QTimer::singleShot(0, E().contexte.get(), [] { Distribuer(); });
}

// From the event loop: the queued datagrams, one after the other, never one
// inside another's dispatch (a dispatch that lets events run finds this
// flag and leaves the rest to the turn that runs).
void Distribuer() {
    E().programmee = false;
    if (E().distribution) return;
    QElapsedTimer tranche;
    tranche.start();
    while (!E().file.empty() && !FermetureEnCours) {
        const Recu r = std::move(E().file.front());
        E().file.pop_front();
        E().distribution = true;
        ++DispatchUDPEnCours;
        const auto fin = qScopeGuard([] {
            E().distribution = false;
            --DispatchUDPEnCours;
        });
        Guarded(QStringLiteral("Frm_MainBis:UDPDataArrival"), 1,
                [&] { DispatcherUDP(qint16(r.index), r.texte, r.de, r.port, r.arrivee); });
        if (tranche.elapsed() >= kTrancheMs) break;
    }
    if (!E().file.empty() && !FermetureEnCours) Programmer();
}

void Enfiler(Recu r) {
    if (E().file.size() >= kMaxEnFile) {
        E().file.pop_front();
        E().perdus.Compter();
    }
    E().file.push_back(std::move(r));
}

// Both families' reads: what is waiting, a few hundred at most, then back to
// the event loop. A sender nobody configured is refused here, before it
// costs a place in the queue or a line beyond its own; one that a name's
// lookup may still let in waits aside.
void LireTout(int Index, platform::SocketUdp& s, bool wrench) {
    bool ligne = false;
    int lus = 0;
    while (s.EnAttente()) {
        // The rest come back with the next turn: the socket still holds
        // them, and its notice is raised again.
        if (lus >= kMaxParLecture) break;
        E().lectureMax = std::max(E().lectureMax, ++lus);
        QString texte;
        QHostAddress de;
        quint16 port = 0;
        qint64 age = 0;
        const qint64 r = s.Lire(texte, wrench ? kMaxLecture : 0, &de, &port, &age);
        const qint64 arrivee = TickCountMs() - age;
        if (r == -1) {
            if (wrench)
                TraceLog(qint16(Index), -1, -1,
                         QStringLiteral("Err: UDP: SocketWrenchUDPIn_OnRead: %1: ")
                                 .arg(s.DerniereErreur) +
                             s.TexteErreur + QStringLiteral("  |Remote: ") + de.toString() +
                             QStringLiteral(":%1 |Sub").arg(port) + kSubLecture,
                         true);
            break;
        }
        if (r < 1) continue;
        const PairUDP pair = PairUDPConnu(de);
        if (pair == PairUDP::Non) {
            RefuserUDP(texte, de, port);
            continue;
        }
        if (wrench && !ligne) {
            TraceLog(qint16(Index), -1, -1, QStringLiteral("UDP: SocketWrenchUDPIn_OnRead"));
            ligne = true;
        }
        if (texte.trimmed().isEmpty()) continue;
        if (pair == PairUDP::EnCours)
            ParquerDatagrammeUDP(Index, texte, de, port, arrivee);
        else
            Enfiler({Index, texte, de, port, arrivee});
    }
    // Those the system dropped while its queue was full never came to a
    // read: counted with the program's own.
    E().perdus.Compter(int(std::min<qint64>(s.PertesSysteme(), 1 << 30)));
    if (!E().file.empty()) Programmer();
}

void LectureWrench(int Index) {
    if (FermetureEnCours || !E().wrench[size_t(Index)]) return;
    LireTout(Index, *E().wrench[size_t(Index)], true);
}

// A reset told by the socket: the listener closes, its box stays ticked.
void ErreurWrench(int Index, qint32 numero, const QString& texte) {
    platform::SocketUdp& s = *E().wrench[size_t(Index)];
    if (numero != 10054) {
        TraceLog(qint16(Index), -1, -1,
                 QStringLiteral("Err: UDP: SocketWrenchUDPIn_OnRead: %1: ").arg(numero) + texte +
                     QStringLiteral("  |Sub") + kSubLecture,
                 true);
        return;
    }
    TraceLog(qint16(Index), -1, -1,
             QStringLiteral("Err: UDP: SocketWrenchUDPIn_OnRead: There is no server running on the "
                            "specified host address "
                            "and/or port number |Remote: "),
             true);
    TraceLog(qint16(Index), -1, -1,
             QStringLiteral("Err: UDP: SocketWrenchUDPIn_OnRead: %1: ").arg(numero) + texte);
    if (s.Ouvert()) {
        s.Fermer();
        TraceLog(qint16(Index), -1, -1, QStringLiteral("UDP: SocketWrenchUDPIn.Disconnect: True"));
    }
}

platform::SocketUdp& Wrench(int Index) {
    auto& s = E().wrench.at(size_t(Index));
    if (!s) {
        s = std::make_unique<platform::SocketUdp>();
        QObject::connect(s.get(), &platform::SocketUdp::Arrivee, s.get(),
                         [Index] { Guarded(kSubLecture, 1, [&] { LectureWrench(Index); }); });
        QObject::connect(s.get(), &platform::SocketUdp::Erreur, s.get(),
                         [Index](qint32 n, const QString& t) {
                             Guarded(kSubLecture, 2, [&] { ErreurWrench(Index, n, t); });
                         });
    }
    return *s;
}

// The second family's listener shares its socket with the sender of row 0.
platform::SocketUdp& Winsock(int Index) {
    platform::SocketUdp& s = SocketUDP(Index);
    if (!E().brancheWinsock.at(size_t(Index))) {
        E().brancheWinsock[size_t(Index)] = true;
        QObject::connect(&s, &platform::SocketUdp::Arrivee, &s, [Index] {
            Guarded(QStringLiteral("Frm_MainBis:SocketUDP_DataArrival"), 1,
                    [&] { LireTout(Index, SocketUDP(Index), false); });
        });
        QObject::connect(&s, &platform::SocketUdp::Erreur, &s, [Index](qint32 n, const QString& t) {
            TraceLog(QStringLiteral("Err: SocketUDP # %1: Err: %2 ").arg(Index).arg(n) + t +
                     QStringLiteral(" Source: SocketUDP"));
            SocketUDP(Index).Fermer();
        });
    }
    return s;
}

// Why a port was refused, where the reason is this system's own.
QString Pourquoi(qint32 numero, qint32 port) {
    if (numero == 10013 && port > 0 && port < 1024)
        return QStringLiteral(
            " (ports below 1024 need the right CAP_NET_BIND_SERVICE: see the README)");
    return QString();
}

// Where the technician changes it.
QString Reglage(int Index) {
    return QStringLiteral(
               ": this program does not listen there; change it in the options' UDP page (IP_%1 and "
               "Port_%1 of [UDP_IN] in Settings/SX3_Dozeror/SX3_Dozeror.Ini)")
        .arg(Index);
}

// A port in use: who holds it, when the system says.
QString Detenteur(qint32 numero, qint32 port) {
    if (numero != 10048 || port <= 0 || port > 65535) return QString();
    const QString qui = platform::DetenteurPortUdp(quint16(port));
    return qui.isEmpty() ? QString() : QStringLiteral(" (held by ") + qui + QLatin1Char(')');
}

}  // namespace

bool LierEcouteUDP(int Index, const QString& A, qint32 P, const QString& LocaleIP) {
    const QString ou = QStringLiteral(" (Index: %1)").arg(Index);
    if (FamilleSocketWrench()) {
        platform::SocketUdp& s = Wrench(Index);
        s.Fermer();
        TraceLog(QStringLiteral("UDP: SocketWrenchUDPIn.Disconnected") + ou);
        QString adresse = A;
        if (!adresse.isEmpty() && !adresse.front().isDigit()) {
            QString resolue;
            qint32 r = 0;
            if (AdresseNomUDPEnAttendant(adresse, resolue, &r) != NomUDP::Connu && r == 0)
                r = 11001;
            if (r == 0) {
                TraceLog(QStringLiteral(
                             "UDP: SocketWrenchUDPIn.Resolve: HostName changed to HostAddress: ") +
                         adresse + QStringLiteral(" to ") + resolue);
                adresse = resolue;
            } else {
                TraceLog(
                    QStringLiteral("Warning: UDP: SocketWrenchUDPIn.Resolve: %1: Host not found: ")
                        .arg(r) +
                    adresse + QStringLiteral(" |Sub: ") + kSubBind);
            }
        }
        const qint32 r = P < 0 || P > 65535 ? 10049 : s.Lier(adresse, quint16(P));
        if (r != 0) {
            const QString texte =
                P < 0 || P > 65535 ? QStringLiteral("Port out of range") : s.TexteErreur;
            // The box stays ticked: the line says why nothing listens.
            TraceLog(-1, -1, -1,
                     (r == 11001 ? QStringLiteral("Warning: UDP: SocketWrenchUDPIn.Bind: ")
                                 : QStringLiteral("Err: UDP: SocketWrenchUDPIn.Bind: ")) +
                         QStringLiteral("%1: ").arg(r) + texte + Pourquoi(r, P) + Detenteur(r, P) +
                         QStringLiteral(" on ") + adresse + QStringLiteral(":%1").arg(P) + ou +
                         Reglage(Index) + QStringLiteral(" |Sub") + kSubBind,
                     true);
            return false;
        }
        TraceLog(QStringLiteral("UDP: SocketWrenchUDPIn.Binded to: ") + adresse +
                 QStringLiteral(":%1").arg(P) + ou);
        PreparerPairsUDP();
        return true;
    }
    platform::SocketUdp& s = Winsock(Index);
    s.Fermer();
    const qint32 r = P < 0 || P > 65535 ? 10049 : s.Lier(A, quint16(P));
    if (r != 0) {
        if (!LibSockectErr(r).isEmpty())
            TraceLog(0, -1, -1,
                     QStringLiteral("Err: ") + LibSockectErr(r) + QStringLiteral(": ") + A +
                         QStringLiteral(":%1 |Idx: %2").arg(P).arg(Index) + Reglage(Index) +
                         QStringLiteral(" |") + kSubBind,
                     true);
        QCoreApplication::processEvents();
    }
    TraceLog(QStringLiteral("Local IP: ") + LocaleIP + QStringLiteral(" Listen IP: ") + A +
             QStringLiteral(":%1").arg(P));
    if (r == 0) {
        PreparerPairsUDP();
        return true;
    }
    QString d = s.TexteErreur + Pourquoi(r, P) + Detenteur(r, P);
    if (r == 10049)
        d += QStringLiteral("\r\n\r\nAdresse non valide: ") + A + QStringLiteral(":%1").arg(P);
    TraceLog(QStringLiteral("Err: SocketUDP # %1: Err: %2 ").arg(Index).arg(r) + d);
    return false;
}

void FermerEcouteUDP(int Index) {
    if (FamilleSocketWrench()) {
        Wrench(Index).Fermer();
        TraceLog(QStringLiteral("UDP: SocketWrenchUDPIn.Disconnected ") +
                 QStringLiteral(" (Index: %1)").arg(Index));
    } else {
        Winsock(Index).Fermer();
    }
}

bool EcouteUDPLiee(int Index) {
    return FamilleSocketWrench() ? Wrench(Index).Ouvert() : SocketUDP(Index).Ouvert();
}

void FermerEcoutesUDP() {
    if (!FamilleSocketWrench()) return;
    for (auto& s : E().wrench)
        if (s && s->Ouvert()) {
            s->Fermer();
            TraceLog(QStringLiteral("UDP: SocketWrenchUDPIn.Disconnect: True"));
        }
}

int DatagrammesEnFile() {
    return int(E().file.size());
}

int LectureUDPLaPlusLongue() {
    return E().lectureMax;
}

void ParquerDatagrammeUDP(int Index, const QString& Texte, const QHostAddress& De, quint16 Port, qint64 Arrivee) {
    if (E().parques.size() >= kMaxParques) {
        E().parques.pop_front();
        E().perdus.Compter();
    }
    E().parques.push_back({Index, Texte, De, Port, Arrivee});
}

void ReprendreDatagrammesParques() {
    std::deque<Recu> parques;
    parques.swap(E().parques);
    for (Recu& r : parques) {
        const PairUDP pair = PairUDPConnu(r.de);
        if (pair == PairUDP::Oui)
            Enfiler(std::move(r));
        else if (pair == PairUDP::Non)
            RefuserUDP(r.texte, r.de, r.port);
        else
            E().parques.push_back(std::move(r));
    }
    if (!E().file.empty()) Programmer();
}

int DatagrammesParques() {
    return int(E().parques.size());
}

void DireDatagrammesPerdus() {
    E().perdus.Dire();
}

void ResetUdpListenState() {
    for (auto& s : E().wrench) s.reset();
    E().brancheWinsock = {};
    E().file.clear();
    E().parques.clear();
    DispatchUDPEnCours = 0;
    E().distribution = false;
    E().programmee = false;
    E().lectureMax = 0;
    E().contexte.reset();
    E().perdus.Vider();
}

}  // namespace dz
