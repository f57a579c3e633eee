#include "platform/converter/measure.h"

#include <ebur128.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QByteArray>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "platform/converter/process_guard.h"
#include "platform/posix/descriptor.h"

namespace dz::converter {

namespace {

struct EburDelete {
    void operator()(ebur128_state* st) const { ebur128_destroy(&st); }
};
using Ebur = std::unique_ptr<ebur128_state, EburDelete>;

// One ffmpeg decodes and this process measures what it delivers, both at
// once: the measure takes about as long as the decoding, so the two together
// cost no more than ffmpeg's own loudness filter and end sooner. When many
// cores stand idle, a long sound is also cut into parts that as many ffmpeg
// decode side by side, each part measured by its own thread as it comes; the
// parts' loudness blocks pool into one result. The first ffmpeg's own
// description of its input gives the duration the cut needs, so no other
// process runs ahead of it. Where a part starts is only as exact as seeking
// in the file (a VBR MP3 without a table of contents seeks by estimate), so
// frame numbers come from one piece.
constexpr int kMaxParts = 4;
// Each more ffmpeg costs its start, a fifth of a second of processor or so
// (what a minute and a half of sound costs to decode and measure): parts
// chosen from idle cores last 15 minutes or more, for that to stay near a
// twentieth of the whole. Parts asked for may be shorter.
constexpr double kMinPartSeconds = 900;
constexpr double kMinAskedPartSeconds = 10;
// A part after the first starts decoding this much earlier, and that lead-in
// is not measured: MP3 frames need the bits of the frames before them.
constexpr double kLeadInSeconds = 1;
// The loudness is gated on blocks of four steps of 100 ms, a block starting
// at every step. Parts meet on a step, and a part after the first starts
// measuring three steps before it: it makes the blocks that straddle the
// meeting, which the part before cannot finish, and the sound is measured in
// the same blocks as in one piece.
constexpr int kStepsPerBlock = 4;
// The samples come through a pipe this large, read in reads of up to a
// quarter of it, and ffmpeg is asked to write them in its full buffers
// rather than one MP3 frame (a few kilobytes) at a time: fewer, larger
// copies and wake-ups on both sides.
constexpr int kPipeBytes = 1 << 20;
constexpr int kReadBytes = 256 << 10;
// What is kept of ffmpeg's messages for an error report.
constexpr qsizetype kMessagesKept = 64 << 10;

struct Part {
    double start = 0;    // seconds into the sound where decoding starts
    qint64 skip = 0;     // frames of lead-in, decoded and not measured
    qint64 overlap = 0;  // then frames measured that the part before counts
    qint64 limit = -1;   // frames to measure at most; all when negative
    Ebur st;
    float peak = 0;     // the largest sample measured, as a magnitude
    qint64 frames = 0;  // frames measured
    qint64 firstSound = -1;
    qint64 lastSound = -1;
    QString error;
};

double ToDb(double linear) {
    return linear > 0 ? 20.0 * std::log10(linear) : -std::numeric_limits<double>::infinity();
}

QString Seconds(double s) {
    return QString::number(s, 'f', 6);
}

// Cores that nothing runs on, judged from the load of the last minute.
int IdleCores() {
    const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
    double load[1] = {0};
    if (cores <= 0 || ::getloadavg(load, 1) != 1) return 0;
    return std::max(0, int(cores) - int(std::ceil(load[0])));
}

// The largest magnitude of the samples. The sample peak is taken here, in
// a loop the compiler can run four samples at a time, rather than by
// libebur128's own pass, sample by sample and one channel after the other;
// a NaN counts for nothing in either.
float Peak(const float* s, size_t n) {
    float m[4] = {0, 0, 0, 0};
    size_t i = 0;
    for (; i + 4 <= n; i += 4)
        for (int k = 0; k < 4; ++k) m[k] = std::max(m[k], std::fabs(s[i + size_t(k)]));
    for (; i < n; ++i) m[0] = std::max(m[0], std::fabs(s[i]));
    return std::max(std::max(m[0], m[1]), std::max(m[2], m[3]));
}

struct Pipe {
    platform::Descriptor read, write;
    bool Open() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return false;
        read.Reset(fds[0]);
        write.Reset(fds[1]);
        return true;
    }
    // The name under which the process being started opens the write end.
    QString WriteName() const { return QStringLiteral("/proc/self/fd/%1").arg(write.get()); }
};

// ffmpeg's messages are asked with their level; an error report keeps the
// errors, without the level, as a run that shows errors only would give them.
QString ErrorLines(const QByteArray& messages) {
    static const QRegularExpression level(QStringLiteral("\\[(error|fatal|panic)\\] "));
    QStringList kept;
    for (const QString& line :
         QString::fromLocal8Bit(messages).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = level.match(line);
        if (m.hasMatch()) kept << QString(line).remove(m.capturedStart(), m.capturedLength());
    }
    return kept.mid(std::max<qsizetype>(0, kept.size() - 20)).join(QLatin1Char('\n'));
}

// The duration in the description ffmpeg gives of its input: -1 until that
// line has come, 0 when it has none.
double DurationIn(const QByteArray& messages) {
    static const QRegularExpression duration(
        QStringLiteral("Duration: (?:(\\d+):(\\d+):(\\d+(?:\\.\\d+)?)|N/A)"));
    const QRegularExpressionMatch m = duration.match(QString::fromLatin1(messages));
    if (!m.hasMatch()) return messages.contains("Stream mapping:") ? 0 : -1;
    if (m.capturedLength(1) == 0) return 0;
    return m.captured(1).toDouble() * 3600 + m.captured(2).toDouble() * 60 +
           m.captured(3).toDouble();
}

// Decodes the part and measures it. onDuration, when given, is told the
// sound's duration (0 when unknown) before the first samples are measured.
void Measure(const QString& linuxPath, int rate, int channels, std::optional<float> silenceLevel,
             Part& p, const std::function<void(double)>& onDuration) {
    QStringList args{"-nostdin",   "-hide_banner", "-nostats", "-loglevel",
                     "level+info", "-vn",          "-sn",      "-dn"};
    if (p.start > 0) args << "-ss" << Seconds(p.start);
    args << "-i" << QStringLiteral("file:") + linuxPath << "-map"
         << "0:a:0"
         << "-flush_packets"
         << "0"
         << "-f"
         << "f32le"
         << "-ac" << QString::number(channels) << "-ar" << QString::number(rate) << "pipe:1";
    // Both of ffmpeg's outputs come to pipes of this thread, so that it can
    // read them with large reads and neither fills while it waits on the
    // other. QProcess hands ffmpeg the write ends by their /proc name; once
    // ours are closed, only ffmpeg holds them, and its end ends the pipes.
    Pipe samples, messages;
    if (!samples.Open() || !messages.Open()) {
        p.error = QStringLiteral("Cannot make a pipe for ffmpeg: %1")
                      .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    ::fcntl(samples.read.get(), F_SETPIPE_SZ, kPipeBytes);  // a smaller pipe only costs more reads
    QProcess ff;
    ff.setStandardOutputFile(samples.WriteName());
    ff.setStandardErrorFile(messages.WriteName());
    const bool started = StartFfmpeg(ff, args);
    samples.write.Close();
    messages.write.Close();
    if (!started) {
        p.error = QStringLiteral("ffmpeg did not start: %1").arg(ff.errorString());
        return;
    }

    QByteArray said;  // what ffmpeg has written on its messages
    bool durationTold = !onDuration;
    const auto hear = [&](bool all) {
        char chunk[4096];
        while (messages.read.get() >= 0) {
            int waiting = 0;
            if (!all && (::ioctl(messages.read.get(), FIONREAD, &waiting) != 0 || waiting == 0))
                return;
            const ssize_t n = ::read(messages.read.get(), chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                messages.read.Close();
                return;
            }
            said.append(chunk, n);
            if (durationTold && said.size() > 2 * kMessagesKept)
                said.remove(0, said.size() - kMessagesKept);
        }
    };
    const auto tellDuration = [&](double d) {
        durationTold = true;
        onDuration(d);
    };

    const qint64 frameBytes = qint64(channels) * qint64(sizeof(float));
    std::vector<float> buffer(size_t(kReadBytes) / sizeof(float));
    const qint64 capacity = qint64(buffer.size() * sizeof(float)) / frameBytes * frameBytes;
    char* const bytes = reinterpret_cast<char*>(buffer.data());
    qint64 held = 0;  // bytes of a frame the pipe has only partly delivered
    bool cut = false;  // the part reached its limit before ffmpeg ended
    pollfd watch[2] = {{samples.read.get(), POLLIN, 0}, {-1, POLLIN, 0}};
    for (;;) {
        watch[1].fd = messages.read.get();
        if (::poll(watch, 2, -1) < 0) {
            if (errno == EINTR) continue;
            p.error = QStringLiteral("Cannot wait for ffmpeg: %1")
                          .arg(QString::fromLocal8Bit(std::strerror(errno)));
            break;
        }
        if (watch[1].revents != 0) {
            hear(false);
            if (watch[1].revents & (POLLHUP | POLLERR)) hear(true);
            if (!durationTold) {
                const double d = DurationIn(said);
                if (d >= 0) tellDuration(d);
            }
        }
        if (watch[0].revents == 0) continue;
        if (!durationTold) {
            // ffmpeg describes its input before it decodes anything.
            hear(false);
            const double d = DurationIn(said);
            tellDuration(std::max(d, 0.0));
        }
        const ssize_t got = ::read(samples.read.get(), bytes + held, size_t(capacity - held));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        held += got;
        const qint64 frames = held / frameBytes;
        if (frames == 0) continue;
        const qint64 skipped = std::min(frames, p.skip);
        p.skip -= skipped;
        const float* s = buffer.data() + skipped * channels;
        qint64 kept = frames - skipped;
        if (p.limit >= 0 && kept > p.limit - p.frames) {
            kept = p.limit - p.frames;
            cut = true;
        }
        if (kept > 0) {
            ebur128_add_frames_float(p.st.get(), s, size_t(kept));
            p.peak = std::max(p.peak, Peak(s, size_t(kept * channels)));
        }
        if (silenceLevel) {
            const float level = *silenceLevel;
            for (qint64 f = 0; f < kept; ++f, s += channels) {
                bool sound = false;
                for (int c = 0; c < channels; ++c) sound = sound || std::fabs(s[c]) > level;
                if (sound) {
                    if (p.firstSound < 0) p.firstSound = p.frames + f;
                    p.lastSound = p.frames + f;
                }
            }
        }
        p.frames += kept;
        if (cut) break;
        const qint64 used = frames * frameBytes;
        held -= used;
        if (held > 0) std::memmove(bytes, bytes + used, size_t(held));
    }
    if (cut || !p.error.isEmpty()) {
        ff.kill();
    } else {
        hear(true);
    }
    samples.read.Close();
    messages.read.Close();
    ff.waitForFinished(-1);
    if (!cut && p.error.isEmpty() &&
        (ff.exitStatus() != QProcess::NormalExit || ff.exitCode() != 0))
        p.error = QStringLiteral("ffmpeg could not decode the sound:\n%1").arg(ErrorLines(said));
}

}  // namespace

MesureSon MesurerSon(const QString& linuxPath, int rate, int channels,
                     std::optional<float> silenceLevel, int maxParts) {
    MesureSon m;
    // How many parts the sound may be cut into, and how long each must be.
    int wanted = 1;
    double minPart = kMinAskedPartSeconds;
    if (!silenceLevel) {
        if (maxParts > 0) {
            wanted = std::min(maxParts, kMaxParts);
        } else {
            // A decoder and its measure keep two cores busy, and two such
            // pairs side by side slow each other down where cores share a
            // physical core or a host: here two parts cost some 15% more
            // processor than one. A part is added only for four idle cores.
            wanted = std::clamp(IdleCores() / 4, 1, kMaxParts);
            minPart = kMinPartSeconds;
        }
    }
    // The sample peak is taken apart: the integrated loudness is all that
    // libebur128 is asked for.
    std::vector<Part> parts(static_cast<size_t>(wanted));
    for (Part& p : parts) {
        p.st.reset(
            ebur128_init(unsigned(channels), static_cast<unsigned long>(rate), EBUR128_MODE_I));
        if (!p.st) {
            m.error = QStringLiteral("Cannot measure %1 channels at %2 Hz").arg(channels).arg(rate);
            return m;
        }
    }
    int count = 1;
    std::vector<std::thread> others;
    std::function<void(double)> onDuration;
    if (wanted > 1) {
        // The first part starts at once; the others once ffmpeg has said how
        // long the sound is, and the first then stops where the second begins.
        onDuration = [&](double duration) {
            count = std::clamp(std::min(wanted, int(duration / minPart)), 1, kMaxParts);
            if (count == 1) return;
            const qint64 step = (qint64(rate) + 5) / 10;  // libebur128's 100 ms
            const qint64 leadIn = std::llround(kLeadInSeconds * rate);
            const double frames = duration * rate;
            std::vector<qint64> meet(
                static_cast<size_t>(count));  // where part k starts being counted, on a step
            for (int k = 0; k < count; ++k)
                meet[size_t(k)] = std::llround(frames * k / count / double(step)) * step;
            for (int k = 0; k < count; ++k) {
                Part& p = parts[size_t(k)];
                const qint64 measured = k == 0 ? 0 : meet[size_t(k)] - (kStepsPerBlock - 1) * step;
                if (k > 0) {
                    p.start = double(measured - leadIn) / rate;
                    p.skip = leadIn;
                    p.overlap = meet[size_t(k)] - measured;
                }
                if (k < count - 1) p.limit = meet[size_t(k) + 1] - measured;
                if (k > 0)
                    others.emplace_back(Measure, std::cref(linuxPath), rate, channels, silenceLevel,
                                        std::ref(p), std::function<void(double)>());
            }
        };
    }
    Measure(linuxPath, rate, channels, silenceLevel, parts[0], onDuration);
    for (std::thread& t : others) t.join();
    parts.resize(size_t(count));

    std::vector<ebur128_state*> states;
    double peak = 0;
    for (const Part& p : parts) {
        if (!p.error.isEmpty()) {
            m.error = p.error;
            return m;
        }
        if (p.lastSound >= p.overlap) {
            if (m.firstSound < 0)
                m.firstSound = m.frames + std::max(p.firstSound, p.overlap) - p.overlap;
            m.lastSound = m.frames + p.lastSound - p.overlap;
        }
        m.frames += std::max<qint64>(0, p.frames - p.overlap);
        peak = std::max(peak, double(p.peak));
        states.push_back(p.st.get());
    }
    m.parts = count;
    m.peakDb = ToDb(peak);
    double loudness = 0;
    if (ebur128_loudness_global_multiple(states.data(), states.size(), &loudness) ==
            EBUR128_SUCCESS &&
        std::isfinite(loudness))
        m.loudnessLufs = loudness;
    m.ok = true;
    return m;
}

}  // namespace dz::converter
