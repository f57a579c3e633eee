// The typed-table record: its image, the exclusion mask, category totals and
// the exchange flag, and its two keys on a real file.
#include "database/typed_table.h"
#include "db_fixture.h"

namespace dz::test {
namespace {

class TypedTableTest : public DatabaseTest {};

TEST_F(TypedTableTest, EveryByteOfTheImageSurvivesTheRecord) {
    QByteArray image(kLongueurTypedTable, ' ');
    // Seven is odd, so any 256 bytes in a row take all 256 values: byte 0 is 3, byte 36 is 255,
    // byte 37 wraps to 6. A value that the conversion to text and back could not carry would show.
    for (int i = 0; i < kLongueurTypedTable; ++i) image[i] = char(uint8_t(i * 7 + 3));
    const TypedTableRecord r = TypedTableRecord::FromImage(image);
    EXPECT_EQ(r.ToImage(), image);

    TypedTableRecord t;
    t.Type = QStringLiteral("VOIX");
    t.Code = QStringLiteral("00012");
    t.Label = QStringLiteral("Chœur à l'été");
    // Data positions count from 1 and the data starts at byte 40, after the type (5), the code (5)
    // and the label (30). Position 940 is therefore byte 39 + 940 = 979.
    t.SetDataAt(940, QStringLiteral("Z"));
    const QByteArray b = t.ToImage();
    ASSERT_EQ(b.size(), kLongueurTypedTable);
    // The four letters of VOIX are filled with a blank to the five bytes of the type.
    EXPECT_EQ(b.left(10), "VOIX 00012");
    // The œ is stored as 0x9C, its Windows-1252 code; Latin-1 has no such letter. The label is
    // then filled with blanks to 30 bytes.
    EXPECT_EQ(b.mid(10, 30), QByteArray("Ch\x9C"
                                        "ur \xE0 l'\xE9t\xE9")
                                 .leftJustified(30));
    EXPECT_EQ(b.at(979), 'Z');
    // The label comes back with its blanks, so callers that show or compare it have to trim it.
    EXPECT_EQ(TypedTableRecord::FromImage(b).Label, t.Label.leftJustified(30));
}

TEST_F(TypedTableTest, ExclusionMaskHours) {
    TypedTableRecord r;
    r.Type = QStringLiteral("EXCLU");
    // The mask has one character per hour of the week, at position (day - 1) * 24 + hour + 1.
    // Position 24 is day 1 at 23 h, 25 is day 2 at 0 h, and 167 is day 7 at 22 h.
    r.SetDataAt(1, QStringLiteral("o"));
    r.SetDataAt(24, QStringLiteral("x"));
    r.SetDataAt(25, QStringLiteral("Y"));
    r.SetDataAt(167, QStringLiteral("O"));
    // The marks "o", "O" and "Y" exclude the hour; "x" does not. Hour 24 of day 1 would compute to
    // position 25, which holds the "Y" of day 2, so values out of range have to be refused before
    // the position is used.
    const struct {
        int jour, heure;
        bool exclue;
    } cas[] = {{1, 0, true},   {1, 23, false}, {2, 0, true},  {7, 22, true},
               {7, 23, false}, {1, 1, false},  {8, 0, false}, {1, 24, false}};
    for (const auto& c : cas)
        EXPECT_EQ(r.HeureExclue(c.jour, c.heure), c.exclue) << c.jour << " " << c.heure;
}

TEST_F(TypedTableTest, CategoryTotalsAreWrittenInPlace) {
    // Filled with "#" so that a byte changed outside the two totals would be seen.
    TypedTableRecord r = TypedTableRecord::FromImage(QByteArray(kLongueurTypedTable, '#'));
    // 12 titles of 180 seconds make 2160 seconds. The count takes four digits at position 637, the
    // duration eight digits right after it at 641.
    r.SetTotaux({12, 12 * 180});
    EXPECT_EQ(r.DataAt(637, 4), QStringLiteral("0012"));
    EXPECT_EQ(r.DataAt(641, 8), QStringLiteral("00002160"));
    QByteArray attendu(kLongueurTypedTable, '#');
    attendu.replace(39 + 637, 12, "001200002160");
    EXPECT_EQ(r.ToImage(), attendu);
    EXPECT_EQ(r.Totaux().NbTitres, 12);
    EXPECT_EQ(r.Totaux().DureeSecondes, 2160);
}

TEST_F(TypedTableTest, OnlyAnUpperCaseOMarksAnExchangedCategory) {
    for (auto [drapeau, echangee] :
         {std::pair<const char*, bool>{"O", true}, {"o", false}, {" ", false}, {"N", false}}) {
        TypedTableRecord r;
        // Case matters for this flag, unlike the hours of the exclusion mask, where "o" counts as
        // well.
        r.SetDataAt(849, QString::fromLatin1(drapeau));
        EXPECT_EQ(r.CategorieEchangee(), echangee) << drapeau;
    }
}

TEST_F(TypedTableTest, RecordsOfOneTypeInLabelOrderOnTheRealFile) {
    CreerEtOuvrir(21);
    const struct {
        const char* type;
        const char* code;
        const char* label;
    } lignes[] = {
        {"CAT_2", "00003", "rock"}, {"CATEG", "00101", "Jingles"}, {"CAT_2", "00001", "Pop"},
        {"EXCLU", "00001", "Nuit"}, {"CAT_2", "00002", "JAZZ"},    {"CAT_2", "00004", "électro"},
    };
    for (const auto& l : lignes) {
        TypedTableRecord r;
        r.Type = QString::fromLatin1(l.type);
        r.Code = QString::fromLatin1(l.code);
        r.Label = QString::fromUtf8(l.label);
        // Only the EXCLU record gets an excluded hour, so the read by key below proves that it
        // brought this one.
        if (r.Type == QStringLiteral("EXCLU")) r.SetDataAt(1, QStringLiteral("O"));
        QByteArray enr = r.ToImage();
        QString cle;
        ASSERT_EQ(BTRieve(0, 2, cle, 0, 21, 1, QStringLiteral("T"), enr), 0);
    }

    // One record by type and code.
    QByteArray enr(kLongueurTypedTable, ' ');
    QString cle = CleTypedTable(QStringLiteral("EXCLU"), QStringLiteral("00001"));
    ASSERT_EQ(BTRieve(0, 5, cle, 0, 21, 1, QStringLiteral("T"), enr), 0);
    EXPECT_TRUE(TypedTableRecord::FromImage(enr).HeureExclue(1, 0));

    // The walk of one type: from the type and ten characters of code 0 to the
    // first key beyond the type and ten characters of code 255.
    const QString fin = QStringLiteral("CAT_2") + QString(10, QChar(0xFF));
    // Characters of code 0 sort before any label, so operation 9, which reads the first key equal
    // or greater, lands on the first label of the type.
    cle = QStringLiteral("CAT_2") + QString(10, QChar(0));
    QStringList labels;
    qint16 s = BTRieve(0, 9, cle, 1, 21, 1, QStringLiteral("T"), enr);
    // The type is not tested by the read itself: operation 6 runs on into the next type, and the
    // upper bound is what stops the walk.
    while (s == 0 && cle <= fin) {
        labels << TypedTableRecord::FromImage(enr).Label.trimmed();
        s = BTRieve(0, 6, cle, 1, 21, 1, QStringLiteral("T"), enr);
    }
    // Case is ignored, so "JAZZ" comes before "Pop" and "rock". The "é" is 0xE9, above the plain
    // letters, and comes last.
    EXPECT_EQ(labels, QStringList({QStringLiteral("JAZZ"), QStringLiteral("Pop"),
                                   QStringLiteral("rock"), QStringLiteral("électro")}));
    // Still 0, because the walk ended on the bound and not on the end of the file. CATEG sorts
    // before CAT_2, "E" being below "_", so the next type met is EXCLU.
    EXPECT_EQ(s, 0);
    EXPECT_TRUE(cle.startsWith(QStringLiteral("EXCLU"))) << "stopped at the next type";
}

}  // namespace
}  // namespace dz::test
