// The user's regional settings as the Windows program read them.
#pragma once

#include <QString>

namespace dz::platform {

// Three-letter abbreviation of the user's language ("FRA", "FRB", "FRL",
// "FRM", "FRS", "ENU"...), from the locale's language and country; empty for
// the C locale.
QString LocaleAbbreviation();
QString LocaleAbbreviationOf(const QString& localeName);

// Tests set the locale name ("fr_BE"); an empty name goes back to the system's.
void SetLocaleNameForTests(const QString& localeName);

}  // namespace dz::platform
