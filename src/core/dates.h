// Dates and durations to text and back: the "yyyyMMdd" texts of record fields,
// keys and file names, and the display of dates, times and durations.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

namespace dz {

// "yyyyMMdd"; the time of day plays no part. An invalid date is reported and
// gives today's date.
QString D2S(const QDateTime& Date);
QString D2S(const QDate& Date);

// Reads "yyyyMMdd" back as local midnight. Characters 1-4, 5-6 and 7-8 are read
// as numbers (blanks ignored, a part without a number counts 0) and carried over
// like a calendar does: month 13 is January of the next year, day 0 the last
// day of the month before. Years 0 to 29 mean 2000 to 2029, 30 to 99 mean 1930
// to 1999.
// When the parts make no date (a part beyond the 16-bit range, or a year outside
// 100 to 9999 after carrying), the failure is reported under "Lib_Public:S2D"
// and the result is an invalid QDateTime.
QDateTime S2D(const QString& Texte);

// The same texts as QDate::toString("yyyy-MM-dd") and ("dd/MM/yyyy") and
// QTime::toString("HH:mm:ss"), written straight from the numbers: a list fills
// them for every row, and a format read at each call costs more than the row's
// other cells.
QString DateIso(const QDate& Date);
QString DateJourMoisAn(const QDate& Date);
QString HeureIso(const QTime& Heure);

// The date written with a pattern whose letters are read without regard to
// case: d dd (day), ddd dddd (day name), m mm (month, or minutes right after an
// hour or an hour and ":"), mmm mmmm (month name), y (day of the year), yy
// yyyy (year), h hh (hour 0-23), n nn (minutes), s ss (seconds), "/" and ":"
// (the date and time separators); any other character stands for itself.
// A blank pattern means "HH:MM:SS". Names come from the user's locale.
QString Date2StringEx(const QDateTime& Date, const QString& Format = QString());

// A duration as minutes ":" seconds, the minutes right-aligned in Longueur
// characters (3 or 4, anything else means 2) with Remplissage; from 100 minutes
// on the minutes take the width of their digits (up to 6, keeping the last six).
// A negative duration comes back as its plain number.
QString Tps2MinSec(qint32 Secondes, qint16 Longueur, const QString& Remplissage);

}  // namespace dz
