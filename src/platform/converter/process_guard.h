// What the converter leaves behind when it is stopped: the main program kills
// it at its time limit, and neither a running ffmpeg nor half a target may
// outlive it.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace dz::converter {

// Starts ffmpeg (from PATH) with these arguments; the child is killed by the
// kernel as soon as the converter dies, however it dies. False when it could
// not start.
bool StartFfmpeg(QProcess& process, const QStringList& arguments);

// On SIGTERM or SIGINT: the running ffmpeg is killed, the partial target
// removed, a line added to the error file, and the converter ends.
void InstallStopHandler();
void RemoveOnStop(const QString& linuxPath);
void ReportStopTo(const QString& linuxPath);

// The last lines of what a failed ffmpeg wrote on stderr.
QString StderrTail(QProcess& process);

}  // namespace dz::converter
