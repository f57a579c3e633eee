// One line of a server's directory listing read as an entry: the Unix forms
// ("ls -l" with a year or a time of day, links, SFTP's long listing) and the
// Windows-style form ("03-21-24  06:05PM  <DIR>  name"). Lines that are no
// entry ("total 12", blank lines, anything else) give nothing.
#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace dz::ftp {

struct EntreeListe {
    QString Nom;
    qint64 Taille = 0;
    // "YYYY-MM-DD HH:MM:SS", empty when the line shows no readable date.
    QString Date;
    QString Proprietaire;
    QString Groupe;
    // Unix mode bits 1 to 256, and 4096 for a link.
    qint32 Permissions = 0;
    bool Dossier = false;
};

inline constexpr qint32 kBitLien = 4096;

// Maintenant: the local time a date without its year is read against (it
// takes the latest year that puts it at most one day ahead: server clocks
// run ahead, and a file written a minute ago must not move back a year).
std::optional<EntreeListe> AnalyserLigneListe(const QString& Ligne, const QDateTime& Maintenant);

}  // namespace dz::ftp
