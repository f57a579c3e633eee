// What the engine asks of the file system: where a path really leads, whether
// it lies inside the data roots, what kind of file system holds it, and how a
// new file takes its name without ever replacing another.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dz::btr {

// The path a key buffer holds: up to the first zero byte or `length` bytes,
// trailing blanks dropped (a fixed-width field pads with them).
std::string PathFromKeyBuffer(const uint8_t* key, uint8_t length);

// Absolute, "." and ".." removed, links left as they are. Empty when the path
// cannot be made absolute.
std::string NormalPath(const std::string& path);

// Absolute, with symbolic links of its existing part resolved and "." and ".."
// removed. Empty when the path cannot be made absolute.
std::string ResolvedPath(const std::string& path);

// True when `resolved` lies strictly below one of `roots` (each resolved here).
bool InsideRoots(const std::string& resolved, const std::vector<std::string>& roots);

bool IsNetworkFolder(const std::string& folder);

// Removes what creates of the target cut short by a process that has since
// died left in its folder (the private file and its journals).
void RemoveDeadBuilds(const std::string& target);

// Gives the finished file `built` the name `target`. A target that exists is
// replaced only when `replaceEmpty` and it is still empty; otherwise status 59
// and `built` is removed. The folder is synced so the name survives a crash.
int16_t PlaceNewFile(const std::string& built, const std::string& target, bool replaceEmpty);

}  // namespace dz::btr
