// The one place where a Windows-form path of the system becomes a Linux path.
#pragma once

#include <QString>
#include <functional>

namespace dz::platform {

// "\" and "/" separate; "A:" is the application folder; other drive letters
// follow [Drives] of the installation file (default
// <application folder>/drives/<letter>); "\\server\share" follows [Shares]
// (default <application folder>/shares/<server>/<share>). Each name is taken
// as written when it exists, else matched without regard to case. ".." never
// leaves the drive or share. A final separator is kept.
QString MapPath(const QString& windowsPath);

// A Windows-form path in words for a technician: the Linux path it maps to
// and the setting that decides it ("D:\Sons\ (/srv/radio/d/Sons/, drive
// D: of [Drives] in Settings/SX3_Installation.ini)"). Other paths come back
// with their Linux path only. The names are given as written: the disk is not
// looked at, so a share that froze cannot hold the line that names it.
QString DescribeMappedPath(const QString& windowsPath);

// The Linux path a Windows-form path maps to, each name taken as written:
// the disk is never looked at (a share that froze cannot hold it).
QString MapPathAsWritten(const QString& windowsPath);

// The Windows form of a Linux path ("C:\\Journal\\x.wav"): the drive whose
// folder holds it most closely (a drive of [Drives] before the application
// folder's drives/ and A:), and the names under that folder; empty when no
// drive holds it. The maps are taken as written: the disk is never looked at.
QString WindowsFormOf(const QString& linuxPath);

// A Linux path in words for a technician: its Windows form, the Linux path
// after it in parentheses ("S:\\Journal (/mnt/journal/Journal)"); the Linux
// path alone when no drive holds it.
QString DescribeLinuxPath(const QString& linuxPath);

// The Linux path of nothing: what a path that cannot be mapped (a loop of the
// drive or share maps, a share name that would leave the shares folder)
// becomes. Every file operation on it fails.
QString UnmappedPath();

// Receives, once each per run, the problems of the maps; those found before a
// receiver is set are handed to it when it is.
using PathProblemReporter = std::function<void(const QString&)>;
void SetPathProblemReporter(PathProblemReporter reporter);
void ResetPathState();
// Hands a problem of the settings to the same receiver (once per text).
void ReportPathProblem(const QString& text);

// Reports each drive or share map whose Linux folder does not exist: the
// paths below it would all fail, and the technician must learn which setting
// to change. Returns how many were reported.
int ReportMissingMapTargets();

// Name of this computer as the share map compares it (upper case).
void SetComputerNameForPaths(const QString& name);

}  // namespace dz::platform
