// A folder on a file system the test can freeze as a stalled disk or a hard
// NFS mount does: an ext4 image of the test's own mounted on the folder
// through a loop device, frozen with fsfreeze. A write there waits in the
// kernel, past every signal, until the test thaws it. Only root can mount
// it; where it cannot be, mounted() is false and why() says why.
#pragma once

#include <QString>
#include <QtGlobal>

namespace dz::test {

// A thread of the process (with `principal`, its main thread) waits in the
// kernel past every signal (state D): held on a frozen disk.
bool ThreadRetenu(qint64 pid, bool principal = false);

class FrozenDisk {
  public:
    // The image lies beside the folder, never on it.
    explicit FrozenDisk(const QString& folder, int megabytes = 16);
    ~FrozenDisk();
    FrozenDisk(const FrozenDisk&) = delete;
    FrozenDisk& operator=(const FrozenDisk&) = delete;

    bool mounted() const { return mounted_; }
    QString why() const { return why_; }
    // Every write from now on waits until thaw().
    bool freeze();
    bool thaw();

  private:
    QString folder_;
    QString image_;
    bool mounted_ = false;
    bool frozen_ = false;
    QString why_;
};

}  // namespace dz::test
