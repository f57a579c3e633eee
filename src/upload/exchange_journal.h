// The exchange journal (database file 50, one per base, 400 bytes): one row
// per title ever sent to the other stations, read and written by its code.
#pragma once

namespace dz::journal {

inline constexpr int kSongId = 0;        // 8, key 0
inline constexpr int kImportStamp = 8;   // 12: last import "yyyyMMdd" + "0000"
inline constexpr int kChangeStamp = 20;  // 12: last change "yyyyMMdd" + "HHMM"
inline constexpr int kFileSize = 32;     // 10 digits, zero-padded
inline constexpr int kSentAt = 42;       // 14: "yyyyMMddHHmmss"
inline constexpr int kLongueur = 400;

}  // namespace dz::journal
