// What a received datagram asks: a presence check is answered, a download
// order runs the task that refreshes the title, any other text is an upload
// command. Datagrams are heard only from this computer or a configured peer;
// the presence answer goes only there too. No handling waits: answers go
// out from a queue of their own, five a second at most, and a sender or a
// place whose name is being looked up waits aside.
#pragma once

#include <QHostAddress>
#include <QString>
#include <functional>

namespace dz {

// The dispatch of one datagram received by listener Index from Expediteur:
// a sender that is neither this computer nor a configured peer is refused.
// Arrivee: when the system took it in (TickCountMs; -1: now), from which a
// presence check's 2 s count.
void DispatcherUDP(qint16 Index, const QString& Texte, const QHostAddress& Expediteur, quint16 PortExpediteur,
                   qint64 Arrivee = -1);

enum class PairUDP { Oui, Non, EnCours };
// Whether Adresse is this computer (127.0.0.1 and its interfaces' addresses)
// or a configured peer: the sending rows' targets, the synchronisation peer
// and the "PairsUDP" of the installation (";" between them). Never waits:
// the peers' names are looked up in the background, ahead of need, and
// EnCours says a name never answered yet may still decide.
PairUDP PairUDPConnu(const QHostAddress& Adresse);
// Reads the configured peers and starts looking up their names (at start,
// then every 10 s as their answers age).
void PreparerPairsUDP();
// The line of a datagram from a sender nobody configured: at most ten a
// second in all and one a second for each sender, quoting at most 100
// characters; the rest counted in one line a minute.
void RefuserUDP(const QString& Texte, const QHostAddress& Expediteur, quint16 PortExpediteur);

// Presence answers waiting for their turn: twenty at most, none whose check
// came 2 s ago (it is let go, counted in the minute line).
int ReponsesUDPEnFile();
// Says now what the minute lines of the checks and the refusals have counted,
// the answers still waiting among them (at the program's end: they will not
// go): no count goes with the program unsaid.
void DireComptesUDP();

// The text last received on a row went into the rows' model; the window
// that shows it registers here.
void SetDonneesRecuesHook(std::function<void(int Index)> Hook);

// How an order reaches the download engine (installed by the program): runs
// the task to its end. Called from the event loop, never inside a dispatch.
void SetLancementDownloadUDPHook(std::function<void(const QString& NoDL)> Hook);
// Orders that waited for a running download or for the task lists' load;
// run once neither is under way.
int OrdresDownloadEnAttente();
void ExecuterOrdresDownloadEnAttente();

void ResetUdpDispatchState();

}  // namespace dz
