// The catalogue of the suite's database files: for each file number its name,
// whether every station has its own copy, its record length, page size and
// key segments. A fixed table, written into memory once before the first
// database file is opened.
#pragma once

#include <QString>
#include <array>

namespace dz {

inline constexpr int kNbFichiersBTR = 71;
inline constexpr int kNbSegmentsBTR = 8;

// The files several parts of the program read by their number.
inline constexpr qint16 kFichierTablesTypees = 21;  // the typed tables: profiles, categories...
inline constexpr qint16 kFichierMorceaux = 22;      // the titles

// One key segment: 1-based position in the record, length in bytes and the
// engine's key attributes. A key of several segments carries the segmented
// attribute on every segment but its last.
struct SegmentCleBTR {
    qint32 Position = 0;
    qint32 Longueur = 0;
    qint32 Attributs = 0;
};

struct DescriptionFichier {
    QString Description;
    QString Nom;         // "VUVE" and the three-digit number, padded to 8 characters
    QString ParStation;  // "O": one copy per station of the base; "N": one per base
    qint32 LongueurEnregistrement = 0;
    qint32 TaillePage = 0;
    qint32 NbCles = 0;
    std::array<SegmentCleBTR, kNbSegmentsBTR> Segments{};
};

// Indexed by file number 0..70; numbers the suite never defined stay empty.
inline std::array<DescriptionFichier, kNbFichiersBTR> DescriptionFichierBTR{};

void InitGeneralData();

void ResetCatalogueState();

}  // namespace dz
