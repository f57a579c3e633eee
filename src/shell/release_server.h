// The maker's release server as the installation names it ([Release] of
// Settings/SX3_Installation.ini): the packages over FTP, the web folder over
// HTTP. Nothing is built in; an empty value is not configured.
#pragma once

#include <QString>

namespace dz {

struct ServeurRelease {
    QString serveur;
    qint32 port = 21;
    QString utilisateur;
    QString motDePasse;
    // 1 (the default): explicit TLS required; 0: plain FTP.
    bool ftps = true;
    // The release web folder, ending in "/"; only http(s) addresses count.
    QString dossierWeb;
};
ServeurRelease LireServeurRelease();

// The web folder's address followed by Relatif, or empty (and one log line
// naming the setting) when no http(s) web folder is configured.
QString AdresseWebRelease(const QString& Relatif);

}  // namespace dz
