// A folder on a share whose server froze: a FUSE file system, served by a
// thread of the test, holding one file. It answers until told to hang; from
// then on every request on it (lookup, attributes, access, open, read) is
// held unanswered, as a hard-mounted share whose server stopped holds them.
// Attributes are never cached, so every look at the file's attributes comes
// here, and the looks at the file are counted. Only root can mount it (CI
// runs as root); where it cannot be mounted, mounted() is false.
#pragma once

#include <QString>
#include <atomic>
#include <thread>

namespace dz::test {

class HungShare {
  public:
    // The file `name` of `size` bytes in `folder`.
    HungShare(const QString& folder, const QString& name, qint64 size);
    ~HungShare();
    HungShare(const HungShare&) = delete;
    HungShare& operator=(const HungShare&) = delete;

    bool mounted() const { return mounted_; }
    QString file() const;
    // From now on every request is held (true), or answered again (false;
    // the requests held so far stay held).
    void hang(bool on) { hanging_ = on; }
    // The requests for the file's attributes since the last reset(),
    // answered or held.
    int fileAttributeRequests() const { return attributes_.load(); }
    // The requests held now.
    int held() const { return held_.load(); }
    // Ends the connection as the system's abort does: every request held
    // fails, and its caller goes on (a process blocked in a read the server
    // took waits, killed or not, until then).
    void abort();
    void reset() { attributes_ = 0; }
    // The device the share is served through: a forked process closes its
    // copy, which would otherwise keep a held request's connection alive.
    int device() const { return fd_; }

  private:
    void Serve();

    QString folder_;
    QByteArray name_;
    qint64 size_;
    int fd_ = -1;
    // The connection's number (the mounted file system's minor).
    unsigned connection_ = 0;
    bool mounted_ = false;
    std::atomic<bool> hanging_{false};
    std::atomic<int> attributes_{0};
    std::atomic<int> held_{0};
    std::atomic<bool> ending_{false};
    std::thread thread_;
};

}  // namespace dz::test
