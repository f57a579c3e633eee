// A small disk that a test can fill: a tmpfs mounted on a folder of the
// test's own (only root can mount; CI runs as root). Where it cannot be
// mounted, mounted() is false and the test takes the writers' failure seam.
#pragma once

#include <QString>

namespace dz::test {

class SmallDisk {
  public:
    // A read-only one takes no file at all, whoever asks.
    explicit SmallDisk(const QString& folder, qint64 bytes = 256 * 1024, bool readOnly = false);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    // Fills the disk with one file until at most `leave` bytes are free.
    void fill(qint64 leave = 0);
    // Removes the filling.
    void empty();

  private:
    QString folder_;
    bool mounted_ = false;
};

}  // namespace dz::test
