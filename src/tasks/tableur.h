// The four tables of the Download and Upload tabs: the task tables, whose
// rows are the run-time form of the tasks (every engine reads a task's
// settings from its row by column number), and the history tables under
// them. The cells live here, below the windows; the main window shows them.
#pragma once

#include <QColor>

#include "platform/grid/grid.h"

namespace dz {

inline constexpr int kNbColonnesDL = 86;
inline constexpr int kNbColonnesUL = 92;
inline constexpr int kNbColonnesDetail = 13;
// Columns 37 to 92 of the upload table are stores of settings, never shown.
inline constexpr int kDerniereColonneVisibleUL = 35;

// The colours of the task rows and of the common style.
inline const QColor kCouleurFondTableur = QColor(255, 204, 128);
inline const QColor kCouleurLigneImpaire = QColor(225, 240, 255);
inline const QColor kCouleurLignePaire = QColor(255, 255, 255);

// Element 0 of each control array; made on first use.
FpSpread& fpSpreadDL(int Index = 0);
FpSpread& fpSpreadUL(int Index = 0);
FpSpread& fpSpreadDLDetail(int Index = 0);
FpSpread& fpSpreadULDetail(int Index = 0);

// The common style of the four tables, each then laid out by its own
// set-up with the two flags.
void InitGeneralTableur(bool Initialiser, bool Etirer);

// Initialiser removes every row and sets the column widths; Etirer gives
// the table's stretching column the free width. Header texts, cell types,
// alignments and hidden columns are applied at every call.
void InitGeneralTableurDL(qint16 NoFeuille, bool Initialiser, bool Etirer);
void InitGeneralTableurUL(qint16 NoFeuille, bool Initialiser, bool Etirer);
void InitGeneralTableurDLDetail(qint16 NoFeuille, bool Initialiser, bool Etirer);
void InitGeneralTableurULDetail(qint16 NoFeuille, bool Initialiser, bool Etirer);

// Tests start from tables that were never made.
void DetruireTableurs();

}  // namespace dz
