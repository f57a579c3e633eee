/*
 * Sends text datagrams to the peers, either through channels connected to one target at a time or
 * through unconnected sockets, the Windows version choosing between them. A row's message goes to
 * each of its usable ports in turn, down to a single send that resolves the address, prepares the
 * socket, writes and logs. Sockets, last targets and the test hook sit in one shared state.
 * Ordinary sends run the event loop while they pause, so another send can start inside one and
 * move the same channel; answers to peers run no events themselves.
 */
#include "messaging/udp_send.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <array>
#include <cmath>
#include <memory>

#include "core/errors.h"
#include "core/log.h"
#include "core/text.h"
#include "messaging/udp_names.h"
#include "options/options_store.h"
#include "platform/udp/udp_socket.h"
#include "system/clock.h"
#include "system/sysinfo.h"

namespace dz {

namespace {

constexpr int kNbCanauxEnvoi = 12;
// Counted in QString units (UTF-16), not in bytes on the wire.
constexpr int kMaxCaracteres = 1024;

// The socket is created at the channel's first use. The address and port are those of the last
// write that succeeded, not of the last connection, so after a failed write they may differ from
// where the socket is connected.
struct Canal {
    std::unique_ptr<platform::SocketUdp> socket;
    QString derniereAdresse;
    qint32 dernierPort = 0;
};

// The synchronisation has its own channels, so its notices never disconnect one that an ordinary
// send is using. The third array serves the unconnected sends and whoever asks for SocketUDP.
struct Etat {
    std::array<Canal, kNbCanauxEnvoi> wrench;
    std::array<Canal, kNbCanauxEnvoi> synchro;
    std::array<std::unique_ptr<platform::SocketUdp>, kNbCanauxUDP> ecoute;
    std::function<qint32()> echecMessage;
};

Etat& E() {
    static Etat e;
    return e;
}

// A channel's place: outside 0 to 11 the step fails, as an index would.
Canal& CanalDe(std::array<Canal, kNbCanauxEnvoi>& canaux, qint16 Index) {
    // The check comes before the conversion to size_t, which would turn -1 into a huge index. 11
    // is the last place accepted, 12 fails.
    if (Index < 0 || Index >= kNbCanauxEnvoi) Fail(ErrSubscript, QStringLiteral("Subscript out of range"));
    Canal& c = canaux[size_t(Index)];
    if (!c.socket) c.socket = std::make_unique<platform::SocketUdp>();
    return c;
}

void Pomper() {
    QCoreApplication::processEvents();
}

// Waits strictly longer than ms: with 24, the loop ends once the difference reads 25. The absolute
// value ends the wait too if the counter jumps far back. Events run meanwhile, so a caller must
// expect other sends to have happened when this returns.
void AttendreAuMoins(qint64 ms) {
    const qint64 debut = TickCountMs();
    while (std::llabs(TickCountMs() - debut) <= ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// How a connected send behaves: a sending row's (a 200 ms pause after it,
// events running), the synchronisation notice's (no pause), and a presence
// answer's, which lets no event run at all: the answers' own queue paces
// them, and a datagram's handling never waits on one.
enum class Mode { Ligne, Synchro, Reponse };

// A target's address: a name through the lookups kept (never a lookup that
// holds the loop; a send other than an answer waits for one under way with
// events running, outside a datagram's handling). Empty, with its line, when
// there is none.
QString AdresseCible(const QString& AdresseIP, Mode mode, const QString& nom, const QString& sub,
                     const std::function<void(const QString&)>& ligne) {
    QString adresse = AdresseIP.trimmed();
    QHostAddress ip;
    // A literal address, IPv6 included, needs no lookup and comes back trimmed without a line.
    if (ip.setAddress(adresse)) return adresse;
    QString resolue;
    qint32 code = 0;
    // An answer takes what is known at this instant; if the name's first lookup is still running,
    // that answer is not sent rather than delayed.
    const NomUDP n = mode == Mode::Reponse ? AdresseNomUDP(adresse, resolue, &code)
                                           : AdresseNomUDPEnAttendant(adresse, resolue, &code);
    if (n == NomUDP::Connu) {
        ligne(QStringLiteral("UDP: ") + nom + QStringLiteral(".Resolve: HostName changed to HostAddress: ") + adresse +
              QStringLiteral(" to ") + resolue);
        return resolue;
    }
    if (n == NomUDP::EnCours)
        ligne(QStringLiteral("Warning: UDP: ") + nom + QStringLiteral(".Resolve: the name ") + TexteVisible(adresse) +
              QStringLiteral(" is still being looked up: not sent |Sub: ") + sub);
    else
        ligne(QStringLiteral("Warning: UDP: ") + nom +
              QStringLiteral(".Resolve: %1: Host not found: ").arg(code == 0 ? 11001 : code) + TexteVisible(adresse) +
              (code == 11002   ? QStringLiteral(" (no answer within 5 s; its lookup goes on)")
               : code == 11003 ? QStringLiteral(" (not looked up: too many names waited; asked again in 10 s)")
                               : QString()) +
              QStringLiteral(": not sent |Sub: ") + sub);
    return QString();
}

// The first family's sender and the synchronisation's, which differ by
// their socket, their names and two rules. True when the datagram went.
bool EnvoyerConnecte(Mode mode, qint16 Index, const QString& AdresseIP, qint32 NoPort, const QString& Message) {
    // The mode decides three things: which channel array and log names serve, whether events may
    // run, and whether the pause follows the write.
    const bool synchro = mode == Mode::Synchro;
    const bool pomper = mode != Mode::Reponse;
    const QString nom = synchro ? QStringLiteral("SocketWrenchSynchro") : QStringLiteral("SocketWrenchUDPOut");
    const QString sub = synchro ? QStringLiteral("Frm_MainBis:SendDataUDPSocketWrenchSynchro")
                                : QStringLiteral("Frm_MainBis:SendDataUDPSocketWrench");
    auto ligne = [&](const QString& t, bool incident = false) { TraceLog(Index, -1, -1, t, incident); };
    // Hides the file's own Pomper inside this function, so that each pump below, those in
    // connecter included, does nothing for an answer.
    auto Pomper = [pomper] {
        if (pomper) QCoreApplication::processEvents();
    };
    bool envoye = false;
    // A return inside this step leaves only the step; envoye is still false then, and becomes true
    // only after a write has gone.
    Guarded(sub, 1, [&] {
        if (AdresseIP.trimmed().isEmpty()) return;
        Canal& c = CanalDe(synchro ? E().synchro : E().wrench, Index);
        platform::SocketUdp& s = *c.socket;
        // Result of the latest connection attempt. It stays 0 when the channel is already open on
        // the right target, which lets the send go straight to the write.
        qint32 R = 0;
        // A name that does not resolve (now) sends nothing: the line says so.
        const QString adresse = AdresseCible(AdresseIP, mode, nom, sub, [&](const QString& t) { ligne(t); });
        if (adresse.isEmpty()) return;
        // This channel never sends to 127.0.0.1: said, so that no line
        // claims a send that did not happen.
        if (adresse == QLatin1String("127.0.0.1")) {
            ligne(QStringLiteral("UDP: Not sent (the connected channel never sends to 127.0.0.1): ") + TexteVisible(Message));
            return;
        }
        // Closes the channel if it is open, then connects it to this send's target, leaving the
        // outcome in R. It pumps events after closing and after connecting, so the channel's state
        // must be read again afterwards.
        auto connecter = [&] {
            if (s.Ouvert()) {
                R = s.Fermer();
                ligne(QStringLiteral("UDP: ") + nom + QStringLiteral(".Disconnected"));
                Pomper();
            }
            // Checked before the cast to quint16, which would wrap: 70000 would become port 4464.
            // The error is stored in the socket by hand because the line below reads it from
            // there.
            if (NoPort < 1 || NoPort > 65535) {
                R = 10014;
                s.DerniereErreur = R;
                s.TexteErreur = QStringLiteral("Invalid argument/Bad address (port %1)").arg(NoPort);
            } else {
                R = s.Connecter(adresse, quint16(NoPort));
            }
            if (R == 0)
                ligne(QStringLiteral("UDP: ") + nom + QStringLiteral(".Connected to: ") + adresse + QStringLiteral(":%1").arg(NoPort));
            else
                ligne(QStringLiteral("Err: UDP: ") + nom + QStringLiteral(".Connect: %1: ").arg(s.DerniereErreur) + s.TexteErreur +
                      QStringLiteral(" |Sub") + sub);
            Pomper();
        };
        // Compared with the last successful write: after one to port 5000, a send to 5001
        // reconnects, while a second to 5000 reuses the connection.
        if (s.Ouvert() && (adresse != c.derniereAdresse || NoPort != c.dernierPort)) connecter();
        // Covers a first send and a channel closed since. It also gives a second attempt when the
        // reconnection just above failed and left the socket closed.
        if (!s.Ouvert()) connecter();
        if (R != 0) return;
        // A send nested in this one's pumps may have connected the channel
        // elsewhere: each send writes to its own target only.
        if (s.PairAdresse() != adresse || s.PairPort() != NoPort) {
            // The test above asks the socket for its real peer, because the remembered target may
            // already be the nested send's.
            connecter();
            if (R != 0) return;
        }
        // Trimmed first, so that leading blanks do not use up the limit: 10 blanks and 1030
        // characters give the first 1024 of those characters.
        const QString donnees = Message.trimmed().left(kMaxCaracteres);
        // An empty datagram tells a peer nothing.
        if (donnees.isEmpty()) return;
        if (s.Ecrire(donnees) == -1) {
            // A peer that was away refused an earlier datagram; the system
            // tells it at this write, which did not go: once more at once,
            // on a channel connected again if the refusal closed it.
            const qint32 premier = s.DerniereErreur;
            // Calls the socket directly rather than connecter, so no event can run between the
            // refusal and the second write. R is 0 on arrival, so a channel still open on its
            // target skips the connection and is simply written to again.
            if (!s.Ouvert() || s.PairAdresse() != adresse || s.PairPort() != NoPort) R = s.Connecter(adresse, quint16(NoPort));
            // If reconnecting failed, the write is not tried. The error printed is then the
            // connection's, with the first write's code kept beside it in premier.
            if (R != 0 || s.Ecrire(donnees) == -1) {
                ligne(QStringLiteral("Err: UDP: ") + nom + QStringLiteral(".Write: %1: ").arg(s.DerniereErreur) + s.TexteErreur +
                          QStringLiteral(" (tried twice, first %1) |To: ").arg(premier) + adresse +
                          QStringLiteral(":%1 |Data: ").arg(NoPort) + TexteVisible(Message),
                      true);
                Pomper();
                return;
            }
        }
        envoye = true;
        ligne(QStringLiteral("UDP: ") + nom + QStringLiteral(".Write: Data Sent to: ") + adresse + QStringLiteral(":%1").arg(NoPort) +
              QStringLiteral(" |Data: ") + TexteVisible(Message));
        // Remembered before the pause and the pump: a send nested in them records its own target,
        // and storing this one later would overwrite it with a target the socket has left.
        c.derniereAdresse = adresse;
        c.dernierPort = NoPort;
        if (mode == Mode::Ligne) AttendreAuMoins(200);
        Pomper();
    });
    return envoye;
}

}  // namespace

// True for values 10 to 12, which sends EnvoyerUDPCanal and EnvoyerReponseUDP through the
// connected channels; other values take the unconnected sockets.
bool FamilleSocketWrench() {
    return VersionWindows >= 10 && VersionWindows <= 12;
}

// Creates the socket on first request, so asking is enough to make one exist. The reference holds
// until ResetUdpSendState destroys the socket.
platform::SocketUdp& SocketUDP(int Index) {
    if (Index < 0 || size_t(Index) >= kNbCanauxUDP) Fail(ErrSubscript, QStringLiteral("Subscript out of range"));
    auto& s = E().ecoute[size_t(Index)];
    if (!s) s = std::make_unique<platform::SocketUdp>();
    return *s;
}

// Only the first port counts: a row with PortB filled and Port blank is not eligible. An index out
// of range is simply not eligible, where SocketUDP would fail.
bool CanalUDPEnvoiEligible(qint16 i) {
    if (i < 0 || size_t(i) >= kNbCanauxUDP) return false;
    const LigneUDPEnvoi& l = StockOptions.UDP.Envoi[size_t(i)];
    return l.Actif == 1 && !l.IP.trimmed().isEmpty() && !l.Port.trimmed().isEmpty();
}

void SendMessageUDP(qint16 NoAdresse, const QString& Chaine) {
    const QString tag = QStringLiteral("FrmSetup:SendMessageUDP");
    if (NoAdresse < 0 || size_t(NoAdresse) >= kNbCanauxUDP) {
        Guarded(tag, 1, [] { Fail(ErrSubscript, QStringLiteral("Subscript out of range")); });
        return;
    }
    const LigneUDPEnvoi& l = StockOptions.UDP.Envoi[size_t(NoAdresse)];
    // Copied before any event runs, so an options change during the pauses does not alter the
    // ports of a message already started.
    const QString textes[] = {l.Port, l.PortB, l.PortC, l.PortD};
    // Shared by the four ports, not reset for each: error 126 is waited out three times for the
    // whole message. The fourth gives up on that port, and a 126 on a later port gives up at once.
    int essais = 0;
    for (int k = 0; k < 4; ++k) {
        const qint32 port = NombrePort(textes[k]);
        if (port > 0) {
            // A send that did not go has said why: no line claims it.
            bool envoye = true;
            TraceLog(QStringLiteral("UDP: NoAddress: %1| ").arg(NoAdresse) + l.IP + QLatin1Char(':') + l.Port +
                     QLatin1Char(' ') + Chaine);
            for (;;) {
                // Asked again at each try. With no hook set the result is 0 and the send goes
                // ahead immediately.
                const qint32 echec = E().echecMessage ? E().echecMessage() : 0;
                if (echec == 0) {
                    // Uses channel 0 whatever the row, so in the connected family each change of
                    // port or address from one send to the next reconnects that channel.
                    envoye = EnvoyerUDPCanal(0, l.IP, port, Chaine);
                    break;
                }
                const QString source = tag + QStringLiteral(":3");
                if (echec == 126) {
                    if (++essais <= 3) {
                        TraceLog(QStringLiteral("Err: 126: Try # %1/3 |Waiting... |Source: ").arg(essais) + source);
                        WaitOnDuration(1000);
                        continue;
                    }
                    TraceLog(QStringLiteral("Err: 126: Too many tries: Send data canceled |Source: ") + source);
                } else if (echec == 183) {
                    TraceLog(QStringLiteral("Err: 183 |Source: ") + source);
                } else if (echec == 10014) {
                    TraceLog(QStringLiteral("Err: 10014: Invalid argument/Bad address |Source: ") + source);
                } else if (echec == 10065) {
                    TraceLog(QStringLiteral("Err: 10065: The server is unreachable |Source: ") + source);
                } else {
                    Guarded(tag, 3, [&] { Fail(echec, QStringLiteral("Send failed")); });
                }
                break;
            }
            if (envoye)
                TraceLog(QStringLiteral("UDP: Send to: ") + l.IP + QLatin1Char(':') + textes[k] + QLatin1Char(' ') + Chaine);
        }
        // Peers read one datagram at a time: the ports are paced.
        if (k < 3) AttendreAuMoins(24);
    }
}

void SendMessageUDPEligibles(const QString& Chaine) {
    // Eligibility is read just before each row's turn, since the sends before it ran events that
    // may have changed the options.
    for (qint16 i = 0; i < qint16(kNbCanauxUDP); ++i)
        if (CanalUDPEnvoiEligible(i)) SendMessageUDP(i, Chaine);
}

namespace {

// With pomper false, as for an answer, it neither waits for a name's lookup nor runs events after
// the send. The line written first announces the attempt; the result says whether it went.
bool EnvoyerNonConnecte(qint16 Index, const QString& AdresseIP, qint32 NoPort, const QString& Message, bool pomper = true) {
    const QString tag = QStringLiteral("Frm_MainBis:SendDataUDPSocket");
    TraceLog(QStringLiteral("UDP: SendTo: ") + AdresseIP + QStringLiteral(":%1 |Data: ").arg(NoPort) + TexteVisible(Message));
    bool envoye = false;
    Guarded(tag, 2, [&] {
        // Fails on an index out of range, which also protects the options row read further down
        // with the same Index.
        platform::SocketUdp& s = SocketUDP(Index);
        // A name goes through the lookups kept: the socket never looks one up.
        QString adresse = AdresseIP;
        QHostAddress ip;
        if (!AdresseIP.trimmed().isEmpty() && !ip.setAddress(AdresseIP.trimmed())) {
            adresse = AdresseCible(AdresseIP, pomper ? Mode::Ligne : Mode::Reponse, QStringLiteral("SocketUDP"), tag,
                                 [](const QString& t) { TraceLog(t); });
            if (adresse.isEmpty()) return;
        }
        // As in the connected send, the port is checked before the cast can wrap it; the socket is
        // not called for a bad one.
        const qint32 r = NoPort < 1 || NoPort > 65535 ? 10014 : s.EnvoyerA(adresse, quint16(NoPort), Message);
        envoye = r == 0;
        // These two codes end the send with no further line here, but the result is still false.
        if (r == 0 || r == 10014 || r == 11370) return;
        const LigneUDPEnvoi& l = StockOptions.UDP.Envoi[size_t(Index)];
        const QString cible = AdresseIP + QStringLiteral(":%1").arg(NoPort);
        if (r == 126)
            TraceLog(QStringLiteral("Err: 126: ") + l.IP + QLatin1Char(':') + l.Port + QStringLiteral(" |Send to AdresseIP:Port: ") + cible);
        else if (r == 10049)
            TraceLog(QStringLiteral("Err: 10049: Adresse non disponible à partir de la machine locale: ") + l.IP + QLatin1Char(':') +
                     l.Port + QStringLiteral(" |Send to AdresseIP:Port: ") + cible);
        else
            Fail(r, s.TexteErreur);
    });
    if (pomper) Pomper();
    return envoye;
}

}  // namespace

void SendDataUDPSocket(qint16 Index, const QString& AdresseIP, qint32 NoPort, const QString& Message) {
    EnvoyerNonConnecte(Index, AdresseIP, NoPort, Message);
}

// The accepted Index depends on the family: 0 to 11 for the connected channels, below kNbCanauxUDP
// for the others.
bool EnvoyerUDPCanal(qint16 Index, const QString& AdresseIP, qint32 NoPort, const QString& Message) {
    return FamilleSocketWrench() ? EnvoyerConnecte(Mode::Ligne, Index, AdresseIP, NoPort, Message)
                                 : EnvoyerNonConnecte(Index, AdresseIP, NoPort, Message);
}

// Shares channel 0 with SendMessageUDP. An answer sent while such a message is pumping can
// therefore move the channel, which is why a connected send checks the socket's peer before
// writing.
bool EnvoyerReponseUDP(const QString& AdresseIP, qint32 NoPort, const QString& Message) {
    return FamilleSocketWrench() ? EnvoyerConnecte(Mode::Reponse, 0, AdresseIP, NoPort, Message)
                                 : EnvoyerNonConnecte(0, AdresseIP, NoPort, Message, false);
}

// Uses the connected channel whatever the Windows version, unlike EnvoyerUDPCanal, and drops the
// result: a failure shows only in the log.
void SendDataUDPSocketWrench(qint16 Index, const QString& AdresseIP, qint32 NoPort, const QString& Message) {
    EnvoyerConnecte(Mode::Ligne, Index, AdresseIP, NoPort, Message);
}

void EnvoyerUDPSynchro(qint16 Index, const QString& AdresseIP, qint32 NoPort, const QString& Message) {
    EnvoyerConnecte(Mode::Synchro, Index, AdresseIP, NoPort, Message);
}

// The function's code stands for the send's outcome in SendMessageUDP alone: 0 lets the real send
// go, another value replaces it. The direct sends do not consult it.
void SetEchecEnvoiMessageForTests(std::function<qint32()> Echec) {
    E().echecMessage = std::move(Echec);
}

void ResetUdpSendState() {
    // Replacing the whole channel drops the socket and its remembered target together, so the next
    // send starts with a new connection. No send may be under way, as it holds references to these
    // objects.
    for (Canal& c : E().wrench) c = Canal{};
    for (Canal& c : E().synchro) c = Canal{};
    for (auto& s : E().ecoute) s.reset();
    E().echecMessage = nullptr;
}

}  // namespace dz
