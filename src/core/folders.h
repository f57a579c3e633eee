// Folders of the bases, fixed when the options window loads. Per-base values
// have 5 slots indexed by the base slot; the program works on slot 0.
#pragma once

#include <QString>
#include <QStringList>
#include <array>

namespace dz {

inline constexpr int kNbSlotsBase = 5;
inline constexpr int kNbNaturesSons = 14;
inline constexpr int kNbSousBases = 10;

// Configuration folder of each base as the options window sees it.
inline std::array<QString, kNbSlotsBase> DossierConfigBase{};
// Local settings folder of each base ([Base_nn] Dossier_Local).
inline std::array<QString, kNbSlotsBase> DossierLocal{};
// Database folder of each base ([Base_nn] Dossier_Data).
inline std::array<QString, kNbSlotsBase> DossierData{};
// Note files of the titles ([Base_nn] Dossier_Notes).
inline std::array<QString, kNbSlotsBase> DossierNotes{};
// Folder shared between the stations, made local when this computer shares it.
inline std::array<QString, kNbSlotsBase> DossierPartage{};
// Sound-library folder per kind of file (0 to 13) and sub-base (0 to 9), as read.
inline std::array<std::array<QString, kNbSousBases>, kNbNaturesSons> DossiersSons{};
// The program's log folder, with its final "\"; blank until the folders are known.
inline QString DossierLog;
// Number of incident zones of the main window, 1 to 20.
inline qint16 NbZones = 1;

// First step of the options window's load: configuration folders, bases,
// incident zones, the folders of every base and the sound folders.
void InitGeneral();
void InitGeneralDossiers(qint16 Zone);

// A base's data folder is never made by the program: a missing one is a
// setting gone wrong or a disk not there, and made empty it would take new
// empty database files and hide the station's records. A folder that is
// there without the base's VUVE000.bt6 (an empty mount point, a folder made
// before its copy) is missing alike: nothing is made in it. Says once per
// base that it is missing (the folder as Linux sees it, the setting that
// names it in the base's system file and what follows), until it is there
// again; true while it is missing.
bool DossierDonneesManquant(qint16 NoBase, const QString& Dossier, const QString& FichierSysteme);
// The same for the base's folder as the options window read it.
bool DossierDonneesManquant(qint16 NoBase);
// Whether nothing at all stands in the data folder: missing, or empty (a
// mount point before its mount, a folder made before its copy), as against
// one that holds other files than its base's.
bool DossierDonneesVide(const QString& Dossier);
// True once when the data folder said missing holds its whole base again
// (every file of `Fichiers`, names in the folder, is there) and its files
// have not changed for a few seconds (a copy has ended): the base is to be
// taken up, and the take-up begins. Until then the base stays awaited
// (DossierDonneesManquant says so): nothing is made in the folder, and its
// failures are not reported one by one. A folder whose files stand still
// without some of the base's is said once, without an error (a copy in
// batches). A folder as a failed take-up left it is not taken up again
// until its files change. A folder that holds them all but some of
// `Facultatifs` (files the opening makes, or does without) is taken up only
// once it has held still for far longer than a copy pauses between its
// batches; said once.
// The stillness is judged on every file of the base's family in the folder
// (the files named, the optional ones, and names holding theirs: a copy's
// temporary names, the engine's side files), whatever other programs write
// beside them. A failed take-up keeps the folder as the opening found it:
// files that changed during the opening are taken up again once they have
// stood still, with no further change awaited.
bool DossierDonneesRetrouve(qint16 NoBase, const QStringList& Fichiers, const QStringList& Facultatifs = {});
// Whether the data folder is awaited (said missing, not taken up yet).
bool DossierDonneesAttendu(qint16 NoBase);
// Looked at once more right before the take-up opens the base: false when
// the base's files changed since DossierDonneesRetrouve (a copy began
// meanwhile); the take-up is then given up, said once, and the folder
// awaited again until they stand still.
bool DossierDonneesToujoursImmobile(qint16 NoBase);
// Looked at again once the take-up has opened the base, before anything of
// it is read: false when a copy changed, replaced or added the base's files
// meanwhile (what the opening itself makes, its side files and the files it
// lacked, aside); the take-up is then given up as above, and the caller
// closes what it opened.
bool DossierDonneesImmobileApresOuverture(qint16 NoBase);
// While the base is taken up: the failures of its calls are noted here by
// the layers that would report them, and the take-up says them once.
bool DossierDonneesEnReprise(qint16 NoBase);
void DossierDonneesEchecReprise(qint16 NoBase, const QString& Quoi);
bool DossierDonneesRepriseEchouee(qint16 NoBase);
// Ends the take-up: true when nothing failed. Otherwise says so once (the
// folder, the first failure, how many) and puts the folder back to awaited;
// the caller closes what it opened first.
bool DossierDonneesRepris(qint16 NoBase);

// For a few seconds after a take-up: true once when the base's files
// changed since the look after its opening and the program wrote none of
// the base meanwhile (a copy that went on after that look); said as a
// change during the opening, and the folder awaited again. The caller
// closes the base and drops what it read of it.
bool DossierDonneesChangeeApresReprise(qint16 NoBase);
// A base file that cannot be opened for want of room on the data disk
// (named in the station's words): said once for the base (the disk, the room
// left on it, no box), the base awaited as a missing folder is, and taken
// up again once the disk has gained room. During a take-up, a failure of it.
bool DossierDonneesSansPlace(qint16 NoBase, const QString& Fichier);
// Whether the base is awaited, or being taken up, for want of room.
bool DossierDonneesAttenduPlace(qint16 NoBase);
// Whether the take-up under way came because room came back.
bool DossierDonneesRepriseApresPlace(qint16 NoBase);

void ResetFoldersState();

}  // namespace dz
