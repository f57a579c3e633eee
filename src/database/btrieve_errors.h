// Reports of failed database calls: the status texts, the report with the
// base's call history, and the wait while the base is closed for reopening.
#pragma once

#include <QDateTime>
#include <QString>

namespace dz {

// The base was closed after a network failure and waits to be reopened; every
// database call waits (pumping events) while it is set.
inline bool AttenteReouvertureBase = false;
// Earliest time of the next attempt to reopen it.
inline QDateTime HeureReouvertureBase;

// The text of a status, ended by a line feed; Cle is the path for 11 and 12.
QString ErreurBTrieveLibelle(qint16 Status, const QString& Cle);

// Reports the status held in BtrStatus for file NoFic (negative: no file) of
// base NoBase; Cle is the key or path of the failed call.
void ErreurBTrieve(qint16 NoBase, qint16 NoFic, const QString& Cle, const QString& SubAppelant);

// What the options ask after a network status (restart, reboot, close and
// reopen the base, or nothing).
void GestionErreurReseau(qint16 NoBase, qint16 Status);

// Clears AttenteReouvertureBase and lets the calls waiting for it go on at
// once (a plain clear of the flag is seen too, a little later).
void FinAttenteReouvertureBase();
// Step 1 of a database call: returns once the base may be used again, or the
// program is closing.
void AttendreReouvertureBase();

void ResetErreursBTRState();

}  // namespace dz
