// The reads and writes of a child and of every process below it, as the
// system counts them (/proc/<pid>/io), to tell a child that works from one
// held by a disk or a share that stopped answering. Only /proc is read,
// never the child's files: a look never hangs on them.
#pragma once

#include <sys/types.h>

#include <QtGlobal>
#include <map>
#include <utility>
#include <vector>

#include "platform/posix/held_call.h"

namespace dz::platform {

// The process and the processes below it now, the process first; empty when
// it is gone.
std::vector<pid_t> ProcessTree(pid_t root);

// What a thread of the tree waits on in a call that names a file (not a
// pipe nor a device), the first found; empty when none. Reading a call's
// file name reads the child's memory, which a child held in a fault on a
// frozen share may hold: not for the loop's thread.
HeldCall HeldOnAFileInTree(pid_t root);

class ProcessTreeProgress {
  public:
    explicit ProcessTreeProgress(pid_t root) : root_(root) {}
    // Looks at the tree now: true when one of its processes read or wrote
    // bytes since the last look, or one started or ended (the work moves on
    // to its next step). The first look counts as progress, and so does a
    // tree the system does not tell (no /proc): only a tree seen still is
    // judged still. Reads and writes that moved no byte (a poll answered
    // "again") are no progress.
    bool Moved();

  private:
    struct Octets {
        quint64 lus = 0;
        quint64 ecrits = 0;
    };
    pid_t root_;
    bool vu_ = false;
    // By process and its start time: a number taken again is another process.
    std::map<std::pair<pid_t, quint64>, Octets> derniers_;
};

}  // namespace dz::platform
