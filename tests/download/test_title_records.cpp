// The song record an import writes and the category totals, byte by byte.
#include <gtest/gtest.h>

#include "database/db_fixture.h"
#include "download/title_records.h"
#include "system/clock.h"

namespace dz::test {
namespace {

// Checks the records an import writes for a title: the song in file 22, the category totals in 21,
// the pile entry in 24 and the sound file in 26. The tests insert source records through Inserer,
// call one of the LaunchDownloadMAJVuvex functions and read the result back by code with Lire.
// Where the source and target codes are equal the call updates or builds that title; where they
// differ it copies the source as a model. The song image written to 22 is handed on to the calls
// for 24 and 26, so 22 comes first. Everything happens on station 2 under a fixed clock.
class TitleRecordsTest : public DatabaseTest {
  protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        SetClockForTests([] { return QDateTime(QDate(2025, 3, 25), QTime(14, 10, 5)); });
        for (qint16 f : {20, 21, 22, 24, 26}) CreerEtOuvrir(f, 2);
    }
    void Inserer(qint16 fichier, const QByteArray& image) {
        QByteArray enr = image;
        QString cle;
        ASSERT_EQ(BTRieve(0, 2, cle, 0, fichier, 2, QStringLiteral("T"), enr), 0);
    }
    // Uses EXPECT because an ASSERT can't be used in a function that returns a value. When the
    // read fails, the test goes on with whatever the buffer then holds.
    QByteArray Lire(qint16 fichier, const QString& code) {
        QByteArray enr(TailleTamponBTR(fichier), ' ');
        QString cle = code;
        EXPECT_EQ(BTRieve(0, 5, cle, 0, fichier, 2, QStringLiteral("T"), enr), 0) << code.toStdString();
        return enr;
    }
    // Holds old values that an import must replace (XYZ at 192, the duration) beside others that
    // an update must keep (the creation date at 564, ANCIEN at 846).
    QByteArray Modele() const {
        return Image(900, {{0, "00000100"}, {8, "A0001"}, {23, "Titre"}, {68, "POP"}, {465, "00"}, {103, "0200"},
                           {192, "XYZ"}, {564, "20200101"}, {846, "ANCIEN"}, {467, "o"}, {289, "suite"}});
    }
};

TEST_F(TitleRecordsTest, TheSongRecordTakesTheDurationVersionValidityAndFlags) {
    Inserer(22, Modele());
    struct Cas {
        qint32 ms;
        const char* d2;
        const char* d4;
    };
    // The duration is stored as six digits of seconds, the upper two at 465 and the lower four at
    // 103: 12345678 ms rounds to 12346 s, stored as 01 and 2346. Halves go to the even second, so
    // 185500 and 186500 both give 186. The cases update the same record one after the other, and
    // the last value is what the next step starts from.
    for (const Cas& c : {Cas{185500, "00", "0186"}, Cas{186500, "00", "0186"}, Cas{999, "00", "0001"}, Cas{400, "00", "0000"},
                         Cas{12345678, "01", "2346"}}) {
        SCOPED_TRACE(c.ms);
        QString libelle, categorie;
        qint32 avant = -1;
        LaunchDownloadMAJVuvex22(0, 2, "00000100", "00000100", "V2", libelle, c.ms, avant, categorie, {1, 1, {}, {}});
        const QByteArray r = Lire(22, "00000100");
        EXPECT_EQ(Texte(r, 465, 2), QString::fromLatin1(c.d2));
        EXPECT_EQ(Texte(r, 103, 4), QString::fromLatin1(c.d4));
        EXPECT_EQ(Texte(r, 192, 3), QStringLiteral("0  "));
        EXPECT_EQ(categorie, QStringLiteral("POP  "));
        // The label joins the title field at its full width of 40, the text at 289 and the version
        // in brackets. With an empty version the brackets are left out, as checked further down.
        EXPECT_EQ(libelle, QStringLiteral("Titre") + QString(35, ' ') + QStringLiteral("suite [V2]"));
        EXPECT_EQ(Texte(r, 805, 20), QStringLiteral("V2").leftJustified(20));
        EXPECT_EQ(Texte(r, 243, 10), QString(10, ' '));
        EXPECT_EQ(Texte(r, 564, 8), QStringLiteral("20200101")) << "an update keeps the creation date";
        EXPECT_EQ(Texte(r, 846, 8), QStringLiteral("ANCIEN  "));
        EXPECT_EQ(Texte(r, 469, 1), QStringLiteral("0"));
        // Three flags tell the kind of validity: 433 for kind 1, 434 for kind 2 and 547 for none.
        // One of them is O and the others are N.
        EXPECT_EQ(Texte(r, 433, 2) + Texte(r, 547, 1), QStringLiteral("ONN"));
        // One flag for each of 53 weeks, starting with week 1, so week n lies at 358 + n - 1.
        EXPECT_EQ(Texte(r, 358, 53), QStringLiteral("O") + QString(52, 'N'));
        EXPECT_EQ(Texte(r, 891, 8) + Texte(r, 445, 8) + Texte(r, 459, 6), QStringLiteral("2025032520250325141005"));
    }
    // A net duration of 0 keeps the source's, and says so.
    const qsizetype m = Marque();
    QString l, c;
    qint32 avant = 0;
    LaunchDownloadMAJVuvex22(0, 2, "00000100", "00000100", "", l, 0, avant, c, {5, 60, {}, {}});
    EXPECT_EQ(LignesDepuis(m), QStringList{"PlayDuration not changed on Vuvex22 because PlayDuration = 0 |SongId: 00000100"});
    // The duration found before the update comes back in milliseconds: the 12346 s left by the
    // last case give 12346000.
    EXPECT_EQ(avant, 12346000);
    const QByteArray r = Lire(22, "00000100");
    EXPECT_EQ(Texte(r, 465, 2) + Texte(r, 103, 4), QStringLiteral("012346"));
    EXPECT_EQ(Texte(r, 547, 1) + Texte(r, 433, 2), QStringLiteral("ONN")) << "kind 5 counts as none";
    EXPECT_EQ(Texte(r, 358, 53), QString(53, 'N')) << "week 60 is no week";
    EXPECT_EQ(l, QStringLiteral("Titre") + QString(35, ' ') + QStringLiteral("suite"));
    LaunchDownloadMAJVuvex22(0, 2, "00000100", "00000100", "", l, 1000, avant, c, {0, 0, {}, {}});
    const QByteArray sans = Lire(22, "00000100");
    EXPECT_EQ(Texte(sans, 547, 1) + Texte(sans, 433, 2), QStringLiteral("ONN")) << "kind 0: no validity";
}

TEST_F(TitleRecordsTest, ACopyIsANewTitleAndAMissingSourceWritesNothing) {
    Inserer(22, Modele());
    QString l, c;
    qint32 avant = 0;
    QByteArray ecrit;
    // Different codes ask for a copy. The last argument receives the image that was written, which
    // must match the stored record byte for byte.
    LaunchDownloadMAJVuvex22(0, 2, "00000100", "00000200", "Version longue de plus de trente caracteres", l, 60000, avant, c,
                             {2, 13, QDate(2025, 3, 24), QDate(2025, 3, 30)}, &ecrit);
    const QByteArray r = Lire(22, "00000200");
    EXPECT_EQ(ecrit, r);
    EXPECT_EQ(Texte(r, 564, 8), QStringLiteral("20250325"));
    EXPECT_EQ(Texte(r, 846, 8), QString(8, ' '));
    EXPECT_EQ(Texte(r, 8, 5), QStringLiteral("A0001")) << "copied from the model";
    // The version is cut at 30 characters and split over two fields, 20 at 805 and the next 10 at
    // 243.
    EXPECT_EQ(Texte(r, 805, 20) + Texte(r, 243, 10), QStringLiteral("Version longue de plus de tren"));
    EXPECT_EQ(Texte(r, 434, 1) + Texte(r, 433, 1) + Texte(r, 547, 1), QStringLiteral("ONN"));
    EXPECT_EQ(Texte(r, 548, 16), QStringLiteral("2025032420250330"));
    EXPECT_EQ(Texte(r, 358 + 12, 1), QStringLiteral("O"));
    EXPECT_EQ(Texte(Lire(22, "00000100"), 564, 8), QStringLiteral("20200101")) << "the model is untouched";

    const qsizetype m = Marque();
    // l and avant are the variables the copy above used, so the call itself has to empty the label
    // and set the earlier duration to 0.
    LaunchDownloadMAJVuvex22(0, 2, "00009999", "00009999", "", l, 60000, avant, c, {});
    EXPECT_TRUE(l.isEmpty());
    EXPECT_EQ(avant, 0);
    EXPECT_TRUE(LignesDepuis(m).isEmpty());
}

TEST_F(TitleRecordsTest, CategoryTotalsAreCountedAgainAndThePileLosesItsDoubles) {
    Inserer(22, Image(900, {{0, "00000001"}, {68, "POP"}, {465, "00"}, {103, "0180"}}));
    Inserer(22, Image(900, {{0, "00000002"}, {68, "POP"}, {465, "00"}, {103, "0240"}}));
    Inserer(22, Image(900, {{0, "00000003"}, {68, "ROCK"}, {465, "00"}, {103, "0500"}}));
    Inserer(21, Image(980, {{0, "CATEGPOP  "}, {10, "Pop"}}));
    // The pile: category, then position; code 00000001 twice, REC twice.
    for (const auto& [code, position] : {std::pair{"00000001", "000001"}, std::pair{"00000001", "000002"},
                                         std::pair{"RECORD01", "000003"}, std::pair{"RECORD01", "000004"},
                                         std::pair{"00000002", "000005"}})
        Inserer(24, Image(100, {{0, code}, {8, "POP  "}, {13, position}}));
    // POP has two songs of 180 and 240 s, so the totals become 0002 and 00000420. The ROCK song of
    // 500 s must stay out of them.
    LaunchDownloadMAJVuvex21(0, 2, QStringLiteral("POP"));
    const QByteArray t = Lire(21, "CATEGPOP  ");
    EXPECT_EQ(Texte(t, 676, 4), QStringLiteral("0002"));
    EXPECT_EQ(Texte(t, 680, 8), QStringLiteral("00000420"));
    QStringList pile;
    // Key 1 of file 24 is the category in five characters and the position in six. Zero characters
    // sort before the digits, so the search starts at the first POP entry.
    QString cle = QStringLiteral("POP  ") + QString(6, QChar(0));
    QByteArray p(100, ' ');
    // Operation 9 finds the first key equal to or above the text, and 6 steps to the next until
    // the status is no longer 0.
    for (qint16 op = 9; BTRieve(0, op, cle, 1, 24, 2, QStringLiteral("T"), p) == 0; op = 6) pile << Texte(p, 0, 8);
    // The entries keep the order of their positions. The second 00000001 is gone, while RECORD01
    // may stand in the pile twice.
    EXPECT_EQ(pile, (QStringList{"00000001", "RECORD01", "RECORD01", "00000002"}));
    // No category record: counted and dropped, silently.
    const qsizetype m = Marque();
    LaunchDownloadMAJVuvex21(0, 2, QStringLiteral("ROCK"));
    EXPECT_EQ(Rapports(LignesDepuis(m)), 0);
}

TEST_F(TitleRecordsTest, PileEntriesAreCopiedUpdatedOrBuiltFromTheStationsSongRecord) {
    Inserer(20, Image(300, {{0, "A0001"}, {15, "Alpha"}}));
    const QByteArray chanson = Image(900, {{0, "00000300"}, {8, "A0001"}, {68, "POP"}});
    const QString libelle = QStringLiteral("Un titre de plus de trente caracteres [V2]");
    // The pile has no entry for this code yet, so one is built: category and artist code from the
    // song image, the name Alpha from file 20. Four digits hold the duration, so the 12346 s are
    // stored as 2346.
    LaunchDownloadMAJVuvex24(0, 2, "00000300", "00000300", libelle, 12345678, chanson);
    QByteArray p = Lire(24, "00000300");
    EXPECT_EQ(p, Image(100, {{0, "00000300"}, {8, "POP"}, {13, "00001"}, {19, "00001"}, {25, "Alpha"},
                             {50, libelle.left(30)}, {80, "2346"}, {84, "20250325"}, {92, "00"}}));
    // An update changes the label and the duration only; 0 ms keeps it.
    p.replace(13, 6, "000042");
    QString cle = "00000300";
    // Makes the entry current for the update below; p already holds the new position and must not
    // be read over.
    ASSERT_EQ(BTRieve(0, 5, cle, 0, 24, 2, "T"), 0);
    ASSERT_EQ(BTRieve(0, 3, cle, 0, 24, 2, "T", p), 0);
    LaunchDownloadMAJVuvex24(0, 2, "00000300", "00000300", "Autre", 0, chanson);
    p = Lire(24, "00000300");
    EXPECT_EQ(Texte(p, 13, 6), QStringLiteral("000042"));
    EXPECT_EQ(Texte(p, 50, 5), QStringLiteral("Autre"));
    EXPECT_EQ(Texte(p, 80, 4), QStringLiteral("2346"));
    // A copy: the model's entry under the new code.
    LaunchDownloadMAJVuvex24(0, 2, "00000300", "00000301", "Copie", 60000, chanson);
    const QByteArray c = Lire(24, "00000301");
    EXPECT_EQ(Texte(c, 13, 6), QStringLiteral("000042"));
    EXPECT_EQ(Texte(c, 80, 4), QStringLiteral("0060"));
    EXPECT_EQ(Texte(Lire(24, "00000300"), 50, 5), QStringLiteral("Autre"));
    // Nothing written on the station's song: a blank source, never another's.
    LaunchDownloadMAJVuvex24(0, 2, "00000400", "00000400", "Vide", 0, QByteArray());
    EXPECT_EQ(Lire(24, "00000400"), Image(100, {{0, "00000400"}, {13, "00001"}, {19, "00001"}, {50, "Vide"},
                                              {80, "0000"}, {84, "20250325"}, {92, "00"}}));
}

TEST_F(TitleRecordsTest, SoundFileRecordsKeepTheModelsSubBaseOrStartBlank) {
    Inserer(20, Image(300, {{0, "A0001"}, {15, "Alpha"}}));
    const QByteArray chanson = Image(900, {{0, "JIN00013"}, {8, "A0001"}, {68, "JING"}});
    QByteArray modele = Image(150, {{0, "JIN00012"}, {8, "J"}, {111, "3"}, {121, "wav"}, {80, "Modele"}});
    Inserer(26, modele);
    Inserer(26, Image(150, {{0, "JIN00013"}, {111, "7"}}));
    Inserer(26, Image(150, {{0, "JIN00013"}, {111, "8"}}));
    // The target JIN00013 already has two records, with sub-bases 7 and 8. Both must give way to
    // one copy of the model's record.
    LaunchDownloadMAJVuvex26(0, 2, "JIN00012", "JIN00013", "Copie", 999, chanson);
    const QByteArray c = Lire(26, "JIN00013");
    EXPECT_EQ(Texte(c, 111, 1), QStringLiteral("3")) << "the old records went, the model's sub-base came";
    for (int o : {0, 19, 33, 72}) EXPECT_EQ(Texte(c, o, 8), QStringLiteral("JIN00013")) << o;
    EXPECT_EQ(Texte(c, 112, 1) + Texte(c, 120, 4), QStringLiteral("NSs48"));
    EXPECT_EQ(Texte(c, 80, 6), QStringLiteral("Modele"));
    QString cle = "JIN00013";
    QByteArray x(150, ' ');
    ASSERT_EQ(BTRieve(0, 5, cle, 0, 26, 2, "T", x), 0);
    // Status 9 means that the end of the file was reached. JIN00013 is the highest code here, so a
    // second record of it would be found by this step.
    EXPECT_EQ(BTRieve(0, 6, cle, 0, 26, 2, "T", x), 9) << "one record for the code";

    // No model record: a new one from a blank image.
    const QString libelle = QStringLiteral("Un titre de plus de trente caracteres!");
    // The letter follows the prefix of the code: J for JIN, U for PUB and * for the other two. It
    // stands in four places of the record, mostly beside the code, because several keys begin with
    // it.
    for (const auto& [code, lettre] : {std::pair{"JIN00020", "J"}, std::pair{"PUB00001", "U"}, std::pair{"XYZ00001", "*"},
                                       std::pair{"00000020", "*"}}) {
        SCOPED_TRACE(code);
        LaunchDownloadMAJVuvex26(0, 2, "ABSENT01", code, libelle, 1000, chanson);
        const QByteArray n = Lire(26, code);
        QByteArray attendu = Image(150, {{0, code}, {8, lettre}, {9, "A0001"}, {19, code}, {27, lettre}, {28, "JING"},
                                         {33, code}, {41, lettre}, {42, libelle.left(30)}, {72, code}, {80, "Alpha"},
                                         {111, "0"}, {112, "E"}, {120, "Ss48"}, {124, libelle.mid(30)}, {149, "0"}});
        // The duration in milliseconds is a four-byte number, lowest byte first: 1000 is 0x03E8,
        // stored as E8 03 00 00.
        attendu[116] = char(0xE8);
        attendu[117] = char(0x03);
        attendu[118] = 0;
        attendu[119] = 0;
        // Comparing byte by byte names the offset that differs, which a comparison of whole images
        // would not.
        for (int i = 0; i < 150; ++i) EXPECT_EQ(n[i], attendu[i]) << i;
    }
}

TEST_F(TitleRecordsTest, WrittenRecordsAreFoundAgainThroughEveryKey) {
    Inserer(20, Image(300, {{0, "A0001"}, {15, "Alpha"}}));
    Inserer(22, Image(900, {{0, "JIN00012"}, {8, "A0001"}, {23, "Jingle Matin"}, {68, "JING"}}));
    QString libelle, categorie;
    qint32 avant = 0;
    QByteArray chanson;
    // The new title shares its artist, category and title with JIN00012, so in file 22 both
    // records answer to keys 1, 4 and 5.
    LaunchDownloadMAJVuvex22(0, 2, "JIN00012", "JIN00099", "", libelle, 5000, avant, categorie, {}, &chanson);
    LaunchDownloadMAJVuvex24(0, 2, "JIN00099", "JIN00099", libelle, 5000, chanson);
    LaunchDownloadMAJVuvex26(0, 2, "JIN00099", "JIN00099", libelle, 5000, chanson);
    // (key number, file, key text as a reader would give it): the title keys
    // read without regard to case.
    struct Cas {
        qint16 fichier, cle;
        QString texte;
        int debut, largeur;  // where the code lies in the found image
    };
    const Cas cas[] = {
        {22, 0, "JIN00099", 0, 8},
        {22, 1, "A0001", 0, 8},
        {22, 4, "JING ", 0, 8},
        {22, 5, "jingle matin", 0, 8},
        {24, 0, "JIN00099", 0, 8},
        {24, 1, "JING 00001 ", 0, 8},
        {24, 2, "JING jingle matin", 0, 8},
        {26, 0, "JIN00099", 0, 8},
        {26, 1, "JA0001     JIN00099", 0, 8},
        {26, 2, "JJING JIN00099", 0, 8},
        {26, 3, "Jjingle matin", 0, 8},
    };
    // Reading starts at the first key not below the text and goes on while the found key, which
    // BTRieve puts back into cle, still begins with it. Several records can share such a
    // beginning, so the code decides which one is meant. If the walk ends without a match, trouve
    // stays empty and the check fails.
    for (const Cas& c : cas) {
        SCOPED_TRACE(QStringLiteral("file %1 key %2").arg(c.fichier).arg(c.cle).toStdString());
        QByteArray enr(TailleTamponBTR(c.fichier), ' ');
        QString cle = c.texte;
        QByteArray trouve;
        // Among the records whose key begins with the text, the new title's.
        for (qint16 op = 9; BTRieve(0, op, cle, c.cle, c.fichier, 2, QStringLiteral("T"), enr) == 0 &&
                            cle.startsWith(c.texte, Qt::CaseInsensitive);
             op = 6)
            if (Texte(enr, c.debut, c.largeur) == QStringLiteral("JIN00099")) {
                trouve = enr;
                break;
            }
        EXPECT_FALSE(trouve.isEmpty());
    }
}

}  // namespace
}  // namespace dz::test
