// What moved on a TCP connection, as the system counts it.
#pragma once

#include <QtGlobal>

namespace dz::net {

// The bytes received on the connection plus the bytes the peer has
// acknowledged; 0 for a descriptor that is no TCP socket. It grows while
// anything moves either way, also while the peer reads slowly what this
// side has already handed over.
quint64 OctetsSurLeFil(int Descripteur);
// The bytes handed to the connection that the peer has not acknowledged
// yet; 0 for a descriptor that is no TCP socket.
qint64 OctetsNonAcquittes(int Descripteur);
// The receive window the peer last advertised, in bytes: it opens as the
// peer's program reads what its system holds. 0 when the system does not
// say (or the descriptor is no TCP socket).
quint32 FenetreDuPair(int Descripteur);
// Whether this side ended the connection and the peer has not ended its
// own side yet (false for a descriptor that is no TCP socket).
bool FinDuPairAttendue(int Descripteur);
// All of that from one look at the system's counters: the bytes the peer
// acknowledged and those received from it, its window, and whether this
// side's end waits for the peer's. Lu false for a descriptor that is no TCP
// socket.
struct EtatDuFil {
    bool lu = false;
    quint64 acquis = 0;
    quint64 recus = 0;
    quint32 fenetre = 0;
    bool finAttendue = false;
    // How long ago the peer's last acknowledgement (which carries its
    // window) and its last data came: what a look finds is dated by them,
    // not by the look.
    quint32 depuisAcquitMs = 0;
    quint32 depuisRecuMs = 0;
};
EtatDuFil LireFil(int Descripteur);

}  // namespace dz::net
