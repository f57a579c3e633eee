// State that only the application shell reads; the program-wide part is in
// core/state.h.
#pragma once

#include <QDateTime>
#include <QString>

#include "core/state.h"
#include "core/unattended.h"

namespace dz {

// The quit under way asks nobody (a restart, the nightly restart, the
// recovery after a database error, the system asking the program to end): a
// box shown meanwhile answers itself with its default after a few seconds.
inline bool QuitSansQuestion = false;
// The address given with "/IP=" (logged only).
inline QString AdresseIPCible;

// Next nightly restart: 04:05, moved on by whole days.
inline QDateTime HeureProchaineRelance;
// A file the installation needs is missing: the start stops.
inline bool ComposantManquant = false;
// The start stopped because another copy runs on this application folder.
inline bool AutreInstance = false;
// Why the program ends, for the service's journal, and the status it ends
// with (non-zero when it could not run at all).
inline QString RaisonArret;
inline int CodeSortie = 0;
// The main window is shown and ready.
inline bool FrmMainChargee = false;
// The main window's load has run to its end (also after a stopped start).
inline bool DemarrageTermine = false;
// When the load ended (invalid until it has): a due time after it was never
// held back by the start.
inline QDateTime FinDemarrage;

// Holds the task tables' scans off (for tests of other parts that start the
// program on a seeded station with tasks of its own).
inline bool ScanRetenu = false;

// One line on standard error as the program ends: why, and its status.
// Said once, whichever way out comes first.
void AnnoncerArret(int Code);
// True once, for whoever says the Stopped line first: the loop's thread or
// the stop's guard (any thread).
bool PrendreAnnonceArret();

// The scans forget the clock readings they took (the next scan starts half a
// window back, as the first one does).
void OublierBalayages();

void ResetShellState();

}  // namespace dz
