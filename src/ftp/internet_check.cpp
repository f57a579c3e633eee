/*
 * Turns the system's network state into a set of flag bits, then reduces those bits to one yes or
 * no while logging a line for each bit found. The flags come from Qt's network information unless
 * a test has installed its own source, which then replaces the system reading entirely. Having no
 * flags at all counts as connected, so a system without such a service blocks nothing.
 */
#include "ftp/internet_check.h"

#include <QNetworkInformation>

#include "core/log.h"

namespace dz {

namespace {

// The function-local static is built on first use, so a test may set it at any moment; an empty
// function means the system is asked.
std::function<std::optional<int>()>& Seam() {
    static std::function<std::optional<int>()> s;
    return s;
}

// Linux's network information, in the flags the check reads.
std::optional<int> DrapeauxSysteme() {
    // instance() stays null until a backend has been loaded, so the load is tried only then.
    if (!QNetworkInformation::instance() && !QNetworkInformation::loadDefaultBackend()) return std::nullopt;
    const QNetworkInformation* n = QNetworkInformation::instance();
    if (!n) return std::nullopt;
    int d = 0;
    switch (n->reachability()) {
        case QNetworkInformation::Reachability::Online:
            d |= 0x02;
            break;
        case QNetworkInformation::Reachability::Local:
        case QNetworkInformation::Reachability::Site:
            d |= 0x40;
            break;
        case QNetworkInformation::Reachability::Disconnected:
            d |= 0x20;
            break;
        // An unknown reachability sets no bit, and the check then answers true.
        default:
            break;
    }
    if (n->transportMedium() == QNetworkInformation::TransportMedium::Cellular) d |= 0x01;
    return d;
}

}  // namespace

bool CheckConnexionInternet() {
    // Bits 0x04 and 0x10 can come only from the test source; DrapeauxSysteme never sets them.
    const std::optional<int> drapeaux = Seam() ? Seam()() : DrapeauxSysteme();
    if (!drapeaux) return true;
    const int d = *drapeaux;
    bool resultat = true;
    if (d & 0x40) {
        TraceLog(QStringLiteral("Internet: Local system has a valid connection to the Internet, but it may or may not be "
                                "currently connected."));
        resultat = false;
    }
    if (d & 0x02) TraceLog(QStringLiteral("Internet: Local system uses a local area network to connect to the Internet."));
    if (d & 0x01) TraceLog(QStringLiteral("Internet: Local system uses a modem to connect to the Internet."));
    if (d & 0x20) {
        TraceLog(QStringLiteral("Internet: Local system is in offline mode."));
        resultat = false;
    }
    if (d & 0x04) TraceLog(QStringLiteral("Internet: Local system uses a proxy server to connect to the Internet."));
    if (d & 0x10) TraceLog(QStringLiteral("Internet: Local system has RAS installed."));
    return resultat;
}

void SetDrapeauxConnexionForTests(std::function<std::optional<int>()> Drapeaux) {
    Seam() = std::move(Drapeaux);
}

}  // namespace dz
