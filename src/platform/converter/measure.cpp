#include "platform/converter/measure.h"

#include <ebur128.h>

#include <QProcess>
#include <QStringList>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "platform/converter/process_guard.h"

namespace dz::converter {

namespace {

struct EburDelete {
    void operator()(ebur128_state* st) const { ebur128_destroy(&st); }
};
using Ebur = std::unique_ptr<ebur128_state, EburDelete>;

// Decoding, not measuring, is what takes the time: a long sound is cut into
// parts that as many ffmpeg decode side by side, each part measured by its own
// thread as it comes. The parts' loudness blocks pool into one result. Where
// a part starts is only as exact as seeking in the file (a VBR MP3 without a
// table of contents seeks by estimate), so frame numbers come from one piece.
constexpr double kMinPartSeconds = 30;
constexpr int kMaxParts = 4;
// A part after the first starts decoding this much earlier, and that lead-in
// is not measured: MP3 frames need the bits of the frames before them.
constexpr double kLeadInSeconds = 1;

struct Part {
    double start = 0;    // seconds into the sound where decoding starts
    double length = -1;  // seconds to decode; to the end when negative
    qint64 skip = 0;     // frames of lead-in
    Ebur st;
    qint64 frames = 0;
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

// The duration ffprobe gives, 0 when it gives none.
double Duration(const QString& linuxPath) {
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"), {"-v", "error", "-show_entries", "format=duration",
                                            "-of", "csv=p=0", QStringLiteral("file:") + linuxPath});
    if (!probe.waitForFinished(-1) || probe.exitCode() != 0) return 0;
    bool ok = false;
    const double d = QString::fromLatin1(probe.readAllStandardOutput()).trimmed().toDouble(&ok);
    return ok && std::isfinite(d) ? d : 0;
}

void Measure(const QString& linuxPath, int rate, int channels, std::optional<float> silenceLevel,
             Part& p) {
    QStringList args{"-nostdin", "-hide_banner", "-nostats", "-loglevel", "error"};
    if (p.start > 0) args << "-ss" << Seconds(p.start);
    if (p.length > 0) args << "-t" << Seconds(p.length);
    args << "-i" << QStringLiteral("file:") + linuxPath << "-map"
         << "0:a:0"
         << "-f"
         << "f32le"
         << "-ac" << QString::number(channels) << "-ar" << QString::number(rate) << "-";
    QProcess ff;
    if (!StartFfmpeg(ff, args)) {
        p.error = QStringLiteral("ffmpeg did not start: %1").arg(ff.errorString());
        return;
    }
    const qint64 frameBytes = qint64(channels) * qint64(sizeof(float));
    std::vector<float> buffer(size_t(channels) * 16384);
    const qint64 capacity = qint64(buffer.size() * sizeof(float));
    char* const bytes = reinterpret_cast<char*>(buffer.data());
    qint64 held = 0;  // bytes of a frame the pipe has only partly delivered
    for (;;) {
        if (ff.bytesAvailable() == 0 && !ff.waitForReadyRead(-1) && ff.bytesAvailable() == 0) break;
        const qint64 got = ff.read(bytes + held, capacity - held);
        if (got <= 0) continue;
        held += got;
        const qint64 frames = held / frameBytes;
        if (frames == 0) continue;
        const qint64 skipped = std::min(frames, p.skip);
        p.skip -= skipped;
        const float* s = buffer.data() + skipped * channels;
        const qint64 kept = frames - skipped;
        if (kept > 0) ebur128_add_frames_float(p.st.get(), s, size_t(kept));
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
        const qint64 used = frames * frameBytes;
        held -= used;
        if (held > 0) std::memmove(bytes, bytes + used, size_t(held));
    }
    ff.waitForFinished(-1);
    if (ff.exitStatus() != QProcess::NormalExit || ff.exitCode() != 0)
        p.error = QStringLiteral("ffmpeg could not decode the sound:\n%1").arg(StderrTail(ff));
}

}  // namespace

MesureSon MesurerSon(const QString& linuxPath, int rate, int channels,
                     std::optional<float> silenceLevel) {
    MesureSon m;
    const double duration = silenceLevel ? 0 : Duration(linuxPath);
    const int count = std::clamp(
        std::min(QThread::idealThreadCount(), int(duration / kMinPartSeconds)), 1, kMaxParts);
    const double length = duration / count;
    std::vector<Part> parts(static_cast<size_t>(count));
    for (int k = 0; k < count; ++k) {
        Part& p = parts[size_t(k)];
        p.st.reset(ebur128_init(unsigned(channels), static_cast<unsigned long>(rate),
                                EBUR128_MODE_I | EBUR128_MODE_SAMPLE_PEAK));
        if (!p.st) {
            m.error = QStringLiteral("Cannot measure %1 channels at %2 Hz").arg(channels).arg(rate);
            return m;
        }
        if (k > 0) {
            p.start = k * length - kLeadInSeconds;
            p.skip = qint64(std::llround(kLeadInSeconds * rate));
        }
        if (k < count - 1) p.length = (k + 1) * length - p.start;
    }
    std::vector<std::thread> others;
    for (size_t k = 1; k < parts.size(); ++k)
        others.emplace_back(Measure, std::cref(linuxPath), rate, channels, silenceLevel,
                            std::ref(parts[k]));
    Measure(linuxPath, rate, channels, silenceLevel, parts[0]);
    for (std::thread& t : others) t.join();

    std::vector<ebur128_state*> states;
    double peak = 0;
    for (const Part& p : parts) {
        if (!p.error.isEmpty()) {
            m.error = p.error;
            return m;
        }
        if (p.firstSound >= 0) {
            if (m.firstSound < 0) m.firstSound = m.frames + p.firstSound;
            m.lastSound = m.frames + p.lastSound;
        }
        m.frames += p.frames;
        for (int c = 0; c < channels; ++c) {
            double v = 0;
            if (ebur128_sample_peak(p.st.get(), unsigned(c), &v) == EBUR128_SUCCESS)
                peak = std::max(peak, v);
        }
        states.push_back(p.st.get());
    }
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
