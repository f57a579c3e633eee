// The due time each task's scan last queued, kept on disk: the autumn's
// repeated hour shows the clock's 02:xx twice, and a program started again
// (or a task list read again) in the second pass must not run again what
// ran in the first.
#pragma once

#include <QDateTime>
#include <QString>

namespace dz {

// A clock put back further than this is a correction, not the autumn's
// repeated hour: what ran "later" by the clock no longer holds runs back.
inline constexpr qint64 kReculCorrectionSecondes = 2 * 3600;

// No scan queues a due time further ahead than this.
inline constexpr qint64 kAvanceFenetreSecondes = 60;

// A scan queues a due time up to half its window early (6 s): a quick run
// may end before the due time it served.
inline constexpr qint64 kAvanceFileSecondes = 6;

// True when the task last queued a due time at or after `quand` with the
// clock since put back (within a correction's reach of `maintenant`): that
// due time ran already.
bool DejaPasse(const QString& sens, const QString& no, const QDateTime& quand, const QDateTime& maintenant);

// `sens` is "DL" or "UL"; `quand` the clock's figures, held as UTC (as the
// next-run cells are).
void NoterDernierPassage(const QString& sens, const QString& no, const QDateTime& quand);
// Invalid when the task has none on record.
QDateTime DernierPassage(const QString& sens, const QString& no);
// Writes what was noted since the last write, if anything (one write a
// scan, however many tasks it queued). A write that fails is logged.
void EnregistrerDerniersPassages();
// After the clock was put back by a correction: the direction's due times
// later than `horloge` (clock figures) are forgotten, so that the times the
// clock shows again run once more.
void OublierPassagesApres(const QString& sens, const QDateTime& horloge);
// Drops what memory holds: the next read goes to the file (a new process).
void OublierDerniersPassages();

}  // namespace dz
