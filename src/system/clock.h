// The program's sense of time: the millisecond clock, the pumping wait, the
// log time stamp and the time zone.
#pragma once

#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>

namespace dz {

// Milliseconds since the computer started; never decreases during the run.
qint64 TickCountMs();

// Waits while letting timers, datagrams and clicks run; returns early once the
// program is closing, the quit is confirmed or the system asked it to end.
void WaitOnDuration(qint32 durationMs);

// Local time as hh:mm:ss:mmm.
QString TimingMilliSec();

// Current local date and time with the zone ("Sat, 12 Dec 2026 18:09:03 +0100 (CST)");
// offsetHours receives the offset from UTC in whole hours, east positive.
QString GetUDTDateTime(qint32& offsetHours);

// Minutes local time is ahead of UTC, read once and cached unless refresh.
qint16 GetGMTOffSet(bool refresh);
// The offset (minutes) of local time at that moment, not today's: a July
// file seen in December keeps its summer offset. 0 with SansDecalageGMT;
// a reader installed by tests gives its own fixed offset.
qint32 DecalageGMTA(const QDateTime& MomentUtc);

// Local now; the one clock every hour-dependent rule reads.
QDateTime Maintenant();

// How long ago (ms) the system started this process, from its own record
// (the start in /proc/self/stat against the time since boot, both on the
// boot clock, which no change of the wall clock moves). nullopt when the
// record cannot be read or makes no sense (ahead of now, or over an hour:
// a process reads it at its start). Under a test clock, the test's age
// (0 unless a test gives one).
std::optional<qint64> AgeDuProcessusMs();

// How far (ms, ahead positive) the wall clock was set between two readings
// of both clocks, a wall instant and the monotonic count at it: what the
// wall clock moved beyond what the monotonic one counted. A second or less
// counts as none (a time server's slewing, the readings' own grain), and so
// do readings that make no sense (an unknown count, a count that went back).
qint64 ReglageHorlogeMs(const QDateTime& Avant, qint64 TickAvant, const QDateTime& Apres, qint64 TickApres);

// The instants a reading of the local clock names, its figures given as UTC
// (as the next-run cells hold them): one on most days; two in the autumn's
// repeated hour, earlier first; none in the spring's gap, and then the first
// instant after it (the end of the gap) stands as `premier`. The same
// figures map to the same instants on every run.
struct InstantsHorloge {
    QDateTime premier;  // UTC; invalid only for invalid figures
    QDateTime second;   // UTC; valid only in a repeated hour
};
InstantsHorloge InstantsDeLHorloge(const QDateTime& Figures);

// The local moment of a date and a clock time read from a listing or a
// record: the first instant those figures name (see InstantsDeLHorloge),
// so a time in the spring's gap is a moment too, the same one every run.
// Invalid only when the date or the time is.
QDateTime MomentLocal(const QDate& Jour, const QTime& Heure);

// Names the system's zone file in TZ when nothing names a zone. Without it
// the C library checks the file on the disk at every local time asked for:
// each log line paid a file status call. A zone set on the machine while the
// program runs is then read at its next start (the changes of the hour are
// in the file and need no restart). Before any thread starts.
void FigerFuseauHoraire();

// The system's time-zone information in the Windows form (UTC = local + bias).
struct TimeZoneInfo {
    qint32 bias = 0;
    QString standardName;
    qint32 standardBias = 0;
    QString daylightName;
    qint32 daylightBias = 0;
    bool inDaylight = false;
};
TimeZoneInfo ReadTimeZoneInfo();
// The zone text and offset of GetUDTDateTime for given zone information.
QString ZoneText(const TimeZoneInfo& tz, qint32& offsetHours);

// Test hooks: a fixed or moving clock, a raw tick source (to cross the 32-bit
// wrap), a time zone, and the reader behind GetGMTOffSet (nullopt = failure).
void SetClockForTests(std::function<QDateTime()> now);
void SetTickSourceForTests(std::function<qint64()> raw);
void SetProcessAgeForTests(std::function<std::optional<qint64>()> age);
void SetTimeZoneForTests(std::optional<TimeZoneInfo> tz);
void SetGmtOffsetReaderForTests(std::function<std::optional<qint32>()> reader);
void ResetClockState();

}  // namespace dz
