// The nine UDP listeners of the options' reception rows: binding and closing
// them in the socket family in use, with their log lines. A listener's read
// only reads: every waiting datagram goes into one queue, and the dispatcher
// takes them from the event loop afterwards, one at a time, so a dispatch
// that waits never stops the reading.
#pragma once

#include <QString>
#include <functional>

namespace dz {

// Binds listener Index to address A and port P (the options window checked
// that A is not blank); true when it listens. LocaleIP is the local address
// the second family's line names.
bool LierEcouteUDP(int Index, const QString& A, qint32 P, const QString& LocaleIP);
// Closes listener Index, with its line.
void FermerEcouteUDP(int Index);
bool EcouteUDPLiee(int Index);
// At the end of the program: every open listener of the first family.
void FermerEcoutesUDP();

// Datagrams read and not handled yet (every listener's).
int DatagrammesEnFile();

void ResetUdpListenState();

}  // namespace dz
