// The note ("Bloc-Note") of an imported title: a rich-text file named after
// the title's code, copied from the note of the model title, made from the
// comment of the file's name, or from the comment tag of the sound.
#pragma once

#include <QString>

namespace dz {

struct DownloadRun;
struct FichierDL;

// What the note of one imported file is made from.
struct BlocNoteEntree {
    qint16 NoBase = 0;
    QString NoDL;
    bool bAuto = true;
    QString SongId;               // the imported title
    bool BlocNoteModele = false;  // 76 "Bloc-Note Master": copy the model's note
    bool BlocNote = false;        // 75 "Bloc-Note FTP": the comment of the name
    QString MorceauADupliquer;    // 56, the model title
    qint16 PvIDLRegle = 0;        // the task's file-name date rule 0 (1: the dated norm)
    QString Commentaire;          // the comments taken out of the file's name
    qint16 Nature = 0;            // 1 FTP, 2 local, 3 "Duv Evoze"
    QString FichierTelecharge;    // the downloaded file (temporary folder)
    QString FichierLocal;         // the local source file (nature 2)
};

// The entry of the run's current file, its title code and its downloaded file.
BlocNoteEntree BlocNoteDuRun(const DownloadRun& Run, const FichierDL& Fichier, const QString& SongId,
                             const QString& FichierTelecharge);

// DossierNotes of the base + "Disque\" + the trimmed code + ".Rtf"; empty for
// a number that is no base.
QString FichierNote(qint16 NoBase, const QString& Code);

// Writes the title's note: the model's note copied when "Bloc-Note Master"
// is on, else the comment of the name under the dated norm when "Bloc-Note
// FTP" is on; when either is on and neither wrote one, the sound's comment
// tag. Texts reach the note only as the text of a rich-text document, never
// as its markup. Logs its steps; failures are reported under
// "Lib_DL:LaunchDownload" and never go further. True when a note was written.
bool LaunchDownloadBlocNote(const BlocNoteEntree& e);

}  // namespace dz
