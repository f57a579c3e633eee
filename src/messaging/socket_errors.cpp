/*
 * Translates a socket error number into a short name by searching a fixed table, with no state
 * beyond that table.
 */
#include "messaging/socket_errors.h"

#include <utility>

namespace dz {

QString LibSockectErr(qint32 Numero) {
    // Names are not unique: 10014 and 40014 both give "InvalidArgument", so a name cannot be
    // turned back into its number. The entries are in ascending order for reading only, as the
    // search does not depend on it.
    static const std::pair<qint32, const char*> kNoms[] = {
        {7, "OutOfMemory"},
        {380, "InvalidPropertyValue"},
        {383, "SetNotSupported"},
        {394, "GetNotSupported"},
        {10004, "OpCanceled"},
        {10014, "InvalidArgument"},
        {10035, "AddWouldBlock"},
        {10037, "AlreadyComplete"},
        {10038, "NotSocket"},
        {10040, "MsgTooBig"},
        {10043, "PortNotSupported"},
        {10048, "AddressInUse"},
        {10049, "AddressNotAvailable"},
        {10050, "NetworkSubsystemFailed"},
        {10051, "NetworkUnreachable"},
        {10052, "NetReset"},
        {10053, "ConnectAborted"},
        {10054, "ConnectionReset"},
        {10055, "NoBufferSpace"},
        {10056, "AlreadyConnected"},
        {10057, "NotConnected"},
        {10058, "SocketShutdown"},
        {10060, "Timedout"},
        {10061, "ConnectionRefused"},
        {10093, "NotInitialized"},
        {11001, "HostNotFound"},
        {11002, "HostNotFoundTryAgain"},
        {11003, "NonRecoverableError"},
        {11004, "NoData"},
        {40006, "BadState"},
        {40014, "InvalidArgument"},
        {40017, "Success"},
        {40018, "Unsupported"},
        {40020, "InvalidOp"},
        {40021, "OutOfRange"},
        {40026, "WrongProtocol"},
    };
    // The first match wins, so a second entry for the same number would never be reached; 10061
    // gives "ConnectionRefused".
    for (const auto& [n, nom] : kNoms)
        if (n == Numero) return QString::fromLatin1(nom);
    // A number such as 10036 ends here, and the caller must cope with having no name.
    return QString();
}

}  // namespace dz
