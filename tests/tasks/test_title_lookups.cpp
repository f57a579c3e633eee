// The titles and exclusion labels the task tables show beside codes.
#include <gtest/gtest.h>

#include "database/db_fixture.h"
#include "tasks/title_lookups.h"

namespace dz::test {
namespace {

// Lookups are checked against real database files, filled row by row with Inserer, so the expected
// texts depend on key order and field widths as stored.
class TitleLookupsTest : public DatabaseTest {
  protected:
    // BTRieve gets copies it may write to. A failed ASSERT leaves only this helper, not the test
    // that called it.
    void Inserer(qint16 fichier, qint32 station, const QByteArray& image) {
        QByteArray enr = image;
        QString cle;
        ASSERT_EQ(BTRieve(0, 2, cle, 0, fichier, station, QStringLiteral("T"), enr), 0);
    }
};

TEST_F(TitleLookupsTest, TitlesAndLabelsOfTheStationOrTheirStandIns) {
    CreerEtOuvrir(22, 2);
    CreerEtOuvrir(21, 2);
    Inserer(22, 2, Image(TailleTamponBTR(22), {{0, "00000042"}, {23, "Best of"}, {289, "summer  "}}));
    Inserer(21, 2, Image(TailleTamponBTR(21), {{0, "EXCLU00003"}, {10, "Pas la nuit"}}));
    Inserer(21, 2, Image(TailleTamponBTR(21), {{0, "EXCLU00007"}, {10, "Jamais le dimanche"}}));
    // Sorts straight after the last EXCLU key, so a search running past the exclusions would land
    // here.
    Inserer(21, 2, Image(TailleTamponBTR(21), {{0, "GENRE00001"}, {10, "Jazz"}}));

    const qsizetype avant = Marque();
    // The first part is padded to 40 columns, 7 for "Best of" plus 33 spaces, and the trailing
    // blanks of "summer  " are dropped.
    EXPECT_EQ(TitreMorceau(0, 2, QStringLiteral("00000042")),
              QStringLiteral("Best of") + QString(33, ' ') + QStringLiteral("summer"));
    EXPECT_EQ(TitreMorceau(0, 2, QStringLiteral("00004711")), QStringLiteral("Titre: 00004711"));
    // Kept so that an unchanged latest history entry shows the blank code made no call.
    const QString dernierAppel = HistoriqueBTR[0][0];
    EXPECT_EQ(TitreMorceau(0, 2, QStringLiteral("   ")), QString());
    EXPECT_EQ(HistoriqueBTR[0][0], dernierAppel) << "a blank code reads nothing";
    EXPECT_EQ(LibExclusion(0, 2, QStringLiteral("00007")), QStringLiteral("Jamais le dimanche"));
    // 00005 lies between the stored 00003 and 00007, so a next-or-equal read must still compare
    // the key found.
    EXPECT_EQ(LibExclusion(0, 2, QStringLiteral("00005")), QString()) << "not the next profile's";
    EXPECT_EQ(LibExclusion(0, 2, QStringLiteral("00009")), QString()) << "not the next type's";
    EXPECT_EQ(LibExclusion(0, 2, QStringLiteral("     ")), QString());
    EXPECT_EQ(Rapports(LignesDepuis(avant)), 0) << "a title not found is no error";
    // The station's own files: station 1 has none.
    EXPECT_EQ(TitreMorceau(0, 1, QStringLiteral("00000042")), QStringLiteral("Titre: 00000042"));
}

}  // namespace
}  // namespace dz::test
