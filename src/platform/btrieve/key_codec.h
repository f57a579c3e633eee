// Key values in the two forms the engine handles: the caller's form (the
// segments' bytes one after the other, as in the record) and the stored column
// form, whose byte order is the key's order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/btrieve/file_spec.h"

namespace dz::btr {

// Upper case of a Windows-1252 byte, as case-insensitive segments compare.
uint8_t FoldByte(uint8_t byte);

// The caller's form of a key, copied out of a record image.
void ExtractKey(const KeyDef& key, const uint8_t* record, uint8_t* out);

// The column form of a key from a record image, or from the caller's form.
void ColumnFromRecord(const KeyDef& key, const uint8_t* record, std::string& out);
// The key's bytes back from its column form (case-insensitive text stays
// in capitals): what a caller is told of a record it cannot read.
void KeyFromColumn(const KeyDef& key, std::string_view column, uint8_t* out);
void ColumnFromKey(const KeyDef& key, const uint8_t* keyValue, std::string& out);
// True when a key's column is its record's bytes under fixed bit work alone
// (copied, reversed, inverted): no folded text, whose capitals come from the
// code page's tables. The column ColumnFromRecord makes of such a key is the
// one stored with the record, byte for byte.
bool ColumnIsTheRecords(const KeyDef& key);

// Changes a record image cannot hide from: 64 bits of the whole image.
uint64_t Fingerprint(const uint8_t* data, size_t length);
// The same fingerprint, the image copied to `out` as it is read.
uint64_t CopyWithFingerprint(uint8_t* out, const uint8_t* data, size_t length);

}  // namespace dz::btr
