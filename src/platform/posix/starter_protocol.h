// What the program and its starter (SX3_Dozeror_Starter, a small executable
// of its own: no Qt, none of the program's libraries) say to each other on
// the starter's socket, one record a packet. Shared by both sides only.
#pragma once

#include <stdint.h>

namespace dz::platform::starter {

// The starter's executable, looked for beside the program's own (the real
// one, links followed).
constexpr const char kExecutable[] = "SX3_Dozeror_Starter";
// The descriptor the starter reads its orders on.
constexpr int kFdOrders = 3;
// An order's largest size: its program, arguments and environment.
constexpr unsigned long kOrderMax = 200 * 1024;

// An order's flags ('S').
enum Flags : uint8_t { kDiesWithProgram = 1, kKeepsStandardStreams = 2 };

// What the starter tells: 'H' ready (its pid), 'P' started, 'E' not started,
// 'X' ended, 'R' held, 'Q' alive (the answer to a 'Q' order), 'L' a reserve
// made (its pid; told on the reserve's own socket, before its 'H').
struct Answer {
    char type;
    uint32_t id;
    int32_t pid;
    int32_t value;  // 'E': errno; 'X': wait status
    int32_t stage;  // 'E': 0 exec, 1 chdir
};

// Orders: 'S' start (see the program's side), 'K' signal a child, 'N' make a
// reserve (its socket's end given with it), 'A' become the starter (for a
// reserve), 'Q' say you are alive.
struct KillOrder {
    char type;  // 'K'
    int32_t pid;
    int32_t signal;
};

}  // namespace dz::platform::starter
