// The ".gpx" energy envelope of a sound: built from the blocks' peak bytes,
// rebuilt when it was made for another duration, read back as levels.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <cmath>

#include "core/log.h"
#include "core/system_stop.h"
#include "sound/envelope.h"
#include "support/fixture.h"
#include "support/slow_disk.h"
#include "support/small_disk.h"

namespace dz::test {
namespace {

class EnvelopeTest : public DozerorTest {
  protected:
    // A sound of blocks whose two peak values are given.
    void Son(const QString& nom, const std::vector<std::pair<quint16, quint16>>& blocs, int reste = 0) {
        QByteArray s;
        for (const auto& [a, b] : blocs) {
            QByteArray bloc(kTailleBlocSon, 'x');
            bloc[763] = char(a >> 8);
            bloc[764] = char(a & 0xFF);
            bloc[766] = char(b >> 8);
            bloc[767] = char(b & 0xFF);
            s += bloc;
        }
        s += QByteArray(reste, 'y');
        writeFile(nom, s);
    }
    qint32 Lire(const QString& nom, qint32 duree) {
        qint32 n = -1;
        EnergieLit(n, QStringLiteral("A:\\") + nom, duree, niveaux_, QStringLiteral("Lib_DL:LaunchDownload"));
        return n;
    }
    int Constructions(qsizetype depuis) const {
        return int(LignesRecentes().mid(depuis).filter(QStringLiteral("Create Gpx Start: ")).size());
    }
    static QByteArray Enregistrement(qint32 duree, qint32 total, const QByteArray& points,
                                     const QByteArray& bourrage = QByteArray(66, '\0')) {
        QByteArray r = QStringLiteral("%1%2%3")
                           .arg(duree, 10, 10, QLatin1Char('0'))
                           .arg(total, 10, 10, QLatin1Char('0'))
                           .arg(points.size(), 10, 10, QLatin1Char('0'))
                           .toLatin1();
        return r + points + QByteArray(4000 - points.size(), ' ') + bourrage;
    }
    std::vector<quint8> niveaux_;
};

TEST_F(EnvelopeTest, ABuiltEnvelopeIsByteExactAndReadsBackWithoutZeros) {
    Son(QStringLiteral("son.s48"), {{65535, 65535}, {0, 0}, {32768, 0}, {0, 65535}});
    const qsizetype avant = LignesRecentes().size();
    EXPECT_EQ(Lire(QStringLiteral("son.s48"), 1000), 4);
    EXPECT_EQ(readFile(QStringLiteral("son.gpx")), Enregistrement(1000, 4, QByteArray("\x64\x00\x19\x32", 4)));
    EXPECT_EQ(niveaux_, (std::vector<quint8>{0, 100, 1, 25, 50}));
    const QStringList l = LignesRecentes().mid(avant);
    EXPECT_EQ(l.filter(QStringLiteral("Gpx")),
              (QStringList{"Create Gpx Start: A:\\son.s48", "Create Gpx End"}));

    // Within 48 ms the file stands; at 49 it is rebuilt, keeping the filler
    // of the one it replaces.
    QByteArray ancien = readFile(QStringLiteral("son.gpx"));
    ancien.replace(4030, 4, "FILL");
    writeFile(QStringLiteral("son.gpx"), ancien);
    qsizetype m = LignesRecentes().size();
    Lire(QStringLiteral("son.s48"), 1048);
    Lire(QStringLiteral("son.s48"), 952);
    EXPECT_EQ(Constructions(m), 0);
    Lire(QStringLiteral("son.s48"), 1049);
    EXPECT_EQ(Constructions(m), 1);
    QByteArray bourrage(66, '\0');
    bourrage.replace(0, 4, "FILL");
    EXPECT_EQ(readFile(QStringLiteral("son.gpx")), Enregistrement(1049, 4, QByteArray("\x64\x00\x19\x32", 4), bourrage));
}

// An envelope rebuilt on a full disk: the write is checked to its end, the
// former envelope stays whole, one line says why, and the levels serve the
// display all the same.
TEST_F(EnvelopeTest, OnAFullDiskTheFormerEnvelopeIsKeptAndOneLineSaysWhy) {
    SmallDisk disk(path(QStringLiteral("Plein")), 64 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (mounting needs root): the full disk is not tried";
    std::vector<std::pair<quint16, quint16>> blocs(40, {65535, 65535});
    Son(QStringLiteral("Plein/son.s48"), blocs);
    ASSERT_EQ(Lire(QStringLiteral("Plein\\son.s48"), 1000), 40);
    const QByteArray ancien = readFile(QStringLiteral("Plein/son.gpx"));
    ASSERT_FALSE(ancien.isEmpty());
    disk.fill();
    const qsizetype avant = LignesRecentes().size();
    niveaux_.clear();
    EXPECT_EQ(Lire(QStringLiteral("Plein\\son.s48"), 2000), 40);
    EXPECT_EQ(niveaux_.size(), 41u);
    EXPECT_EQ(readFile(QStringLiteral("Plein/son.gpx")), ancien);
    const QStringList dit = LignesRecentes().mid(avant).filter(QStringLiteral("envelope cannot be written"));
    ASSERT_EQ(dit.size(), 1) << LignesRecentes().mid(avant).join('\n').toStdString();
    EXPECT_TRUE(dit[0].startsWith(QStringLiteral("Err: Gpx: the envelope cannot be written to A:\\Plein\\son.gpx")));
    EXPECT_TRUE(dit[0].endsWith(QStringLiteral(": Disk full; the former file is kept"))) << dit[0].toStdString();
}

// The program asked to end while an envelope is rebuilt: the build stops,
// the former envelope stays as it was, no level stands for the sound, and
// one line says so; once the stop is gone the envelope is built again.
TEST_F(EnvelopeTest, AStopDuringABuildKeepsTheFormerEnvelope) {
    struct Remise {
        ~Remise() { ArretSystemeRecu = false; }
    } remise;
    Son(QStringLiteral("son.s48"), std::vector<std::pair<quint16, quint16>>(5000, {65535, 65535}));
    ASSERT_EQ(Lire(QStringLiteral("son.s48"), 1000), 5000);
    const QByteArray ancien = readFile(QStringLiteral("son.gpx"));
    ArretSystemeRecu = true;
    const qsizetype avant = LignesRecentes().size();
    niveaux_.clear();
    EXPECT_EQ(Lire(QStringLiteral("son.s48"), 2000), 0);
    EXPECT_TRUE(niveaux_.empty());
    EXPECT_EQ(readFile(QStringLiteral("son.gpx")), ancien);
    const QStringList l = LignesRecentes().mid(avant);
    EXPECT_EQ(l.filter(QStringLiteral("Gpx: not built, the program was asked to end; the former file is kept: A:\\son.gpx"))
                  .size(),
              1)
        << l.join('\n').toStdString();
    EXPECT_TRUE(l.filter(QStringLiteral("Create Gpx End")).isEmpty()) << l.join('\n').toStdString();
    ArretSystemeRecu = false;
    EXPECT_EQ(Lire(QStringLiteral("son.s48"), 2000), 5000);
    EXPECT_NE(readFile(QStringLiteral("son.gpx")), ancien);
}

// A sound on a share whose server froze, in two rows: every request held,
// and the reads alone held (the sound is there, its blocks never come). It
// is read on a worker: the loop hears the stop, no level stands for the
// sound, and one line says the envelope was not built.
TEST_F(EnvelopeTest, ASoundOnAFrozenShareHoldsNeitherTheLoopNorTheStop) {
    for (const ShareFreeze& gel : kShareFreezes) {
        SCOPED_TRACE(gel.what);
        const QString dossier = QString::fromLatin1(gel.folder);
        FrozenShare gele(path(dossier), QStringLiteral("gel.s48"), gel.hang);
        if (!gele.mounted()) GTEST_SKIP() << "a frozen share needs root and FUSE";
        const qsizetype avant = LignesRecentes().size();
        qint32 n = -1;
        {
            const auto battement = gele.stopWhenHeld();
            n = Lire(dossier + QStringLiteral("\\gel.s48"), 1000);
        }
        const QStringList l = LignesRecentes().mid(avant);
        EXPECT_TRUE(ArretSystemeRecu.load()) << "the loop did not turn while the share held the sound\n"
                                             << l.join('\n').toStdString();
        EXPECT_FALSE(gele.guardFired()) << "the envelope waited on the frozen share";
        EXPECT_EQ(n, 0);
        EXPECT_EQ(l.filter(QStringLiteral("Gpx: not built, the program was asked to end")).size(), 1)
            << l.join('\n').toStdString();
        EXPECT_TRUE(l.filter(QStringLiteral("Err")).isEmpty()) << l.join('\n').toStdString();
    }
}

TEST_F(EnvelopeTest, LongSoundsFillRecordsOf4000AndPartBlocksRoundHalfToEven) {
    Son(QStringLiteral("long.s48"), std::vector<std::pair<quint16, quint16>>(12500, {65535, 0}));
    EXPECT_EQ(Lire(QStringLiteral("long.s48"), 300000), 12500);
    const QByteArray g = readFile(QStringLiteral("long.gpx"));
    ASSERT_EQ(g.size(), 4 * 4096);
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(g.mid(r * 4096, 20), QByteArray("00003000000000012500")) << r;
        EXPECT_EQ(g.mid(r * 4096 + 20, 10), r < 3 ? QByteArray("0000004000") : QByteArray("0000000500")) << r;
    }
    EXPECT_EQ(niveaux_.size(), 12501u);
    EXPECT_EQ(niveaux_[12500], 50);

    // Block counts of 1.5, 2.5 and 0.4 blocks; the missing bytes of a last
    // part block read as 0.
    struct Cas {
        int blocs, reste, points;
    };
    for (const Cas c : {Cas{1, 384, 2}, Cas{2, 384, 2}, Cas{0, 300, 0}}) {
        SCOPED_TRACE(c.blocs);
        Son(QStringLiteral("p.s48"), std::vector<std::pair<quint16, quint16>>(size_t(c.blocs), {65535, 65535}), c.reste);
        QFile::remove(path(QStringLiteral("p.gpx")));
        EXPECT_EQ(Lire(QStringLiteral("p.s48"), 5000), c.points);
        if (c.points == 2) {
            EXPECT_EQ(niveaux_[2], c.blocs == 1 ? 1 : 100);
        }
    }
}

TEST_F(EnvelopeTest, TheHeaderBoundsTheLevelsAndNothingIsMadeForAMissingSound) {
    // Record 1 says 100 points but the records hold 4000 and 10.
    writeFile(QStringLiteral("h.gpx"),
              Enregistrement(2000, 100, QByteArray(4000, 7)) + Enregistrement(2000, 100, QByteArray(10, 9)));
    writeFile(QStringLiteral("h.s48"), QByteArray(768 * 3, 'z'));
    EXPECT_EQ(Lire(QStringLiteral("h.s48"), 2000), 100);
    EXPECT_EQ(niveaux_.size(), 101u);
    EXPECT_EQ(niveaux_[100], 7);

    // A header claiming 99,999 points over 417 held: the envelope is built
    // again from its sound, no level is made up as 0.
    writeFile(QStringLiteral("c.gpx"), Enregistrement(2000, 99999, QByteArray(417, 7)));
    writeFile(QStringLiteral("c.s48"), QByteArray(768 * 3, 'z'));
    EXPECT_EQ(Lire(QStringLiteral("c.s48"), 2000), 3);
    EXPECT_EQ(niveaux_.size(), 4u);
    EXPECT_EQ(Lire(QStringLiteral("c.s48"), 2000), 3) << "built once, then read";
    // A sound too short for one level: no envelope at all, as for an empty one.
    writeFile(QStringLiteral("court.s48"), QByteArray(300, 'z'));
    EXPECT_EQ(Lire(QStringLiteral("court.s48"), 2000), 0);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("court.gpx"))));

    const qsizetype avant = LignesRecentes().size();
    EXPECT_EQ(Lire(QStringLiteral("absent.s48"), 5000), 0);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("absent.gpx"))));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("absent.s48"))));
    EXPECT_EQ(LignesRecentes().mid(avant).filter(QStringLiteral("Err: Gpx: Sound file not found or empty: A:\\absent.s48")).size(), 1);
    writeFile(QStringLiteral("vide.s48"), QByteArray());
    EXPECT_EQ(Lire(QStringLiteral("vide.s48"), 5000), 0);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("vide.gpx"))));
    // Short enough to need no envelope: nothing is made either.
    EXPECT_EQ(Lire(QStringLiteral("absent.s48"), 48), 0);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("absent.gpx"))));
    // A folder that does not exist.
    EXPECT_EQ(Lire(QStringLiteral("nulle\\part.s48"), 48), 0);
}

TEST_F(EnvelopeTest, ASteadyToneEncodedWithEnergyLevelsGivesASteadyLevel) {
    const QString son = path(QStringLiteral("ton.s48"));
    QProcess ff;
    ff.start(QStringLiteral("ffmpeg"),
             {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "aevalsrc=0.9*sin(1000*2*PI*t):s=48000:d=3", "-ar", "48000", "-ac", "2", "-c:a", "libtwolame", "-b:a", "256k", "-energy_levels", "1",
              "-f", "mp2", son});
    ASSERT_TRUE(ff.waitForFinished(60000));
    ASSERT_EQ(ff.exitCode(), 0) << ff.readAllStandardError().toStdString();
    const qint32 n = Lire(QStringLiteral("ton.s48"), 3000);
    ASSERT_GT(n, 100);
    // Past the encoder's first frames, every block reads the same level.
    const quint8 niveau = niveaux_[size_t(n / 2)];
    EXPECT_GT(niveau, 20);
    EXPECT_LT(niveau, 50);
    for (qint32 i = 10; i < n - 10; ++i) EXPECT_NEAR(niveaux_[size_t(i)], niveau, 1) << i;
}

TEST_F(EnvelopeTest, EveryBlockGivesItsRoundedMeanAcrossRecordsAsBuiltAndAsReadBack) {
    // Every sum of the two values gives the mean as a percentage of full
    // scale, rounded to nearest.
    for (unsigned somme = 0; somme <= 2u * 65535u; ++somme) {
        const quint16 a = quint16(somme / 2), b = quint16(somme - somme / 2);
        const double attendu = std::nearbyint(((double(a) + double(b)) / 2.0) * 100.0 / 65535.0);
        ASSERT_EQ(NiveauBloc(a, b), quint8(attendu)) << a << " " << b;
        ASSERT_EQ(NiveauBloc(b, a), quint8(attendu)) << b << " " << a;
    }
    // Blocks of changing values over three records and a part of one: the
    // levels given at the build are those its file gives back.
    std::vector<std::pair<quint16, quint16>> blocs;
    std::vector<quint8> attendus{0};
    for (int i = 0; i < 12345; ++i) {
        blocs.emplace_back(quint16(i * 7919), quint16(65535 - i * 104729));
        const quint8 n = NiveauBloc(blocs.back().first, blocs.back().second);
        attendus.push_back(n == 0 ? 1 : n);
    }
    Son(QStringLiteral("varie.s48"), blocs);
    ASSERT_EQ(Lire(QStringLiteral("varie.s48"), 300000), 12345);
    EXPECT_EQ(niveaux_, attendus);
    const QByteArray g = readFile(QStringLiteral("varie.gpx"));
    ASSERT_EQ(g.size(), 4 * 4096);
    EXPECT_EQ(g.mid(3 * 4096 + 20, 10), QByteArray("0000000345"));
    EXPECT_EQ(g.mid(3 * 4096 + 30 + 345, 4000 - 345), QByteArray(4000 - 345, ' '));
    niveaux_.clear();
    const qsizetype avant = LignesRecentes().size();
    ASSERT_EQ(Lire(QStringLiteral("varie.s48"), 300000), 12345);
    EXPECT_EQ(Constructions(avant), 0);
    EXPECT_EQ(niveaux_, attendus);
}

}  // namespace
}  // namespace dz::test
