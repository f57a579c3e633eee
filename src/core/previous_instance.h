// Whether another copy of the program runs on the same application folder.
// A running copy holds a lock on "Settings\SX3_Dozeror.lock" of that folder;
// the system releases it when the copy ends, however it ends.
#pragma once

#include <QString>

class QWidget;

namespace dz {

// True when start-up may go on: no other copy runs (this copy then holds the
// lock), or the command line holds "/Base=Current" (a restart, whose old copy
// may still be ending). False when another copy still runs after the wait
// (the operator is told, and the log file says so) or the program is closing.
// Nothing is ever ended: with FermerAutreInstance the other copy is only
// looked for and logged, ten times.
bool TesterPrevInstance(QWidget* Feuille, bool FermerAutreInstance, qint32 AttenteMs);

// True while another copy holds the lock; when none does, this copy takes it.
bool AutreInstanceActive();

// Takes the lock, letting events run while the other copy still holds it, for
// at most AttenteMs; true once this copy holds it.
bool PrendreVerrouApplication(qint32 AttenteMs);
bool VerrouApplicationTenu();
// Why the lock could not be made at all (empty when it could, or when only
// another copy holds it): the folder or the lock file, the system's reason,
// the user and what to do.
QString VerrouImpossible();
// The same in a few words ("the application folder cannot be written").
QString VerrouImpossibleEnBref();
void RelacherVerrouApplication();

// How long the box telling of a refused copy waits for somebody before it
// answers itself and the copy ends.
inline constexpr qint32 kDelaiBoitePrevInstanceMs = 30000;
inline qint32 DelaiBoitePrevInstanceMs = kDelaiBoitePrevInstanceMs;

// The lock file (Linux path).
QString FichierVerrouApplication();
// The PID the copy holding the lock wrote in it (0 when unknown).
qint64 PidDetenteur();
// "another copy runs on this application folder, … (PID n, as its lock
// file says: …)".
QString AutreCopieEnMots();

void ResetPreviousInstanceState();

}  // namespace dz
