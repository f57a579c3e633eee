// The catalogue against the list of the suite's files, and every listed file
// made and opened by the engine from its entry.
#include <QRegularExpression>

#include "db_fixture.h"

namespace dz::test {
namespace {

struct Attendu {
    int no;
    const char* parStation;
    int longueur;
    int page;
    int nbCles;
    const char* cles;  // "pos/len attr" segments, "+" joins a key's segments, ";" ends a key
};

// Two segments form one key when the first has bit 16 in its attribute. In file 20, "46/1 19 +
// 16/20 3" starts with 19 = 16 + 3, so its five segments make four keys, the number in nbCles. A
// new row has to keep the two in step.
constexpr Attendu kListe[] = {
    {0, "N", 1000, 1024, 1, "1/10 2"},
    {20, "O", 300, 1024, 4, "1/5 2; 6/10 3; 16/20 1027; 46/1 19 + 16/20 3"},
    {21, "O", 980, 1024, 2, "1/10 2; 1/5 1043 + 11/10 1027"},
    {22, "O", 900, 2048, 6, "1/8 2; 9/5 3; 19/5 3; 64/5 3; 69/5 3; 24/20 1027"},
    {23, "O", 100, 512, 3, "1/8 3; 9/11 3; 9/5 19 + 51/20 1027"},
    {24, "O", 100, 512, 3, "1/8 3; 9/11 3; 9/5 19 + 51/20 1027"},
    {25, "O", 250, 512, 1, "1/10 2"},
    {26, "O", 150, 512, 4, "1/8 3; 9/19 3; 28/14 3; 42/39 1027"},
    {29, "O", 100, 512, 3, "1/18 3; 1/10 1043 + 19/20 1027; 11/8 3"},
    {31, "O", 50, 512, 1, "1/11 2"},
    {32, "O", 250, 1024, 1, "1/10 2"},
    {35, "O", 400, 1024, 3, "1/19 2; 253/6 3; 1/10 19 + 14/6 3"},
    {37, "N", 500, 1024, 3, "1/8 2; 9/12 3; 21/12 3"},
    {38, "N", 900, 1024, 2, "1/8 2; 9/40 3"},
    {39, "N", 300, 2048, 1, "1/68 2"},
    {40, "O", 900, 1024, 2, "1/8 3; 9/14 3"},
    {41, "N", 900, 2048, 3, "1/10 2; 11/50 1027; 61/14 1027"},
    {42, "N", 900, 2048, 1, "1/20 2"},
    {43, "O", 4000, 4096, 2, "1/8 2; 9/60 1027"},
    {44, "O", 4000, 4096, 3, "1/8 2; 9/21 3; 30/60 1027"},
    {45, "O", 4000, 4096, 1, "1/8 2"},
    {46, "N", 512, 1024, 1, "1/5 2"},
    {47, "O", 4082, 4096, 1, "1/11 2"},
    {48, "O", 100, 512, 2, "1/8 2; 9/43 3"},
    {49, "O", 450, 512, 1, "1/8 2"},
    {50, "N", 400, 512, 3, "1/8 2; 9/12 1027; 21/12 1027"},
    {53, "O", 500, 1024, 2, "1/16 2; 17/8 3"},
    {65, "N", 500, 1024, 2, "1/18 2; 19/36 2"},
};

// Takes each "pos/len attr" group in order and passes over "+" and ";". File 21 gives {1,10,2},
// {1,5,1043}, {11,10,1027}; where a key ends is then seen only from bit 16.
std::vector<SegmentCleBTR> Segments(const char* cles) {
    std::vector<SegmentCleBTR> out;
    static const QRegularExpression seg(QStringLiteral("(\\d+)/(\\d+) (\\d+)"));
    auto it = seg.globalMatch(QString::fromLatin1(cles));
    while (it.hasNext()) {
        const auto m = it.next();
        out.push_back({m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()});
    }
    return out;
}

// Reads a 16-bit number with its low byte first: the bytes 00 04 give 1024.
uint16_t Mot(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}

class CatalogueTest : public DatabaseTest {};

TEST_F(CatalogueTest, EveryListedEntryHoldsItsLengthsAndKeys) {
    for (const Attendu& a : kListe) {
        SCOPED_TRACE(a.no);
        const DescriptionFichier& d = DescriptionFichierBTR[size_t(a.no)];
        // The name in the catalogue ends in a blank, as in "VUVE021 ".
        EXPECT_EQ(d.Nom, QStringLiteral("VUVE%1 ").arg(a.no, 3, 10, QLatin1Char('0')));
        EXPECT_EQ(d.ParStation, QString::fromLatin1(a.parStation));
        EXPECT_EQ(d.LongueurEnregistrement, a.longueur);
        EXPECT_EQ(d.TaillePage, a.page);
        EXPECT_EQ(d.NbCles, a.nbCles);
        const auto segs = Segments(a.cles);
        // Goes through all the slots of the entry, not just those listed: past the end of segs the
        // comparison is with an empty slot, so a leftover segment fails.
        for (size_t k = 0; k < d.Segments.size(); ++k) {
            const SegmentCleBTR vide{};
            const SegmentCleBTR& e = k < segs.size() ? segs[k] : vide;
            EXPECT_EQ(d.Segments[k].Position, e.Position) << "slot " << k;
            EXPECT_EQ(d.Segments[k].Longueur, e.Longueur) << "slot " << k;
            EXPECT_EQ(d.Segments[k].Attributs, e.Attributs) << "slot " << k;
        }
        // Cutting the slots at the segmented attribute gives the key count.
        int cles = 0;
        // A used slot without bit 16 closes a key. For file 21 the slots with attributes 2 and
        // 1027 count and the one with 1043 does not, which gives 2.
        for (const auto& s : d.Segments)
            if (s.Longueur > 0 && !(s.Attributs & 16)) ++cles;
        EXPECT_EQ(cles, a.nbCles);
    }
}

TEST_F(CatalogueTest, UndefinedNumbersStayEmptyAndDefinedNamesAreSevenCharacters) {
    int definies = 0;
    for (int n = 0; n < kNbFichiersBTR; ++n) {
        const DescriptionFichier& d = DescriptionFichierBTR[size_t(n)];
        // An empty description marks an unused number, which must then have no name and no length
        // either.
        if (d.Description.isEmpty()) {
            EXPECT_TRUE(d.Nom.isEmpty()) << n;
            EXPECT_EQ(d.LongueurEnregistrement, 0) << n;
            continue;
        }
        ++definies;
        EXPECT_EQ(d.Nom.trimmed().size(), 7) << n;
        EXPECT_TRUE(d.Nom.at(4).isDigit()) << n;
    }
    // Counts the whole catalogue, including entries that kListe does not hold, so adding or
    // removing an entry changes this number.
    EXPECT_EQ(definies, 51);
    for (int n : {8, 18, 51, 52, 54, 64, 66, 70})
        EXPECT_TRUE(DescriptionFichierBTR[size_t(n)].Nom.isEmpty()) << n;
    EXPECT_EQ(DescriptionFichierBTR[21].Description,
              QStringLiteral("Voix, Groupe, Sonorité, Catégorie, ..."));
}

TEST_F(CatalogueTest, TheEngineMakesEveryListedFileFromItsEntry) {
    // Every file is made here, the base's own one too.
    ASSERT_TRUE(QFile::remove(Linux(0)));
    for (const Attendu& a : kListe) {
        SCOPED_TRACE(a.no);
        ASSERT_EQ(Creer(qint16(a.no)), 0);
        Ouvrir(qint16(a.no));
        ASSERT_TRUE(FichierOuvert(0, 1, qint16(a.no)));
        EXPECT_EQ(LongueurEnreg(qint16(a.no)), a.longueur);

        // The engine is called directly, on a copy of the position block.
        BlocPositionBTR bloc = BlocPosition(0, 1, qint16(a.no));
        std::array<uint8_t, 512> stat{};
        std::array<uint8_t, 255> cle{};
        // Tells the engine the size of the buffer. With 16 bytes of header and 16 per segment, the
        // longest entry here, five segments, needs 96.
        uint32_t longueur = stat.size();
        ASSERT_EQ(
            btr::BTRCALL(btr::op::kStat, bloc.data(), stat.data(), &longueur, cle.data(), 255, 0),
            0);
        EXPECT_EQ(Mot(&stat[0]), a.longueur);
        EXPECT_EQ(Mot(&stat[2]), a.page);
        EXPECT_EQ(Mot(&stat[4]), a.nbCles);
        EXPECT_EQ(Mot(&stat[10]), 8) << "made with data compression";
        const auto segs = Segments(a.cles);
        for (size_t k = 0; k < segs.size(); ++k) {
            // The description of segment k starts at 16 + 16 * k, so the second one is at byte 32.
            const uint8_t* s = &stat[16 + 16 * k];
            EXPECT_EQ(Mot(s), segs[k].Position) << "slot " << k;
            EXPECT_EQ(Mot(s + 2), segs[k].Longueur) << "slot " << k;
            EXPECT_EQ(Mot(s + 4), segs[k].Attributs) << "slot " << k;
        }
    }
}

TEST_F(CatalogueTest, TheCreateBlockOfTheTypedTables) {
    // Filled with AA first, so that a byte the function fails to write cannot pass for a zero.
    StructureFichierBTR.fill(0xAA);
    InitStructureFichierBTR(21, true);
    const uint8_t* s = StructureFichierBTR.data();
    EXPECT_EQ(Mot(s), 980);
    EXPECT_EQ(Mot(s + 2), 1024);
    EXPECT_EQ(Mot(s + 4), 2);
    EXPECT_EQ(Mot(s + 10), 8);
    // Three rows are given and the language sets the other five to zero, which the unused slots
    // must match.
    const int attendus[8][3] = {{1, 10, 2}, {1, 5, 1043}, {11, 10, 1027}};
    for (int k = 0; k < 8; ++k) {
        const uint8_t* c = s + 16 + 16 * k;
        EXPECT_EQ(Mot(c), attendus[k][0]) << k;
        EXPECT_EQ(Mot(c + 2), attendus[k][1]) << k;
        EXPECT_EQ(Mot(c + 4), attendus[k][2]) << k;
        EXPECT_EQ(c[10], 0) << k;
    }
    InitStructureFichierBTR(21, false);
    // Without the second argument the word at byte 10, 8 before, becomes 0.
    EXPECT_EQ(Mot(s + 10), 0);
}

TEST_F(CatalogueTest, FileNamesPerStation) {
    // The index counts from 0 and becomes a letter for a file kept per station: 0 gives A, 19
    // gives T and 25 gives Z. For files 38 and 65, shared by the stations, the index has no effect
    // and a 0 stands in that place.
    const struct {
        qint16 fichier;
        qint16 index;
        const char* nom;
    } cas[] = {
        {22, 0, "VUVEA22.bt6"},  {22, 19, "VUVET22.bt6"}, {38, 5, "VUVE038.bt6"},
        {21, 25, "VUVEZ21.bt6"}, {20, 0, "VUVEA20.bt6"},  {65, 3, "VUVE065.bt6"},
    };
    for (const auto& c : cas)
        EXPECT_EQ(NomFichierBTR(c.fichier, c.index), QString::fromLatin1(c.nom)) << c.fichier;
}

}  // namespace
}  // namespace dz::test
