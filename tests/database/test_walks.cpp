// Walks in key order through the call layer on every key of the artists
// file: duplicates in the order they came, case-insensitive segments, and the
// key each read hands back.
#include "db_fixture.h"

namespace dz::test {
namespace {

// Insertion order is the record number (its code "0000n").
const struct {
    const char* code;
    const char* groupe;
    const char* nom;
    const char* drapeau;
} kArtistes[] = {
    {"00001", "POP", "beta", "A"},     {"00002", "ROCK", "Alpha", "B"},
    {"00003", "POP", "ALPHA", "A"},    {"00004", "JAZZ", "gamma", "A"},
    {"00005", "ROCK", "Élan", "B"},    {"00006", "POP", "alpha", "B"},
    {"00007", "JAZZ", "O'Brien", "A"}, {"00008", "ROCK", "zoé", "A"},
};

class WalkTest : public DatabaseTest {
  protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        CreerEtOuvrir(20, 2);
        for (const auto& a : kArtistes) {
            QByteArray enr = Image(300, {{0, QString::fromUtf8(a.code)},
                                         {5, QString::fromUtf8(a.groupe)},
                                         {15, QString::fromUtf8(a.nom)},
                                         {45, QString::fromUtf8(a.drapeau)}});
            QString cle;
            ASSERT_EQ(BTRieve(0, 2, cle, 0, 20, 2, QStringLiteral("T"), enr), 0);
        }
    }
    // Record numbers in the order of the walk; each read's key is checked
    // against the record it brought.
    std::vector<int> Parcours(qint16 noCle, qint16 debut, qint16 pas, int longueurCle) {
        std::vector<int> vus;
        QByteArray enr(300, ' ');
        QString cle(longueurCle, QChar(0));
        qint16 s = BTRieve(0, debut, cle, noCle, 20, 2, QStringLiteral("Test:Parcours"), enr);
        while (s == 0 && vus.size() < 20) {
            vus.push_back(Texte(enr, 0, 5).toInt());
            const QString nom = QString::fromLatin1(enr.mid(15, 20));
            const QString attendue = noCle == 0   ? QString::fromLatin1(enr.mid(0, 5))
                                     : noCle == 1 ? QString::fromLatin1(enr.mid(5, 10))
                                     : noCle == 2 ? nom
                                                  : QString::fromLatin1(enr.mid(45, 1)) + nom;
            EXPECT_EQ(cle, attendue);
            s = BTRieve(0, pas, cle, noCle, 20, 2, QStringLiteral("Test:Parcours"), enr);
        }
        EXPECT_EQ(s, 9);
        return vus;
    }
};

TEST_F(WalkTest, EveryKeyWalksBothWays) {
    const struct {
        qint16 cle;
        int longueur;
        std::vector<int> ordre;
    } cas[] = {
        {0, 5, {1, 2, 3, 4, 5, 6, 7, 8}},
        {1, 10, {4, 7, 1, 3, 6, 2, 5, 8}},  // equal groups in the order they came
        {2, 20, {2, 3, 6, 1, 4, 7, 8, 5}},  // names without case; "É" after "Z"
        {3, 21, {3, 7, 1, 4, 8, 2, 6, 5}},  // flag, then names with case
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.cle);
        EXPECT_EQ(Parcours(c.cle, 9, 6, c.longueur), c.ordre);
        std::vector<int> inverse(c.ordre.rbegin(), c.ordre.rend());
        EXPECT_EQ(Parcours(c.cle, 13, 7, c.longueur), inverse);
    }
}

TEST_F(WalkTest, KeyedReadsLandOnTheFirstOrLastOfEqualKeys) {
    QByteArray enr(300, ' ');
    const struct {
        qint16 op;
        const char* cle;
        qint16 statut;
        int attendu;
    } cas[] = {
        {5, "alpha", 0, 2},  // equal without case: the first that came
        {9, "B", 0, 1},      {11, "ALPHA", 0, 6}, {10, "BETA", 0, 6},
        {10, "ALPHA", 9, 0}, {5, "Omega", 4, 0},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.cle);
        QString cle = QString::fromLatin1(c.cle).leftJustified(20);
        ASSERT_EQ(BTRieve(0, c.op, cle, 2, 20, 2, QStringLiteral("T"), enr), c.statut);
        if (c.statut == 0) {
            EXPECT_EQ(Texte(enr, 0, 5).toInt(), c.attendu);
        }
    }
}

}  // namespace
}  // namespace dz::test
