// Public holidays of the user's country, for the calendar frequencies of the
// scheduler.
#pragma once

#include <QDate>
#include <QDateTime>

namespace dz {

// True when the day (its time plays no part) is a public holiday of the user's
// locale (fixed dates chosen by the locale's language abbreviation, plus Easter
// Monday, Ascension and Whit Monday), or a Saturday with Samedis set, or a
// Sunday with Dimanches set. The Easter rule serves the years 1900 to 2099.
bool JourFerie(const QDateTime& Date, bool Samedis, bool Dimanches);
bool JourFerie(const QDate& Date, bool Samedis, bool Dimanches);

}  // namespace dz
