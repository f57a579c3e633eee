// Program-wide state of the application shell.
#pragma once

#include <QDateTime>
#include <QString>

namespace dz {

// Set once the program has started closing: nothing is logged or reported.
inline bool FermetureEnCours = false;
// Set once the user (or a forced quit) has confirmed the quit.
inline bool QuitterConfirme = false;
// The quit under way asks nobody (a restart, the nightly restart, the
// recovery after a database error, the system asking the program to end): a
// box shown meanwhile answers itself with its default after a few seconds.
inline bool QuitSansQuestion = false;
// True while the main window sleeps in the notification area.
inline bool TrayActif = false;
// True while the start-up splash (the wait window) is shown.
inline bool SplashActif = false;
// The program's own folder, always drive A: (mapped to the application folder).
inline QString DossierApplication = QStringLiteral("A:\\");
// No display could be reached: the windows exist offscreen only.
inline bool SansEcran = false;
// True only while the program runs inside its development environment.
inline bool ModeDeveloppement = false;

// The command line exactly as received.
inline QString LigneDeCommande;
// The 0-based base slot given with "/NoBase=", -1 when absent.
inline qint16 PbIDefaultNoBase = -1;
// The address given with "/IP=" (logged only).
inline QString AdresseIPCible;

// The shell's display formats of dates and times (log file, message boxes).
inline QString FormatDate = QStringLiteral("dd/MM/yyyy");
inline QString FormatHeure = QStringLiteral("HH:MM:SS");

// Start of this process; the report mails count the running time from it.
inline QDateTime HeureDemarrage;
// Next nightly restart: 04:05, moved on by whole days.
inline QDateTime HeureProchaineRelance;
// A file the installation needs is missing: the start stops.
inline bool ComposantManquant = false;
// The start stopped because another copy runs on this application folder.
inline bool AutreInstance = false;
// The main window is shown and ready.
inline bool FrmMainChargee = false;
// The main window's load has run to its end (also after a stopped start).
inline bool DemarrageTermine = false;
// The base in use: slot 0 for the whole run.
inline qint16 NoBaseCourante = 0;
// The unload asked the running transfers to give up.
inline bool ArretTransfertsDemande = false;

void ResetShellState();

}  // namespace dz
