// Program-wide state that every layer reads. The shell sets it; nothing here
// needs a window.
#pragma once

#include <QDateTime>
#include <QString>

#include "platform/winapi/systray.h"

namespace dz {

// Set once the program has started closing: nothing is logged or reported.
inline bool FermetureEnCours = false;
// Set once the user (or a forced quit) has confirmed the quit.
inline bool QuitterConfirme = false;
// TrayActif (a window is hooked for the notification icon: boxes go to the
// log) lives with the icon.
// The program sleeps in the notification area.
inline bool EnVeille = false;
// True while the start-up splash (the wait window) is shown.
inline bool SplashActif = false;
// The program's own folder, always drive A: (mapped to the application folder).
inline QString DossierApplication = QStringLiteral("A:\\");
// True only while the program runs inside its development environment.
inline bool ModeDeveloppement = false;

// The command line exactly as received.
inline QString LigneDeCommande;
// The 0-based base slot given with "/NoBase=", -1 when absent.
inline qint16 PbIDefaultNoBase = -1;

// The shell's display formats of dates and times (log file, message boxes).
inline QString FormatDate = QStringLiteral("dd/MM/yyyy");
inline QString FormatHeure = QStringLiteral("HH:MM:SS");

// The base in use: slot 0 for the whole run.
inline qint16 NoBaseCourante = 0;
// The unload asked the running transfers to give up.
inline bool ArretTransfertsDemande = false;
// Immediate batch runs are under way (set by the shell, read by the engines).
inline bool PbBInModeBatchImmediat = false;

// The program's name, and the main window's caption that every box takes
// as its title (kept by the main window).
inline const QString kCaptionProduit = QStringLiteral("Vididav: Dozeror");
inline QString CaptionPrincipale = kCaptionProduit;

// A download or an upload run is under way.
inline bool DownloadEnCours = false;
inline bool UploadEnCours = false;
// A download order received by UDP is running: the download queue waits.
inline bool OrdreUDPEnCours = false;
// The download queue has taken an entry and runs it, to the end of the pause
// after it: an order waits for it as for any download.
inline bool FileDLEnCours = false;
// The task lists are not whole: being read into their tables, or not read
// yet at start-up. A row looked up now may not be there yet.
inline bool ChargementTachesEnCours = false;

// Start of this process (set by the start-up), on the wall clock and on the
// monotonic one: the report mails count the program's running time from the
// tick, which a clock set by hand does not move; the scans carry the start
// on it into the wall clock they read.
inline QDateTime HeureDemarrage;
inline qint64 TickDemarrage = -1;

void ResetCoreState();

}  // namespace dz
