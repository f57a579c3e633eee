// The nine UDP listeners of the options' reception rows: binding and closing
// them in the socket family in use, with their log lines. A listener's read
// only reads: every waiting datagram goes into one queue, and the dispatcher
// takes them from the event loop afterwards, one at a time, so a dispatch
// that waits never stops the reading.
#pragma once

#include <QHostAddress>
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
// The most datagrams one read event took from a socket since the start.
int LectureUDPLaPlusLongue();
// A datagram whose sender a name's lookup under way may still let in: kept
// aside (a bounded number, the oldest dropped and counted), holding nothing.
void ParquerDatagrammeUDP(int Index, const QString& Texte, const QHostAddress& De, quint16 Port, qint64 Arrivee);
// A lookup ended: the datagrams kept aside are let in, refused, or kept.
void ReprendreDatagrammesParques();
int DatagrammesParques();
// Says now the minute line of the datagrams dropped (the system's drops on
// the listeners included).
void DireDatagrammesPerdus();

void ResetUdpListenState();

}  // namespace dz
