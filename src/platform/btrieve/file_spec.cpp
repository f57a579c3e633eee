/*
 * Converts a file's specification between a packed block of little-endian 16-bit words and a
 * FileSpec. ParseSpecBlock checks the fixed part first, then walks the key specifications in one
 * pass and stops at the first value outside the supported flags, types and ranges. BuildSpecBlock
 * writes the same fields at the same offsets, so a spec that parsed gives a block that parses to
 * the same keys.
 */
#include "platform/btrieve/file_spec.h"

#include "platform/btrieve/btrieve.h"

namespace dz::btr {

namespace {

uint16_t Word(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}

// The string must already reach `at` + 2 bytes: this overwrites and does not grow it.
void PutWord(std::string& out, size_t at, uint16_t v) {
    out[at] = char(v & 0xFF);
    out[at + 1] = char(v >> 8);
}

// Null values, alternate collating sequences, manual key numbers and
// supplemental indexes change what a key means; an engine that ignored them
// would answer differently from the one the files were designed for.
constexpr uint16_t kSupportedKeyFlags =
    keyflag::kDuplicates | keyflag::kModifiable | keyflag::kBinary | keyflag::kSegmented |
    keyflag::kDescending | keyflag::kExtendedType | keyflag::kCaseInsensitive;

// Variable-length, blank-truncated and key-only files keep records whose length
// differs from the fixed length, which this engine never stores.
constexpr uint16_t kUnsupportedFileFlags =
    fileflag::kVariableLength | fileflag::kBlankTruncation | fileflag::kKeyOnly;

constexpr int kMaxKeys = 119;
constexpr uint16_t kMaxPageSize = 16384;

}  // namespace

// Fields gather in a local spec that is moved to `out` only at the end, so a refused block leaves
// the caller's object untouched.
int16_t ParseSpecBlock(const uint8_t* data, uint32_t length, FileSpec& out) {
    if (length < uint32_t(kFileSpecSize)) return status::kDataBufferTooShort;
    FileSpec spec;
    spec.recordLength = Word(data);
    spec.pageSize = Word(data + 2);
    // Read as signed: a count word of 0xFFFF becomes -1 and fails the lower bound below.
    const int keyCount = int16_t(Word(data + 4));
    spec.fileFlags = Word(data + 10);
    if (spec.recordLength == 0) return status::kInvalidRecordLength;
    if (spec.pageSize < 512 || spec.pageSize > kMaxPageSize || spec.pageSize % 512 != 0)
        return status::kInvalidPageSize;
    if (keyCount < 1 || keyCount > kMaxKeys) return status::kInvalidKeyCount;
    if (spec.fileFlags & kUnsupportedFileFlags) return status::kInvalidOperation;

    uint32_t at = kFileSpecSize;
    for (int k = 0; k < keyCount; ++k) {
        KeyDef key;
        for (;;) {
            if (at + kKeySpecSize > length) return status::kDataBufferTooShort;
            const uint8_t* s = data + at;
            at += kKeySpecSize;
            KeySegment seg;
            seg.position = Word(s);
            seg.length = Word(s + 2);
            seg.flags = Word(s + 4);
            // Without the extended-type flag the type byte is ignored and the segment counts as a
            // string.
            seg.extendedType = (seg.flags & keyflag::kExtendedType) ? s[10] : keytype::kString;
            if (seg.flags & ~kSupportedKeyFlags) return status::kInvalidKeyFlags;
            if (seg.extendedType != keytype::kString &&
                seg.extendedType != keytype::kUnsignedBinary)
                return status::kInvalidKeyFlags;
            if (seg.length == 0) return status::kInvalidKeyLength;
            // Positions start at 1, so in a 100-byte record position 91 with length 10 ends at
            // byte 100 and passes, while position 92 is refused. The 32-bit sum cannot wrap.
            if (seg.position == 0 ||
                uint32_t(seg.position) + seg.length - 1 > uint32_t(spec.recordLength))
                return status::kInvalidKeyPosition;
            const bool dup = seg.flags & keyflag::kDuplicates;
            const bool mod = seg.flags & keyflag::kModifiable;
            // The first segment settles both properties for the whole key; later segments must
            // repeat them, since a KeyDef holds one value of each.
            if (key.segments.empty()) {
                key.duplicates = dup;
                key.modifiable = mod;
            } else if (dup != key.duplicates || mod != key.modifiable) {
                return status::kInvalidKeyFlags;
            }
            if (int(key.length) + seg.length > kMaxKeyLength) return status::kInvalidKeyLength;
            key.length = uint16_t(key.length + seg.length);
            key.segments.push_back(seg);
            // The header counts keys, not segments: a key goes on until a segment lacks this flag.
            if (!(seg.flags & keyflag::kSegmented)) break;
        }
        spec.keys.push_back(std::move(key));
    }
    out = std::move(spec);
    return status::kOk;
}

std::string BuildSpecBlock(const FileSpec& spec, int keySpecSlots) {
    int segments = 0;
    for (const KeyDef& k : spec.keys) segments += int(k.segments.size());
    // Slots only pad: 3 segments with 5 slots give 5 entries, the last 2 zero; with 0 slots they
    // give 3.
    const int slotCount = segments > keySpecSlots ? segments : keySpecSlots;
    std::string out(size_t(kFileSpecSize + kKeySpecSize * slotCount), '\0');
    PutWord(out, 0, spec.recordLength);
    PutWord(out, 2, spec.pageSize);
    PutWord(out, 4, uint16_t(spec.keys.size()));
    PutWord(out, 10, spec.fileFlags);
    size_t at = kFileSpecSize;
    for (const KeyDef& k : spec.keys) {
        for (const KeySegment& s : k.segments) {
            PutWord(out, at, s.position);
            PutWord(out, at + 2, s.length);
            PutWord(out, at + 4, s.flags);
            out[at + 10] = char(s.extendedType);
            at += kKeySpecSize;
        }
    }
    return out;
}

}  // namespace dz::btr
