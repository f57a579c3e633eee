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
    out.clear();
    for (const KeySegment& s : key.segments) AppendSegment(s, record + s.position - 1, out);
}

void KeyFromColumn(const KeyDef& key, const std::string& column, uint8_t* out) {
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
// shows; the lanes are then folded in pairs through a chain of Mix. One
// multiply per word, and eight of them independent: a record's image is
// hashed at the speed of the multiplier rather than of its latency.
template <bool kCopy>
uint64_t Hash(const uint8_t* data, size_t length, uint8_t* out) {
    constexpr uint64_t kP = 0x9E3779B185EBCA87ULL;
    uint64_t h = 0x9E3779B97F4A7C15ULL ^ (uint64_t(length) * 0x100000001B3ULL);
    if (length >= 64) {
        // Spelt out lane by lane: the eight stay in registers.
        constexpr uint64_t kStep = 0xC2B2AE3D27D4EB4FULL;
        uint64_t a0 = h, a1 = h + kStep, a2 = h + 2 * kStep, a3 = h + 3 * kStep;
        uint64_t a4 = h + 4 * kStep, a5 = h + 5 * kStep, a6 = h + 6 * kStep, a7 = h + 7 * kStep;
        auto step = [](uint64_t lane, const uint8_t* word) {
            uint64_t v;
            std::memcpy(&v, word, 8);
            return Rotl((lane ^ v) * kP, 31);
        };
        do {
            if constexpr (kCopy) {
                std::memcpy(out, data, 64);
                out += 64;
            }
            a0 = step(a0, data);
            a1 = step(a1, data + 8);
            a2 = step(a2, data + 16);
            a3 = step(a3, data + 24);
            a4 = step(a4, data + 32);
            a5 = step(a5, data + 40);
            a6 = step(a6, data + 48);
            a7 = step(a7, data + 56);
            data += 64;
            length -= 64;
        } while (length >= 64);
        h = Mix(h ^ a0 ^ Rotl(a1, 23));
        h = Mix(h ^ a2 ^ Rotl(a3, 23));
        h = Mix(h ^ a4 ^ Rotl(a5, 23));
        h = Mix(h ^ a6 ^ Rotl(a7, 23));
    }
    if constexpr (kCopy) std::memcpy(out, data, length);
    while (length >= 8) {
        uint64_t v;
        std::memcpy(&v, data, 8);
        h = (h ^ Mix(v)) * 0x9FB21C651E98DF25ULL;
        h ^= h >> 29;
        data += 8;
        length -= 8;
    }
    uint64_t tail = 0;
    std::memcpy(&tail, data, length);
    h = (h ^ Mix(tail ^ (uint64_t(length) << 56))) * 0x9FB21C651E98DF25ULL;
    return Mix(h);
}

}  // namespace

uint64_t Fingerprint(const uint8_t* data, size_t length) {
    return Hash<false>(data, length, nullptr);
}

uint64_t CopyWithFingerprint(uint8_t* out, const uint8_t* data, size_t length) {
    return Hash<true>(data, length, out);
}

}  // namespace dz::btr
