// A title's records copied from station 1 into the exchange base: artists,
// category record, song record, and exactly its cue points and complements.
#include <gtest/gtest.h>

#include "database/btrieve_call.h"
#include "database/btrieve_files.h"
#include "database/db_fixture.h"
#include "database/record_buffers.h"
#include "platform/btrieve/btrieve.h"
#include "upload/exchange_base.h"

namespace dz::test {
namespace {

class ExchangeBaseTest : public DatabaseTest {
  protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        for (qint16 f : kFichiersBaseEchange) {
            CreerEtOuvrir(f);
            ASSERT_EQ(Creer(f, kStationEchange), 0);
        }
    }
    static void Inserer(qint16 fichier, qint32 station, const QByteArray& image) {
        QString cle;
        QByteArray e = image;
        ASSERT_EQ(BTRieve(0, 2, cle, 0, fichier, station, QStringLiteral("T"), e), 0);
    }
    // Every key of a file at a station, in key order.
    static QStringList Cles(qint16 fichier, qint32 station, int longueur) {
        QStringList cles;
        QString cle(longueur, QLatin1Char(' '));
        QByteArray e(TailleTamponBTR(fichier), ' ');
        for (qint16 st = BTRieve(0, 9, cle, 0, fichier, station, QStringLiteral("T"), e); st == 0;
             st = BTRieve(0, 6, cle, 0, fichier, station, QStringLiteral("T"), e))
            cles << QString::fromLatin1(e.left(longueur));
        return cles;
    }
    static QByteArray Lire(qint16 fichier, qint32 station, const QString& cle) {
        QString c = cle;
        QByteArray e(TailleTamponBTR(fichier), ' ');
        if (BTRieve(0, 5, c, 0, fichier, station, QStringLiteral("T"), e) != 0) return {};
        return e;
    }
};

TEST_F(ExchangeBaseTest, ATitleGoesAcrossExactlyAndAgainInPlace) {
    // Station 1: the title with two artists (the second unknown), its
    // category, three cue points and a complement; a neighbour title.
    QByteArray chanson = Image(TailleTamponBTR(22), {{0, "JIN00012"}, {8, "A0001A0009"}, {23, "Flash"}, {68, "CAT01"}});
    Inserer(22, 1, chanson);
    Inserer(20, 1, Image(TailleTamponBTR(20), {{0, "A0001"}, {15, "Chanteuse"}}));
    Inserer(21, 1, Image(TailleTamponBTR(21), {{0, "CATEGCAT01"}, {10, "Jingles"}}));
    for (const char* k : {"JIN00012001", "JIN00012101", "JIN00012901", "JIN00013001"})
        Inserer(31, 1, Image(TailleTamponBTR(31), {{0, k}}));
    Inserer(32, 1, Image(TailleTamponBTR(32), {{0, "JIN0001201"}}));
    OuvrirBaseEchange(0);
    for (qint16 f : kFichiersBaseEchange) ASSERT_TRUE(FichierOuvert(0, kStationEchange, f)) << f;
    // The exchange base: five old cue points of the title, one of another.
    for (const char* k : {"JIN00012001", "JIN00012002", "JIN00012101", "JIN00012501", "JIN00012902", "JIN00014001"})
        Inserer(31, kStationEchange, Image(TailleTamponBTR(31), {{0, k}}));

    const qsizetype m = Marque();
    ASSERT_TRUE(CopierTitreEchange(0, chanson, QStringLiteral("LIB_UL:LaunchUpload_EchangeSX")));
    EXPECT_EQ(Rapports(LignesDepuis(m)), 0) << LignesDepuis(m).join('\n').toStdString();
    EXPECT_EQ(Cles(20, kStationEchange, 5), QStringList{"A0001"}) << "an artist missing at station 1 is not copied";
    EXPECT_EQ(Cles(21, kStationEchange, 10), QStringList{"CATEGCAT01"});
    EXPECT_EQ(Cles(22, kStationEchange, 8), QStringList{"JIN00012"});
    EXPECT_EQ(Cles(31, kStationEchange, 11), (QStringList{"JIN00012001", "JIN00012101", "JIN00012901", "JIN00014001"}));
    EXPECT_EQ(Cles(32, kStationEchange, 10), QStringList{"JIN0001201"});
    EXPECT_EQ(Lire(22, kStationEchange, "JIN00012"), Lire(22, 1, "JIN00012"));

    // Station 1 changes; a second copy updates in place.
    QByteArray change = Lire(22, 1, "JIN00012");
    change.replace(23, 5, "Jingl");
    QString cle = QStringLiteral("JIN00012");
    ASSERT_EQ(BTRieve(0, 3, cle, 0, 22, 1, QStringLiteral("T"), change), 0);
    QByteArray artiste = Lire(20, 1, "A0001");
    artiste.replace(15, 9, "Chanteur ");
    cle = QStringLiteral("A0001");
    ASSERT_EQ(BTRieve(0, 3, cle, 0, 20, 1, QStringLiteral("T"), artiste), 0);
    ASSERT_TRUE(CopierTitreEchange(0, change, QStringLiteral("LIB_UL:LaunchUpload_EchangeSX")));
    EXPECT_EQ(Cles(22, kStationEchange, 8), QStringList{"JIN00012"});
    EXPECT_EQ(Lire(22, kStationEchange, "JIN00012").mid(23, 5), QByteArray("Jingl"));
    EXPECT_EQ(Lire(20, kStationEchange, "A0001").mid(15, 8), QByteArray("Chanteur"));
    EXPECT_EQ(Cles(31, kStationEchange, 11).size(), 4);

    // Closed: the engine holds no more of them, station 1's files stay open.
    const int avant = btr::OpenFileCount();
    FermerBaseEchange(0);
    EXPECT_EQ(btr::OpenFileCount(), avant - 5);
    for (qint16 f : kFichiersBaseEchange) EXPECT_FALSE(FichierOuvert(0, kStationEchange, f));
    EXPECT_TRUE(FichierOuvert(0, 1, 22));
}

// Station 26 names the exchange base's five files only; any other file or
// station outside 1 to 20 is still refused.
TEST_F(ExchangeBaseTest, OnlyTheFiveFilesAreReachedAsStation26) {
    QString cle = QStringLiteral("00000001");
    QByteArray e(TailleTamponBTR(38), ' ');
    const qsizetype m = Marque();
    EXPECT_EQ(BTRieve(0, 5, cle, 0, 38, kStationEchange, QStringLiteral("T"), e), 4);
    cle = QStringLiteral("JIN00012");
    EXPECT_EQ(BTRieve(0, 5, cle, 0, 22, 25, QStringLiteral("T"), e), 4);
    EXPECT_EQ(LignesDepuis(m).filter(QStringLiteral("hors limite")).size(), 2) << LignesDepuis(m).join('\n').toStdString();
}

}  // namespace
}  // namespace dz::test
