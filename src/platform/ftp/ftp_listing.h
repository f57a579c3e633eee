// One line of a server's directory listing read as an entry: the Unix forms
// ("ls -l" with a year or a time of day, links, SFTP's long listing) and the
// Windows-style form ("03-21-24  06:05PM  <DIR>  name"). Lines that are no
// entry ("total 12", blank lines, anything else) give nothing.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>
#include <optional>

namespace dz::ftp {

struct EntreeListe {
    QString Nom;
    qint64 Taille = 0;
    // The date and time the line shows, as the server wrote them: a calendar
    // value held in UTC, so that building, comparing and writing it never
    // consult the local time zone (no shift of hours is ever applied).
    // Invalid when the line shows no readable date.
    QDateTime Date;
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
// Only its calendar fields are read, once per line.
std::optional<EntreeListe> AnalyserLigneListe(QStringView Ligne, const QDateTime& Maintenant);

// A listing's date as the lists show it, "yyyy-MM-dd HH:mm:ss", written
// straight from its fields; an empty text for an invalid date.
QString TexteDateListe(const QDateTime& Date);

}  // namespace dz::ftp
