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
    // A send to an address of the caller's own (empty for a channel's target).
    QString Adresse;
    qint32 Port = 0;
};

// Sends Chaine on channel NoAdresse (0 to 8) to that channel's target.
void SendMessageUDP(qint16 NoAdresse, const QString& Chaine);

// Sends Chaine on channel Index to the caller's address and port (the
// podcast orders to the on-air program).
void SendDataUDPSocketWrench(qint16 Index, const QString& Adresse, qint32 Port, const QString& Chaine);

// Sends Chaine on every eligible channel, in channel order.
void SendMessageUDPEligibles(const QString& Chaine);

// True when channel i is ticked and has a target address and port.
bool CanalUDPEnvoiEligible(qint16 i);

// The sends of this run, oldest first.
const std::vector<EnvoiUDP>& EnvoisUDP();
void ResetUdpSendState();

}  // namespace dz
