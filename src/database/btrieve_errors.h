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

// A run's gathering of the record writes the base refuses (a full disk, an
// unreadable file). While one is open, a write (insert, update, delete) that
// the base refuses is not reported by itself, with a frame and a box for each
// record: it is counted here, the first kept with its file and the system's
// reason, and the run that opened it says it once and fails. The innermost
// open one gathers: a run nested in another's wait gathers its own.
class RefusEcritures {
  public:
    RefusEcritures();
    ~RefusEcritures();
    RefusEcritures(const RefusEcritures&) = delete;
    RefusEcritures& operator=(const RefusEcritures&) = delete;

    int Nombre() const { return nombre_; }
    // The first refused write's file as Linux names it, and why.
    const QString& Fichier() const { return fichier_; }
    const QString& Raison() const { return raison_; }

    // The call layer: counts a refused write (NoFic's copy of the station),
    // the system's error number behind it (0: none given).
    void Ajouter(qint16 NoBase, qint16 NoFic, qint32 NoStation, qint16 Status, int ErreurSysteme);
    // A run's own finding that records it wrote are not all there (a title
    // whole on one station, not on another): counted as a refusal, said so.
    void AjouterManque(qint16 NoBase, qint16 NoFic, qint32 NoStation, const QString& Raison);

  private:
    int nombre_ = 0;
    QString fichier_;
    QString raison_;
};

// The gathering that takes refused writes now; null when none is open.
RefusEcritures* RecueilRefusOuvert();

// Set by the call layer when its last call's refusal went to a gathering:
// the writer's own report of it then says nothing more.
inline bool DernierRefusRecueilli = false;

void ResetErreursBTRState();

}  // namespace dz
