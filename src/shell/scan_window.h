// The window of due instants each scan of a task table takes, from the two
// clocks it reads (the wall clock and the monotonic one), and what a scan
// says of a due time it takes late. Computed on readings only, so that any
// sequence of readings can be tried.
#pragma once

#include <QDateTime>
#include <QString>

namespace dz {

// Why a scan takes a due time after the window around it had passed.
enum class CauseRetard {
    Demarrage,       // the first scan of the process: due since the launch
    Correction,      // the wall clock was put back beyond a correction's reach
    HorlogeAvancee,  // the wall clock moved ahead of the monotonic one
    BoucleRetenue,   // no scan came for longer than the period
    BaseAttendue,    // the base was awaited (its data disk full): no scan ran
};

// What a direction's previous scans left.
struct EtatBalayage {
    // The latest wall instant (UTC) the scans took; invalid before the first.
    QDateTime haut;
    // The previous scan's wall instant (UTC) and monotonic reading (ms).
    QDateTime precedent;
    qint64 tick = 0;
};

struct FenetreBalayage {
    // Due instants after `borne` and up to `limite` (inclusive) are this
    // scan's (UTC).
    QDateTime borne, limite;
    // The wall clock was put back by more than a correction's reach: what
    // it shows again is new time.
    bool correction = false;
    CauseRetard cause = CauseRetard::BoucleRetenue;
    // Monotonic milliseconds since the previous scan (0 for the first).
    qint64 ecartMs = 0;
    // The first scan: how far (ms, ahead positive) the wall clock was set
    // while the program started; 0 when it kept time. The rows computed
    // during the start from a launch the clock put back no longer shows are
    // to be computed again.
    qint64 reglageDemarrageMs = 0;
    // Where the scans stand once this one is done.
    EtatBalayage apres;
};

// The window of a scan reading `instant` (UTC) and `tick` (monotonic ms),
// with a half-window of `demi` seconds. A scan takes the due instants after
// those its predecessors took, up to half a window ahead: a held loop or a
// clock put forward loses nothing. The first scan of the process takes from
// `depart` on when that is earlier than its half-window back (the start's
// floor: what fell due while the program started); with the monotonic
// reading at `depart` (`tickDepart`, negative when unknown) a clock put back
// during the start moves that floor back with it, so that what the new clock
// shows after the launch runs, and one put back beyond a correction's reach
// is a correction. A scan that finds the clock put back beyond a
// correction's reach takes from the previous scan's moment, carried on the
// monotonic clock into the new wall clock: what fell due between two scans
// runs once, however late the scan that sees it.
FenetreBalayage CalculerFenetreBalayage(const EtatBalayage& avant, const QDateTime& instant, qint64 tick,
                                        qint64 demi, const QDateTime& depart, qint64 tickDepart = -1);

// How far the clock was set (ms, either way), to the second: "3 h 00 min",
// "37.0 s".
QString DureeReglage(qint64 ms);

// The line that says a run was queued late, by how much and why:
// "DL: Late Run: 000001 |Timing: 15/06/2024 10:00:00 |Late by: 14.2 s
// |Cause: the program's start".
QString TexteRetard(const QString& prefixe, const QString& no, const QString& timing, qint64 retardMs,
                    const FenetreBalayage& fenetre);

}  // namespace dz
