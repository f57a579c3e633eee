// One conversion, from the command line to a complete target or none.
#pragma once

#include <QStringList>

namespace dz::converter {

// The exit status: 0 only when the target is complete. Every problem goes to
// the error file (when one is named) and to stderr.
int Convert(const QStringList& arguments);

}  // namespace dz::converter
