// What a received datagram asks: a presence check is answered, a download
// order runs the task that refreshes the title, any other text is an upload
// command. Orders and commands are obeyed only from this computer or a
// configured peer; the presence answer goes only there too.
#pragma once

#include <QHostAddress>
#include <QString>
#include <functional>

namespace dz {

// The dispatch of one datagram received by listener Index from Expediteur.
void DispatcherUDP(qint16 Index, const QString& Texte, const QHostAddress& Expediteur, quint16 PortExpediteur);

// True for this computer (127.0.0.1 and its interfaces' addresses) and the
// configured peers: the sending rows' targets, the synchronisation peer and
// the "PairsUDP" of the installation (";" between them), names resolved.
bool PairUDPAutorise(const QString& Adresse);

// How an order reaches the download engine (installed by the program): runs
// the task to its end.
void SetLancementDownloadUDPHook(std::function<void(const QString& NoDL)> Hook);
// Orders that waited for a running download or for the task lists' load;
// run once neither is under way.
int OrdresDownloadEnAttente();
void ExecuterOrdresDownloadEnAttente();

void ResetUdpDispatchState();

}  // namespace dz
