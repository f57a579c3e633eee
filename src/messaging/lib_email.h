// What the report mails are made of: the running times they print, the
// distributor's network, and the relay and contacts of the installation.
#pragma once

#include <QString>

#include "platform/net/smtp.h"

namespace dz {

// Seconds (a fraction allowed, four places count) as "[d J h H ]m Min s Sec";
// the nearest whole second, a half going to the even one.
QString DureeEnTexte(double Secondes);

// The installation belongs to the distributor's network ([Installation]
// RadioReseauTelvano): its contact is copied on the reports.
bool EstCeUneRadioTelvano();

// The [Mail] settings of the installation file, with the "SMTPS" box of the
// options. Empty values are not configured.
struct ParametresMail {
    net::CompteSmtp compte;
    QString expediteur;  // the mailbox the mails come from
    net::AdresseMail support1;
    net::AdresseMail support2;
    net::AdresseMail distributeur;
};
ParametresMail LireParametresMail();
void ResetMailState();

inline const QString kNomExpediteurMail = QStringLiteral("Vididav Assistance");
inline const QString kAgentMail = QStringLiteral("Clever Internet Suite");

}  // namespace dz
