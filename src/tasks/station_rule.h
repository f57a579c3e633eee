// Whether a task row is meant for this computer, and whether an upload row
// may be queued now on a received command.
#pragma once

#include <QString>

namespace dz {

// The station rule: a named computer must be this one (letters compared
// without regard to case, blanks around the name count); a task naming none
// runs here unless the options keep this computer to UDP orders. False
// while the program closes.
bool TraiterSurCePosteDL(const QString& Poste);
bool TraiterSurCePosteUL(const QString& Poste);

// Upload row Ligne is active, meant for this computer and within its dates
// (from 00:00:00 of the first day to 23:59:59 of the last; a date that does
// not read counts as today), or permanent.
bool LigneValideUL(qint32 Ligne);

}  // namespace dz
