// Folders of module Lib_Systeme: making sure a folder exists, the folder
// browser, this computer's shares and the system's folders. Paths are in the
// system's Windows form.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace dz {

// What the folder routines learnt during the run. Entries are whole folders
// with their final "\", compared without regard to case; a remembered answer
// is trusted only once the disk confirms it.
inline QStringList DossiersTrouves;
inline QStringList DossiersNonTrouves;
inline QStringList DossiersExistants;
// Levels reported as impossible to make: each is logged once per run.
inline QStringList DossiersSignales;
inline QString DernierDossierVerifie;
// The folder the browser opens on (Windows form, with its final "\").
inline QString DossierDepartSelection;

// Makes the folder with every missing level; a level that cannot be made is
// logged once per run when LogErreur.
void VerificationEtCreationRepertoire(const QString& Dossier, bool LogErreur);
// The same, its looks and mkdirs made on a worker while the event loop
// turns, for a run's folder that may lie on a share that hangs; its lines and
// lists follow on the loop's thread. A stop heard meanwhile leaves the
// folder as the worker got it, and nothing said.
void VerificationEtCreationRepertoireWhileTheLoopTurns(const QString& Dossier, bool LogErreur);
// True when the look at the folder, made on a worker while the event loop
// turns (a run's folder may lie on a share that hangs), found none there;
// false when it found one, or was given up on the program's stop.
bool DossierAbsentWhileTheLoopTurns(const QString& Dossier);

// True when the folder exists (or a file of that name, without final "\"),
// making it when missing.
bool FolderFound(const QString& Dossier, bool Option);

// The chosen folder with its final "\", or "*" when none was chosen.
QString FolderSelect(QWidget* Proprietaire, const QString& CheminDepart, const QString& Titre);

struct PartageReseau {
    QString Nom;
    qint32 Type = 0;  // 0: a plain disk share
    QString Remarque;
    qint32 Permissions = 0;
    qint32 UtilisationsMax = -1;
    qint32 UtilisationsCourantes = 0;
    QString Chemin;  // local folder of the share, Windows form
    QString MotDePasse;
};

// The shares of this computer, from [Shares] of the installation file. Another
// computer's shares cannot be listed (0).
qint32 ListeDesPartages(QList<PartageReseau>& Liste, const QString& NomOrdinateur);
qint32 ListeDesPartagesNT(QList<PartageReseau>& Liste, const QString& NomOrdinateur);

// A network path to one of this computer's shares becomes the local path.
QString ChangeUNCFolder2LocalFolder(const QString& Chemin, const QString& NomOrdinateur);

QString GetWinDir();
QString GetWinSysDir();
// Special folders that lie on a drive of the system; empty for the others
// (the start-up folder is the power layer's autostart folder).
QString GetSpecialFolderLocation(qint32 Csidl);

// The Windows form of a Linux path below the application folder or a mapped
// drive; empty when no drive holds it.
QString WindowsFormOf(const QString& linuxPath);
// The same, each drive's folder taken as the settings write it: the disk is
// never looked at, so a folder on a share that froze can still be named.
QString WindowsFormAsWritten(const QString& linuxPath);

// Tests answer for the folder browser: given the Linux start folder, the
// chosen Linux folder, or an empty text for "cancelled".
void SetFolderBrowserForTests(
    std::function<QString(QWidget* owner, const QString& title, const QString& startFolder)>
        browser);

void ResetDossiersState();

}  // namespace dz
