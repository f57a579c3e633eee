// The names a folder holds, found without regard to case, as Windows finds
// them. A download writes each file under a new name, which never exists yet:
// listing the whole folder for each would make a run into a full folder pay
// the folder's size for every file. Folders of local file systems are listed
// once and then followed through the kernel's change events; other folders
// (network mounts, whose changes by other computers no event reports) are
// read each time.
#pragma once

#include <QString>
#include <optional>

namespace dz::platform {

// The name of the entry of `folder` equal to `name` without regard to case;
// nothing when there is none or the folder cannot be read.
std::optional<QString> EntryIgnoringCase(const QString& folder, const QString& name);

// Forgets every folder followed (tests, and a program that ends).
void ForgetFolderNames();

}  // namespace dz::platform
