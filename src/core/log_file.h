// The daily log file: the header block of each run and day, the reboot
// notices, the purge of old files; the log viewer and the file numbers of the
// transfer engines. TraceLogForce itself is declared with the log lines.
#pragma once

#include <QDateTime>
#include <QString>
#include <functional>

#include "core/log.h"

namespace dz {

// Date (as FormatDate writes it) of the last header block and of the last purge.
inline QString DateDernierEntete;
inline QString DateDernierePurge;
// The two uptime notices, each given at most once per run.
inline bool RebootSouhaiteSignale = false;
inline bool RebootForceSignale = false;

// The day's log file of that moment, as a Linux path.
QString FichierLogDuJour(const QDateTime& Moment);

// The folder (Linux path) of the day's file the log last wrote, for a
// thread of its own that must write there when the loop's thread is held
// (the stop's guard). Empty before the first write. Set by the log's writer.
QString DossierLogPublie();
void PublierDossierLog(const QString& DossierLinux);

// Log files older than this many days are deleted once a day.
inline constexpr qint32 kJoursConservationLog = 45;

// The computer's uptime as the header prints it: "3 D 4 H 5 Min 6 Sec",
// "4 H 0 Min 59 Sec", "0 Min 7 Sec"; the seconds are rounded, the rest is not.
QString TexteDureeDemarrage(qint64 Millisecondes);

// Writes the buffered lines, then lets the user pick a log file of the folder
// (the day's file proposed) and hands it to the desktop's viewer. Cancelling
// ends it quietly.
void LectureLog(const QString& DossierLogs, const QString& PrefixeFichier);

// The lowest file number (1 to 255) that no open file uses, 0 when none is
// left; logs it when Tracer and more than two files are open.
qint16 CheckFreeFile(const QString& Appelant, bool Tracer);
// The engines mark the numbers they open and close files under.
void PrendreNumeroFichier(qint16 Numero);
void LibererNumeroFichier(qint16 Numero);

void ResetLogFileState();

}  // namespace dz
