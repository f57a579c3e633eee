// Where a sound lies in the library, its title, its artists and its cue
// points, on real database files.
#include <gtest/gtest.h>

#include <QDir>

#include "core/state.h"
#include "database/db_fixture.h"
#include "sound/cue_points.h"
#include "sound/sound_library.h"

namespace dz::test {
namespace {

TEST(SoundNames, TheKindOfACodeAndTheDisplayTitle) {
    // The match is exact: lower case, digits and a code of two letters all give 0, the kind of
    // ordinary numbered sounds. EXT and TMP share kind 12.
    const std::pair<const char*, qint16> kinds[] = {
        {"JIN", 1}, {"LIN", 2}, {"PUB", 11}, {"EXT", 12}, {"TMP", 12}, {"jin", 0}, {"123", 0}, {"JI", 0}, {"", 0}};
    for (const auto& [p, k] : kinds) EXPECT_EQ(SerieDeRepertoire(QString::fromLatin1(p)), k) << p;

    struct Cas {
        QString titre, complement;
        bool avec, inchange;
        QString attendu;
    };
    // A complement made of NUL characters counts as absent. The title then comes back as it was,
    // outer spaces included, whereas a title that gets a complement is trimmed.
    const QString nuls(10, QChar(0));
    const Cas cas[] = {
        {QStringLiteral(" Rock\\Pop "), QStringLiteral("Live"), true, false, QStringLiteral("Rock/Pop [Live]")},
        {QStringLiteral(" Titre "), nuls, true, false, QStringLiteral(" Titre ")},
        {QStringLiteral("A\\B"), QStringLiteral("Live"), false, false, QStringLiteral("A/B")},
        {QStringLiteral(" T "), QStringLiteral("Li") + QChar(0) + QStringLiteral("ve "), true, false,
         QStringLiteral("T [Li ve]")},
        {QStringLiteral(" T\\ "), QStringLiteral("Live"), true, true, QStringLiteral(" T/ ")},
        {QStringLiteral("T"), QStringLiteral("   "), true, false, QStringLiteral("T")},
    };
    for (const Cas& c : cas) {
        bool inchange = c.inchange;
        EXPECT_EQ(TitreDuMorceau(c.titre, c.complement, c.avec, inchange), c.attendu) << c.attendu.toStdString();
    }
}

class SoundLibraryTest : public DatabaseTest {
  protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        // The first index is the kind given by SerieDeRepertoire (0 numbered, 1 JIN, 11 PUB), the
        // second the sub-base slot. Some entries end with a backslash and some do not, so the
        // tests also see that a path gets exactly one.
        DossiersSons[0][0] = QStringLiteral("A:\\Sons\\Mus");
        DossiersSons[0][3] = QStringLiteral("A:\\Sons\\Mus3\\");
        DossiersSons[1][0] = QStringLiteral("A:\\Sons\\Jin");
        DossiersSons[11][0] = QStringLiteral("A:\\Sons\\Pub");
    }
    // A sound-file record: code, sub-base slot, format.
    static void Son(const char* code, const char* slot, const char* format) {
        // The numbers are byte offsets in a 150-byte record: code at 0, slot at 111, format at
        // 121. Operation 2 of Btrieve is an insert, and status 0 means it was done.
        QByteArray enr = Image(150, {{0, QString::fromLatin1(code)}, {111, QString::fromLatin1(slot)},
                                     {121, QString::fromLatin1(format)}});
        QString cle;
        ASSERT_EQ(BTRieve(0, 2, cle, 0, 26, 1, QStringLiteral("T"), enr), 0);
    }
};

TEST_F(SoundLibraryTest, FoldersAreMadeOnFirstUseAndAgainWhenDeletedAndAnEmptySlotTakesSlotZero) {
    // Kind 1 has no slot 3, so slot 0's folder is used, created on disk and copied into the empty
    // slot, as the next line checks.
    EXPECT_EQ(DetermineDossierSon(0, 1, 3), QStringLiteral("A:\\Sons\\Jin\\"));
    EXPECT_EQ(DossiersSons[1][3], QStringLiteral("A:\\Sons\\Jin")) << "kept for the rest of the run";
    EXPECT_TRUE(QDir(path(QStringLiteral("Sons/Jin"))).exists());
    EXPECT_EQ(DossiersSonsCrees, QStringLiteral("A:\\Sons\\Jin\\,"));
    // A folder whose text is part of one already seen is not listed again.
    DossiersSons[2][0] = QStringLiteral("A:\\Sons\\");
    EXPECT_EQ(DetermineDossierSon(0, 2, 0), QStringLiteral("A:\\Sons\\"));
    EXPECT_EQ(DossiersSonsCrees, QStringLiteral("A:\\Sons\\Jin\\,"));

    ASSERT_TRUE(QDir(path(QStringLiteral("Sons/Jin"))).removeRecursively());
    // DossiersSonsCrees still names this folder; being listed must not stop it from being created
    // again.
    EXPECT_EQ(DetermineDossierSon(0, 1, 0), QStringLiteral("A:\\Sons\\Jin\\"));
    EXPECT_TRUE(QDir(path(QStringLiteral("Sons/Jin"))).exists()) << "made again after a deletion";

    EXPECT_EQ(DetermineDossierSon(0, 13, 0), QString()) << "a kind without folders";
    // The mark comes after the call for kind 13, so the two "Err: " lines counted below belong to
    // kind 14 and slot 10, which lie outside the table.
    const qsizetype avant = Marque();
    EXPECT_EQ(DetermineDossierSon(0, 14, 0), QString());
    EXPECT_EQ(DetermineDossierSon(0, 1, 10), QString());
    EXPECT_EQ(Compte(LignesDepuis(avant), QStringLiteral("Err: ")), 2) << LignesDepuis(avant).join('\n').toStdString();
}

TEST_F(SoundLibraryTest, TheSoundFileRecordGivesTheSlotAndTheExtension) {
    CreerEtOuvrir(26);
    // Slot 3 leads to "Mus3", and "W48" counts as a wave format once lower-cased, so the path ends
    // in ".wav". The other records each change one of these conditions.
    Son("12345678", "3", "W48");
    Son("JIN00001", "X", "mp2");
    Son("PUB00001", "5", "wav");
    Son("0AB00001", "0", "wav");
    // In character order "99A" comes after "999", because "A" follows "9", while "0AB" lies
    // between "000" and "999". That comparison decides whether DefaultExtension looks at the
    // record.
    Son("99A00001", "0", "wav");
    Son("LIN00001", "0", "   ");
    DossiersSons[2][0] = QStringLiteral("A:\\Sons\\Lin");
    struct Cas {
        const char* code;
        const char* chemin;
    };
    const Cas cas[] = {
        {"12345678", "A:\\Sons\\Mus3\\12345678.wav"},  // format read lower-cased
        {"JIN00001", "A:\\Sons\\Jin\\JIN00001.s48"},   // a letter slot is slot 0; mp2 is not a wave
        {"PUB00001", "A:\\Sons\\Pub\\PUB00001.s48"},   // never read: slot 0 and ".s48"
        {"00000009", "A:\\Sons\\Mus\\00000009.s48"},   // no record
        {"LIN00001", "A:\\Sons\\Lin\\LIN00001.s48"},
    };
    // The kind comes from the first three characters, the slot and extension from the record.
    // Changing either part moves the file the program looks for.
    for (const Cas& c : cas)
        EXPECT_EQ(DetermineFichierSonServeur(QString::fromLatin1(c.code), QStringLiteral("Test:T")),
                  QString::fromLatin1(c.chemin));
    // Read for a code between "000" and "999", not for one beyond.
    EXPECT_EQ(DefaultExtension(0, QStringLiteral("0AB00001")), QStringLiteral(".wav"));
    EXPECT_EQ(DefaultExtension(0, QStringLiteral("99A00001")), QStringLiteral(".s48"));
    EXPECT_EQ(DefaultExtension(0, QStringLiteral("PUB00001")), QStringLiteral(".s48"));
}

TEST_F(SoundLibraryTest, AnUnreadableSoundFileTableGivesNoPath) {
    const qsizetype avant = Marque();
    // Table 26 was never created here, so the read itself fails. That differs from a missing
    // record, which still gives slot 0 and ".s48": with no readable table the path is empty and a
    // report is made.
    EXPECT_EQ(DetermineFichierSonServeur(QStringLiteral("12345678"), QStringLiteral("Test:T")), QString());
    EXPECT_GE(Rapports(LignesDepuis(avant)), 1);
    // The extension alone falls back to ".s48" even when the table cannot be read.
    EXPECT_EQ(DefaultExtension(0, QStringLiteral("12345678")), QStringLiteral(".s48"));
}

TEST_F(SoundLibraryTest, TheArtistsTextJoinsTheNamesFoundOnTheStation) {
    CreerEtOuvrir(20, 2);
    for (const auto& [code, nom, suite] : {std::tuple{"A0001", "Alpha", ""}, std::tuple{"B0002", "Beta et", "Gamma"}}) {
        // The name sits at 15, padded to 30 characters, and its second part at 194.
        QByteArray enr = Image(300, {{0, QString::fromLatin1(code)},
                                     {15, QString::fromLatin1(nom).leftJustified(30)},
                                     {194, QString::fromLatin1(suite)}});
        QString cle;
        ASSERT_EQ(BTRieve(0, 2, cle, 0, 20, 2, QStringLiteral("T"), enr), 0);
    }
    // "Beta et" is 7 characters long, so 23 spaces of padding remain before "Gamma". With an empty
    // second part, as for "Alpha", the padding is dropped.
    const QString beta = QStringLiteral("Beta et                       Gamma");
    EXPECT_EQ(LibArtistes(0, 2, QStringLiteral("A0001"), QStringLiteral("B0002")), QStringLiteral("Alpha\n") + beta);
    // A blank first code keeps its line break, so the second artist stays on the second line. With
    // neither name found the text is empty, without the break.
    EXPECT_EQ(LibArtistes(0, 2, QStringLiteral("     "), QStringLiteral("B0002")), QStringLiteral("\n") + beta);
    EXPECT_EQ(LibArtistes(0, 2, QStringLiteral("Z9999"), QStringLiteral("     ")), QString());
}

TEST_F(SoundLibraryTest, CuePointsGoByKindAndTheNextSoundsStayANewOneIsBlankBeyondItsFields) {
    CreerEtOuvrir(31);
    // Code, kind, number.
    for (const char* cle : {"12345678001", "12345678002", "12345678501", "12345679001"}) {
        // Bytes at 31 and 44 are filled on purpose: they are what a later save must not carry over
        // from the record buffer.
        QByteArray enr = Image(50, {{0, QString::fromLatin1(cle)}, {31, QStringLiteral("77X")}, {44, QStringLiteral("JUNK!!")}});
        QString k;
        ASSERT_EQ(BTRieve(0, 2, k, 0, 31, 1, QStringLiteral("T"), enr), 0);
    }
    // Each call removes the points of one kind, the ninth character of the key, whatever their
    // number: kind 0 takes both 001 and 002, kind 5 takes 501. Kinds without a point must pass
    // quietly.
    for (qint16 t = 0; t <= 9; ++t) PtxDetruirePointeur(0, 1, QStringLiteral("12345678"), t);
    QByteArray enr(50, ' ');
    QString cle = QStringLiteral("00000000000");
    // Operation 9 reads the first key greater than or equal to the one given, so starting from
    // zeros finds the lowest record left.
    ASSERT_EQ(BTRieve(0, 9, cle, 0, 31, 1, QStringLiteral("T"), enr), 0);
    EXPECT_EQ(cle.left(11), QStringLiteral("12345679001")) << "only the next sound's point is left";
    // Operation 6 reads the next record; status 9 is the end of the file, which proves nothing
    // else remains.
    ASSERT_EQ(BTRieve(0, 6, cle, 0, 31, 1, QStringLiteral("T"), enr), 9);

    // The buffer holds what the last read left; a new point is blank beyond
    // the fields of its kind.
    PtxSauvegarderPointeur(0, 1, QStringLiteral("12345678"), 5, 180000, 0, -1, 0, true);
    // The position is written as ten digits at 11, 2500 giving "0000002500", and the second value
    // likewise at 21. The last flag puts "O" at 33 for kind 0 but leaves no trace for kind 5, and
    // 123 reaches 34 only for kind 9.
    PtxSauvegarderPointeur(0, 1, QStringLiteral("12345678"), 0, 2500, 0, -1, 0, true);
    PtxSauvegarderPointeur(0, 1, QStringLiteral("12345678"), 6, 1, 2, -1, 0, false);
    PtxSauvegarderPointeur(0, 1, QStringLiteral("12345678"), 9, 1, 2, 7, 123, false);
    const std::pair<QString, QByteArray> attendus[] = {
        {"12345678001", Image(50, {{0, "12345678001"}, {11, "0000002500"}, {21, "0000000000"}, {33, "O"}})},
        {"12345678501", Image(50, {{0, "12345678501"}, {11, "0000180000"}, {21, "0000000000"}})},
        {"12345678601", Image(50, {{0, "12345678601"}, {11, "0000000001"}, {21, "0000000002"}})},
        {"12345678901",
         Image(50, {{0, "12345678901"}, {11, "0000000001"}, {21, "0000000002"}, {34, "0000000123"}})},
    };
    // Operation 5 reads by exact key. Comparing the whole 50 bytes, not the fields alone, is what
    // catches leftovers.
    for (const auto& [k, image] : attendus) {
        cle = k;
        ASSERT_EQ(BTRieve(0, 5, cle, 0, 31, 1, QStringLiteral("T"), enr), 0) << k.toStdString();
        EXPECT_EQ(enr, image) << k.toStdString();
    }

    // A duplicate is reported and changes nothing.
    const qsizetype avant = Marque();
    // Key 12345678001 exists already with 2500, so the insert is refused and 9999 must not show up
    // when the record is read back.
    PtxSauvegarderPointeur(0, 1, QStringLiteral("12345678"), 0, 9999, 0, -1, 0, false);
    EXPECT_GE(Rapports(LignesDepuis(avant)), 1);
    cle = QStringLiteral("12345678001");
    ASSERT_EQ(BTRieve(0, 5, cle, 0, 31, 1, QStringLiteral("T"), enr), 0);
    EXPECT_EQ(enr.mid(11, 10), QByteArray("0000002500"));
}

TEST_F(SoundLibraryTest, AFailingCuePointFileEndsTheDeletionAfterOneReport) {
    // What one failing call reports by itself (the file is not open).
    qsizetype avant = Marque();
    QString cle = QStringLiteral("12345678000");
    BTRieve(0, 9, cle, 0, 31, 1, QStringLiteral("T"));
    // Measured and not written as a constant, so the test holds however many lines a failing call
    // reports. A deletion that kept reading after the failure would add this number again.
    const int parAppel = Rapports(LignesDepuis(avant));
    avant = Marque();
    PtxDetruirePointeur(0, 1, QStringLiteral("12345678"), 0);
    EXPECT_EQ(Rapports(LignesDepuis(avant)), parAppel + 1) << "one read, one report of its own, then the end";
}

}  // namespace
}  // namespace dz::test
