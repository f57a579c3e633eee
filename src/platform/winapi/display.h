// The program and its launcher are started by service managers, over SSH and
// at boot, where no display may be reachable: they must run all the same.
#pragma once

namespace dz::platform {

// Before the application object: when the user named no Qt platform, the
// reachable display is tried first and the offscreen platform last.
void ChooseDisplayPlatform();

// After the application object: true when the program runs offscreen because
// no display could be reached (not because it was asked to). Children started
// later choose again for themselves.
bool RunsOffscreenForLackOfDisplay();

}  // namespace dz::platform
