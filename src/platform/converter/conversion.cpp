#include "platform/converter/conversion.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <optional>

#include "platform/converter/command_line.h"
#include "platform/converter/measure.h"
#include "platform/converter/process_guard.h"
#include "platform/winapi/paths.h"
#include "platform/winapi/replace_file.h"

namespace dz::converter {

namespace {

enum Exit { kDone = 0, kBadRequest = 1, kFailed = 2 };

QString Number(double v) {
    return QString::number(v, 'f', 4);
}

double Capped(double gainDb, const Normalize& n) {
    return n.capDb ? std::min(gainDb, *n.capDb) : gainDb;
}

// dynaudnorm smooths the gain of frames of f ms over g of them; together they
// span the window asked. g must be odd, 3 to 301; f 10 to 8000 ms. The first
// and last frames take the gain of their neighbours (b=1): a quiet opening is
// raised from its first second instead of rising slowly from no gain.
QString AdaptiveFilter(const Normalize& n) {
    int frameMs = 500;
    if (n.windowMs < 3 * frameMs) frameMs = std::max(10, int(n.windowMs / 3));
    int frames = int(std::lround(n.windowMs / frameMs));
    if (frames > 301) {
        frameMs = std::min(8000, int(std::ceil(n.windowMs / 301)));
        frames = int(std::lround(n.windowMs / frameMs));
    }
    frames = std::clamp(frames | 1, 3, 301);
    const double maxGain = std::clamp(std::pow(10.0, n.capDb.value_or(20.0) / 20.0), 1.0, 100.0);
    const double peak = std::clamp(std::pow(10.0, n.targetDb / 20.0), 0.01, 1.0);
    return QStringLiteral("dynaudnorm=f=%1:g=%2:m=%3:p=%4:b=1")
        .arg(frameMs)
        .arg(frames)
        .arg(Number(maxGain), Number(peak));
}

class Conversion {
  public:
    explicit Conversion(const QStringList& arguments) : request_(ReadCommandLine(arguments)) {
        if (!request_.errorFile.isEmpty()) {
            errorFile_ = platform::MapPath(request_.errorFile);
            // Made now, so that even a stop by a signal finds where to write.
            QDir().mkpath(QFileInfo(errorFile_).absolutePath());
        }
        ReportStopTo(errorFile_);
        for (const QString& note : request_.notes) Error(note);
    }

    int Run() {
        const int status = Work();
        Finish();
        return status;
    }

  private:
    int Work() {
        const Request& r = request_;
        if (!r.fatal.isEmpty()) {
            Error(r.fatal);
            return kBadRequest;
        }
        source_ = platform::MapPath(r.source);
        target_ = platform::MapPath(r.target);
        const QFileInfo src(source_);
        if (!src.exists() || src.isDir()) {
            Error(QStringLiteral("Source not found: %1 (%2)").arg(r.source, source_));
            return kBadRequest;
        }
        QStringList filters;
        if (!Plan(filters)) return kFailed;
        return Encode(filters) ? kDone : kFailed;
    }

    // The filters of the one encode pass; one decode ahead of it measures
    // what the trim and the gain need.
    bool Plan(QStringList& filters) {
        const Request& r = request_;
        const bool trims = r.trim && (r.trim->start || r.trim->end);
        const bool measures = r.normalize && (r.normalize->mode == NormalizeMode::Peak ||
                                              r.normalize->mode == NormalizeMode::Loudness);
        MesureSon m;
        if (trims || measures) {
            std::optional<float> level;
            if (trims)
                level = r.trim->digital ? 0.0f : float(std::pow(10.0, r.trim->levelDb / 20.0));
            m = MesurerSon(source_, r.rate, r.channels, level);
            if (!m.ok) {
                Error(m.error);
                return false;
            }
        }
        // ffmpeg's silenceremove cannot keep a leading silence shorter than the
        // threshold, and at the end it either cuts the pauses inside the sound
        // too or, run on the reversed sound, holds all of it decoded in memory.
        // The measure's one pass finds both ends instead.
        if (trims && m.firstSound >= 0) {
            // Silence is judged on the sound as delivered, before any gain.
            const qint64 minimum = qint64(std::ceil(r.trim->minimumMs * r.rate / 1000.0));
            const qint64 start = r.trim->start && m.firstSound >= minimum ? m.firstSound : 0;
            const qint64 end =
                r.trim->end && m.frames - 1 - m.lastSound >= minimum ? m.lastSound + 1 : m.frames;
            if (start > 0 || end < m.frames) {
                // Frames are counted as the measure counted them: same rate,
                // times from the first decoded sample.
                filters << QStringLiteral("aresample=%1").arg(r.rate)
                        << QStringLiteral("asetpts=N/SR/TB")
                        << QStringLiteral("atrim=start_sample=%1:end_sample=%2").arg(start).arg(end)
                        << QStringLiteral("asetpts=PTS-STARTPTS");
            }
        }
        if (r.normalize) {
            const Normalize& n = *r.normalize;
            std::optional<double> gain;
            switch (n.mode) {
                case NormalizeMode::Peak:
                    gain = n.targetDb - m.peakDb;
                    break;
                case NormalizeMode::Loudness:
                    gain = n.targetDb - m.loudnessLufs;
                    break;
                case NormalizeMode::Fixed:
                    gain = n.fixedDb;
                    break;
                case NormalizeMode::Adaptive:
                    filters << AdaptiveFilter(n);
                    break;
            }
            // A silent sound has no level to bring anywhere.
            if (gain && std::isfinite(Capped(*gain, n)))
                filters << QStringLiteral("volume=%1dB").arg(Number(Capped(*gain, n)));
        }
        return true;
    }

    bool Encode(const QStringList& filters) {
        const Request& r = request_;
        const QString part = target_ + QStringLiteral(".part");
        QStringList args{"-nostdin", "-hide_banner", "-nostats", "-loglevel",
                         "error",    "-y",           "-i",       QStringLiteral("file:") + source_,
                         "-map",     "0:a:0"};
        if (!filters.isEmpty()) args << "-af" << filters.join(QLatin1Char(','));
        args << "-ar" << QString::number(r.rate) << "-ac" << QString::number(r.channels);
        if (r.format == Format::Mp2) {
            // Raw frames from byte 0, each with its level in its last bytes:
            // the envelope of the main program reads them at fixed places.
            args << "-c:a"
                 << "libtwolame"
                 << "-b:a" << QStringLiteral("%1k").arg(r.kbps) << "-energy_levels"
                 << "1"
                 << "-f"
                 << "mp2";
        } else {
            args << "-c:a"
                 << "libmp3lame"
                 << "-b:a" << QStringLiteral("%1k").arg(r.kbps) << "-f"
                 << "mp3";
        }
        args << QStringLiteral("file:") + part;

        RemoveOnStop(part);
        QProcess ff;
        if (!StartFfmpeg(ff, args)) {
            Error(QStringLiteral("ffmpeg did not start: %1").arg(ff.errorString()));
            return Discard(part);
        }
        ff.waitForFinished(-1);
        if (ff.exitStatus() != QProcess::NormalExit || ff.exitCode() != 0) {
            Error(QStringLiteral("ffmpeg could not convert %1 to %2:\n%3")
                      .arg(r.source, r.target, StderrTail(ff)));
            return Discard(part);
        }
        if (QFileInfo(part).size() <= 0) {
            Error(QStringLiteral("The conversion of %1 gave no sound").arg(r.source));
            return Discard(part);
        }
        // The target appears whole or not at all; an old one stays until then.
        if (std::rename(QFile::encodeName(part).constData(),
                        QFile::encodeName(target_).constData()) != 0) {
            Error(QStringLiteral("Cannot put the target in place: %1 (%2)")
                      .arg(r.target, platform::WriteErrorText(errno)));
            return Discard(part);
        }
        RemoveOnStop(QString());
        return true;
    }

    bool Discard(const QString& part) {
        QFile::remove(part);
        RemoveOnStop(QString());
        return false;
    }

    void Error(const QString& text) {
        errors_.append(text);
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    }

    // An error file with nothing in it tells the main program all went well.
    void Finish() {
        ReportStopTo(QString());
        if (errorFile_.isEmpty()) return;
        if (errors_.isEmpty()) {
            if (QFileInfo(errorFile_).size() > 0) QFile::remove(errorFile_);
            return;
        }
        const int err = platform::ReplaceFileContents(
            errorFile_, (errors_.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
        if (err != 0)
            std::fprintf(stderr, "Cannot write the error file %s: %s\n",
                         errorFile_.toLocal8Bit().constData(),
                         platform::WriteErrorText(err).toLocal8Bit().constData());
    }

    Request request_;
    QString errorFile_;
    QString source_;
    QString target_;
    QStringList errors_;
};

}  // namespace

int Convert(const QStringList& arguments) {
    return Conversion(arguments).Run();
}

}  // namespace dz::converter
