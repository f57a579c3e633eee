// The nine UDP listeners of the options' reception rows: binding and closing
// them in the socket family in use, with their log lines, and handing every
// datagram that is not blank to the dispatcher with its sender.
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

// The text last received on a row went into the rows' model; the window
// that shows it registers here.
void SetDonneesRecuesHook(std::function<void(int Index)> Hook);

void ResetUdpListenState();

}  // namespace dz
