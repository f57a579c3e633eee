// The system's tag convention: a value written "<" + name + ":" + value + ">"
// (the UDP messages, the lines of a cart-player planning).
#pragma once

#include <QString>

namespace dz {

// The value after the first Balise of Chaine (found without regard to case,
// as plain text anywhere) up to the first ">" after it, as it stands; the
// default when Chaine is blank, the tag is missing, no ">" follows it, or the
// tag itself holds a ">" (its value would end inside the tag).
QString ExtraireBalise(const QString& Chaine, const QString& Balise, const QString& DefaulValue);

}  // namespace dz
