// Facts of a file on disk: its size and dates as the desktop shows them
// (InformationsFichier), and its last write time read straight from the file
// system (DateModificationFichier).
#pragma once

#include <QDateTime>
#include <QString>

namespace dz {

// What InformationsFichier found; the caller's record, never cleared first.
struct FileInfoRecord {
    QString Detail00;
    qint64 Taille = 0;
    QString Detail02;
    QDateTime DateModification;
    QDateTime Detail04;
    QDateTime Detail05;
    QString Detail06, Detail07, Detail08, Detail09, Detail10, Detail11, Detail12, Detail13, Detail14, Detail15,
        Detail16, Detail17;
    qint16 Detail18 = 0;
    qint16 Detail19 = 0;
    QString Detail20, Detail21, Detail22, Detail23, Detail24;
    QDateTime Detail25;
    QString Detail26, Detail27, Detail28, Detail29, Detail30, Detail31, Detail32, Detail33, Detail34;
    QString CheminComplet;
    QString DossierParent;
    QString NomSansExtension;
    QString Extension;  // without its dot
    QString CheminCourt;
    QString NomCourt;
};

// Fills Infos about the file (Windows form). DateSeule: the modification
// date only; else TailleEtDate: size, date and path forms; else every detail
// column (0 to 34) as well. A missing file empties the record (sizes 0, dates
// now). Each step is logged "DL: InformationsFichier:<letter>".
void InformationsFichier(const QString& Fichier, FileInfoRecord& Infos, bool DateSeule, bool TailleEtDate,
                         const QString& SubAppelant);

// What InformationsFichier reads of a file with TailleEtDate, gathered on a
// thread of its own where the file lies on a share that may hang
// (LireFaitsFichier never logs nor reports); InformationsFichierDepuis then
// fills the record and logs as InformationsFichier does.
struct FaitsFichier {
    bool present = false;    // File_Exist without the size test
    QString detailTaille;    // the details view's size and date columns
    QString detailDate;
    bool existe = false;     // the status could be read
    qint64 taille = 0;
};
FaitsFichier LireFaitsFichier(const QString& Fichier);
void InformationsFichierDepuis(const QString& Fichier, const FaitsFichier& Faits, FileInfoRecord& Infos,
                               const QString& SubAppelant, bool DateSeule = false);
// Both for a run's file: its facts read on a worker while the event loop
// turns, then the record filled and logged (DateSeule: the date alone). When
// the look was given up on the program's stop, the facts are none and the
// record says the file missing (the caller tells it by the stop).
FaitsFichier InformationsFichierWhileTheLoopTurns(const QString& Fichier, FileInfoRecord& Infos, bool DateSeule,
                                                  const QString& SubAppelant);

// Size in bytes of the file DateModificationFichier read last (0 when it
// could not be read).
inline qint64 TailleDernierFichier = 0;

// The file's last write (or, with DateAcces, last access) time in UTC plus the
// offset to local time read on the first call of the run; the current date
// and time for a blank path (TailleDernierFichier unchanged) or a file that
// cannot be read (TailleDernierFichier 0). Only reads the file's status.
// NoBase is kept for the callers.
QDateTime DateModificationFichier(qint16 NoBase, const QString& Fichier, bool DateAcces);

void ResetFileInfoState();

}  // namespace dz
