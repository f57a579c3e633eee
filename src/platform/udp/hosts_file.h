// The system's hosts file, read by the program itself: a name it lists is
// known at once, whatever the resolver does and however many lookups wait.
#pragma once

#include <QString>

namespace dz::platform {

// The first IPv4 address that the hosts file gives Nom (compared without
// regard to letter case), or an empty text. The file is read again when it
// changed, looked at once a second at most.
QString AdresseFichierHosts(const QString& Nom);

}  // namespace dz::platform
