#include "messaging/udp_send.h"

#include "core/log.h"
#include "options/options_store.h"

namespace dz {

namespace {
std::vector<EnvoiUDP> envois;
}

bool CanalUDPEnvoiEligible(qint16 i) {
    if (i < 0 || size_t(i) >= kNbCanauxUDP) return false;
    const LigneUDPEnvoi& l = StockOptions.UDP.Envoi[size_t(i)];
    return l.Actif == 1 && !l.IP.trimmed().isEmpty() && !l.Port.trimmed().isEmpty();
}

void SendMessageUDP(qint16 NoAdresse, const QString& Chaine) {
    envois.push_back({NoAdresse, Chaine, QString(), 0});
    QString ip;
    if (NoAdresse >= 0 && size_t(NoAdresse) < kNbCanauxUDP) ip = StockOptions.UDP.Envoi[size_t(NoAdresse)].IP.trimmed();
    TraceLog(QStringLiteral("UDP: Send |Channel: %1 |IP: ").arg(NoAdresse) + ip + QStringLiteral(" |Message: ") + Chaine);
}

void SendDataUDPSocketWrench(qint16 Index, const QString& Adresse, qint32 Port, const QString& Chaine) {
    envois.push_back({Index, Chaine, Adresse, Port});
    TraceLog(QStringLiteral("UDP: Send |Channel: %1 |IP: ").arg(Index) + Adresse + QStringLiteral(" |Port: %1 |Message: ").arg(Port) +
             Chaine);
}

void SendMessageUDPEligibles(const QString& Chaine) {
    for (qint16 i = 0; i < qint16(kNbCanauxUDP); ++i)
        if (CanalUDPEnvoiEligible(i)) SendMessageUDP(i, Chaine);
}

const std::vector<EnvoiUDP>& EnvoisUDP() { return envois; }

void ResetUdpSendState() { envois.clear(); }

}  // namespace dz
