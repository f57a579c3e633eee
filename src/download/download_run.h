// What one download run works on: the task's settings read from its row, its
// flags, its slot and its files. Each run has its own, so that a run nested
// in another one's wait changes nothing of the outer run.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <array>
#include <utility>
#include <vector>

#include "platform/grid/grid.h"

namespace dz {

struct DownloadRunSettings {
    QString Libelle;            // 3; "DL: " + number when blank
    QDateTime DateMinimale;     // 24; now when no date
    qint16 SourceDate = 0;      // 25: 1 the listing, 2 the name
    qint16 Nature = 0;          // 27: 1 FTP, 2 local, 3 "Duv Evoze"
    QString Serveur;            // 29
    qint32 Port = 0;            // 30
    QString Utilisateur;        // 31
    QString MotDePasse;         // 32
    qint16 Essais = 0;          // 34: retries after a time-out
    qint32 TimeOut = 0;         // 35: seconds
    qint32 SSL = 0;             // 36
    qint32 SSH = 0;             // 37
    bool Convertir = false;     // 38
    bool S48 = false;           // 39
    QString DossierFTP;         // 40
    QString FichierFTP;         // 41, template filled
    bool Parties = false;       // 42
    std::array<bool, 10> PartsWanted{};  // 43-52
    qint16 Mode = 0;            // 53: 1 overwrite, 2 duplicate, 3 download only
    QString MorceauAEcraser;    // 54
    QString MorceauADupliquer;  // 56
    QString DossierDownload;    // 58, template filled
    bool DupliquerSiNouveauSon = false;  // 59
    bool Normaliser = false;    // 60
    bool NormalisationAuto = false;      // 61
    float ValeurNormalisation = 0;       // 62
    qint32 FadeIn = 0;          // 63, ms
    qint32 StartNext = 0;       // 64, ms
    qint16 PositionStartNext = 0;        // 86
    std::array<qint16, 10> PvIDLRegle{};  // 65-74
    bool BlocNote = false;      // 75
    bool BlocNoteModele = false;          // 76
    std::array<bool, 7> ReglesPlayer{};   // 77-83
    QString SupprimerSonId;     // 84, 8 characters

    // The row's cells: a box is ticked when its text is "1"; a number is the
    // number its text begins with (a decimal written with the user's
    // separator reads whole).
    static DownloadRunSettings Lire(const FpSpread& Grille, int Ligne, const QString& NoDL);
};

// One file as the selection hands it on.
struct FichierDL {
    QString NomListe;      // as listed (the local file's path for nature 2)
    QString NomHistorique; // the history's name (comments out under the norm)
    QString Commentaires;
    qint64 Taille = 0;
    QDateTime Date;
};

struct DownloadRun {
    QString NoDL;
    bool bAuto = true;
    qint16 NoBase = 0;
    int Slot = -1;
    DownloadRunSettings Settings;
    bool ErrDL = false;
    bool SameFileSize = false;
    bool SameFileDate = false;
    bool FileAbsent = false;
    bool TransferFailed = false;
    // Files of this run that it did not bring: a transfer or an import that
    // failed, a file refused as too small. ErrDL keeps its own rule (the
    // player's rules read it); the closing line says how many.
    int FichiersEnEchec = 0;
    // The code of a title gone from the base, kept for the duplicate mode.
    QString AncienCode;
    // A new code reserved on every station until its title is written.
    QString NouveauCode;
    // The category the last song-record write of the run returned.
    QString CategoriePrecedente;
    // The last file's title, for the player rules at the end of the run.
    QString SongId;
    QString HistorySongId;
    qint16 ModeFichier = 0;
};

// Whether the file must be fetched, from the task's history: logged step by
// step; sets the run's flags.
bool DecisionTelechargement(DownloadRun& Run, const FichierDL& Fichier);

// A listed name made safe for a local file: "/", "\" and control characters
// become "_", a name of dots only gets "_" in front.
QString NomLocalSur(const QString& NomListe);

// Where a fetched file lands: the slot's temporary folder (with the date and
// time in front in modes 1 and 2) or, in mode 3 of a remote nature, the
// task's folder; "_" and four random digits before the extension.
QString FichierTemporaire(const DownloadRun& Run, const QString& Nom, const QDateTime& Maintenant);

// What a get of each listed name, in mode 3, writes before its random
// digits and after them: its name and its extension.
std::vector<std::pair<QString, QString>> NomsDeFichiersTemporaires(const QStringList& NomsListes);

// Whether a file of a mode-3 task's folder is what a get of one of those
// names leaves when the program is killed under it: its hidden temporary,
// or the visible "<file>.dzpart" that earlier versions left.
bool ResteDeGet(const QString& Entree, const std::vector<std::pair<QString, QString>>& Noms);

}  // namespace dz
