// Loading flags of the options window.
#pragma once

namespace dz {

// True while the options window loads its settings: change handlers then do
// not mark their group as changed.
inline bool ChargementOptions = false;
// True once the options window has loaded; log lines then go to its buffer.
inline bool OptionsChargees = false;

}  // namespace dz
