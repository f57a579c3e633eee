// Opening and closing every database file of a base for a range of stations,
// the presence of the optional files and the synchronisation settings.
#pragma once

#include <functional>

#include <QString>
#include <QStringList>
#include <array>

namespace dz {

// The database files of base n are open.
inline std::array<bool, 5> BaseOuverte{};
// The catalogue is built once in the program's life, by the first opening.
inline bool CatalogueCharge = false;
// "VUVE037.bt6" and "VUVE050.bt6" exist in the data folder of the base last
// opened.
inline bool PbBVUVEA037Present = false;
inline bool PbBVUVEA050Present = false;
// Synchronisation is on for the open base (setting on and file 65 present).
inline bool SynchroActive = false;

// The UDP peer of the synchronisation program.
struct PeerSynchro {
    QString AdresseIP;
    qint32 NoPort = 0;
};
inline PeerSynchro SynchroPeer;

// The synchronisation toggle of the main window: the journal writes only
// while it is pressed. The state is kept here; the main window's button
// shows it (through the hook) and sets it when the operator presses it.
struct EtatBoutonSynchro {
    bool Enabled = false;
    bool Pressed = false;
};
inline EtatBoutonSynchro SftButtonSynchro;
void SetSftButtonSynchroEnabled(bool Enabled);
void SetSftButtonSynchroPressed(bool Pressed);
bool SftButtonSynchroPressed();
void SetBoutonSynchroHook(std::function<void(const EtatBoutonSynchro&)> hook);

// SubAppelant names the caller in error reports.
void PervasiveOuvertureFichiers(qint16 NoBase, qint16 NoStationInf, qint16 NoStationSup,
                                const QString& SubAppelant);
// NoFic -1 closes every file of the base, any other number that file only.
void PervasiveFermetureFichiers(qint16 NoBase, qint16 NoStationInf, qint16 NoStationSup,
                                qint16 NoFic);

// The files a base's data folder must hold before it is opened: its own
// file, then every file an opening needs and does not make, per station
// where the catalogue says so ("VUVEA20.bt6").
QStringList FichiersRequisBase(qint16 NbStation);
// The files it may lack, which the opening makes empty ("VUVE037.bt6") or
// does without ("VUVE050.bt6", and "VUVE065.bt6" where the site's settings
// ask for the synchronisation): a folder still being copied may not hold
// them yet.
QStringList FichiersFacultatifsBase();
// The first of those files that is not open in base NoBase; empty when all are.
QString FichierRequisFerme(qint16 NoBase, qint16 NbStation);

void ResetBaseOpenState();

}  // namespace dz
