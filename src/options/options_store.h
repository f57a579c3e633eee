// The options store: the values of every option group as last loaded,
// edited or saved, their loading from the settings files and their saving.
// It needs no window: the options window shows and edits these models, and
// a test or a lower layer can load and save a group without it.
//
// A load reads the group's keys with their defaults and clears the group's
// change flag; a save writes every key of the group and clears the flag only
// once every key is written. Reports keep the names of the options window's
// routines they always had ("FrmSetup:InitSettings", ...): the log readers
// look for them.
#pragma once

#include <QString>
#include <QtGlobal>
#include <array>
#include <functional>

#include "core/options_state.h"

namespace dz {

inline constexpr size_t kNbServeursFTP = 20;
inline constexpr size_t kNbCanauxUDP = 9;

// Check-box values are 0 (unticked), 1 (ticked) or 2 (greyed); a choice
// among buttons or list entries is its index, -1 when none is chosen. The
// values are kept as read: whether a control can show them is the window's
// business.
struct ModeleGeneral {
    qint32 SoundCard = 0;
    qint32 Launch = 0;
    // TraceLogFTP, DLEventPoste, DLDontCheckSizeDate, DLMAJVUVEx35.
    std::array<qint32, 4> Questions{};
    // 0 restart the program, 1 reboot, 2 close and reopen the base, 3 nothing.
    qint32 ErrReseau = -1;
    // Rubrique, Information, Musique, Emission, Annonce, Chronique, Speak, TTS.
    std::array<qint32, 8> MAJVersion{};
    qint32 FormatVersion = -1;
    // Recipients of the report mails, separated by ";".
    QString EmailsAdresses;
    qint32 SMTPS = 0;
    // Which events are mailed: 0 upload, 1 download, 4 reboot wished, 5 reboot forced.
    std::array<qint32, 6> Email{};
    // Entry of the uptime list: entry k is (k + 1) x 7 days.
    qint32 NbJoursReboot = -1;
    // Where the suite modules are downloaded (Windows form, final "\").
    QString DossierSX;
    // Nature of sound output pipe 0, saved with the group when the sound
    // card is ticked (its device is PipesOut[0].SelectedDevice).
    qint32 NatureSortie = -1;
};

struct ModeleServeurFTP {
    // A row is in use when its server is not blank.
    QString Serveur;
    QString NoPort;
    QString User;
    // Kept in clear, as the stored files always did.
    QString PW;
    // 0 active, 1 passive.
    qint32 Cnx = -1;
    QString Dossier;
    qint32 Retry = 0;
    qint32 SSL = 0;
    qint32 SSH = 0;

    bool EnUsage() const { return !Serveur.trimmed().isEmpty(); }
};

struct LigneUDPEcoute {
    QString IP;
    QString Port;
    qint32 Actif = 0;
    // The text last received on the row (never stored).
    QString DonneesRecues;
};

struct LigneUDPEnvoi {
    QString IP;
    // Up to four ports.
    QString Port;
    QString PortB;
    QString PortC;
    QString PortD;
    qint32 Actif = 0;
};

struct ModeleUDP {
    // This computer's name and local address.
    QString NomPoste;
    QString AdresseLocale;
    std::array<LigneUDPEcoute, kNbCanauxUDP> Ecoute{};
    std::array<LigneUDPEnvoi, kNbCanauxUDP> Envoi{};
};

struct ModeleEffets {
    // Silence cut.
    qint32 CutActif = 0;
    qint32 CutDebut = 0;
    qint32 CutFin = 0;
    // 0 level in dB under which sound is silence, 1 duration in ms.
    std::array<QString, 2> CutSeuil{};
    // 0 digital silence, 1 anything below the level.
    qint32 Silence = -1;
    // Normalisation.
    qint32 NormalisationActif = 0;
    // 0 peak, 1 average, 2 adaptive, 3 fixed gain.
    qint32 Nature = -1;
    // 0 target level (-40 to 20 dB), 1 fixed gain (-12 to 12 dB). A missing
    // key keeps the level held here.
    std::array<qint32, 2> Niveaux{};
    QString ValeurMax;
};

struct OptionsStore {
    ModeleGeneral General;
    std::array<ModeleServeurFTP, kNbServeursFTP> ServeursFTP{};
    ModeleUDP UDP;
    ModeleEffets Effets;
};

// The options of this run.
inline OptionsStore StockOptions;

// The general group of the main settings file; the load makes the modules
// folder and hands the values the lower layers read to OptionsGenerales.
void ChargerOptionsGeneral();
void SauverOptionsGeneral();
// Fills OptionsGenerales from the general model. Whoever edits one of the
// values it carries calls it, so that the edit counts at once, saved or not.
void PublierOptionsGenerales();
// Entries of the uptime list: as many weeks as the system can count.
qint32 NbEntreesJoursPoste();
// Called at the end of each load of the general group (the main window
// shows the modules folder); null to stop.
void SetOptionsGeneralHook(std::function<void()> Hook);

// The 20 FTP presets of the "_Internet" file, which only its owner may read.
void ChargerServeursFTP();
void SauverServeursFTP();

// This computer's name and local address.
void ChargerPoste();
// A listening row without an address, or on any address, listens on the
// local address.
void CompleterAdressesEcoute();
// The listening and sending rows of the main settings file.
void ChargerCanauxUDP();
void SauverCanauxUDP();

// The conversion effects. Their load leaves the change flag alone.
void ChargerEffets();
void SauverEffets();

// State of the sound output pipes. Only pipe 0 exists.
struct TypePipeOut {
    // -1 once the audio engine is set up on the pipe, 0 otherwise.
    qint16 Initialised = 0;
    qint16 NbDevices = 0;
    // Position of the pipe's output device in the engine's device list; the
    // general options save it as [DirectX_Player_00] Device.
    qint16 SelectedDevice = 0;
};

inline std::array<TypePipeOut, 1> PipesOut{};

void ResetPipesState();

// The models as before any load, for tests.
void ResetOptionsStore();

}  // namespace dz
