// The names of the socket error numbers, as the listeners' failures are
// reported.
#pragma once

#include <QString>

namespace dz {

// The name of a socket error number; the empty text for a number the table
// does not know.
QString LibSockectErr(qint32 Numero);

}  // namespace dz
