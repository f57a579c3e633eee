// Helpers shared by the engine's tests and the peer process: specification
// blocks laid out byte by byte, and one open file with its own buffers.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/btrieve/btrieve.h"

namespace dz::btr::test {

struct Seg {
    uint16_t position;
    uint16_t length;
    uint16_t flags;
    uint8_t extendedType = 0;
};

// Create's data buffer, little-endian: file specification, then `slotCount` key
// specifications (zero beyond the last segment).
inline std::string SpecBlock(uint16_t recordLength, uint16_t pageSize, uint16_t keyCount,
                             const std::vector<Seg>& segs, uint16_t fileFlags = 8,
                             int slotCount = 9) {
    std::string b(size_t(16 + 16 * slotCount), '\0');
    auto put = [&b](size_t at, uint16_t v) {
        b[at] = char(v & 0xFF);
        b[at + 1] = char(v >> 8);
    };
    put(0, recordLength);
    put(2, pageSize);
    put(4, keyCount);
    put(10, fileFlags);
    for (size_t i = 0; i < segs.size(); ++i) {
        const size_t at = 16 + 16 * i;
        put(at, segs[i].position);
        put(at + 2, segs[i].length);
        put(at + 4, segs[i].flags);
        b[at + 10] = char(segs[i].extendedType);
    }
    return b;
}

inline uint16_t Word(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}

// Text as fixed-width Windows-1252 bytes (Latin-1 covers what tests write).
inline std::string Field(const QString& text, int width) {
    std::string out = text.toLatin1().toStdString();
    out.resize(size_t(width), ' ');
    return out;
}

inline int16_t CreateFile(const QString& path, const std::string& spec, int mode = 0) {
    QByteArray p = QFile::encodeName(path);
    std::string data = spec;
    auto len = uint32_t(data.size());
    std::array<uint8_t, kPositionBlockSize> block{};
    return BTRCALL(op::kCreate, block.data(), data.data(), &len, p.data(), uint8_t(p.size()), mode);
}

// One open copy of a file, as the call layer holds it: a position block, a
// record buffer and a 255-byte key buffer.
class File {
  public:
    explicit File(int recordLength) : record(size_t(recordLength), ' '), length_(recordLength) {
        block.fill(' ');
        key.fill(0);
    }

    int16_t Open(const QString& path, int mode = 0) {
        setPathKey(path);
        auto len = uint32_t(length_);
        return BTRCALL(op::kOpen, block.data(), record.data(), &len, key.data(), 255, mode);
    }
    int16_t Call(uint16_t operation, int keyNumber = 0) {
        dataLength = uint32_t(length_);
        return BTRCALL(operation, block.data(), record.data(), &dataLength, key.data(), 255,
                       keyNumber);
    }
    // A keyed read: the key value first in the key buffer.
    int16_t Get(uint16_t operation, const std::string& keyValue, int keyNumber) {
        key.fill(' ');
        std::memcpy(key.data(), keyValue.data(), keyValue.size());
        return Call(operation, keyNumber);
    }
    void Put(size_t offset, const std::string& bytes) {
        std::memcpy(record.data() + offset, bytes.data(), bytes.size());
    }
    std::string At(size_t offset, size_t length) const {
        return std::string(reinterpret_cast<const char*>(record.data()) + offset, length);
    }
    std::string Key(size_t length) const {
        return std::string(reinterpret_cast<const char*>(key.data()), length);
    }
    void setPathKey(const QString& path) {
        key.fill(0);
        const QByteArray p = QFile::encodeName(path);
        std::memcpy(key.data(), p.constData(), size_t(p.size()));
    }

    std::array<uint8_t, kPositionBlockSize> block{};
    std::vector<uint8_t> record;
    std::array<uint8_t, 255> key{};
    uint32_t dataLength = 0;

  private:
    int length_;
};

// The task file's layout for the process tests: 900 bytes, key 0 on bytes
// 1-8 (unique), key 1 on bytes 9-48 (duplicates).
inline std::string TaskSpec() {
    return SpecBlock(900, 1024, 2, {{1, 8, 2}, {9, 40, 3}});
}
constexpr int kTaskLength = 900;

// A record whose every byte follows from its code, so a torn or mixed image
// shows.
inline std::vector<uint8_t> TaskImage(const std::string& code8, int group) {
    std::vector<uint8_t> r(kTaskLength, ' ');
    std::memcpy(r.data(), code8.data(), 8);
    const std::string g = Field(QStringLiteral("GROUP%1").arg(group), 40);
    std::memcpy(r.data() + 8, g.data(), 40);
    uint32_t x = 2166136261u;
    for (char c : code8) x = (x ^ uint8_t(c)) * 16777619u;
    for (size_t i = 48; i < r.size(); ++i) {
        x = x * 1103515245u + 12345u;
        r[i] = uint8_t('A' + (x >> 16) % 26);
    }
    return r;
}

inline std::string TaskCode(char prefix, int n) {
    return prefix + QStringLiteral("%1").arg(n, 7, 10, QLatin1Char('0')).toStdString();
}

}  // namespace dz::btr::test
