// A fetched sound becomes a title: its code, the placeholders that reserve a
// new code, the model's podcast settings, the sound's preparation, the writes
// on every station, the copy into the sound library, the change notices and
// the clean-up of the temporary files.
#pragma once

#include <QString>

#include "download/download_run.h"
#include "tasks/task_history.h"

namespace dz {

// The title of one fetched file.
struct TitreFichier {
    qint16 Mode = 0;         // the task's mode, 2 turned to 1 to overwrite the earlier duplicate
    QString SongId;          // the code imported under; blank: not imported
    QString HistorySongId;   // the history's code when a duplicate is overwritten
    QString CodeChoisi;      // the code chosen for a duplicate
    QString CodeHistorique;  // what the history holds until the import has ended
    // A title an earlier run began and could not end (the base refused its
    // records): each station is completed from the model with what it
    // lacks, what it holds rewritten in place, never erased first; a station
    // holding it whole is left as it is.
    bool Entame = false;
};

// What the preparation hands to the import.
struct PreparationSon {
    QString FichierTelecharge;  // after a ".s48" rename, the ".mp2" name
    QString FichierAImporter;
    qint32 DureeConversion = 0;  // s
    qint32 DureeMesuree = 0;     // ms
    qint32 DureeNette = 0;       // ms
    qint32 StartNextFichier = 0; // ms from the end
};

// A new code of the kind of Prefixe in file 22 of the station; "" when none
// is free or on a failure.
QString LaunchDownloadNouveauCodeMorceau(qint16 NoBase, qint16 NoStation, const QString& Prefixe);

// The code of a file, decided as its history record is written: Existant is
// the record when there is one (null for a first download), Resultat the
// transfer's result. Fills Titre and logs the choice; a new code is
// remembered in the run.
void LaunchDownloadChoixCode(DownloadRun& Run, const TaskHistoryRecord* Existant, qint32 Resultat, TitreFichier& Titre);

// Reserves the run's new code on every station with "Dozeror_DL" records.
void LaunchDownloadReserverCode(DownloadRun& Run);
// Removes the reserving records still titled "Dozeror_DL" and forgets the
// new code.
void LaunchDownloadLibererCode(DownloadRun& Run);
// At start-up: the reservations ("Dozeror_DL" song records) of this
// computer, whose runs cannot be alive any more, and those of any computer
// older than a day are removed on every station, one line per code; the
// number of codes freed.
int LaunchDownloadLibererReservationsOrphelines(qint16 NoBase);

// Copies the model's podcast settings to the chosen code.
void LaunchDownloadPodcast(const DownloadRun& Run, const QString& CodeChoisi);

// Conversion, duration, net duration and energy file of a fetched sound.
PreparationSon LaunchDownloadPreparerSon(DownloadRun& Run, const QString& Telecharge, const QString& NomHistorique);

// Builds or refreshes the energy file beside the file to import.
void LaunchDownloadEnergie(const DownloadRun& Run, const PreparationSon& Son);

// The title's sound in the library (written aside, renamed), then its
// records on every station: no record ever names a sound that is not there.
// Returns "" when the title is in place, else why not: then no record was
// written (a new title is not made, an overwritten one is left whole). A
// copy cut by the program's end returns the stop's own words
// (kTexteArretSysteme) and logs no failure: the caller records the cut.
QString LaunchDownloadImporter(DownloadRun& Run, const TitreFichier& Titre, const QString& Version,
                               const QString& NomListe, const PreparationSon& Son);

// "<Info:Changed>" on every eligible sending channel and the synchronisation
// messages of every station.
void LaunchDownloadNotices(const DownloadRun& Run, const QString& SongId, const QString& CleHistorique);

// Deletes the fetched, converted and energy files of the slot's folder.
void LaunchDownloadNettoyage(const DownloadRun& Run, const PreparationSon& Son);

}  // namespace dz
