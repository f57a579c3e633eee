// What a thread of this process waits on in the system now, as
// /proc/self/task/<tid>/syscall tells it: the call and the file it names.
// Read without trusting the call's arguments, and without touching the file.
#pragma once

#include <sys/types.h>

#include <QString>

namespace dz::platform {

struct HeldCall {
    // "access", "statx", "system call 271", or "a write to a file mapped in
    // memory (...)"; empty when the thread is in no call or cannot be read.
    QString call;
    // The file the call names (a path, or a descriptor's target); empty when
    // it names none.
    QString file;
};
// Empty for no thread (a tid of 0, not yet told).
HeldCall HeldCallOf(long tid);
// The same for a thread of another process of ours (a child we started).
HeldCall HeldCallOfProcess(pid_t pid, long tid);

// While it lives, what the calling thread waits on is taken to be `linuxPath`
// where the call itself names no file the system can still tell: a close,
// whose descriptor leaves the process's table before the close waits on the
// file's disk.
class FileInHand {
  public:
    explicit FileInHand(const QString& linuxPath);
    ~FileInHand();
    FileInHand(const FileInHand&) = delete;
    FileInHand& operator=(const FileInHand&) = delete;

  private:
    long tid_;
};

// " (pread64 on /mnt/share/file)", " (close)", or empty when no call is known:
// what a line saying how long a request went unanswered adds.
QString HeldCallInParentheses(const HeldCall& c);

// The same in words: "access(\"/mnt/share/file\")", or empty.
QString DescribeHeldCall(long tid);

}  // namespace dz::platform
