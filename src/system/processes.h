// Outside programs, the start-up entry and the reboot, module Lib_Systeme.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "platform/posix/held_call.h"

class QWidget;

namespace dz {

// Hands a document, folder or web address to the desktop to be opened. The
// result follows the shell's: above 32 done; 32 or below a refusal, reported
// in French ("Chemin d'accès non trouvé" and the like).
qint32 ExecuterProgrammeExterne(QWidget* Proprietaire, const QString& Verbe, const QString& Fichier,
                                const QString& Parametres, const QString& Dossier,
                                qint32 ModeAffichage);

// True for a path in the system's Windows form ("C:…", "\\srv\…").
bool IsWindowsForm(const QString& path);

// Starts an outside program with its arguments as a list (no shell ever reads
// them). A program given in the Windows form ("C:\...", "\\srv\...") is
// mapped; a plain Linux name or path from the installation is taken as is.
// Returns the process identifier for AttenteFinProcessusExterne, 0 when it
// could not start.
// MeurtAvecLeProgramme: a helper whose work means nothing without the
// program (the converter) is asked to stop (SIGTERM) when the program dies,
// however it dies.
// The Windows-form program and working folder are mapped on one of the
// disk's workers (see RegarderProgramme): their folder may lie on a share
// that hangs. Raison, when given, receives why a start failed: the
// starter's words, what the program's file tells of them ("its interpreter
// /usr/bin/absent, named on its first line, is not there"), or the words of
// the folder that did not answer.
qint64 LancerProgrammeExterne(const QString& Programme, const QStringList& Arguments,
                              const QString& DossierTravail = QString(), bool MeurtAvecLeProgramme = false,
                              QString* Raison = nullptr);

// How long a look at a program the station starts, or at its folder, may
// take outside a run (a window's button, the options window's load).
inline constexpr int kLimiteRegardProgrammeMs = 10000;

// Runs `regard`, a look at a program the station starts or at its folders
// (`dossiers`: Windows form, or Linux folders the installation names by the
// setting `reglage`), on one of the disk's workers, never on the loop:
// within a run under the run's bound, the folders told to it so that a look
// held there is named by them and fails the run; elsewhere on the loop's
// thread at most kLimiteRegardProgrammeMs while the loop turns. 0 when it
// answered; ETIMEDOUT when given up at the bound or the limit, ECANCELED on
// the program's stop. What `regard` reads it owns (capture by value).
int RegarderProgramme(const QStringList& dossiers, const QString& reglage, std::function<int()> regard);

// The value the look gives; none when it was given up.
template <typename T>
std::optional<T> ValeurRegardProgramme(const QStringList& dossiers, const QString& reglage,
                                       std::function<T()> regard) {
    auto valeur = std::make_shared<std::optional<T>>();
    if (RegarderProgramme(dossiers, reglage, [valeur, regard = std::move(regard)] {
            *valeur = regard();
            return 0;
        }) != 0)
        return std::nullopt;
    return std::move(*valeur);
}

// A program's folder in words for a technician, never looked at: its
// Windows form first ("G:\Conv\ (/srv/g/Conv/, drive G: of [Drives] in
// ...)"), or a Linux folder no drive holds with the setting that names it.
QString NomDossierProgramme(const QString& dossier, const QString& reglage = QString());

// What a look that was given up says, outside a run's bound: "The folder
// ... has not answered within 10 s".
QString TexteRegardAbandonne(const QStringList& dossiers, const QString& reglage);

// How many starts now wait for the starter's answer (the loop turns in the
// wait). No run starts while it is above 0: the launch ticks and the runs
// that orders post wait for the next turn, so a start's bound is never
// spent in another run.
inline int DemarrageProgrammeEnCours = 0;

// The code for a process still running.
constexpr qint32 STILL_ACTIVE = 259;

// Waits for one of the program's own children to end, letting the program's
// events run meanwhile; LimiteMs 0 waits without limit. Returns its exit code,
// STILL_ACTIVE when the limit or the system's request to end the program
// ended the wait, 0 for an identifier that is not a child of this program.
qint32 AttenteFinProcessusExterne(qint64 IdProcessus, qint32 LimiteMs);

// How long a child and the processes below it read and wrote nothing, and
// the call on a file one of them was held in then (empty when none).
struct SilenceProcessus {
    qint64 ms = 0;
    platform::HeldCall appel;
};
// The same wait for a child whose work is reading and writing files (the
// converter and its ffmpeg): besides the limit, once neither it nor any
// process below it has read or written a byte for SilenceMaxMs, the wait
// ends (STILL_ACTIVE) and Silence says how long and on what they were held.
// A child that works never goes that long without; one held by a disk or a
// share that stopped answering does. SilenceMaxMs 0: no such watch.
qint32 AttenteFinProcessusExterne(qint64 IdProcessus, qint32 LimiteMs, qint64 SilenceMaxMs,
                                  SilenceProcessus& Silence);

// Whether the child whose end the wait above just told ended only because the
// program's starter was lost (it took with it the children that die with the
// program): told once.
bool ProcessusPerduAvecLeLanceur(qint64 IdProcessus);

// Ends one of the program's own children and waits for its end: asked first
// (SIGTERM, so that it removes what it was writing), killed after a few
// seconds; false for an identifier that is not one. On the loop's thread the
// loop turns meanwhile, and a child that even a kill does not end (held in
// the system by a share that froze) is left behind, never waited for again.
bool TerminerProcessusExterne(qint64 IdProcessus);
// The same; `Laisse` tells a child left behind so. Once the program is asked
// to end, the grace and the wait after the kill are short: a child held in
// the system would otherwise hold the program's end.
bool TerminerProcessusExterne(qint64 IdProcessus, bool& Laisse);

// Writes the start-up entry that starts the program again after the next
// logon with "/Wait=" and the delay (brought into 1000 to 120000 ms, written
// back). With Creer False the entry is removed.
void CreateShortCutStartUp(bool Creer, qint32& DelaiMs, const QString& Appelant);

// The autostart file the start-up entry is written to.
inline const QString kNomRaccourciDemarrage = QStringLiteral("Vididav - Dozeror.desktop");

// Exit-windows flags.
constexpr qint32 EWX_REBOOT = 2;
constexpr qint32 EWX_FORCE = 4;

// Restarts the computer at once with the installation's reboot command when
// the mode asks for a restart; other modes have no Linux form and do nothing.
void ShutdownWindows(qint32 Mode);

void ResetProcessesState();

}  // namespace dz
