/*
 * Checks how version numbers become a build moment and a text, how 32-bit values split into
 * halves, and how VersionFichier finds a product version inside a file. The file cases assemble
 * binary blocks with Dword and FixedInfo, write them to disk, and look for the answer in the
 * global InfoVersionFichier, since the call hands its result over there. One case searches the
 * running test program itself and compares the find with VersionApplication.
 */
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtEndian>

#include "support/fixture.h"
#include "system/version.h"

namespace dz::test {
namespace {

// Each dword goes through its own call: a block's first eight bytes written
// as one constant would put a second block into this test program, which the
// own-executable case reads.
QByteArray Dword(quint32 value) {
    QByteArray bytes(4, '\0');
    // The byte order is fixed whatever the host uses: 0xFEEF04BD is stored as BD 04 EF FE.
    qToLittleEndian(value, bytes.data());
    return bytes;
}

// A Windows fixed-file-info block of the given product version; the file
// version differs, so reading the wrong field shows.
QByteArray FixedInfo(quint32 productMs, quint32 productLs, quint32 strucVersion = 0x00010000u) {
    QByteArray b = Dword(0xFEEF04BDu);
    b += Dword(strucVersion);
    // Both file version dwords hold 99 in each half, a number that no case expects.
    b += Dword(0x00630063u);
    b += Dword(0x00630063u);
    b += Dword(productMs);
    b += Dword(productLs);
    // Seven zero dwords bring the block to 13 dwords, or 52 bytes, the length that the cut-off and
    // 64 MiB cases count on.
    for (int i = 0; i < 7; ++i) b += Dword(0);
    return b;
}

quint32 Ms(quint32 a, quint32 b) {
    // The first number takes the high half: Ms(3, 15) is 0x0003000F. The second is not masked, so
    // it must stay below 65536 or it would spill into the first.
    return (a << 16) | b;
}

QByteArray Junk(int size) {
    QByteArray b;
    // Neighbouring bytes differ by 7 modulo 256, so the filler can never contain the signature
    // bytes BD 04 EF FE by accident.
    for (int i = 0; i < size; ++i) b += char(i * 7 + 3);
    return b;
}

TEST(VersionNumbersTest, BuildMomentAndTextCarryOutOfRangeParts) {
    // The second number is read as MMdd and the third as hhmm. Revision 65535 keeps 5535, hour 55
    // and minute 35, which moves 21 March on to 23 March, 07:35. From 2000 on the description is
    // ignored; below that it supplies the date, and one without a readable date gives 1 January
    // 2000.
    const struct {
        qint32 major, minor, revision;
        const char* description;
        QDateTime moment;
        const char* text;
    } cases[] = {
        {2024, 321, 1823, "", QDateTime(QDate(2024, 3, 21), QTime(18, 23)), "2024.0321.1823"},
        {2024, 101, 5, "", QDateTime(QDate(2024, 1, 1), QTime(0, 5)), "2024.0101.0005"},
        // Month 13, day 32.
        {2024, 1332, 0, "", QDateTime(QDate(2025, 2, 1), QTime(0, 0)), "2025.0201.0000"},
        {2023, 229, 0, "", QDateTime(QDate(2023, 3, 1), QTime(0, 0)), "2023.0301.0000"},
        // Month 0 is December before, day 0 the last day of the month before.
        {2024, 0, 0, "", QDateTime(QDate(2023, 11, 30), QTime(0, 0)), "2023.1130.0000"},
        // Minute 99 and hour 23 carry through the day and the year.
        {2024, 1231, 2399, "", QDateTime(QDate(2025, 1, 1), QTime(0, 39)), "2025.0101.0039"},
        // Only the last four digits count: 65535 is month 55, day 35.
        {2024, 65535, 0, "", QDateTime(QDate(2028, 8, 4), QTime(0, 0)), "2028.0804.0000"},
        {2024, 321, 65535, "", QDateTime(QDate(2024, 3, 23), QTime(7, 35)), "2024.0323.0735"},
        {2000, 101, 0, "21/03/2019", QDateTime(QDate(2000, 1, 1), QTime(0, 0)), "2000.0101.0000"},
        // Before 2000 the numbers are not a build moment.
        {1999, 321, 1823, "Vididav: Dozeror", QDateTime(QDate(2000, 1, 1), QTime(0, 0)),
         "2000.0101.0000"},
        {1, 1332, 2399, "21/03/2019", QDateTime(QDate(2019, 3, 21), QTime(0, 0)), "2019.0321.0000"},
        {0, 0, 0, "2019-03-21 18:23", QDateTime(QDate(2019, 3, 21), QTime(18, 23)),
         "2019.0321.1823"},
    };
    for (const auto& c : cases) {
        // The trace adds the three numbers to a failure message, as the cases share the same two
        // checks.
        SCOPED_TRACE(testing::Message() << c.major << " " << c.minor << " " << c.revision);
        const QDateTime moment =
            DateFromVersionNumbers(c.major, c.minor, c.revision, QString::fromUtf8(c.description));
        EXPECT_EQ(moment, c.moment) << moment.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(VersionText(moment), QString::fromLatin1(c.text));
    }
}

TEST(VersionNumbersTest, TheBuildNamesAPastMinuteOfThisCentury) {
    const QDateTime built = DateApplication();
    EXPECT_GE(built, QDateTime(QDate(2024, 1, 1), QTime(0, 0)));
    // The extra minute leaves room for a small difference between the clock behind the build
    // moment and the one read here.
    EXPECT_LE(built, QDateTime::currentDateTime().addSecs(60));
    // The version numbers go no finer than minutes, so seconds have to be zero.
    EXPECT_EQ(built.time().second(), 0);
    const QString text = VersionApplication();
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^\\d{4}\\.\\d{4}\\.\\d{4}$")).match(text).hasMatch())
        << text.toStdString();
    EXPECT_EQ(text, VersionText(built));
}

TEST(VersionNumbersTest, WordHalvesOfA32BitValue) {
    // The halves come back unsigned: the high half of 0x80000000 is 32768, not -32768.
    const struct {
        quint32 value;
        qint32 low, high;
    } cases[] = {
        {0, 0, 0},
        {65537, 1, 1},
        {65535, 65535, 0},
        {0x80000000u, 0, 32768},
        {0x1234ABCDu, 0xABCD, 0x1234},
        {0xFFFFFFFFu, 65535, 65535},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LOWORD(c.value), c.low) << c.value;
        EXPECT_EQ(HIWORD(c.value), c.high) << c.value;
    }
    // A negative 32-bit value is its two's complement.
    EXPECT_EQ(HIWORD(static_cast<quint32>(qint32(-2))), 65535);
    // As unsigned, -2 is 0xFFFFFFFE, so its low half is 0xFFFE, or 65534.
    EXPECT_EQ(LOWORD(static_cast<quint32>(qint32(-2))), 65534);
}

using VersionFichierTest = DozerorTest;

TEST_F(VersionFichierTest, ReadsTheProductVersionOfTheFirstWholeBlock) {
    const qsizetype mib = 1024 * 1024;
    // The text takes both halves of the first product dword, two digits each, and the low half of
    // the second, three digits, so 2024, 321 and 1823 give 24.21.823. The boundary case puts 20
    // bytes before the 1 MiB mark, which splits the block between its two product dwords. The
    // block cut to 40 bytes still holds both numbers, yet it is refused because it is not whole.
    const struct {
        const char* name;
        QByteArray bytes;
        const char* expected;
    } cases[] = {
        {"at the start", FixedInfo(Ms(3, 15), Ms(0, 42)), "03.15.042"},
        {"after other bytes, unaligned", Junk(1001) + FixedInfo(Ms(3, 5), Ms(0, 7)) + Junk(9),
         "03.05.007"},
        {"third number ignored", FixedInfo(Ms(1, 2), Ms(77, 3)), "01.02.003"},
        {"wider numbers keep their last digits", FixedInfo(Ms(2024, 321), Ms(0, 1823)),
         "24.21.823"},
        {"first block wins", FixedInfo(Ms(1, 1), Ms(0, 1)) + FixedInfo(Ms(2, 2), Ms(0, 2)),
         "01.01.001"},
        {"across a read boundary", Junk(int(mib - 20)) + FixedInfo(Ms(4, 8), Ms(0, 16)),
         "04.08.016"},
        {"signature with another structure version",
         FixedInfo(Ms(3, 15), Ms(0, 42), 0x00020000u) + Junk(64), ""},
        {"block cut by the end of the file", FixedInfo(Ms(3, 15), Ms(0, 42)).left(40), ""},
        {"no block", Junk(5000), ""},
        {"empty file", QByteArray(), ""},
    };
    for (const auto& c : cases) {
        writeFile(QStringLiteral("Plugins/ctl.dll"), c.bytes);
        // A leftover value shows whether the call really wrote its result, above all where an
        // empty text is expected.
        InfoVersionFichier = QStringLiteral("stale");
        VersionFichier(QStringLiteral("A:\\Plugins\\ctl.dll"));
        EXPECT_EQ(InfoVersionFichier, QString::fromLatin1(c.expected)) << c.name;
    }

    InfoVersionFichier = QStringLiteral("stale");
    VersionFichier(QStringLiteral("A:\\Plugins\\missing.dll"));
    // A file that cannot be found clears the old text instead of leaving it in place.
    EXPECT_EQ(InfoVersionFichier, QString());
}

TEST_F(VersionFichierTest, TheSoundSetUpReadsTheNumberUpToTheSecondDot) {
    writeFile(QStringLiteral("out.dll"), FixedInfo(Ms(3, 5), Ms(0, 7)));
    VersionFichier(QStringLiteral("A:\\out.dll"));
    ASSERT_EQ(InfoVersionFichier, QStringLiteral("03.05.007"));
    EXPECT_DOUBLE_EQ(InfoVersionFichier.section(QLatin1Char('.'), 0, 1).toDouble(), 3.05);
}

TEST_F(VersionFichierTest, OnlyTheFirst64MebibytesAreSearched) {
    const qint64 limit = qint64(64) * 1024 * 1024;
    // The block is 52 bytes long, so the first position ends it exactly on the limit and the
    // second pushes its last byte one past it.
    for (const qint64 at : {limit - 52, limit - 51}) {
        QFile f(path(QStringLiteral("big.dll")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_TRUE(f.resize(at));  // sparse: no disk space for the zeros
        ASSERT_TRUE(f.seek(at));
        f.write(FixedInfo(Ms(5, 6), Ms(0, 7)));
        // Closing flushes the block to disk before VersionFichier opens the file by its own path.
        f.close();
        VersionFichier(QStringLiteral("A:\\big.dll"));
        EXPECT_EQ(InfoVersionFichier, at + 52 <= limit ? QStringLiteral("05.06.007") : QString())
            << at;
    }
}

TEST_F(VersionFichierTest, OurOwnExecutableCarriesOurVersion) {
    const QFileInfo self(QCoreApplication::applicationFilePath());
    // Drive E is pointed at the folder of the test program, so that the program can be named by a
    // Windows-style path.
    writeInstallation("[Drives]\r\nE=" + self.absolutePath().toUtf8() + "\r\n");
    VersionFichier(QStringLiteral("E:\\") + self.fileName());

    // The version numbers, read back from "yyyy.MMdd.hhmm".
    const QString version = VersionApplication();
    // Pads with zeros to the width, then keeps the last digits: with width 2, 5 gives 05 and 321
    // gives 21.
    const auto last = [](int value, int width) {
        return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0')).right(width);
    };
    // The offsets step over the dots, so 2024.0321.1823 is taken apart as 2024, 321 and 1823 and
    // becomes 24.21.823.
    const QString expected = last(version.left(4).toInt(), 2) + QLatin1Char('.') +
                             last(version.mid(5, 4).toInt(), 2) + QLatin1Char('.') +
                             last(version.mid(10, 4).toInt(), 3);
    EXPECT_EQ(InfoVersionFichier, expected);
}

}  // namespace
}  // namespace dz::test
