// What the program writes on standard error while the object lives.
#pragma once

#include <unistd.h>

#include <QByteArray>
#include <QString>
#include <cstdio>

namespace dz::test {

class StandardError {
  public:
    StandardError() {
        // Bytes buffered earlier go to the real standard error, not into the capture.
        std::fflush(stderr);
        saved_ = ::dup(2);
        std::FILE* f = std::tmpfile();
        file_ = f;
        ::dup2(::fileno(f), 2);
    }
    ~StandardError() {
        restore();
        if (file_) std::fclose(file_);
    }
    StandardError(const StandardError&) = delete;
    StandardError& operator=(const StandardError&) = delete;
    // Ends the capture: later writes go to the real standard error, and a second call reads the
    // same file again.
    QString text() {
        // Descriptor 2 shares the file's offset, so it is put back before the rewind.
        restore();
        std::rewind(file_);
        QByteArray bytes;
        char buffer[4096];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) bytes.append(buffer, qsizetype(n));
        return QString::fromLocal8Bit(bytes);
    }

  private:
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        // Marks the restore as done, so the destructor after text() skips it.
        saved_ = -1;
    }
    int saved_ = -1;
    std::FILE* file_ = nullptr;
};

}  // namespace dz::test
