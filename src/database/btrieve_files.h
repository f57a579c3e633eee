// The copies of the database files of a base: their names, paths, open flags,
// position blocks and record lengths; opening, closing and creating them.
// Paths are in the system's Windows form; only the engine call maps them.
#pragma once

#include <QString>
#include <array>
#include <cstdint>

namespace dz {

inline constexpr int kNbBasesBTR = 5;
inline constexpr int kTailleBlocPosition = 128;
// File specification and nine key specifications, as Create takes them.
inline constexpr int kTailleStructureFichier = 160;

using BlocPositionBTR = std::array<uint8_t, kTailleBlocPosition>;

// The exchange base between stations: five files of a base (artists, typed
// table, songs, cue points, complements) under the letter "Z", called as
// station 26, with tables of their own so that station 1's positions are
// never disturbed by a call on them.
inline constexpr qint32 kStationEchange = 26;
bool FichierDeLaBaseEchange(qint16 NoFic);

// State of each copy. Base 0..4, station 1..20 (26 for the exchange base's
// files), file 0..70; anything else fails with error 9 (subscript out of
// range), as a table would.
bool& FichierOuvert(qint16 NoBase, qint32 NoStation, qint16 NoFic);
BlocPositionBTR& BlocPosition(qint16 NoBase, qint32 NoStation, qint16 NoFic);
QString& CheminFichier(qint16 NoBase, qint16 NoFic, qint32 NoStation);
// Data length of the engine calls on a file, shared by all its copies.
qint16& LongueurEnreg(qint16 NoFic);

// Every path opened since the start, each followed by "::"; never emptied.
inline QString ListeFichiersOuverts;
// Create's data buffer for the file last prepared by InitStructureFichierBTR.
inline std::array<uint8_t, kTailleStructureFichier> StructureFichierBTR{};

// "VUVE038.bt6"; a per-station file takes the letter of code 65 + IndexStation
// as its fifth character (the caller passes the station minus one).
QString NomFichierBTR(qint16 NoFic, qint16 IndexStation);

void FichierPervasiveOuvrir(qint16 NoBase, qint32 NoStationInf, qint32 NoStationSup, qint16 NoFic,
                            qint16 ModeOuverture);
void FichierPervasiveFermer(qint16 NoBase, qint32 NoStationInf, qint32 NoStationSup, qint16 NoFic);

bool OuvertureFichierBTrieve(qint16 NoBase, qint16 NoFic, const QString& Chemin,
                             qint32& LongueurDonnees, qint32 NoStation, qint16 ModeOuverture);
bool OuvertureFichierBTrieve_0049(qint16 NoBase, qint16 NoFic, const QString& Chemin,
                                  qint32& LongueurDonnees, qint32 NoStation, qint16 ModeOuverture);
bool OuvertureFichierBTrieve_5099(qint16 NoBase, qint16 NoFic, const QString& Chemin,
                                  qint32& LongueurDonnees, qint32 NoStation, qint16 ModeOuverture);
bool FermetureFichierBTrieve(qint16 NoBase, qint16 NoFic, QString& Chemin, qint32& LongueurDonnees,
                             qint32 NoStation);

// A consistent copy of a database file (Windows-form paths) at Cible, never
// torn even while the file is written; 0 or the engine's status.
qint16 InstantaneFichierBTR(const QString& Source, const QString& Cible);

void InitStructureFichierBTR(qint16 NoFic, bool Compression);
// Creates an empty file at the path from StructureFichierBTR; the status.
qint16 CreationStructureVide(const QString& Chemin);

// The engine may open and create files only in the data folders of the bases.
void AppliquerRacinesDonnees();

// The task file keeps the tasks' FTP passwords: a file (and its journal)
// that others may read loses those rights, with one line. Returns how many
// files were changed.
int RetirerDroitsAutresFichierTaches(qint16 NoBase);

void ResetFichiersBTRState();

}  // namespace dz
