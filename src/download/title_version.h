// The title version of a downloaded sound (the import's date and time in the
// options' format, or a week-date code of the dated naming norm) and the
// validity its file name gives the title by the task's validity rule.
#pragma once

#include <QDateTime>
#include <QString>
#include <array>

#include "download/title_records.h"

namespace dz {

// The version of a file named in the dated norm: its week-date code, moved by
// the task's offset (PvIDLRegle[1], days) when the task's validity rule
// (PvIDLRegle[0]) is 1 ("Norme COFRAC"), followed by its part letter in lower
// case. Logs its steps; failures are reported under
// "Lib_DL:LaunchDownloadTitreVersionCOFRAC" and leave what was computed.
QString LaunchDownloadTitreVersionCOFRAC(const QString& NomFichier, const std::array<qint16, 10>& PvIDLRegle);

// The validity the task's rule gives the file: kind 0 (none; start and end
// today, week 0), 1 (a date: start = end, week 1) or 2 (a week, no correction
// into the year's range; dates today). The run keeps the result as its own
// value. Only dates are kept: the title-record writer writes them as
// "yyyyMMdd" and never reads a time. Failures are reported under
// "Lib_DL:LaunchDownloadRegles" and leave the values computed so far.
Validite LaunchDownloadRegles(const QString& NomFichier, const std::array<qint16, 10>& PvIDLRegle,
                              const QDateTime& Maintenant);

// The version the run gives the title SongId: none
// for a kind other than music, RUB, INF, EMI, ANN, CHR, SPE and TTS or for a
// kind not ticked in the options (StockOptions.General.MAJVersion); else the
// COFRAC version of the file, or Maintenant written with the options' format
// (StockOptions.General.FormatVersion) and the system's names and separators.
// Runs inside a guarded step of the run; the routines it calls guard
// themselves.
QString TitreVersionMorceau(const QString& SongId, const QString& NomFichier, const std::array<qint16, 10>& PvIDLRegle,
                            const QDateTime& Maintenant);

}  // namespace dz
