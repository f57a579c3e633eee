#include "platform/btrieve/key_codec.h"

#include <QChar>
#include <array>
#include <cstring>

#include "platform/btrieve/btrieve.h"
#include "platform/cp1252/cp1252.h"

namespace dz::btr {

namespace {

std::array<uint8_t, 256> MakeFoldTable() {
    std::array<uint8_t, 256> t{};
    for (int b = 0; b < 256; ++b) {
        t[size_t(b)] = uint8_t(b);
        // "ÿ" stays: byte 255 is the highest key value callers search up to,
        // and its capital lies far below it in the code page.
        if (b == 0xFF) continue;
        const QChar upper = cp1252::DecodeByte(uint8_t(b)).toUpper();
        if (auto enc = cp1252::EncodeChar(upper)) t[size_t(b)] = *enc;
    }
    return t;
}

const std::array<uint8_t, 256>& FoldTable() {
    static const std::array<uint8_t, 256> table = MakeFoldTable();
    return table;
}

bool IsBinary(const KeySegment& s) {
    return (s.flags & keyflag::kBinary) || s.extendedType == keytype::kUnsignedBinary;
}

// One segment's bytes in column form: a little-endian unsigned number reversed
// to big-endian, case-insensitive text folded, descending order inverted, so
// that comparing columns byte by byte gives the key's order.
void AppendSegment(const KeySegment& s, const uint8_t* src, std::string& out) {
    const size_t at = out.size();
    out.resize(at + s.length);
    uint8_t* dst = reinterpret_cast<uint8_t*>(out.data()) + at;
    if (IsBinary(s)) {
        for (uint16_t i = 0; i < s.length; ++i) dst[i] = src[s.length - 1 - i];
    } else if (s.flags & keyflag::kCaseInsensitive) {
        const auto& fold = FoldTable();
        for (uint16_t i = 0; i < s.length; ++i) dst[i] = fold[src[i]];
    } else {
        std::memcpy(dst, src, s.length);
    }
    if (s.flags & keyflag::kDescending)
        for (uint16_t i = 0; i < s.length; ++i) dst[i] = uint8_t(~dst[i]);
}

uint64_t Rotl(uint64_t v, int r) {
    return (v << r) | (v >> (64 - r));
}

uint64_t Mix(uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

}  // namespace

uint8_t FoldByte(uint8_t byte) {
    return FoldTable()[byte];
}

void ExtractKey(const KeyDef& key, const uint8_t* record, uint8_t* out) {
    for (const KeySegment& s : key.segments) {
        std::memcpy(out, record + s.position - 1, s.length);
        out += s.length;
    }
}

void ColumnFromRecord(const KeyDef& key, const uint8_t* record, std::string& out) {
    // The usual key, one segment of plain bytes: its column is those bytes.
    if (key.segments.size() == 1) {
        const KeySegment& s = key.segments.front();
        if (!IsBinary(s) && !(s.flags & (keyflag::kCaseInsensitive | keyflag::kDescending))) {
            out.assign(reinterpret_cast<const char*>(record) + s.position - 1, s.length);
            return;
        }
    }
    out.clear();
    for (const KeySegment& s : key.segments) AppendSegment(s, record + s.position - 1, out);
}

void KeyFromColumn(const KeyDef& key, std::string_view column, uint8_t* out) {
    size_t at = 0;
    for (const KeySegment& s : key.segments) {
        for (uint16_t i = 0; i < s.length; ++i) {
            uint8_t b = at + i < column.size() ? uint8_t(column[at + i]) : uint8_t(' ');
            if (s.flags & keyflag::kDescending) b = uint8_t(~b);
            out[IsBinary(s) ? s.length - 1 - i : i] = b;
        }
        at += s.length;
        out += s.length;
    }
}

bool ColumnIsTheRecords(const KeyDef& key) {
    for (const KeySegment& s : key.segments)
        if ((s.flags & keyflag::kCaseInsensitive) && !IsBinary(s)) return false;
    return true;
}

void ColumnFromKey(const KeyDef& key, const uint8_t* keyValue, std::string& out) {
    out.clear();
    for (const KeySegment& s : key.segments) {
        AppendSegment(s, keyValue, out);
        keyValue += s.length;
    }
}

namespace {

// The fingerprint, and with kCopy the image copied to `out` on the way: a read
// hands the record over and fingerprints it in one pass over its bytes.
//
// Eight lanes take the 64-byte blocks word by word, each step a bijection of
// both the lane and the word, so that a change confined to one lane always
// shows; the bytes after the last whole block are one more block, padded
// with zeros (the length is in the seed). The lanes are then folded each
// turned by its own amount, which is a bijection of any one lane, and mixed
// once. One multiply per word, eight of them independent, and no chain
// longer than a lane's steps and one Mix: a record's image is hashed at the
// speed of the multiplier rather than of its latency.
template <bool kCopy>
uint64_t Hash(const uint8_t* data, size_t length, uint8_t* out) {
    constexpr uint64_t kP = 0x9E3779B185EBCA87ULL;
    constexpr uint64_t kStep = 0xC2B2AE3D27D4EB4FULL;
    const uint64_t seed = 0x9E3779B97F4A7C15ULL ^ (uint64_t(length) * 0x100000001B3ULL);
    // Spelt out lane by lane: the eight stay in registers.
    uint64_t a0 = seed, a1 = seed + kStep, a2 = seed + 2 * kStep, a3 = seed + 3 * kStep;
    uint64_t a4 = seed + 4 * kStep, a5 = seed + 5 * kStep, a6 = seed + 6 * kStep,
             a7 = seed + 7 * kStep;
    auto block = [&](const uint8_t* b) {
        auto step = [](uint64_t lane, const uint8_t* word) {
            uint64_t v;
            std::memcpy(&v, word, 8);
            return Rotl((lane ^ v) * kP, 31);
        };
        a0 = step(a0, b);
        a1 = step(a1, b + 8);
        a2 = step(a2, b + 16);
        a3 = step(a3, b + 24);
        a4 = step(a4, b + 32);
        a5 = step(a5, b + 40);
        a6 = step(a6, b + 48);
        a7 = step(a7, b + 56);
    };
    const bool whole = length >= 64;
    while (length >= 64) {
        if constexpr (kCopy) {
            std::memcpy(out, data, 64);
            out += 64;
        }
        block(data);
        data += 64;
        length -= 64;
    }
    if (length > 0) {
        // Word by word: a call to copy a few bytes would cost more than them.
        // The last few bytes are one word read where the image ends, shifted
        // down: written byte by byte and read back as a word, they would
        // wait for the stores to drain.
        uint64_t last[8] = {};
        const size_t words = length / 8, rest = length % 8;
        for (size_t j = 0; j < words; ++j) {
            std::memcpy(&last[j], data + 8 * j, 8);
            if constexpr (kCopy) std::memcpy(out + 8 * j, data + 8 * j, 8);
        }
        if (rest > 0) {
            const uint8_t* bytes = data + 8 * words;
            if (whole > 0 || words > 0) {
                uint64_t v;
                std::memcpy(&v, data + length - 8, 8);
                last[words] = v >> (8 * (8 - rest));
            } else {
                uint64_t v = 0;
                for (size_t k = rest; k-- > 0;) v = (v << 8) | bytes[k];
                last[words] = v;
            }
            if constexpr (kCopy)
                for (size_t k = 0; k < rest; ++k) out[8 * words + k] = bytes[k];
        }
        block(reinterpret_cast<const uint8_t*>(last));
    }
    return Mix(seed ^ a0 ^ Rotl(a1, 8) ^ Rotl(a2, 16) ^ Rotl(a3, 24) ^ Rotl(a4, 32) ^ Rotl(a5, 40) ^
               Rotl(a6, 48) ^ Rotl(a7, 56));
}

}  // namespace

uint64_t Fingerprint(const uint8_t* data, size_t length) {
    return Hash<false>(data, length, nullptr);
}

uint64_t CopyWithFingerprint(uint8_t* out, const uint8_t* data, size_t length) {
    return Hash<true>(data, length, out);
}

}  // namespace dz::btr
