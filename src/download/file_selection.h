// The narrowing of a download slot's remote list to the entries a run will
// process: folders out, the file filter, the validity date, the part letter;
// and the wildcard search for a local source.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <array>

namespace dz {

// The audio extensions an entry's extension counts among when the filter
// gives none.
inline const QString kExtensionsAudio =
    QStringLiteral("*.wav;*.wave;*.mp3;*.mp2;*.mp1;*.s48;*.s44;*.mpg;*.mpeg;*.mpga;*.mpa;*.aud;*.son;"
                   "*.wma;*.asf;*.wmw;*.ogg;*.oga;*.aiff;*.aif;*.aac;");

// The whole text against the pattern, case aside: "*" any run, "?" one
// character, "#" one digit, "[a-z]" one of, "[!a-z]" none of.
bool CorrespondMotif(const QString& Texte, const QString& Motif);

void LaunchDownloadUnselectFolder(int Slot);
void LaunchDownloadSelectFiltre(int Slot, const QString& Filtre);
// Kind: 1 the listing's date, 2 a date in the name read by the name rule
// (0 none, 1 the dated norm, 2 "YYYYMMDD").
void LaunchDownloadSelectDateValidite(int Slot, const QString& NoDL, const QDateTime& DateMin, qint16 Kind,
                                      qint16 RegleNom);
// Reads part letters under the name rule 1, or 0 with LettresSansNorme.
void LaunchDownloadSelectParties(qint16 NoBase, int Slot, const QString& NoDL, qint16 RegleNom,
                                 bool LettresSansNorme, const std::array<bool, 10>& PartsWanted);

// The ordinary files of the folder (Windows form) matching the pattern ("*"
// and "?"), as folder + name, sorted case aside.
void RechercheFichierFiltre(const QString& Dossier, const QString& Motif, QStringList& Liste);
// The same search for a thread of its own (a folder on a share that may
// hang): no log, no error report; a failure is an exception to its caller.
QStringList FichiersSelonFiltre(const QString& Dossier, const QString& Motif);

// A listing's date ("yyyy-MM-dd HH:mm:ss"); invalid for any other text.
QDateTime DateListe(const QString& Texte);

// The date a "YYYYMMDD" name gives from its first digit on (parts roll over;
// a year below 100 read with the two-digit window); invalid without a digit.
QDateTime DateDansNom(const QString& Nom);

}  // namespace dz
