// The thread that writes the day's log. The loop's thread hands it whole
// lines and never waits on the disk: the path's mapping, the open, the
// write, the sync and the close are this thread's. A log folder that is
// full, read-only or that does not answer is said once on standard error
// with its Linux path and the system's reason, and once when it can be
// written again; meanwhile the lines wait in its memory, at most
// kPlafondTamponLog of them, the oldest dropped and counted in a line.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace dz {

// One write of the day's log as TraceLogForce makes it.
struct MorceauLog {
    // The day's file: a Windows path, mapped by the writer, or with
    // CheminLinux a path as Linux sees it.
    QString Fichier;
    bool CheminLinux = false;
    // The log folder (Windows form) that is made once per run when missing.
    QString Dossier;
    // Each a whole line, its CRLF included.
    QList<QByteArray> Lignes;
    // The lines must be on the disk itself, not only handed to the system.
    bool Synchroniser = false;
    // Not empty: once written, the *.Log files of Dossier whose name sorts
    // before this one are deleted.
    QString LimitePurge;
};

// Never waits on the disk (nor on a write in progress).
void ConfierAuLog(MorceauLog Morceau);

// Waits at most Ms for what was handed over before the call to reach its
// file. False when it did not: the folder does not answer in time, or the
// write failed (the lines then still wait in memory).
bool AttendreLogEcrit(qint64 Ms);

// At the end of the process: the lines that did not reach the day's file
// (held on a write that did not come back, or waiting) go to standard error
// after a line saying how many, and how many were dropped before; the
// system's journal keeps them. Said once; nothing when all were written.
void DireLignesNonEcrites();

// Lines handed over and not written yet.
qsizetype LignesLogEnAttente();

// A write of the day's file that has not come back for this long is said
// as a folder that does not answer.
inline constexpr qint64 kLogSansReponseMs = 5000;

// What the end of the program gives the day's log before the process ends.
inline constexpr qint64 kAttenteLogFinMs = 2000;

// Tests: waits a little for the writer, then forgets what it holds and
// what it said, as a new run.
void ResetLogWriterState();

}  // namespace dz
