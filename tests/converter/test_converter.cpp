// The converter program as the main program runs it: a command line of
// Windows-form paths and effects in, a complete target (or none) and an error
// file out. Sounds are made by ffmpeg and the results read back by ffmpeg,
// ffprobe and the converter's own measure.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/converter/measure.h"
#include "support/fixture.h"

namespace dz::test {
namespace {

// Sounds are made and read back at this one rate, so a sample count divided by it is a time in
// seconds even for a 44100 Hz target, which Decode resamples.
constexpr int kRate = 48000;

// Turns an amplitude relative to full scale into decibels: 0.5 gives about -6.02, 0.25 about
// -12.04 and 0.001 gives -60. Zero gives minus infinity.
double Db(double linear) {
    return 20.0 * std::log10(linear);
}

// One tone passage, or silence when amplitude is 0, of a test sound.
struct Passage {
    double amplitude;
    double seconds;
};

// The tests share one round: MakeSound writes a source, Line builds the arguments, Convert runs
// the program and keeps its two output streams, then Errors, Probe, Decode and PeakDb look at what
// it left behind. Asking for several conversions in one test is fine as long as the checks on
// out_, err_ and the error file come before the next Convert.
class ConverterTest : public DozerorTest {
  protected:
    // A 48 kHz stereo sound of 440 Hz passages; the extension picks the codec.
    void MakeSound(const QString& name, const std::vector<Passage>& passages) {
        // For {{0.25, 2}} the graph becomes
        // aevalsrc=0.25*sin(2*PI*440*t):s=48000:c=stereo:d=2[p0];[p0]concat=n=1:v=0:a=1[out0]. The
        // one expression serves both channels, and t starts again at 0 in every passage.
        QString graph;
        QString inputs;
        for (size_t i = 0; i < passages.size(); ++i) {
            graph += QStringLiteral("aevalsrc=%1*sin(2*PI*440*t):s=%2:c=stereo:d=%3[p%4];")
                         .arg(passages[i].amplitude)
                         .arg(kRate)
                         .arg(passages[i].seconds)
                         .arg(i);
            // The labels are gathered apart because concat takes its inputs listed in front of it,
            // in playing order, after all the sources have been defined.
            inputs += QStringLiteral("[p%1]").arg(i);
        }
        graph += inputs + QStringLiteral("concat=n=%1:v=0:a=1[out0]").arg(passages.size());
        QStringList args{"-v", "error", "-y", "-f", "lavfi", "-i", graph};
        if (name.endsWith(QLatin1String(".mp3")))
            args << "-c:a"
                 << "libmp3lame"
                 << "-b:a"
                 << "192k";
        // The file: prefix makes ffmpeg take the rest as a plain file name, so that a colon or
        // another odd character in it is not read as a protocol.
        Ffmpeg(args << QStringLiteral("file:") + path(name));
    }

    // Returns void because the ASSERT macros need it. A failed assertion leaves this function
    // alone: the test is marked as failed but its body goes on after MakeSound.
    static void Ffmpeg(const QStringList& args) {
        QProcess ff;
        ff.start(QStringLiteral("ffmpeg"), args);
        ASSERT_TRUE(ff.waitForFinished(60000));
        ASSERT_EQ(ff.exitCode(), 0) << ff.readAllStandardError().toStdString();
    }

    // Runs the converter in the application folder (where a command hidden in
    // a name would leave its traces); returns its exit status.
    int Convert(const QStringList& args) {
        QProcess p;
        p.setWorkingDirectory(home());
        p.start(QStringLiteral(DOZEROR_CONVERTER), args);
        // EXPECT rather than ASSERT, since a function that returns a value cannot use the fatal
        // macros.
        EXPECT_TRUE(p.waitForFinished(100000));
        out_ = p.readAllStandardOutput();
        err_ = p.readAllStandardError();
        // A converter that crashed or was killed gives -1, so it cannot pass for the 0 of a
        // success, whatever exitCode() holds then.
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    // The usual command line for source and target below the application
    // folder, with the effects given.
    static QStringList Line(const QString& source, const QString& target,
                            const QStringList& effects,
                            const QStringList& format = {"-convert_to=mp2", "-s=48000", "-b=256",
                                                         "-c=2"}) {
        // The source "src.wav" becomes -infile=A:\src.wav. Effects come before the format, and a
        // caller that gives its own format list replaces the whole default, not single values of
        // it.
        return QStringList{QStringLiteral("-infile=A:\\") + source,
                           QStringLiteral("-outfile=A:\\") + target,
                           QStringLiteral("-errorfile=A:\\Log\\err.Log")} +
               effects + format;
    }

    // Reads the file that Line names with -errorfile. A test that must not see messages of an
    // earlier run has to overwrite or remove that file first.
    QString Errors() const { return QString::fromUtf8(readFile(QStringLiteral("Log/err.Log"))); }

    // The first channel of a sound, decoded at 48 kHz.
    std::vector<float> Decode(const QString& name) const {
        // The pan filter copies channel 0 instead of mixing the channels, so the levels stay those
        // of the sound itself. The samples come as raw 32-bit floats on standard output, without a
        // header to skip.
        QProcess ff;
        ff.start(QStringLiteral("ffmpeg"),
                 {"-v", "error", "-i", QStringLiteral("file:") + path(name), "-f", "f32le", "-af",
                  "pan=mono|c0=c0", "-ar", QString::number(kRate), "-"});
        EXPECT_TRUE(ff.waitForFinished(60000));
        const QByteArray b = ff.readAllStandardOutput();
        // The division drops an incomplete last sample, and the copy below takes whole floats
        // only. No output at all gives an empty vector, which the callers see as a length of 0.
        std::vector<float> s(size_t(b.size()) / sizeof(float));
        std::memcpy(s.data(), b.constData(), s.size() * sizeof(float));
        return s;
    }

    // Returns what ffprobe says of the first audio stream as name and value, both text, for
    // instance "sample_rate" with "48000". A field that ffprobe did not print is missing from the
    // map, so value() gives an empty string and toInt() gives 0.
    QMap<QString, QString> Probe(const QString& name) const {
        QProcess fp;
        fp.start(QStringLiteral("ffprobe"),
                 {"-v", "error", "-select_streams", "a:0", "-show_entries",
                  "stream=codec_name,sample_rate,channels,bit_rate", "-of", "default=nw=1",
                  QStringLiteral("file:") + path(name)});
        EXPECT_TRUE(fp.waitForFinished(60000));
        QMap<QString, QString> facts;
        for (const QString& line :
             QString::fromUtf8(fp.readAllStandardOutput()).split(QLatin1Char('\n'))) {
            // Splits at the first equals sign; the empty piece after the last line break has none
            // and is passed over.
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            if (eq > 0) facts.insert(line.left(eq), line.mid(eq + 1));
        }
        return facts;
    }

    // Highest absolute sample between two times, in dB; the default end of 1e9 seconds stands for
    // the end of the sound.
    static double PeakDb(const std::vector<float>& s, double fromSeconds = 0,
                         double toSeconds = 1e9) {
        // Both bounds are held to the length of the sound, so a time past its end reads nothing
        // out of range. An empty range leaves the peak at 0, hence minus infinity.
        const size_t from = std::min(s.size(), size_t(fromSeconds * kRate));
        const size_t to = std::min(s.size(), size_t(toSeconds * kRate));
        float peak = 0;
        for (size_t i = from; i < to; ++i) peak = std::max(peak, std::fabs(s[i]));
        return Db(peak);
    }

    // Standard output and standard error of the latest Convert, replaced by the next one.
    QByteArray out_;
    QByteArray err_;
};

// The 0.25 tone of the sounds below peaks at this level.
const double kTonePeakDb = Db(0.25);

TEST_F(ConverterTest, TargetsHaveTheFormatRateBitRateAndChannelsAsked) {
    MakeSound(QStringLiteral("src.mp3"), {{0.25, 2}});
    struct Case {
        QString format;
        int rate, kbps, channels;
        const char* codec;
    };
    for (const Case& c :
         {Case{"mp2", 48000, 256, 2, "mp2"}, Case{"mp2", 44100, 192, 1, "mp2"},
          Case{"mp3 (Lame)", 44100, 128, 2, "mp3"}, Case{"mp3 (Lame)", 48000, 320, 1, "mp3"}}) {
        SCOPED_TRACE(c.format.toStdString() + " " + std::to_string(c.rate));
        // An error file left by an earlier conversion does not outlive a good one.
        writeFile(QStringLiteral("Log/err.Log"), "an old error\n");
        // The rate and the codec together give four different names, such as out_48000.mp2 and
        // out_48000.mp3, so no case can pass on a target that another case made.
        const QString target = QStringLiteral("out_%1.%2").arg(c.rate).arg(c.codec);
        ASSERT_EQ(
            Convert(Line(
                QStringLiteral("src.mp3"), target, {},
                {QStringLiteral("-convert_to=") + c.format, QStringLiteral("-s=%1").arg(c.rate),
                 QStringLiteral("-b=%1").arg(c.kbps), QStringLiteral("-c=%1").arg(c.channels)})),
            0)
            << err_.toStdString();
        const QMap<QString, QString> facts = Probe(target);
        EXPECT_EQ(facts.value("codec_name"), QLatin1String(c.codec));
        EXPECT_EQ(facts.value("sample_rate").toInt(), c.rate);
        EXPECT_EQ(facts.value("channels").toInt(), c.channels);
        // ffprobe counts in bits per second and the command line in thousands of them: -b=256 must
        // read back as 256000.
        EXPECT_EQ(facts.value("bit_rate").toInt(), c.kbps * 1000);
        // The tolerance of 0.1 s leaves room for the padding that the lossy codecs add around the
        // 2 s of tone.
        EXPECT_NEAR(double(Decode(target).size()) / kRate, 2.0, 0.1);
        EXPECT_TRUE(Errors().isEmpty()) << Errors().toStdString();
        EXPECT_TRUE(out_.isEmpty());
        EXPECT_TRUE(err_.isEmpty()) << err_.toStdString();
        // The partial target carries the target's name plus .part; after a success it must no
        // longer be there.
        EXPECT_FALSE(QFile::exists(path(target + QStringLiteral(".part"))));
    }
}

TEST_F(ConverterTest, Mp2FramesStartAtByteZeroAndCarryTheirLevel) {
    MakeSound(QStringLiteral("ton.wav"), {{0.5, 2}});
    MakeSound(QStringLiteral("rien.wav"), {{0, 2}});
    for (const QString& name : {QStringLiteral("ton"), QStringLiteral("rien")}) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_EQ(Convert(Line(name + QStringLiteral(".wav"), name + QStringLiteral(".mp2"), {})),
                  0);
        const QByteArray s = readFile(name + QStringLiteral(".mp2"));
        // A layer II frame holds 1152 samples, 24 ms at 48 kHz, which at 256 kbit/s makes 6144
        // bits or 768 bytes. Two seconds give some 83 frames, so more than 50 shows that the loop
        // below has real work to do.
        ASSERT_GT(s.size(), 768 * 50);
        // No remainder means that nothing, such as a tag, stands before or after the frames.
        EXPECT_EQ(s.size() % 768, 0);
        int levels = 0;
        for (qsizetype at = 0; at + 768 <= s.size(); at += 768) {
            // MPEG-1 layer II sync: 11 set bits, then version 1, layer 2.
            ASSERT_EQ(quint8(s[at]), 0xFF) << at;
            // The mask drops the lowest bit, which tells whether the frame has a checksum, so that
            // 0xFC and 0xFD both pass.
            ASSERT_EQ(quint8(s[at + 1]) & 0xFE, 0xFC) << at;
            // Two 16-bit numbers, high byte first, stand in the last five bytes of the frame, with
            // byte 765 between them left out. A frame counts as carrying its level when both are
            // nonzero.
            const quint16 a = quint16(quint8(s[at + 763]) << 8 | quint8(s[at + 764]));
            const quint16 b = quint16(quint8(s[at + 766]) << 8 | quint8(s[at + 767]));
            if (a != 0 && b != 0) ++levels;
        }
        const int frames = int(s.size() / 768);
        // The tone may lack a level in up to two frames; in the silent sound not one frame may
        // count.
        if (name == QLatin1String("ton"))
            EXPECT_GE(levels, frames - 2);
        else
            EXPECT_EQ(levels, 0);
    }
}

TEST_F(ConverterTest, TrimCutsTheSilenceAskedAndOnlyThat) {
    // Silence, a tone with a pause in it, silence; then the same with a faint
    // hum (-60 dB) instead of the first silence. The pause always stays.
    MakeSound(QStringLiteral("zeros.wav"), {{0, 1}, {0.25, 1}, {0, 0.5}, {0.25, 1}, {0, 1}});
    MakeSound(QStringLiteral("hum.wav"), {{0.001, 1}, {0.25, 1}, {0, 0.5}, {0.25, 1}, {0, 1}});
    struct Case {
        const char* source;
        QString parameters;
        double lead, tail;  // seconds of silence left before and after the tone
    };
    // Each outer silence lasts 1 s and the inner pause 0.5 s. A threshold of 1500 ms is longer
    // than all of them, so nothing is cut, while 500,5, with a decimal comma, is shorter than the
    // outer ones, which go. The hum at -60 dB is silence for a limit of -50 but sound for -70, and
    // with -digsilence it stays in spite of the -50.
    const Case cases[] = {
        {"zeros", "", 0, 0},
        {"zeros", " -nobegin", 1, 0},
        {"zeros", " -noend", 0, 1},
        {"zeros", " -nobegin -noend", 1, 1},
        // Silences shorter than the threshold stay.
        {"zeros", " -threshold={qt}1500{qt}", 1, 1},
        {"zeros", " -threshold={qt}500,5{qt}", 0, 0},
        {"hum", " -dbsilence={qt}-50{qt}", 0, 0},
        {"hum", " -dbsilence={qt}-70{qt}", 1, 0},
        {"hum", " -digsilence -dbsilence={qt}-50{qt}", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + c.parameters.toStdString());
        ASSERT_EQ(
            Convert(Line(QLatin1String(c.source) + QStringLiteral(".wav"), QStringLiteral("t.mp2"),
                         {QStringLiteral("-dspeffect1=Trim Silence=") + c.parameters})),
            0)
            << err_.toStdString();
        const std::vector<float> s = Decode(QStringLiteral("t.mp2"));
        // The hum counts as silence here: only the tone is sound.
        const auto loud = [](float v) { return std::fabs(v) > 0.01f; };
        const auto first = std::find_if(s.begin(), s.end(), loud);
        // Searching from the back makes the distance from rbegin() the number of samples after the
        // last loud one, that is the silence left at the end.
        const auto last = std::find_if(s.rbegin(), s.rend(), loud);
        // Without any loud sample both searches run to their ends and the distances below would
        // mean nothing.
        ASSERT_NE(first, s.end());
        EXPECT_NEAR(double(first - s.begin()) / kRate, c.lead, 0.04);
        EXPECT_NEAR(double(last - s.rbegin()) / kRate, c.tail, 0.04);
        // The 2.5 s are tone, pause and tone, 1 + 0.5 + 1. With -nobegin the target must last 1 +
        // 2.5 + 0 = 3.5 s; a pause cut by mistake would show here as half a second missing, though
        // lead and tail were right.
        EXPECT_NEAR(double(s.size()) / kRate, c.lead + 2.5 + c.tail, 0.06);
        EXPECT_TRUE(Errors().isEmpty()) << Errors().toStdString();
    }
}

TEST_F(ConverterTest, NormalizeBringsTheLevelToTheTargetWithinTheCap) {
    MakeSound(QStringLiteral("src.wav"), {{0.25, 3}});
    // Measured first because one case expects a loudness relative to that of the source, and
    // checked against the known peak before anything is built on it.
    const converter::MesureSon source = converter::MesurerSon(path(QStringLiteral("src.wav")));
    ASSERT_TRUE(source.ok) << source.error.toStdString();
    ASSERT_NEAR(source.peakDb, kTonePeakDb, 0.01);
    struct Case {
        QString parameters;
        bool loudness;    // else the peak
        double expected;  // dBFS or LUFS of the target
    };
    // The source peaks at -12.04 dB. Reaching -1 takes 11.04 dB, which a cap of 20 allows; a cap
    // of 4 stops at -8.04. The target -20,5 asks for a lowering and needs no -maxamp. A fixed -4,5
    // gives -16.54, and a fixed 10 under a cap of 6 gives -6.04.
    const Case cases[] = {
        {" -mode={qt}peak{qt} -maxamp={qt}20{qt} -desiredb={qt}-1{qt}", false, -1},
        {" -mode={qt}peak{qt} -maxamp={qt}4{qt} -desiredb={qt}-1{qt}", false, kTonePeakDb + 4},
        {" -mode={qt}peak{qt} -desiredb={qt}-20,5{qt}", false, -20.5},
        {" -mode={qt}rg{qt} -maxamp={qt}20{qt} -desiredb={qt}-23{qt}", true, -23},
        {" -mode={qt}rg{qt} -maxamp={qt}2,5{qt} -desiredb={qt}-3{qt}", true,
         source.loudnessLufs + 2.5},
        {" -mode={qt}fixed{qt} -maxamp={qt}8{qt} -fixed={qt}-4,5{qt}", false, kTonePeakDb - 4.5},
        {" -mode={qt}fixed{qt} -maxamp={qt}6{qt} -fixed={qt}10{qt}", false, kTonePeakDb + 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parameters.toStdString());
        ASSERT_EQ(Convert(Line(QStringLiteral("src.wav"), QStringLiteral("n.mp2"),
                               {QStringLiteral("-dspeffect2=Volume Normalize=") + c.parameters})),
                  0)
            << err_.toStdString();
        // The rg cases aim at a loudness and the others at a peak, so each target is read with the
        // matching meter. Half a decibel allows for what the mp2 coding changes.
        if (c.loudness) {
            const converter::MesureSon m = converter::MesurerSon(path(QStringLiteral("n.mp2")));
            ASSERT_TRUE(m.ok);
            EXPECT_NEAR(m.loudnessLufs, c.expected, 0.5);
        } else {
            EXPECT_NEAR(PeakDb(Decode(QStringLiteral("n.mp2"))), c.expected, 0.5);
        }
        EXPECT_TRUE(Errors().isEmpty()) << Errors().toStdString();
    }
}

TEST_F(ConverterTest, ALongSoundMeasuredInPartsMeasuresAsInOnePiece) {
    // Long enough to be cut in parts; the loud passage straddles where two
    // parts meet.
    MakeSound(QStringLiteral("long.mp3"), {{0.1, 40}, {0.6, 10}, {0.2, 40}});
    const QString file = path(QStringLiteral("long.mp3"));
    // Without a level the measure may be cut in parts, here 2, and reports -1 for the first sound.
    // Given a level, it runs in one piece and finds the first and last sound, which makes it the
    // reference for the cut one.
    const converter::MesureSon parts = converter::MesurerSon(file, kRate, 2, std::nullopt, 2);
    const converter::MesureSon whole = converter::MesurerSon(file, kRate, 2, 0.0f);
    ASSERT_TRUE(parts.ok) << parts.error.toStdString();
    ASSERT_TRUE(whole.ok) << whole.error.toStdString();
    EXPECT_EQ(parts.parts, 2);
    EXPECT_EQ(whole.parts, 1);
    EXPECT_NEAR(parts.peakDb, whole.peakDb, 0.01);
    // The sound lasts 90 s, so its middle at 45 s lies inside the loud passage from 40 to 50 s.
    // The peak must be that of the 0.6 tone, about -4.44 dB, give or take the mp3 coding.
    EXPECT_NEAR(parts.peakDb, Db(0.6), 0.3);
    EXPECT_NEAR(parts.loudnessLufs, whole.loudnessLufs, 0.05);
    EXPECT_NEAR(double(parts.frames), double(whole.frames), kRate * 0.01);
    EXPECT_EQ(parts.firstSound, -1);
    // The sound begins and ends with a tone, so at level 0 the first sound lies near frame 0 and
    // the last near the end, within 480 frames.
    EXPECT_NEAR(double(whole.firstSound), 0, kRate * 0.01);
    EXPECT_NEAR(double(whole.lastSound), double(whole.frames), kRate * 0.01);

    // ffmpeg's own loudness meter agrees.
    QProcess ff;
    // No "-v error" here: the meter writes its results as ordinary log lines on standard error,
    // which that option would silence.
    ff.start(QStringLiteral("ffmpeg"), {"-nostats", "-i", QStringLiteral("file:") + file, "-af",
                                        "ebur128", "-f", "null", "-"});
    ASSERT_TRUE(ff.waitForFinished(60000));
    const QString report = QString::fromUtf8(ff.readAllStandardError());
    // The meter also prints running values marked I: while it works; the last one belongs to the
    // summary of the whole sound. The text after it is padded with blanks and followed by the
    // unit, hence the trim and the cut at the first blank.
    const qsizetype at = report.lastIndexOf(QLatin1String("I:"));
    ASSERT_GE(at, 0);
    const double reference =
        report.mid(at + 2).trimmed().section(QLatin1Char(' '), 0, 0).toDouble();
    EXPECT_NEAR(parts.loudnessLufs, reference, 0.2);
}

TEST_F(ConverterTest, AdaptRaisesAQuietPassageUpToTheCapOnly) {
    // -40 dB for 8 s, then -6 dB for 8 s.
    MakeSound(QStringLiteral("src.wav"), {{0.01, 8}, {0.5, 8}});
    // Bringing -40 dB to the desired -1 would take 39 dB, more than either cap, so the cap decides
    // the gain of the quiet passage. With 10 it must peak above -31 and at most at -29.5 dB.
    for (const double cap : {10.0, 20.0}) {
        SCOPED_TRACE(cap);
        ASSERT_EQ(Convert(Line(
                      QStringLiteral("src.wav"), QStringLiteral("a.mp2"),
                      {QStringLiteral(
                           "-dspeffect1=Volume Normalize= -mode={qt}adapt{qt} -maxamp={qt}%1{qt} "
                           "-desiredb={qt}-1{qt} -adapt_wnd={qt}6000{qt}")
                           .arg(cap)})),
                  0)
            << err_.toStdString();
        const std::vector<float> s = Decode(QStringLiteral("a.mp2"));
        // Far enough from the loud passage for the window not to reach it.
        const double raise = PeakDb(s, 1, 4) - Db(0.01);
        EXPECT_GT(raise, cap - 1);
        EXPECT_LE(raise, cap + 0.5);
        // The loud passage, at about -6 dB, needs 5 dB to reach -1. A gain of 10 or 20 carried
        // over from the quiet passage would push it far beyond this limit.
        EXPECT_LE(PeakDb(s, 8, 16), -0.5);
    }
}

TEST_F(ConverterTest, AValueWithoutANumberLeavesThatEffectOutAndSaysWhy) {
    MakeSound(QStringLiteral("src.wav"), {{0, 1}, {0.25, 2}});
    struct Case {
        QString normalize;
        const char* why;
    };
    for (const Case& c :
         {Case{" -mode={qt}peak{qt} -desiredb={qt}abc{qt}", "-desiredb has no number (\"abc\")"},
          Case{" -mode={qt}fixed{qt} -fixed={qt}{qt}", "-fixed has no number (\"\")"},
          Case{" -mode={qt}loudest{qt} -desiredb={qt}-1{qt}", "unknown -mode \"loudest\""}}) {
        SCOPED_TRACE(c.why);
        // The conversion still ends with 0: a bad effect value costs that effect, not the target.
        // The normalize stands before the trim on the command line, so the trim is also shown to
        // survive a bad effect given ahead of it.
        ASSERT_EQ(Convert(Line(QStringLiteral("src.wav"), QStringLiteral("v.mp2"),
                               {QStringLiteral("-dspeffect2=Volume Normalize=") + c.normalize,
                                QStringLiteral("-dspeffect1=Trim Silence= -noend")})),
                  0);
        const std::vector<float> s = Decode(QStringLiteral("v.mp2"));
        // The trim still ran; the gain did not.
        EXPECT_NEAR(double(s.size()) / kRate, 2, 0.06);
        // The tone keeps its -12.04 dB; the -1 asked in the third case would have raised it by 11
        // dB.
        EXPECT_NEAR(PeakDb(s), kTonePeakDb, 0.5);
        const QString errors = Errors();
        EXPECT_TRUE(errors.contains(QLatin1String("Volume Normalize"))) << errors.toStdString();
        EXPECT_TRUE(errors.contains(QLatin1String(c.why))) << errors.toStdString();
        // The error file must name the effect left out and its reason, but not blame the one that
        // ran.
        EXPECT_FALSE(errors.contains(QLatin1String("Trim Silence"))) << errors.toStdString();
    }
}

TEST_F(ConverterTest, NamesWithQuotesBlanksAndCommandsAreOnlyNames) {
    // A shell that got this name unquoted or in double quotes would run touch and leave the files
    // x or y in the working folder, which Convert sets to the application folder. The target name
    // below tries the same on the output side.
    const QString name = QStringLiteral("it's \"a\" $(touch x) `touch y`; song & more.mp3");
    MakeSound(name, {{0, 0.5}, {0.25, 1}});
    const QString target = QStringLiteral("$(touch x) \"out\" 'z'.mp2");
    ASSERT_EQ(Convert(Line(name, target, {"-dspeffect1=Trim Silence= -noend"})), 0)
        << err_.toStdString();
    // The half second of silence in front is trimmed, so 1 s shows that the right source was read
    // and the effect applied.
    EXPECT_NEAR(double(Decode(target).size()) / kRate, 1, 0.06);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("x"))));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("y"))));
    EXPECT_TRUE(Errors().isEmpty()) << Errors().toStdString();
}

TEST_F(ConverterTest, AFailureLeavesTheOldTargetWholeAndSaysWhy) {
    writeFile(QStringLiteral("garbage.mp3"), QByteArray(20000, 'g'));
    MakeSound(QStringLiteral("good.wav"), {{0.25, 1}});
    struct Case {
        QStringList line;
        const char* why;
    };
    const QStringList mp2{"-convert_to=mp2", "-s=48000", "-b=256", "-c=2"};
    // The cases fail at different stages: a missing source, bytes that are no sound, the same
    // bytes where the trim needs them decoded first, an unknown format, a rate that is no number,
    // a rate the encoder refuses, and no target. The last line is written out by hand because Line
    // would add an -outfile.
    const Case cases[] = {
        {Line("absent.mp3", "old.mp2", {}), "Source not found: A:\\absent.mp3"},
        {Line("garbage.mp3", "old.mp2", {}), "ffmpeg could not convert A:\\garbage.mp3"},
        {Line("garbage.mp3", "old.mp2", {"-dspeffect1=Trim Silence="}), "ffmpeg could not decode"},
        {Line("good.wav", "old.mp2", {}, {"-convert_to=wav"}),
         "Unknown target format -convert_to=wav"},
        {Line("good.wav", "old.mp2", {}, {"-convert_to=mp2", "-s=abc"}),
         "-s is not a usable number"},
        // twolame has no 12 kHz.
        {Line("good.wav", "old.mp2", {}, {"-convert_to=mp2", "-s=12000"}),
         "ffmpeg could not convert"},
        {{"-infile=A:\\good.wav", "-errorfile=A:\\Log\\err.Log", "-convert_to=mp2"},
         "No target given"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Written anew for every case, so that damage done by one case cannot hide in or spoil the
        // next.
        writeFile(QStringLiteral("old.mp2"), "the old target");
        EXPECT_NE(Convert(c.line), 0);
        EXPECT_EQ(readFile(QStringLiteral("old.mp2")), QByteArray("the old target"));
        EXPECT_FALSE(QFile::exists(path(QStringLiteral("old.mp2.part"))));
        EXPECT_TRUE(Errors().contains(QLatin1String(c.why))) << Errors().toStdString();
        // The same reason must reach standard error as well as the error file.
        EXPECT_TRUE(err_.contains(c.why)) << err_.toStdString();
    }
}

// Processes whose parent is pid, from /proc.
QList<qint64> ChildrenOf(qint64 pid) {
    // A snapshot of direct children only; grandchildren are not followed. Zombies are listed too,
    // since they keep their /proc entry until they are reaped.
    QList<qint64> children;
    QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString dir = it.next();
        bool ok = false;
        // Entries of /proc that are no process, such as "self", do not convert to a number and are
        // skipped.
        const qint64 child = QFileInfo(dir).fileName().toLongLong(&ok);
        if (!ok) continue;
        QFile stat(dir + QStringLiteral("/stat"));
        // A process can end between the listing and this open; it is then simply no child any
        // more.
        if (!stat.open(QIODevice::ReadOnly)) continue;
        // "pid (name) state ppid ...": the name may hold blanks.
        const QByteArray line = stat.readAll();
        // Cutting after the last closing bracket copes with brackets in the name as well: "12 (a
        // b) S 7 1" leaves "S 7 1", so field 0 is the state and field 1 the parent.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toLongLong() == pid) children.append(child);
    }
    return children;
}

// Gone, or a zombie nobody reaps: either way it runs no more.
bool Ended(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return true;
    const QByteArray line = stat.readAll();
    // The single character after the bracket and its blank is the state letter.
    return line.mid(line.lastIndexOf(')') + 2, 1) == "Z";
}

// Polls every 50 ms for up to 400 rounds, about 20 s, and returns as soon as the condition holds.
// The check after the loop covers a condition that came true during the last sleep.
template <typename Condition>
bool WaitFor(Condition condition) {
    for (int i = 0; i < 400; ++i) {
        if (condition()) return true;
        QThread::msleep(50);
    }
    return condition();
}

TEST_F(ConverterTest, AStoppedConverterTakesItsFfmpegAndItsPartialTargetAlong) {
    // A program can catch SIGTERM and tidy up, but SIGKILL ends it at once. The child's end and
    // the old target are therefore checked for both signals, the tidying for SIGTERM alone.
    for (const int signal : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(signal);
        // A source that comes at the pace of playing, so the conversion is
        // surely running when it is stopped.
        const QString fifo = path(QStringLiteral("live.wav"));
        // The second round finds the pipe of the first, and mkfifo fails on a name that exists.
        QFile::remove(fifo);
        ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QProcess feeder;
        // The -re option paces the 60 s tone in real time, and -y keeps ffmpeg from asking about
        // the pipe that already exists under this name. Opening a pipe for writing waits for a
        // reader, so the sound starts to flow once the converter's side opens it.
        feeder.start(QStringLiteral("ffmpeg"),
                     {"-v", "error", "-re", "-f", "lavfi", "-i", "sine=f=440:r=48000:d=60", "-f",
                      "wav", "-y", QStringLiteral("file:") + fifo});
        writeFile(QStringLiteral("old.mp2"), "the old target");
        // Removed so that the word "stopped" looked for below can only come from this round.
        QFile::remove(path(QStringLiteral("Log/err.Log")));
        QProcess converter;
        converter.start(QStringLiteral(DOZEROR_CONVERTER),
                        Line(QStringLiteral("live.wav"), QStringLiteral("old.mp2"), {}));
        ASSERT_TRUE(converter.waitForStarted());
        ASSERT_TRUE(WaitFor([&] { return QFile::exists(path(QStringLiteral("old.mp2.part"))); }));
        // Taken before the signal, because a child whose parent has died is given another parent
        // and could no longer be found this way. The feeder is a child of the test, not of the
        // converter, so exactly one is expected.
        const QList<qint64> children = ChildrenOf(converter.processId());
        ASSERT_EQ(children.size(), 1);

        ASSERT_EQ(::kill(pid_t(converter.processId()), signal), 0);
        ASSERT_TRUE(converter.waitForFinished(20000));
        // Ending by the signal itself counts as a crash for QProcess, ending through a handler as
        // an exit code; either will do, except a clean 0.
        EXPECT_TRUE(converter.exitStatus() == QProcess::CrashExit || converter.exitCode() != 0);
        EXPECT_TRUE(WaitFor([&] { return Ended(children.first()); }));
        EXPECT_EQ(readFile(QStringLiteral("old.mp2")), QByteArray("the old target"));
        if (signal == SIGTERM) {
            EXPECT_FALSE(QFile::exists(path(QStringLiteral("old.mp2.part"))));
            EXPECT_TRUE(Errors().contains(QLatin1String("stopped"))) << Errors().toStdString();
        }
        // The feeder could otherwise go on for the rest of its minute.
        feeder.kill();
        feeder.waitForFinished();
    }
}

TEST_F(ConverterTest, AMeasureThatFailsGivesFfmpegsErrorsAndNoDecoderOutlivesAMeasure) {
    writeFile(QStringLiteral("garbage.mp3"), QByteArray(20000, 'g'));
    // Forty seconds, measured in 2 parts by the last case.
    MakeSound(QStringLiteral("long.mp3"), {{0.3, 40}});
    struct Case {
        const char* file;
        std::optional<float> level;
        int parts;
        const char* why;  // none: measured
    };
    const Case cases[] = {
        {"garbage.mp3", std::nullopt, 0, "garbage.mp3: Invalid argument"},
        {"garbage.mp3", std::nullopt, 2, "garbage.mp3: Invalid argument"},
        {"garbage.mp3", 0.0f, 0, "garbage.mp3: Invalid argument"},
        {"absent.mp3", std::nullopt, 2, "absent.mp3: No such file or directory"},
        // The first decoder is stopped where the second part begins.
        {"long.mp3", std::nullopt, 2, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.parts));
        // The measure runs inside the test process, not in the converter program, so the decoders
        // it starts are children of the test itself.
        const converter::MesureSon m =
            converter::MesurerSon(path(QString::fromLatin1(c.file)), kRate, 2, c.level, c.parts);
        if (c.why) {
            EXPECT_FALSE(m.ok);
            EXPECT_TRUE(m.error.startsWith(QLatin1String("ffmpeg could not decode the sound:\n")))
                << m.error.toStdString();
            EXPECT_TRUE(m.error.contains(QLatin1String(c.why))) << m.error.toStdString();
            // Its error lines only, as it writes them when asked for errors only.
            for (const char* other : {"[error]", "[info]", "Input #0", "Stream mapping"})
                EXPECT_FALSE(m.error.contains(QLatin1String(other))) << m.error.toStdString();
        } else {
            EXPECT_TRUE(m.ok) << m.error.toStdString();
            EXPECT_EQ(m.parts, 2);
            // The parts together must count all 40 s once: a gap or an overlap of more than 0.05
            // s, 2400 frames, where they meet would show.
            EXPECT_NEAR(double(m.frames) / kRate, 40, 0.05);
        }
        // Since zombies are listed as well, an empty list means that the decoders were reaped and
        // not merely stopped, after failures as after the success.
        EXPECT_TRUE(ChildrenOf(QCoreApplication::applicationPid()).isEmpty());
    }
}

}  // namespace
}  // namespace dz::test
