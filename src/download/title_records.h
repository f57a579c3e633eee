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

// Field offsets of the category pile entry (file 24, 100 bytes).
namespace pile {
inline constexpr int kCode = 0;        // 8
inline constexpr int kCategorie = 8;   // 5
inline constexpr int kPosition = 13;   // 6
inline constexpr int kPosition2 = 19;  // 6
inline constexpr int kArtistes = 25;   // 25
inline constexpr int kLibelle = 50;    // 30
inline constexpr int kDuree = 80;      // 4 digits, seconds
inline constexpr int kDate = 84;       // "yyyyMMdd"
inline constexpr int kZeros = 92;      // "00"
}  // namespace pile

// Field offsets of the sound-file record (file 26, 150 bytes).
namespace sonfile {
inline constexpr int kCode = 0;        // 8, again at 19, 33 and 72
inline constexpr int kLettre = 8;      // kind letter, again at 27 and 41
inline constexpr int kArtiste = 9;     // 10
inline constexpr int kCode2 = 19;
inline constexpr int kLettre2 = 27;
inline constexpr int kCategorie = 28;  // 5
inline constexpr int kCode3 = 33;
inline constexpr int kLettre3 = 41;
inline constexpr int kTitre1 = 42;     // characters 1-30 of the label
inline constexpr int kCode4 = 72;
inline constexpr int kNomsArtistes = 80;  // 30
inline constexpr int kSousBase = 111;  // "0" to "9"
inline constexpr int kLongueur = 112;  // "E" from 1000 ms, else "N"
inline constexpr int kDureeMs = 116;   // 32-bit, little-endian
inline constexpr int kS = 120;         // "S"
inline constexpr int kFormat = 121;    // "s48", "wav"…
inline constexpr int kTitre2 = 124;    // characters 31-40 of the label
inline constexpr int kFin = 149;       // "0"
}  // namespace sonfile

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
// True when the category's totals on the station are those its song records
// count (or it keeps none); false too when they cannot be read.
bool LaunchDownloadVuvex21AJour(qint16 NoBase, qint16 NoStation, const QString& Categorie);

}  // namespace dz
