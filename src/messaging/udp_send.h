// Sending texts on the UDP sending channels of the options. Until the UDP
// sender lands, a send is only recorded (channel and text) and logged, so
// nothing leaves the machine; the callers and their tests read the record.
#pragma once

#include <QString>
#include <vector>

namespace dz {

struct EnvoiUDP {
    qint16 NoAdresse = 0;
    QString Chaine;
};

// Sends Chaine on channel NoAdresse (0 to 8) to that channel's target.
void SendMessageUDP(qint16 NoAdresse, const QString& Chaine);

// Sends Chaine on every eligible channel, in channel order.
void SendMessageUDPEligibles(const QString& Chaine);

// True when channel i is ticked and has a target address and port.
bool CanalUDPEnvoiEligible(qint16 i);

// The sends of this run, oldest first.
const std::vector<EnvoiUDP>& EnvoisUDP();
void ResetUdpSendState();

}  // namespace dz
