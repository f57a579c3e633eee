// Where the program lives on Linux.
#pragma once

#include <QString>

namespace dz::platform {

// The application folder (Linux path, no final "/"): $DOZEROR_HOME when set,
// else the executable's folder. The system sees it as drive A:.
QString ApplicationFolder();

// The folder of the running executable, from which the program's own
// executables are always started.
QString ExecutableFolder();

// Joins a path below the application folder ("Settings/Registry.ini").
QString InApplicationFolder(const QString& relative);

}  // namespace dz::platform
