// Loading and change flags of the options window.
#pragma once

namespace dz {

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

}  // namespace dz
