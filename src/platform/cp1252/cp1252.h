// Windows-1252, the code page of every INI file, log file and record byte.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace dz::cp1252 {

// Every byte decodes to one character; the five bytes the code page leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) decode to the C1 control of the
// same value, so that all 256 bytes survive a round trip.
QString Decode(const QByteArray& bytes);
QChar DecodeByte(unsigned char byte);

// A character outside the code page becomes '?', as the system's ANSI
// conversion does.
QByteArray Encode(const QString& text);
// The byte of one character, or nothing when the code page cannot hold it.
std::optional<unsigned char> EncodeChar(QChar c);

}  // namespace dz::cp1252
