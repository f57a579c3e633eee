// What the converter is asked to do, read from the command line the main
// program writes for it.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace dz::converter {

enum class Format { Mp2, Mp3 };

// Silence at either end of the sound is cut when it lasts at least minimumMs.
struct Trim {
    bool start = true;
    bool end = true;
    // Only exact zero samples are silence; otherwise anything under levelDb.
    bool digital = false;
    double levelDb = -50;
    double minimumMs = 100;
};

enum class NormalizeMode { Peak, Loudness, Adaptive, Fixed };

struct Normalize {
    NormalizeMode mode = NormalizeMode::Peak;
    // No gain goes above it; none when the command line gives no cap.
    std::optional<double> capDb;
    double targetDb = -1;
    double windowMs = 6000;
    double fixedDb = 0;
};

struct Request {
    // Windows-form paths, as written on the command line.
    QString source;
    QString target;
    QString errorFile;
    Format format = Format::Mp2;
    int rate = 48000;
    int kbps = 256;
    int channels = 2;
    std::optional<Trim> trim;
    std::optional<Normalize> normalize;
    // What was left out and why; the conversion goes on without it.
    QStringList notes;
    // Why nothing can be converted; empty when the conversion can run.
    QString fatal;
};

// The arguments without the program's own name.
Request ReadCommandLine(const QStringList& arguments);

// The main program writes numbers with the regional decimal comma ("2,5").
std::optional<double> ReadNumber(const QString& text);

}  // namespace dz::converter
