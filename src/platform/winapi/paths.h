// The one place where a Windows-form path of the system becomes a Linux path.
#pragma once

#include <QString>

namespace dz::platform {

// "\" and "/" separate; "A:" is the application folder; other drive letters
// follow [Drives] of the installation file (default
// <application folder>/drives/<letter>); "\\server\share" follows [Shares]
// (default <application folder>/shares/<server>/<share>). Each name is taken
// as written when it exists, else matched without regard to case. ".." never
// leaves the drive or share. A final separator is kept.
QString MapPath(const QString& windowsPath);

// Name of this computer as the share map compares it (upper case).
void SetComputerNameForPaths(const QString& name);

}  // namespace dz::platform
