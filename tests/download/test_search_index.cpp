// The search index of a title, built from its song record on one station.
#include <gtest/gtest.h>

#include "database/db_fixture.h"
#include "download/search_index.h"

namespace dz::test {
namespace {

// Works on station 2 with the title file 22 and the index file 29. Titles are written by offset,
// the index is built by the code under test, and Entrees reads it back through the index file's
// own keys.
class SearchIndexTest : public DatabaseTest {
  protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        CreerEtOuvrir(22, 2);
        CreerEtOuvrir(29, 2);
    }
    // Each pair is an offset in the record and the text placed there; fields that are not named
    // stay as Image makes them.
    void Titre(std::initializer_list<std::pair<int, QString>> champs) {
        QByteArray enr = Image(TailleTamponBTR(22), champs);
        QString cle;
        ASSERT_EQ(BTRieve(0, 2, cle, 0, 22, 2, QStringLiteral("T"), enr), 0);
    }
    // The code's entries (tag and value), in key order, and their images.
    QStringList Entrees(const QString& code, QList<QByteArray>* images = nullptr) {
        QStringList e;
        // The call writes the key it found back into cle, so the search starts with the code alone
        // and then carries the full position.
        QString cle = code;
        QByteArray enr(100, ' ');
        // Operation 9 gets the first key equal to or above the code, and operation 6 each
        // following one. The walk ends on a status other than 0, or when the first eight
        // characters belong to another code.
        for (qint16 op = 9; BTRieve(0, op, cle, 2, 29, 2, QStringLiteral("T"), enr) == 0 && cle.left(8) == code; op = 6) {
            e << Texte(enr, 0, 10);
            if (images) *images << enr;
        }
        return e;
    }
};

TEST_F(SearchIndexTest, EntriesFollowTheKindOfTheTitleAndItsFilledFields) {
    // The artist field holds two codes of five characters, which become ARTISA0001 and ARTISB0002.
    // The number 120 is widened to five digits, giving "BPM  00120".
    Titre({{0, "00001234"}, {8, "A0001B0002"}, {465, "00"}, {103, "0185"}, {188, "1999"}, {100, "120"}, {91, "A"}});
    // Same artists, year, length and tempo as the title above, but a LIN code. Its field at 635
    // has marks in places 1 and 4, hence TRANC1 and TRANC4, while the tempo gives no entry.
    Titre({{0, "LIN00001"}, {8, "A0001B0002"}, {465, "00"}, {103, "0185"}, {188, "1999"}, {100, "120"},
           {635, "x  y     "}, {644, "y"}});
    LaunchDownloadMAJVuvex29(0, 2, QStringLiteral("00001234"), QStringLiteral("Titre [V2]"));
    LaunchDownloadMAJVuvex29(0, 2, QStringLiteral("LIN00001"), QStringLiteral("Liner"));
    QStringList musique = Entrees(QStringLiteral("00001234"));
    // Sorted so that the comparison is about which entries exist and not about their order in the
    // file.
    musique.sort();
    EXPECT_EQ(musique, (QStringList{"ANNEE1999 ", "ARTISA0001", "ARTISB0002", "BPM  00120", "DISKSMUSIQ", "DUREE00185",
                                    "QUOTA     "}));
    QStringList liner = Entrees(QStringLiteral("LIN00001"));
    liner.sort();
    EXPECT_EQ(liner, (QStringList{"ANNEE1999 ", "ARTISA0001", "ARTISB0002", "DISKSLINER", "DUREE00185", "TRANC1    ",
                                  "TRANC4    "}))
        << "no full description for a liner";
}

TEST_F(SearchIndexTest, AFullMusicTitleHas116EntriesAndARebuildReplacesThemAll) {
    const QString liste = QStringLiteral("abcdefghijklmno");
    QString codes;
    // Builds ten codes of five characters in a row, C0000 to C0009. The same fifty characters fill
    // three fields of the title below.
    for (int i = 0; i < 10; ++i) codes += QStringLiteral("C%1").arg(i, 4, 10, QLatin1Char('0'));
    Titre({{0, "00000777"}, {8, "A0001B0002"}, {465, "01"}, {103, "0005"}, {188, "2001"}, {100, "128"},
           {91, "1"}, {92, "2"}, {93, "3"}, {94, "4"}, {95, "5"}, {96, "6"}, {97, "7"}, {98, "8"}, {99, "9"},
           {78, "VWXYZ"}, {83, "SONRX"}, {590, liste}, {605, liste}, {620, liste}, {644, "O"}, {692, "Y"},
           {635, "123456789"}, {107, "Q"}, {195, "I0001"}, {200, "O0001"}, {218, "L0001"}, {223, "D0001"},
           {693, codes}, {743, codes}, {478, codes}});
    // Puts an entry in the index that no field of the title would give, so its absence after the
    // rebuild shows that old entries are removed first.
    LaunchDownloadMAJVuvex29SaveData(0, 2, QStringLiteral("VIEUXtruc"), QStringLiteral("00000777"), QStringLiteral("Ancien"));
    LaunchDownloadMAJVuvex29(0, 2, QStringLiteral("00000777"), QStringLiteral("Complet"));
    QList<QByteArray> images;
    const QStringList e = Entrees(QStringLiteral("00000777"), &images);
    EXPECT_EQ(e.size(), 116);
    EXPECT_FALSE(e.contains(QStringLiteral("VIEUXtruc ")));
    // The "01" at offset 465 and the "0005" at 103 join into 10005, where the earlier test had
    // "00" and "0185" for 00185.
    EXPECT_TRUE(e.contains(QStringLiteral("DUREE10005")));
    EXPECT_TRUE(e.contains(QStringLiteral("LIVE O    ")));
    EXPECT_EQ(Texte(images[0], 18, 40).trimmed(), QStringLiteral("Complet"));
    EXPECT_EQ(Texte(images[0], 58, 42), QString(42, ' ')) << "a new entry starts blank";
}

TEST_F(SearchIndexTest, AnEntryIsUpdatedInPlaceAndAFailingFileEndsTheRemovalWithOneReport) {
    LaunchDownloadMAJVuvex29SaveData(0, 2, QStringLiteral("DUREE00185"), QStringLiteral("00000042"), QStringLiteral("Un"));
    QList<QByteArray> images;
    ASSERT_EQ(Entrees(QStringLiteral("00000042"), &images).size(), 1);
    // In the 100 characters of an entry, the tag and value take 0 to 9, the code 10 to 17 and the
    // title starts at 18. Offset 58 is past what an update writes.
    QByteArray enr = images[0];
    enr.replace(58, 6, "GARDE!");
    // Key 0 is the ten characters of tag and value followed by the eight of the code.
    QString cle = QStringLiteral("DUREE0018500000042");
    // Operation 3 updates the current record, so operation 5 has to find it by its key first.
    ASSERT_EQ(BTRieve(0, 5, cle, 0, 29, 2, QStringLiteral("T")), 0);
    ASSERT_EQ(BTRieve(0, 3, cle, 0, 29, 2, QStringLiteral("T"), enr), 0);
    LaunchDownloadMAJVuvex29SaveData(0, 2, QStringLiteral("DUREE00185"), QStringLiteral("00000042"), QStringLiteral("Deux"));
    images.clear();
    // Still one entry: the same tag, value and code meet the existing record instead of adding a
    // second.
    ASSERT_EQ(Entrees(QStringLiteral("00000042"), &images).size(), 1);
    EXPECT_EQ(Texte(images[0], 18, 4), QStringLiteral("Deux"));
    EXPECT_EQ(Texte(images[0], 58, 6), QStringLiteral("GARDE!")) << "what the update does not set stays";

    // Station 3 has no index file: the removal is reported once and ends.
    qsizetype m = Marque();
    QString k = QStringLiteral("00000042");
    BTRieve(0, 9, k, 2, 29, 3, QStringLiteral("T"));
    // Measures how many report lines one failing call gives, so that the limit below does not
    // depend on that number.
    const int parAppel = Rapports(LignesDepuis(m));
    m = Marque();
    LaunchDownloadMAJVuvex29(0, 3, QStringLiteral("00000042"), QStringLiteral("X"));
    // If one failed call gives 1 line, the limit is 2 * (1 + 1) = 4. A removal that kept trying on
    // the failing file would go past it.
    EXPECT_LE(Rapports(LignesDepuis(m)), 2 * (parAppel + 1)) << "the removal and the title read, once each";
}

}  // namespace
}  // namespace dz::test
