// The song record of a title (file 22, 900 bytes) as the import writes it,
// and the category totals kept in the typed table (file 21).
#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>

namespace dz {

// Field offsets of the song record's image.
namespace song {
inline constexpr int kCode = 0;          // 8
inline constexpr int kArtistes = 8;      // 2 x 5
inline constexpr int kTitre1 = 23;       // 40
inline constexpr int kCategorie = 68;    // 5
inline constexpr int kDuree4 = 103;      // last four of six digits
inline constexpr int kZeroDuree = 192;   // "0" when the duration is written
inline constexpr int kVersion21 = 243;   // characters 21-30 of the version
inline constexpr int kTitre2 = 289;      // 40
inline constexpr int kSemaines = 358;    // 53 x "O"/"N"
inline constexpr int kValiditeDatee = 433;
inline constexpr int kValiditeSemaine = 434;
inline constexpr int kDateChangement = 445;   // "yyyyMMdd"
inline constexpr int kHeureChangement = 459;  // "HHMMSS"
inline constexpr int kDuree2 = 465;      // first two of six digits
inline constexpr int kDrapeau467 = 467;
inline constexpr int kDrapeau469 = 469;
inline constexpr int kSansValidite = 547;
inline constexpr int kDebutValidite = 548;
inline constexpr int kFinValidite = 556;
inline constexpr int kCreation = 564;
inline constexpr int kVersion1 = 805;    // characters 1-20 of the version
inline constexpr int kCopie846 = 846;    // 8, blank in a copy
inline constexpr int kDernierImport = 891;

// The six duration digits read as seconds.
qint32 DureeSecondes(const QByteArray& Image);
}  // namespace song

// The validity the title version rules gave the file (kind 0 none, 1 dated,
// 2 a week).
struct Validite {
    qint16 Kind = 0;
    qint16 Semaine = 0;
    QDate Debut;
    QDate Fin;
};

// Writes the target title from the source's record (an update when both
// codes are one, else a new title copied from the model). Out: the title's
// label, the duration the source held (ms) and its category; the record
// written, when asked, for the writers that follow on the station.
void LaunchDownloadMAJVuvex22(qint16 NoBase, qint16 NoStation, const QString& CodeSource, const QString& CodeCible,
                              const QString& Version, QString& Libelle, qint32 DureeNette, qint32& DureeAvant,
                              QString& Categorie, const Validite& Validite, QByteArray* Ecrit = nullptr);

// The kind letter of a code in the sound-file record: "*" music, "J" jingle
// … "U" advertising.
QString LettreNature(const QString& Code);

// The title's entry in its category pile (file 24) and its sound-file record
// (file 26), from the source's when it has them, else new ones built from
// the song record the station's song write produced (ChansonEcrite; blank
// when it wrote none).
void LaunchDownloadMAJVuvex24(qint16 NoBase, qint16 NoStation, const QString& CodeSource, const QString& CodeCible,
                              const QString& Libelle, qint32 DureeNette, const QByteArray& ChansonEcrite);
void LaunchDownloadMAJVuvex26(qint16 NoBase, qint16 NoStation, const QString& CodeSource, const QString& CodeCible,
                              const QString& Libelle, qint32 DureeMesuree, const QByteArray& ChansonEcrite);

// Counts the category's titles and their total duration on the station
// again, after removing doubled codes from its pile ("REC…" codes aside).
void LaunchDownloadMAJVuvex21(qint16 NoBase, qint16 NoStation, const QString& Categorie);

}  // namespace dz
