#include "platform/curl/wire_bytes.h"

#include <linux/sockios.h>
#include <linux/tcp.h>
#include <sys/ioctl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>

namespace dz::net {

quint64 OctetsSurLeFil(int Descripteur) {
    tcp_info info{};
    socklen_t taille = sizeof info;
    if (::getsockopt(Descripteur, IPPROTO_TCP, TCP_INFO, &info, &taille) != 0) return 0;
    return quint64(info.tcpi_bytes_acked) + quint64(info.tcpi_bytes_received);
}

qint64 OctetsNonAcquittes(int Descripteur) {
    int n = 0;
    if (::ioctl(Descripteur, SIOCOUTQ, &n) != 0) return 0;
    return n;
}

quint32 FenetreDuPair(int Descripteur) {
    tcp_info info{};
    socklen_t taille = sizeof info;
    if (::getsockopt(Descripteur, IPPROTO_TCP, TCP_INFO, &info, &taille) != 0) return 0;
    // Older systems fill a shorter structure.
    if (taille < offsetof(tcp_info, tcpi_snd_wnd) + sizeof info.tcpi_snd_wnd) return 0;
    return info.tcpi_snd_wnd;
}

bool FinDuPairAttendue(int Descripteur) {
    tcp_info info{};
    socklen_t taille = sizeof info;
    if (::getsockopt(Descripteur, IPPROTO_TCP, TCP_INFO, &info, &taille) != 0) return false;
    // The system's FIN_WAIT1 and FIN_WAIT2 (its tcp_states.h): this side's
    // end sent, the peer's not received.
    constexpr quint8 kFinWait1 = 4, kFinWait2 = 5;
    return info.tcpi_state == kFinWait1 || info.tcpi_state == kFinWait2;
}

EtatDuFil LireFil(int Descripteur) {
    tcp_info info{};
    socklen_t taille = sizeof info;
    EtatDuFil e;
    if (::getsockopt(Descripteur, IPPROTO_TCP, TCP_INFO, &info, &taille) != 0) return e;
    e.lu = true;
    e.acquis = info.tcpi_bytes_acked;
    e.recus = info.tcpi_bytes_received;
    e.depuisAcquitMs = info.tcpi_last_ack_recv;
    e.depuisRecuMs = info.tcpi_last_data_recv;
    if (taille >= offsetof(tcp_info, tcpi_snd_wnd) + sizeof info.tcpi_snd_wnd) e.fenetre = info.tcpi_snd_wnd;
    constexpr quint8 kFinWait1 = 4, kFinWait2 = 5;
    e.finAttendue = info.tcpi_state == kFinWait1 || info.tcpi_state == kFinWait2;
    // The end this side sent counts as a byte once acknowledged: it is no
    // byte of the data.
    if (info.tcpi_state == kFinWait2 && e.acquis > 0) --e.acquis;
    return e;
}

}  // namespace dz::net
