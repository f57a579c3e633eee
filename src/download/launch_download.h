// The download engine's entry: runs one task to its end, whatever its
// outcome: finds its row and a free slot, connects, selects its files,
// fetches the new ones whole, records them and releases the slot.
#pragma once

#include <QString>
#include <functional>

namespace dz {

// Auto True: a timed, batch or UDP run (history mode "O", log lines instead
// of boxes).
void LaunchDownload(const QString& NoDL, bool Auto);

// Tests run an engine of their own in its place (nullptr: the real one).
void SetLaunchDownloadForTests(std::function<void(const QString& NoDL, bool Auto)> Engine);

// The window shows the activity tab (Slot -1, a manual run) or a slot's page.
void SetActiviteDLHook(std::function<void(int Slot)> Hook);

// Runs under way (nested ones included).
int RunsDLActifs();

}  // namespace dz
