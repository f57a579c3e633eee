// The synchronisation journal: each change of a synchronised record is
// written to file 65 of the base and announced to the synchronisation program
// with the datagram "Check VEDEd65".
#pragma once

#include <QString>
#include <functional>
#include <QStringList>
#include <vector>

namespace dz {

// Raised by each insert refused for a duplicate key; back to 0 past 99.
inline qint16 CompteurSynchro = 0;

// The record of file 65.
inline constexpr int kLongueurJournalSynchro = 500;
inline constexpr int kOffsetMessageSynchro = 58;
inline constexpr int kLongueurMessageSynchro = 442;

// Builds the message of a change and journals it. Nothing is done when the
// sub-context or the key value is blank.
void CheckToSendSynchroBase(qint16 NoBase, qint16 NoStation, qint16 OP, const QString& SubContext,
                            const QString& KeyValue, const QString& DLsId, const QString& Context,
                            const QString& CodeApplication, const QString& CodeTable);
// Writes the journal record and sends the notice, while the toggle is down.
void SynchroBases(qint16 NoBase, qint16 NoStation, const QString& CodeTable,
                  const QString& CodeApplication, const QString& Message,
                  const QString& SubAppelant);

// The synchronisation notice's sender. Until the UDP channels are built it
// only keeps what it was handed.
// The sender of the notice, which the program installs (the messaging layer
// sits above this one); without it the notice is only logged.
using EnvoiSynchroHook = std::function<void(qint16 Index, const QString& AdresseIP, qint32 NoPort, const QString& Message)>;
void SetEnvoiSynchroHook(EnvoiSynchroHook Hook);
void SendDataUDPSocketWrenchSynchro(qint16 Index, const QString& AdresseIP, qint32 NoPort,
                                    const QString& Message);

void ResetSynchroState();

}  // namespace dz
