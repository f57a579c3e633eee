// A folder holding one file that reads slowly, as a file on a far or failing
// disk does: a FUSE file system served by a thread of the test itself, each
// block of the file answered at the pace the test gives. Only root can mount
// it (CI runs as root); where it cannot be mounted, mounted() is false.
#pragma once

#include <QString>
#include <QStringList>
#include <atomic>
#include <mutex>
#include <thread>

namespace dz::test {

class SlowDisk {
  public:
    // What a dead disk (a negative pace) stops answering.
    enum class Hang {
        Reads,       // the reads past the fast bytes only; names, sizes and opens still answered
        Everything,  // from the first read past the fast bytes on, every request on the
                     // disk (lookup, getattr, access, open, read, listing), as a share
                     // whose server froze under a hard mount
    };

    // The file `name` of `size` bytes (each byte its offset's low byte), the
    // first `fast` bytes served at once, every later block of up to 128 KB
    // after `msPerBlock`. A negative `msPerBlock`: a read past `fast` is
    // never answered, as on a network share that died (and, with
    // Hang::Everything, nothing else from then on); only an interrupt (the
    // caller's process ending) ends a held request, with EINTR.
    SlowDisk(const QString& folder, const QString& name, qint64 size, qint64 fast, int msPerBlock,
             Hang hang = Hang::Reads);
    ~SlowDisk();
    SlowDisk(const SlowDisk&) = delete;
    SlowDisk& operator=(const SlowDisk&) = delete;

    bool mounted() const { return mounted_; }
    // The bytes of the file read so far, by anyone.
    qint64 served() const { return served_.load(); }
    // The pace of the blocks from now on (0: at once, as a disk back to health).
    void setPace(int msPerBlock) { msPerBlock_ = msPerBlock; }
    // The requests held unanswered now.
    int held() const { return held_.load(); }
    // Hang::Everything: the disk answers nothing any more.
    bool frozen() const { return frozen_.load(); }
    // The kinds of the requests held so far ("lookup", "getattr", "access",
    // "open", "read", ...), each once, in the order they came.
    QStringList heldKinds() const;

  private:
    void Serve();

    QString folder_;
    QByteArray name_;
    qint64 size_;
    qint64 fast_;
    std::atomic<int> msPerBlock_;
    int fd_ = -1;
    bool mounted_ = false;
    std::atomic<qint64> served_{0};
    std::atomic<int> held_{0};
    Hang hang_;
    std::atomic<bool> frozen_{false};
    mutable std::mutex kindsLock_;
    QStringList kinds_;
    std::atomic<bool> ending_{false};
    std::thread thread_;
};

}  // namespace dz::test
