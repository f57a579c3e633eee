// New record codes over numbering ranges with codes already taken.
#include "database/new_code.h"
#include "db_fixture.h"

namespace dz::test {
namespace {

class NewCodeTest : public DatabaseTest {
  protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        DossierConfigBase[0] = QStringLiteral("A:\\Config\\");
        DossierLocal[0] = QStringLiteral("A:\\Local\\");
        CreerEtOuvrir(22);
        CreerEtOuvrir(21);
    }
    static void Titres(std::initializer_list<const char*> codes) {
        for (const char* code : codes) {
            QByteArray enr = Image(TailleTamponBTR(22), {{0, QString::fromLatin1(code)}});
            QString cle;
            ASSERT_EQ(BTRieve(0, 2, cle, 0, 22, 1, QStringLiteral("T"), enr), 0) << code;
        }
    }
    static void Categories(std::initializer_list<const char*> codes) {
        for (const char* code : codes) {
            QByteArray enr = Image(TailleTamponBTR(21),
                                   {{0, QStringLiteral("CATEG")}, {5, QString::fromLatin1(code)}});
            QString cle;
            ASSERT_EQ(BTRieve(0, 2, cle, 0, 21, 1, QStringLiteral("T"), enr), 0) << code;
        }
    }
    static QString Titre(const QString& nature) {
        return New_Code(0, 1, nature, QStringLiteral("00001"), QStringLiteral("99999"), 22);
    }
};

TEST_F(NewCodeTest, TitleCodesFollowTheHighestCodeOfTheRange) {
    struct Cas {
        const char* nom;
        std::initializer_list<const char*> pris;
        const char* attendu;
    } cas[] = {
        {"empty file: the start code", {}, "00001"},
        {"after the highest", {"JIN00042", "JIN00007"}, "00043"},
        {"other natures do not count", {"JIN00042", "LIN00100"}, "00043"},
        {"decimal part used up", {"JIN99999"}, "AAAAB"},
        {"a shorter number is passed over", {"JIN00042", "JIN123  "}, "00043"},
        {"the first free letter code", {"JIN99999", "JINAAAAB", "JINAAAAZ"}, "AAAAC"},
        // The check finds the next candidate taken too: it goes on from it.
        {"a taken base-36 candidate leads to the next", {"JIN99999", "JINAAAAB"}, "AAAAC"},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        ResetProgramState();
        SetUp();
        Titres(c.pris);
        EXPECT_EQ(Titre(QStringLiteral("JIN")), QString::fromLatin1(c.attendu));
    }
}

TEST_F(NewCodeTest, EightDigitCodesWithoutNatureEndAtTheirLastCode) {
    const auto code = [] {
        return New_Code(0, 1, QString(), QStringLiteral("00000001"), QStringLiteral("00099999"),
                        22);
    };
    EXPECT_EQ(code(), QStringLiteral("00000001"));
    Titres({"00000001", "JIN00005"});
    EXPECT_EQ(code(), QStringLiteral("00000002"));
    Titres({"00099999"});
    EXPECT_EQ(code(), QString()) << "no code above the end";
}

TEST_F(NewCodeTest, AConfiguredRangeBoundsTheCodes) {
    writeFile(QStringLiteral("Config/QN_PRG.ini"), "[Mus_Numerotation]\r\nMorJin=0000100500\r\n");
    Titres({"JIN00499"});
    EXPECT_EQ(Titre(QStringLiteral("JIN")), QStringLiteral("00500"));
    Titres({"JIN00500"});
    EXPECT_EQ(Titre(QStringLiteral("JIN")), QString());
}

TEST_F(NewCodeTest, OnlyACapitalOnSwitchReadsTheLocalRange) {
    struct Cas {
        const char* interrupteur;
        const char* attendu;
    } cas[] = {{"ON", "00301"}, {"on", "00101"}, {"0FF", "00101"}};
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.interrupteur);
        ResetProgramState();
        SetUp();
        writeFile(QStringLiteral("Config/QN_PRG.ini"),
                  QByteArray("[Mus_Numerotation_Local]\r\nMorJin=") + c.interrupteur +
                      "\r\n[Mus_Numerotation]\r\nMorJin=00101ZZZZZ\r\n");
        writeFile(QStringLiteral("Local/QN_LOC.ini"),
                  "[Mus_Numerotation]\r\nMorJin=00301ZZZZZ\r\n");
        EXPECT_EQ(Titre(QStringLiteral("JIN")), QString::fromLatin1(c.attendu));
    }
}

TEST_F(NewCodeTest, RangesAreReadOnceForTheLifeOfTheProcess) {
    writeFile(QStringLiteral("Config/QN_PRG.ini"), "[Mus_Numerotation]\r\nMorJin=00101ZZZZZ\r\n");
    EXPECT_EQ(Titre(QStringLiteral("JIN")), QStringLiteral("00101"));
    writeFile(QStringLiteral("Config/QN_PRG.ini"), "[Mus_Numerotation]\r\nMorJin=00201ZZZZZ\r\n");
    EXPECT_EQ(Titre(QStringLiteral("JIN")), QStringLiteral("00101"));
}

TEST_F(NewCodeTest, PrefixedCategoryCodesKeepTheFieldWidth) {
    const auto code = [] {
        return New_Code(0, 1, QStringLiteral("CATEG"), QStringLiteral("JIN01"),
                        QStringLiteral("JIN99"), 21);
    };
    EXPECT_EQ(code(), QStringLiteral("JIN01"));
    Categories({"JIN05", "LIN40"});
    EXPECT_EQ(code(), QStringLiteral("JIN06"));
    Categories({"JIN99"});
    EXPECT_EQ(code(), QStringLiteral("JINAB"));
    Categories({"JINAB"});
    EXPECT_EQ(code(), QStringLiteral("JINAC"));
}

TEST_F(NewCodeTest, RangeValuesAreTenCharacters) {
    struct Cas {
        const char* valeur;
        const char* attendu;
    } cas[] = {
        {"00001", "0000100000"}, {"0000100500", "0000100500"}, {"00001005001", "0000100500"}};
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.valeur);
        writeFile(QStringLiteral("Config/QN_PRG.ini"),
                  QByteArray("[Mus_Numerotation]\r\nMorJin=") + c.valeur + "\r\n");
        EXPECT_EQ(DetermineNouveauCodePlage(0, QStringLiteral("Mus_Numerotation"),
                                            QStringLiteral("MorJin"), QStringLiteral("x")),
                  QString::fromLatin1(c.attendu));
    }
    EXPECT_EQ(DetermineNouveauCodePlage(0, QStringLiteral("Mus_Numerotation"),
                                        QStringLiteral("CatJin"), QStringLiteral("JIN01JINZZ")),
              QStringLiteral("JIN01JINZZ"));
}

TEST_F(NewCodeTest, Base36Successors) {
    struct Cas {
        const char* code;
        const char* prefixe;
        const char* attendu;
    } cas[] = {
        {"0000Z", "", "00010"}, {"A0009", "", "A000A"},       {"zz", "", "00"},
        {"0009Z", "", "000A0"}, {"0009Z", "JIN", "JIN000A0"}, {"", "JIN", "JIN"},
        {"A 9", "", "A0A"},     {"AAAAY", "", "AAAAZ"},       {"a-Z", "", "a-0"},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(
            DetermineNouveauCodePlusA(QString::fromLatin1(c.code), QString::fromLatin1(c.prefixe)),
            QString::fromLatin1(c.attendu));
    }
}

}  // namespace
}  // namespace dz::test
