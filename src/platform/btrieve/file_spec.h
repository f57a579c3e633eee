// A file's record length and key layout, as Create's specification block
// gives them and as the engine keeps them inside each file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dz::btr {

struct KeySegment {
    uint16_t position = 0;  // 1-based byte position in the record
    uint16_t length = 0;
    uint16_t flags = 0;
    uint8_t extendedType = 0;
};

struct KeyDef {
    std::vector<KeySegment> segments;
    uint16_t length = 0;  // all segments
    bool duplicates = false;
    bool modifiable = false;
};

struct FileSpec {
    uint16_t recordLength = 0;
    uint16_t pageSize = 0;
    uint16_t fileFlags = 0;
    std::vector<KeyDef> keys;
};

// Reads Create's data buffer: the 16-byte file specification, then key
// specifications cut into keys at the segmented flag. Returns 0 or the
// published status of the first fault found.
int16_t ParseSpecBlock(const uint8_t* data, uint32_t length, FileSpec& out);

// The specification block of a file spec: file specification and one key
// specification per segment; at least `keySpecSlots` key specifications (the
// extra ones zero).
std::string BuildSpecBlock(const FileSpec& spec, int keySpecSlots = 0);

}  // namespace dz::btr
