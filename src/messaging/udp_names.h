// The peers' names and their addresses. Every lookup runs in the background
// and its answer is kept (an address 5 minutes, a failure 1 minute), so that
// no datagram and no send ever waits on a resolver that does not answer, and
// a name that never resolves costs one lookup a minute, not one a datagram.
// A name of the hosts file is known at once. Lookups wait in a bounded
// queue of their own, the station's names (its peers) ahead of those that
// strangers' checks name, and only a few run at once: a flood of names that
// never resolve holds neither the station's names nor the system's pool.
// A lookup past its 5 s is said as no answer while it goes on; only its
// real end is kept.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace dz {

enum class NomUDP { Connu, Inconnu, EnCours };

// What is known of Nom now: a dotted IPv4 address is its own answer. Never
// waits; starts a lookup when the answer kept is too old. An answer once
// given stays while the next lookup runs, so only a name never answered yet
// is EnCours. Code (when given): 11001 not found, 11002 no answer in 5 s,
// 11003 not looked up (too many names waited; asked again 10 s later).
NomUDP AdresseNomUDP(const QString& Nom, QString& Adresse, qint32* Code = nullptr);
// The same, waiting for the lookup under way with events running; inside a
// datagram's handling it does not wait.
NomUDP AdresseNomUDPEnAttendant(const QString& Nom, QString& Adresse, qint32* Code = nullptr);
// The names looked up ahead, asked of Noms now and every 10 s, each looked
// up again before its answer is too old (the peers of the installation and
// of the options).
void NomsUDPAResoudre(std::function<QStringList()> Noms);
// Called from the event loop each time a lookup ends.
void SetNomUDPResoluHook(std::function<void()> Hook);
// Lookups started since the last reset (tests).
int RecherchesNomsUDP();
// Names dropped from a full queue since the last reset.
int NomsUDPEcartes();

void ResetUdpNamesState();

}  // namespace dz
