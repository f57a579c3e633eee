// The secondary records an import brings into line with a title's new sound.
#include <gtest/gtest.h>

#include <QFile>

#include "database/base_open.h"
#include "database/db_fixture.h"
#include "core/system_stop.h"
#include "download/title_complements.h"
#include "support/slow_disk.h"
#include "system/clock.h"
#include "tasks/record_image.h"

namespace dz::test {
namespace {

// Seeds Btrieve files with hand-built record images, runs one update and reads the records back.
// Offsets in the images and in the checks are byte positions in the record, and keys have to be
// given with the same padding as the fields they cover.
class ComplementsTest : public DatabaseTest {
  protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        // The updates of mix points start from the current hour, so the time is fixed: at 14:10
        // the first hour they may touch is 15:00.
        SetClockForTests([] { return QDateTime(QDate(2025, 3, 25), QTime(14, 10)); });
    }
    // Operation 2 is Btrieve's insert. The image is copied first because the call takes a buffer
    // it can write to.
    void Inserer(qint16 fichier, qint32 station, const QByteArray& image) {
        QByteArray enr = image;
        QString cle;
        ASSERT_EQ(BTRieve(0, 2, cle, 0, fichier, station, QStringLiteral("T"), enr), 0);
    }
    // Operation 5 is get equal, so the key must match in full. A missing record fails the test but
    // still returns the buffer, and the checks after it then report too.
    QByteArray Lire(qint16 fichier, qint32 station, const QString& cle0) {
        QByteArray enr(TailleTamponBTR(fichier), ' ');
        QString cle = cle0;
        EXPECT_EQ(BTRieve(0, 5, cle, 0, fichier, station, QStringLiteral("T"), enr), 0) << cle0.toStdString();
        return enr;
    }
    QStringList Cles(qint16 fichier, qint32 station, int largeur) {
        QStringList c;
        QString cle;
        QByteArray enr(TailleTamponBTR(fichier), ' ');
        // Operation 12 gets the first record and 6 each next one, until a status other than 0 ends
        // the walk. The keys come out in key order, which the expected lists rely on, and cle
        // carries over from one call to the next.
        for (qint16 op = 12; BTRieve(0, op, cle, 0, fichier, station, QStringLiteral("T"), enr) == 0; op = 6)
            c << cle.left(largeur);
        return c;
    }
};

TEST_F(ComplementsTest, CuePointsComeBackOnlyFromTheTask) {
    CreerEtOuvrir(31, 2);
    for (int k = 0; k <= 9; ++k) Inserer(31, 2, Image(50, {{0, QStringLiteral("00000042%101").arg(k)}}));
    Inserer(31, 2, Image(50, {{0, "00000043001"}}));
    LaunchDownloadMAJVuvex31(0, 2, QStringLiteral("00000042"), 2500, 10000, 180000);
    EXPECT_EQ(Cles(31, 2, 11), (QStringList{"00000042001", "00000042501", "00000043001"}));
    // The second point is stored as the last argument less the one before it: 180000 - 10000 =
    // 170000, padded to ten digits.
    EXPECT_EQ(Texte(Lire(31, 2, "00000042501"), 11, 10), QStringLiteral("0000170000"));
    // With a first value of 0 and 180000 - 180000 = 0 there is no point to store, so the title's
    // rows go and none come back. The row of title 00000043 stays.
    LaunchDownloadMAJVuvex31(0, 2, QStringLiteral("00000042"), 0, 180000, 180000);
    EXPECT_EQ(Cles(31, 2, 11), QStringList{"00000043001"});
}

TEST_F(ComplementsTest, MixPointsAreClearedFromTheNextHourOnly) {
    CreerEtOuvrir(35, 2);
    CreerEtOuvrir(53, 2);
    auto evenement = [&](const char* date, const char* heure, const char* son, bool drapeau) {
        QByteArray r = Image(400, {{0, date}, {8, heure}, {13, "00"}, {15, "00"}, {31, "Son"}, {55, son}, {329, drapeau ? "O" : "N"},
                                   {344, drapeau ? "O" : "N"}});
        // Values other than zero, so that a cleared field can be told from one that was never
        // filled.
        image::SetLong(r, 332, 77);
        image::SetLong(r, 360, 88);
        Inserer(35, 2, r);
    };
    evenement("20250325", "14", "00000042", true);  // this hour: untouched
    evenement("20250325", "15", "00000042", true);
    evenement("20250401", "15", "00000042", true);  // seven days on, the next hour
    evenement("20250401", "16", "00000042", true);  // beyond
    evenement("20250326", "10", "00000043", true);  // another title
    qsizetype m = Marque();
    LaunchDownloadMAJVuvex35(0, 2, QStringLiteral("00000042"));
    EXPECT_EQ(LignesDepuis(m), (QStringList{"00000042: RAZ 035 specific mix point(s) for 20250325 15:00:00",
                                            "00000042: RAZ 035 specific mix point(s) for 20250401 15:00:00"}));
    // The key follows the image: date, hour at 8 padded up to 13, two digits at 13, two at 15,
    // then two blanks.
    const QByteArray efface = Lire(35, 2, "2025032515   0000  ");
    // Cleared flags become blanks in file 35, whereas file 53 below gets "N".
    EXPECT_EQ(Texte(efface, 329, 1) + Texte(efface, 344, 1), QStringLiteral("  "));
    EXPECT_EQ(image::Long(efface, 332), 0);
    EXPECT_EQ(image::Long(efface, 360), 0);
    EXPECT_EQ(image::Long(Lire(35, 2, "2025032514   0000  "), 332), 77);

    // File 53 has its own layout, with the hour, minutes and seconds side by side from 8 and the
    // title at 16, so its keys hold no gap after the hour.
    auto ligne = [&](const char* date, const char* heure, const char* son) {
        QByteArray r = Image(500, {{0, date}, {8, heure}, {10, "00"}, {12, "00"}, {16, son}, {226, "O"}, {240, "O"}});
        image::SetLong(r, 228, 5);
        Inserer(53, 2, r);
    };
    ligne("20250325", "14", "00000042");
    ligne("20250325", "16", "00000042");
    ligne("20250325", "17", "00000043");
    m = Marque();
    LaunchDownloadMAJVuvex53(0, 2, QStringLiteral("00000042"));
    EXPECT_EQ(LignesDepuis(m), QStringList{"DL: 00000042: RAZ 053 specific mix point(s) for 00000042: 20250325 16:00:00"});
    const QByteArray l = Lire(53, 2, "20250325160000  ");
    EXPECT_EQ(Texte(l, 226, 1) + Texte(l, 240, 1), QStringLiteral("NN"));
    EXPECT_EQ(image::Long(l, 228), 0);
    EXPECT_EQ(Texte(Lire(53, 2, "20250325140000  "), 226, 1), QStringLiteral("O"));
}

TEST_F(ComplementsTest, TheModelsComplementRowAndTheSoundInformation) {
    CreerEtOuvrir(32, 2);
    Inserer(32, 2, Image(250, {{0, "00000100"}, {8, "03"}, {10, "donnees"}}));
    Inserer(32, 2, Image(250, {{0, "00000100"}, {8, "04"}, {10, "autres"}}));
    LaunchDownloadMAJVuvex32(0, 2, QStringLiteral("00000100"), QStringLiteral("00000200"));
    // A model without any row is no error: title 00000300 simply gets none.
    LaunchDownloadMAJVuvex32(0, 2, QStringLiteral("00000999"), QStringLiteral("00000300"));
    // Of the model's two rows only "03" is copied to the new title; "04" stays with the model.
    EXPECT_EQ(Cles(32, 2, 10), (QStringList{"0000010003", "0000010004", "0000020003"}));
    EXPECT_EQ(Texte(Lire(32, 2, "0000020003"), 10, 7), QStringLiteral("donnees"));

    CreerEtOuvrir(37);
    PbBVUVEA037Present = true;
    writeFile(QStringLiteral("Tmp/son.s48"), QByteArray(320000, 'x'));
    qsizetype m = Marque();
    LaunchDownloadMAJVuvex37(0, 2, "00000200", "A:\\Tmp\\son.s48", 0, 0, 0);
    EXPECT_EQ(LignesDepuis(m).size(), 0) << "station 1 only";
    LaunchDownloadMAJVuvex37(0, 1, "00000200", "A:\\Tmp\\son.s48", 1500, 2000, 0);
    const QByteArray r = Lire(37, 1, "00000200");
    EXPECT_EQ(image::Long(r, 32), 320000);
    // 320000 bytes count as a length of 10000, that is 32 bytes a unit. The field at 56 is this
    // length less the second value passed: 10000 - 2000 = 8000, while 1500 goes to 44 unchanged.
    EXPECT_EQ(image::Long(r, 36), 10000);
    EXPECT_EQ(Texte(r, 40, 1), QStringLiteral("N"));
    EXPECT_EQ(image::Long(r, 44), 1500);
    EXPECT_EQ(image::Long(r, 56), 8000);
    EXPECT_EQ(image::Long(r, 100), 0);
    // The gap between the flag at 40 and the number at 44 must hold zero bytes, not the blanks
    // that fill text fields.
    EXPECT_EQ(r.mid(41, 3), QByteArray(3, '\0'));
    EXPECT_EQ(Texte(r, 20, 12), QFileInfo(path("Tmp/son.s48")).lastModified().toString("yyyyMMddHHmm"));
    m = Marque();
    LaunchDownloadMAJVuvex37(0, 1, "00000201", "A:\\Tmp\\absent.s48", 0, 0, 0);
    EXPECT_EQ(LignesDepuis(m).filter("DL: LaunchDownloadMAJVuvex37:Z").size(), 1);
}

// A title's sound on a share whose server froze: it is looked at on workers,
// the loop hears the stop, and no record is written.
TEST_F(ComplementsTest, ASoundOnAFrozenShareHoldsNeitherTheLoopNorTheStop) {
    FrozenShare gele(path(QStringLiteral("Gele")));
    if (!gele.mounted()) GTEST_SKIP() << "a frozen share needs root and FUSE";
    CreerEtOuvrir(37);
    PbBVUVEA037Present = true;
    const qsizetype m = Marque();
    {
        const auto battement = gele.stopWhenHeld();
        LaunchDownloadMAJVuvex37(0, 1, "00000200", "A:\\Gele\\gel.wav", 1500, 2000, 0);
    }
    const QStringList l = LignesDepuis(m);
    EXPECT_TRUE(ArretSystemeRecu.load()) << "the loop did not turn while the share held the look\n"
                                         << l.join('\n').toStdString();
    EXPECT_FALSE(gele.guardFired()) << "the record of the sound waited on the frozen share";
    // A look ended by the stop is logged with the same line as a sound that is missing.
    EXPECT_EQ(l.filter("DL: LaunchDownloadMAJVuvex37:Z").size(), 1) << l.join('\n').toStdString();
    // Read directly and not through Lire, which expects the record to be found.
    QByteArray enr(TailleTamponBTR(37), ' ');
    QString cle = QStringLiteral("00000200");
    EXPECT_NE(BTRieve(0, 5, cle, 0, 37, 1, QStringLiteral("T"), enr), 0) << "a record was written";
}

}  // namespace
}  // namespace dz::test
