// Loading and change flags of the options, and the general options that the
// layers below the windows read.
#pragma once

#include <QString>
#include <array>

namespace dz {

// Every log line goes to the daily file at once (not saved).
inline bool ModeDebugEcran = false;
// The conversion routines write their debug lines.
inline bool ModeDebug = false;

// What the log, the error reports and the database recovery need of the
// general options. The options window keeps them as its controls change;
// until it exists they say "nothing chosen".
struct ValeursOptionsGenerales {
    // Recipients of the report mails.
    QString EmailsAdresses;
    // Which events are mailed: 0 upload, 1 download, 4 reboot wished, 5 reboot forced.
    std::array<bool, 6> Email{};
    // Entry of the uptime list (k + 1 weeks), -1 when none.
    qint32 IndexNbJourPoste = -1;
    // Recovery after a network error: 0 restart, 1 reboot, 2 close and
    // reopen the base, 3 nothing; -1 when none is chosen.
    qint32 ErrReseau = -1;
};
inline ValeursOptionsGenerales OptionsGenerales;

// True while the options window loads its settings: change handlers then do
// not mark their group as changed.
inline bool ChargementOptions = false;
// True once the options window has loaded; log lines then go to its buffer.
inline bool OptionsChargees = false;

// A control of the group changed since the group was last loaded or saved;
// "Enregistrer" and the window's unload save only the marked groups.
inline bool ModifOptionsGeneral = false;
inline bool ModifOptionsUDP = false;
inline bool ModifOptionsEffets = false;
inline bool ModifOptionsFTP = false;

inline void ResetOptionsValeurs() {
    OptionsGenerales = ValeursOptionsGenerales{};
}

}  // namespace dz
