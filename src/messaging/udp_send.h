// Sending texts as single UDP datagrams: to a sending row of the options
// (its set ports), and to one address and port on a send channel, through
// one of the two socket families or the synchronisation socket. Sends are
// synchronous on the user-interface thread and let events run while they
// wait (a presence answer's lets none); no send returns a result, each logs
// what it did and what failed. A target's name is never looked up in a way
// that holds the loop: the lookups kept answer, and a name that does not
// resolve sends nothing, with its line.
#pragma once

#include <QString>
#include <functional>

namespace dz {

namespace platform {
class SocketUdp;
}

// Sends Chaine to each set port of sending row NoAdresse (0 to 8), through
// send channel 0 of the socket family in use.
void SendMessageUDP(qint16 NoAdresse, const QString& Chaine);

// Sends Chaine on every eligible row, in row order.
void SendMessageUDPEligibles(const QString& Chaine);

// True when row i is ticked and has a target address and a first port.
bool CanalUDPEnvoiEligible(qint16 i);

// True when the version code picks the first socket family (10 to 12, the
// code on Linux); any other code picks the second.
bool FamilleSocketWrench();

// The second family's sender: the message whole, from listener Index's
// socket (opened on any port when the listener is not bound).
void SendDataUDPSocket(qint16 Index, const QString& AdresseIP, qint32 NoPort, const QString& Message);
// The first family's sender: at most 1024 characters of the trimmed
// message, on channel Index's socket connected to the target; never to
// 127.0.0.1.
void SendDataUDPSocketWrench(qint16 Index, const QString& AdresseIP, qint32 NoPort, const QString& Message);
// The sender of channel Index in the family in use (the two above); true
// when the datagram went. A send that did not go has said why in the log.
bool EnvoyerUDPCanal(qint16 Index, const QString& AdresseIP, qint32 NoPort, const QString& Message);
// A presence answer on channel 0 of the family in use: sent at once, no
// pause and no event let in; a name is taken only from the lookups kept.
bool EnvoyerReponseUDP(const QString& AdresseIP, qint32 NoPort, const QString& Message);
// The synchronisation notice's sender: as the first family's, on a socket
// of its own, nothing sent to a name that does not resolve, no pause.
// (The database layer's SendDataUDPSocketWrenchSynchro reaches it through
// the hook the program installs.)
void EnvoyerUDPSynchro(qint16 Index, const QString& AdresseIP, qint32 NoPort, const QString& Message);

// The listeners' sockets (rows 0 to 8) of the second family: listener 0's
// also sends that family's datagrams.
platform::SocketUdp& SocketUDP(int Index);

// Tests: a failure raised by the send step of SendMessageUDP (126, 183 …),
// asked for before each port's send; 0 lets the step run.
void SetEchecEnvoiMessageForTests(std::function<qint32()> Echec);

void ResetUdpSendState();

}  // namespace dz
