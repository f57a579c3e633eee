// Whether the connection state allows looking the public address up.
#pragma once

#include <functional>
#include <optional>

namespace dz {

// The flags of the connection state: 0x01 modem, 0x02 local network,
// 0x04 proxy, 0x10 remote access, 0x20 offline, 0x40 configured only.
// False when the configured-only or the offline flag is set; True
// otherwise, also when the system tells nothing (no flag, no line).
bool CheckConnexionInternet();

// Tests: the flags the system would give (nullopt: no service).
void SetDrapeauxConnexionForTests(std::function<std::optional<int>()> Drapeaux);

}  // namespace dz
