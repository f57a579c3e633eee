// The next automatic run of a task, computed from its own row (frequency,
// date parts, time, validity, station, exclusion hours) and written into the
// row's timing cells.
#pragma once

#include <QDateTime>
#include <QString>

namespace dz {

// Finds the task's row by its number and writes "1" and the next run
// ("YYYY-MM-DD HH:MM:SS", the figures of the station's clock), or "0" and
// nothing when it has none.
void CalculerTimingDL(const QString& NoDL);
void CalculerTimingUL(const QString& NoUL);
// The same where the row is known: it is checked, and searched for only
// when it does not hold the task.
void CalculerTimingDL(const QString& NoDL, qint32 Ligne);
void CalculerTimingUL(const QString& NoUL, qint32 Ligne);

// A run time as the log shows it: "dd/MM/yyyy HH:mm:ss", the date alone at
// exactly midnight.
QString TexteTiming(const QDateTime& Quand);

// A moment as the station's clock shows it, held as UTC so that no
// daylight-saving change moves it: next runs are computed, and the scan
// compares them, on these figures (12:00 stays 12:00 on the days the clocks
// change, and an hour step is an hour of the clock).
QDateTime Horloge(const QDateTime& Moment);

// Where a direction's scans stand: due instants (UTC) up to `jusqua` are
// taken. A next run is computed after that instant, not after now, so that
// a time that fell due since (during a slow start, inside the scan that sees
// a correction) is still the next scan's, and one the scans passed is never
// shown.
void NoterBalayage(const QString& sens, const QDateTime& jusqua);
// The instant up to which the scans took the due times; before the first
// scan of this process, the second before it started (what fell due while
// it was stopped is not caught up), moved back with a clock put back since.
// Invalid when neither is known.
QDateTime Balayage(const QString& sens);

void ResetNextRunState();

}  // namespace dz
