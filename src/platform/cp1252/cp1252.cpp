/*
 * Converts between bytes and UTF-16 text through one 32-entry table, which decoding indexes by
 * byte and encoding searches for the character; values outside 0x80..0x9F skip it when decoding.
 */
#include "platform/cp1252/cp1252.h"

#include <array>

namespace dz::cp1252 {

namespace {
// 0x80..0x9F; undefined positions keep their C1 control value.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
}  // namespace

QChar DecodeByte(unsigned char byte) {
    if (byte >= 0x80 && byte <= 0x9F) return QChar(kHigh[byte - 0x80]);
    return QChar(char16_t(byte));
}

QString Decode(const QByteArray& bytes) {
    QString out;
    out.resize(bytes.size());
    QChar* d = out.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) d[i] = DecodeByte(uchar(bytes[i]));
    return out;
}

std::optional<unsigned char> EncodeChar(QChar c) {
    const char16_t u = c.unicode();
    // U+0080..U+009F must go through the table: U+0081 is found at index 1 and gives 0x81, while
    // U+0080 has no slot, as byte 0x80 means U+20AC, and gives nothing.
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return static_cast<unsigned char>(u);
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == u) return static_cast<unsigned char>(0x80 + i);
    return std::nullopt;
}

QByteArray Encode(const QString& text) {
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A surrogate pair is one character, so it gives a single '?' and the result is shorter
        // than the text; a lone surrogate falls through to EncodeChar and also gives one '?'.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out.append('?');
            ++i;
            continue;
        }
        auto b = EncodeChar(c);
        out.append(b ? char(*b) : '?');
    }
    return out;
}

}  // namespace dz::cp1252
