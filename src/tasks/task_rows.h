// A stored task becomes its table row: the texts of every column, the row's
// colours, and the marks of tasks that fall due at the same time. The rows
// are the run-time form of the tasks: the scheduler and the engines read
// them by column number.
#pragma once

#include <QColor>
#include <QString>

#include "platform/grid/grid.h"
#include "tasks/task_record.h"

namespace dz {

inline const QColor kCouleurInactive = QColor(255, 0, 0);
inline const QColor kCouleurHorsValidite = QColor(255, 255, 0);
inline const QColor kCouleurMemeHeure = QColor(255, 0, 255);
// Above this many rows the download marks are neither set nor cleared.
inline constexpr int kLignesMaxMemeHeureDL = 200;

// Shows the task held in EnrVUVE038 in row Ligne of the download (upload)
// table, which must exist. With Passes false the same-time marks are left to
// one PassesMemeHeureDL (UL) call at the end of a load: run after every row
// they would make a load of n tasks cost n^3 cell reads.
void AfficherDataDansGrilleDL(qint16 NoBase, qint16 NoStation, qint32 Ligne, bool Passes = true);
void AfficherDataDansGrilleUL(qint16 NoBase, qint16 NoStation, qint32 Ligne, bool Passes = true);
// The same from a record the caller holds (a nested run may change the
// shared buffer while the caller waits).
void AfficherTacheDL(const TaskRecord& Tache, qint16 NoBase, qint16 NoStation, qint32 Ligne,
                     bool Passes = true);
void AfficherTacheUL(const TaskRecord& Tache, qint16 NoBase, qint16 NoStation, qint32 Ligne,
                     bool Passes = true);

// The colours of a whole row from its task: the style's alternating colour,
// red with white text for an inactive task, yellow for an active one out of
// its dates (unless permanent), black text otherwise.
void Colorer(FpSpread& Table, qint32 Ligne, const TaskRecord& Tache, Qt::CaseSensitivity Casse,
             const QString& Tag);

// Clears and sets again the marks of active tasks due at the same time.
void PassesMemeHeureDL();
void PassesMemeHeureUL();

// Display texts of the coded settings; empty for a code outside its list.
QString TexteFrequence(qint32 Code);
QString TexteMois(qint32 Code);
QString TexteJourSemaine(qint32 Code);
QString TextePriorite(qint32 Code);

}  // namespace dz
