// The upload engine's entry: runs one task to its end, whatever its
// outcome. Not built yet: it says so at every call and returns.
#pragma once

#include <QString>
#include <functional>

namespace dz {

// Auto True: a timed run (history mode "O", log lines instead of boxes).
void LaunchUpload(const QString& NoUL, bool Auto);

// Tests run an engine of their own in its place (nullptr: the real one).
void SetLaunchUploadForTests(std::function<void(const QString& NoUL, bool Auto)> Engine);

}  // namespace dz
