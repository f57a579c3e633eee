// A folder holding one file on a disk that answers slowly or not at all, as a
// file on a far or failing disk, or on a network share whose server froze,
// does: a FUSE file system served by a thread of the test itself, each block
// of the file answered at the pace the test gives, and every request held
// from the moment the test (or the disk's own failure) says so. Only root can
// mount it (CI runs as root); where it cannot be mounted, mounted() is false.
#pragma once

#include <QString>
#include <QStringList>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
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
    // How long the kernel may keep the file's name and attributes before it
    // asks the disk again.
    enum class Cache {
        OneSecond,
        None,  // every look at the file comes to the disk, so fileAttributeRequests() sees each
    };

    // The file `name` of `size` bytes (each byte its offset's low byte), the
    // first `fast` bytes served at once, every later block of up to 128 KB
    // after `msPerBlock`. A negative `msPerBlock`: a read past `fast` is
    // never answered, as on a network share that died (and, with
    // Hang::Everything, nothing else from then on); only an interrupt (the
    // caller's process ending) or abort() ends a held request.
    SlowDisk(const QString& folder, const QString& name, qint64 size, qint64 fast, int msPerBlock,
             Hang hang = Hang::Reads, Cache cache = Cache::OneSecond);

    // Where a folder written into freezes (the second form below).
    enum class FreezeAt {
        Close,   // the close of a file written into it (the flush of its bytes)
        Rename,  // a rename in it
        Read,    // the read that passes `readBeforeFreeze` bytes read back from its files in all
        Never,
    };
    // An empty folder a program writes into, as a share: files made,
    // written, looked at, renamed and removed (their sizes kept, and with
    // FreezeAt::Read their bytes, every read coming to the disk), every look
    // coming to the disk; every request answered until `at` comes for the
    // first time, which is held with every request after it, as a share whose
    // server froze at that moment. With FreezeAt::Read the disk freezes so
    // once only: once answering again (hang(false)) it stays so.
    SlowDisk(const QString& folder, FreezeAt at, qint64 readBeforeFreeze = 0);
    // The names in that folder now.
    QStringList names() const;
    // From now on the close of a file written into that folder fails with
    // `err` (a share that could not write the file's last bytes); 0: closes
    // succeed again.
    void failCloses(int err) { closeError_ = err; }
    ~SlowDisk();
    SlowDisk(const SlowDisk&) = delete;
    SlowDisk& operator=(const SlowDisk&) = delete;

    bool mounted() const { return mounted_; }
    // The file's path.
    QString file() const;
    // The bytes of the file read so far, by anyone.
    qint64 served() const { return served_.load(); }
    // The pace of the blocks from now on (0: at once, as a disk back to health).
    void setPace(int msPerBlock) { msPerBlock_ = msPerBlock; }
    // The requests held unanswered now.
    int held() const { return held_.load(); }
    // The disk answers nothing any more (Hang::Everything past the fast
    // bytes, or hang(true)).
    bool frozen() const { return frozen_.load(); }
    // From now on every request is held (true), or answered again (false;
    // the requests held so far stay held, and with Hang::Everything the next
    // read past the fast bytes freezes the disk again).
    void hang(bool on) { frozen_ = on; }
    // The kinds of the requests held so far ("lookup", "getattr", "access",
    // "open", "read", ...), each once, in the order they came.
    QStringList heldKinds() const;
    // The requests for the file's attributes since the last reset(),
    // answered or held.
    int fileAttributeRequests() const { return attributes_.load(); }
    void reset() { attributes_ = 0; }
    // Ends the connection as the system's abort does: every request held
    // fails, and its caller goes on (a process blocked in a request the disk
    // took waits, killed or not, until then).
    void abort();
    // The device the disk is served through: a forked process closes its
    // copy, which would otherwise keep a held request's connection alive.
    int device() const { return fd_; }

  private:
    void Mount();
    void Serve();
    // A request to the folder written into: its answer's length in `reply`,
    // or an error; false when the request is held.
    bool ServeWritable(quint32 opcode, quint64 node, const char* body, size_t length, char* reply, size_t& size,
                       int& error);

    struct Entry {
        QByteArray name;
        qint64 size = 0;
        bool written = false;
        QByteArray bytes;  // FreezeAt::Read only
    };
    bool keepsBytes() const { return freezeAt_ == FreezeAt::Read; }
    qint64 readBeforeFreeze_ = 0;
    qint64 readBack_ = 0;
    bool frozeOnce_ = false;
    bool writable_ = false;
    std::atomic<int> closeError_{0};
    FreezeAt freezeAt_ = FreezeAt::Close;
    // By node; their names, in the order they were made.
    std::map<quint64, Entry> entries_;
    quint64 nextNode_ = 3;

    QString folder_;
    QByteArray name_;
    qint64 size_;
    qint64 fast_;
    std::atomic<int> msPerBlock_;
    int fd_ = -1;
    // The connection's number (the mounted file system's minor).
    unsigned connection_ = 0;
    bool mounted_ = false;
    std::atomic<qint64> served_{0};
    std::atomic<int> held_{0};
    Hang hang_;
    Cache cache_;
    std::atomic<bool> frozen_{false};
    std::atomic<int> attributes_{0};
    mutable std::mutex kindsLock_;
    QStringList kinds_;
    std::atomic<bool> ending_{false};
    std::thread thread_;
};

// Freezes a Hang::Everything disk as a share's server stops: a reader held
// in its first read of the file. Waits until the disk says it is frozen
// (30 s at most) and gives back the reader, to join once the disk is gone.
std::thread FreezeByAReader(SlowDisk& disk);

// Ends the disk if the test is still held on it after `limit`: every
// request held then fails, and a call that never came back ends the test
// as a failure instead of hanging it.
class HangGuard {
  public:
    explicit HangGuard(std::unique_ptr<SlowDisk>& disk, std::chrono::seconds limit = std::chrono::seconds(30));
    ~HangGuard() { stop(); }
    HangGuard(const HangGuard&) = delete;
    HangGuard& operator=(const HangGuard&) = delete;
    // The guard ended the disk.
    bool fired() const { return fired_.load(); }
    // Ends the guard; true when it had to end the disk.
    bool stop();

  private:
    std::mutex lock_;
    std::condition_variable done_;
    bool stopped_ = false;
    std::atomic<bool> fired_{false};
    std::thread thread_;
};

// While it lives, the loop (every 5 ms) calls `then` once a request more
// than those held at its making is held on the disk, as a stop that comes
// while a call waits on the share; never once the guard ended the disk.
class WhenHeld {
  public:
    WhenHeld(std::unique_ptr<SlowDisk>& disk, const HangGuard& guard, std::function<void()> then);
    WhenHeld(const WhenHeld&) = delete;
    WhenHeld& operator=(const WhenHeld&) = delete;

  private:
    QTimer timer_;
};

// A share whose server froze, for a test of a call made on the loop's
// thread: a disk of one file (1 MB) whose every request is held from the
// start (frozen by a reader), or with Hang::Reads whose reads alone are held
// (the file is there, its bytes never come), with its guard. While the object stopWhenHeld()
// returns lives, the loop gives the system's stop once a request more is
// held, as a stop that comes while the call waits on the share would. Its
// end lets go of what the share still holds, and clears the stop.
// The two ways a share's server freezes for a call on the loop's thread,
// each a row of a test: every request held, or the reads alone (the file is
// there, its bytes never come).
struct ShareFreeze {
    SlowDisk::Hang hang;
    const char* folder;  // below the test's home
    const char* what;    // the row's trace
};
inline constexpr ShareFreeze kShareFreezes[] = {
    {SlowDisk::Hang::Everything, "Gele", "every request held"},
    {SlowDisk::Hang::Reads, "Lent", "the reads held"},
};

class FrozenShare {
  public:
    // `garde`: how long the test may be held on it before its guard ends it.
    explicit FrozenShare(const QString& folder, const QString& name = QStringLiteral("gel.wav"),
                         SlowDisk::Hang hang = SlowDisk::Hang::Everything,
                         std::chrono::seconds garde = std::chrono::seconds(30));
    ~FrozenShare();
    FrozenShare(const FrozenShare&) = delete;
    FrozenShare& operator=(const FrozenShare&) = delete;
    bool mounted() const { return disk_ && disk_->mounted(); }
    // The requests held unanswered now (the reader that froze it among them).
    int held() const { return disk_ ? disk_->held() : 0; }
    std::unique_ptr<WhenHeld> stopWhenHeld();
    // The guard has ended the disk: a call waited on it.
    bool fired() const { return guard_ && guard_->fired(); }
    // Ends the guard; true when it had to end the disk.
    bool guardFired() { return guard_ && guard_->stop(); }

  private:
    std::unique_ptr<SlowDisk> disk_;
    std::thread reader_;
    std::unique_ptr<HangGuard> guard_;
};

}  // namespace dz::test
