// The one way into the database: BTRieve carries every read and write of a
// catalogued file, with the waits, repeats and the call history around the
// engine call.
#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <functional>

#include "platform/btrieve/btrieve.h"

namespace dz {

// The call block the callers fill and read back.
inline qint16 BtrOP = 0;
inline QString BtrCle;
inline qint16 BtrNoCle = 0;
inline qint16 BtrNoFic = 0;
inline qint16 BtrStatus = 0;

// The last calls of each base, entry 0 the newest.
inline constexpr int kNbEntreesHistorique = 6;
inline std::array<std::array<QString, kNbEntreesHistorique>, 5> HistoriqueBTR{};

// Statuses the callers test; every other one has been reported already.
namespace btrstatus {
inline constexpr qint16 kOk = btr::status::kOk;
inline constexpr qint16 kCleNonTrouvee = btr::status::kKeyNotFound;
inline constexpr qint16 kDoublon = btr::status::kDuplicateKey;
inline constexpr qint16 kFinDeFichier = btr::status::kEndOfFile;
// Given by the call layer itself: the engine never answers it.
inline constexpr qint16 kFichierNonOuvert = 20;
}  // namespace btrstatus

// Repeats of one call: a record changed by another program is written again
// at most this many times, 500 ms apart; a lock or transaction status is
// repeated a second apart, the first ten silently, then reported each time,
// and given up after the last.
inline constexpr int kEssaisConflit = 11;
inline constexpr int kRepetitionsSilencieuses = 10;
inline constexpr int kRepetitionsVerrou = 20;

// One call on file NoFic of base NoBase for station NoStation (below 1 counts
// as 1). Cle holds the key text and receives the key the engine wrote back.
// Enreg is the record image the engine reads and fills; it is at least padded
// to the file's data length while the engine works on it. The status is
// returned and left in BtrStatus.
qint16 BTRieve(qint16 NoBase, qint16 OP, QString& Cle, qint16 NoCle, qint16 NoFic, qint32 NoStation,
               const QString& SubAppelant, QByteArray& Enreg);
// The same on the file's shared buffer (EnrVUVE038 for file 38).
qint16 BTRieve(qint16 NoBase, qint16 OP, QString& Cle, qint16 NoCle, qint16 NoFic, qint32 NoStation,
               const QString& SubAppelant);

// The base's history moves down by one and Entree becomes entry 0.
void AjouterHistoriqueBTR(qint16 NoBase, const QString& Entree);
// Entry 0 gets "S:", the status on five digits and a blank, unless it has one.
void MarquerStatutHistoriqueBTR(qint16 NoBase, qint16 Status);

// Tests: the plain pauses between repeats (milliseconds).
void SetPauseBTRieveForTests(std::function<void(qint32)> pause);
// Tests: called before each insert, update or delete is handed to the engine.
void SetAvantEcritureBTRieveForTests(std::function<void(qint16 NoFic, qint32 NoStation)> avant);

void ResetAppelsBTRState();

// Every program-wide value of the database layer back to its start.
void ResetDatabaseState();

}  // namespace dz
