// The task record's image, numbering of new tasks, the repairs of older
// records, the split user name and password and the podcast packing.
#include "database/db_fixture.h"
#include "platform/cp1252/cp1252.h"
#include "tasks/record_image.h"
#include "tasks/task_record.h"

namespace dz::test {
namespace {

// Checks the task record at two levels: as a fixed-width image of bytes, which is written, read,
// trimmed, merged and repaired in memory, and as a stored record, for the numbering that looks in
// the task file. Each test starts with that file newly created and open. Stocker and Supprimer
// change its content through BTRieve, and Numero asks for the next number as a save would.
class TaskRecordTest : public DatabaseTest {
  protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        CreerEtOuvrir(kFichierTaches);
    }
    // Inserts a minimal task. The ASSERT inside ends only this helper, not the calling test, so a
    // failed insert is reported and the test then goes on without the record.
    void Stocker(const QString& type, const QString& no) {
        TaskRecord t;
        t.TypeTache = type;
        t.No = no;
        t.Libelle = QStringLiteral("Tâche ") + no;
        QByteArray enreg = t.ToImage();
        // Eight characters, the length of a task key: two for the kind and six for the number, as
        // in DL000001.
        QString cle(8, QLatin1Char(' '));
        ASSERT_EQ(
            BTRieve(0, btr::op::kInsert, cle, 0, kFichierTaches, 1, QStringLiteral("T:I"), enreg),
            0);
    }
    void Supprimer(const QString& cleTache) {
        // The buffer needs the full record length, since the read below fills it with the whole
        // record.
        QByteArray enreg(kLongueurTache, ' ');
        QString cle = cleTache;
        ASSERT_EQ(
            BTRieve(0, btr::op::kGetEqual, cle, 0, kFichierTaches, 1, QStringLiteral("T:S"), enreg),
            0);
        // A Btrieve delete removes the current record, the one the preceding read positioned on.
        // Without the get-equal there would be nothing to delete.
        ASSERT_EQ(
            BTRieve(0, btr::op::kDelete, cle, 0, kFichierTaches, 1, QStringLiteral("T:S"), enreg),
            0);
    }
    QString Numero(const QString& type) {
        return NumeroNouvelleTache(type, 0, QStringLiteral("Lib_DL:SauverDL"));
    }
};

// A record with every field set to a value of its own survives the trip
// through the image, at the offsets the stored files use.
// A field's trailing blanks go, and nothing else: not the blanks inside, not
// a no-break space (0xA0) at its end, and a field reaching past the image
// reads what it can.
TEST_F(TaskRecordTest, ATrimmedFieldLosesOnlyItsTrailingBlanks) {
    // Twenty bytes: 0 to 7 hold the first text, 8 to 11 the accented one, 12 and 13 the one ending
    // in 0xA0, 14 to 17 blanks, and 18 and 19 a blank and y. The last case asks for 6 bytes at 18,
    // four more than there are, and gets the two that exist with the leading blank kept.
    const QByteArray image = QByteArray("AB  C   ") + QByteArray("\xE9t\xE9 ") +
                             QByteArray("x\xA0") + QByteArray("    ") + QByteArray(" y");
    struct Case {
        int offset, largeur;
        QString attendu;
    } cases[] = {
        {0, 8, QStringLiteral("AB  C")},
        {0, 2, QStringLiteral("AB")},
        {8, 4, QStringLiteral("\u00E9t\u00E9")},
        {12, 2, QStringLiteral("x\u00A0")},
        {14, 4, QString()},
        {14, 0, QString()},
        {18, 6, QStringLiteral(" y")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(image::TexteRogne(image, c.offset, c.largeur), c.attendu)
            << c.offset << "+" << c.largeur;
}

// Fills a record, checks chosen fields by their bytes, reads the image back, then uses the same
// image to test the merge done when the editor saves.
TEST_F(TaskRecordTest, EveryFieldKeepsItsPlaceInTheImage) {
    TaskRecord t;
    t.TypeTache = kTypeUpload;
    t.No = QStringLiteral("000042");
    t.Libelle = QStringLiteral("Météo €");
    // True is kept as -1, so its two bytes are FF FF in the image.
    t.Actif = -1;
    t.Permanent = 0;
    t.DateDebut = QStringLiteral("20240131");
    t.DateFin = QStringLiteral("20241231");
    t.Poste = QStringLiteral("STUDIO1");
    t.Frequence = 7;
    t.Annee = 2024;
    t.Mois = 12;
    t.Semaine = 3;
    t.Jour = 31;
    t.Heure = 23;
    t.Minute = 59;
    t.Priorite = 2;
    t.IdExclusion = QStringLiteral("00012");
    t.DateMinimale = QStringLiteral("20230101");
    t.Analyse = 1;
    t.Serveur = QStringLiteral("ftp.radio.test");
    t.NoPort = 2121;
    t.SetUserComplet(QStringLiteral("utilisateur"));
    t.SetPWComplet(QStringLiteral("secret"));
    t.ConnexionActive = -1;
    t.Retry = 3;
    t.TimeOut = 60;
    t.SecureSSL = -1;
    t.Convert = -1;
    t.Conversion = 4;
    t.Reserve1 = -5;
    // Too large for 16 bits, like Reserve4 below: a two-byte field would bring 70000 back as 4464.
    t.Reserve2 = 70000;
    t.Reserve3 = 3;
    t.Reserve4 = -70000;
    t.DossierFTP = QStringLiteral("/depot/jingles");
    t.FichierFTP = QStringLiteral("jingle<YYYYMMDD>.mp3");
    // 255 fills a whole byte, so reading it as a signed value would show; it must appear as FF at
    // offset 454.
    t.ModeMorceau = {255, 0};
    t.MorceauAEcraser = QStringLiteral("MUS00001");
    t.MorceauADupliquer = QStringLiteral("MUS00002");
    t.Normaliser = -1;
    t.NormalisationAuto = 0;
    t.ValeurNormalisation = -1.5f;
    t.DupliquerSiNouveauSon = -1;
    // Each rule gets its own value (-3, 997, 1997 and so on), so two rules in each other's place
    // would show. For the first, the unsigned subtraction wraps and the cast brings it back to -3.
    for (size_t i = 0; i < t.Regles.size(); ++i) t.Regles[i] = qint16(i * 1000 - 3);
    t.StartNext = 123456;
    t.Parties = QStringLiteral("1");
    for (size_t i = 0; i < t.Partie.size(); ++i) t.Partie[i] = i % 2 ? "1" : "0";
    t.DossierDownload = QStringLiteral("D:\\Sons\\Depot");
    t.Extension = QStringLiteral("mp3");
    t.Filtre = QStringLiteral("02");
    t.BlocNoteMaster = QStringLiteral("1");
    t.StartNextPosition = QStringLiteral("1");
    t.SupprimerFichier = QStringLiteral("1");
    t.SupprimerFichierMemes = QStringLiteral("0");
    t.SupprimerPlayerAbsent = QStringLiteral("1");
    t.SupprimerFichierAbsent = QStringLiteral("0");
    t.Reserve5 = QString();
    t.S48 = QStringLiteral("N");
    t.BlocNoteFTP = QStringLiteral("1");
    t.Declenchement = 1;
    t.TypeServeur = 8;
    t.TypeFichier = 2;
    t.CommandeUDP = QStringLiteral("GO NEWS");
    t.PointMontage = QStringLiteral("/live");
    t.NomFichier = QStringLiteral("titre.xml");
    t.Nature = QStringLiteral("2");
    t.SupprimerPlayer = QStringLiteral("1");
    t.Remplacer = QStringLiteral("1");
    t.RemplacerSon = QStringLiteral("MUS00003");
    t.FadeIn = 2500;
    t.SecureSSH = -1;
    t.SupprimerPlayerMemes = QStringLiteral("1");

    const QByteArray img = t.ToImage();
    ASSERT_EQ(img.size(), kLongueurTache);
    // A few fields by their raw bytes, as another program reads them.
    EXPECT_EQ(img.mid(0, 8), QByteArray("UL000042"));
    // The text is stored in code page 1252, one byte a character, with é as E9 and the euro sign
    // as 80, and is filled with blanks to its 40 bytes.
    EXPECT_EQ(img.mid(8, 40), QByteArray("M\xE9t\xE9o \x80").leftJustified(40, ' '));
    EXPECT_EQ(img.mid(48, 2), QByteArray("\xFF\xFF", 2));
    // Numbers are stored low byte first: 2024 is 07E8 in hexadecimal, hence E8 07. The explicit
    // length matters for the values below that contain zero bytes, which would otherwise end the
    // literal early.
    EXPECT_EQ(img.mid(90, 2), QByteArray("\xE8\x07", 2));
    // The port takes four bytes: 2121 is 0849 in hexadecimal.
    EXPECT_EQ(img.mid(220, 4), QByteArray("\x49\x08\0\0", 4));
    EXPECT_EQ(img.mid(454, 2), QByteArray("\xFF\0", 2));
    EXPECT_EQ(img.mid(739, 1), QByteArray("N"));
    // The fade-in of 2500 is 09C4 in hexadecimal, again over four bytes.
    EXPECT_EQ(img.mid(892, 4), QByteArray("\xC4\x09\0\0", 4));
    EXPECT_EQ(img.mid(898, 1), QByteArray("1"));
    EXPECT_EQ(img.mid(117, 1), QByteArray(" "));  // fillers stay blank
    EXPECT_EQ(img.mid(889, 3), QByteArray("   "));

    const TaskRecord r = TaskRecord::FromImage(img);
    // Writing the reread record again must give identical bytes, which also covers the fields that
    // have no check of their own here.
    EXPECT_EQ(r.ToImage(), img);
    EXPECT_EQ(r.Libelle, t.Libelle);
    EXPECT_EQ(r.Regles, t.Regles);
    EXPECT_EQ(r.ValeurNormalisation, -1.5f);
    EXPECT_EQ(r.Reserve4, -70000);
    EXPECT_EQ(r.UserComplet(), QStringLiteral("utilisateur"));
    EXPECT_EQ(r.PWComplet(), QStringLiteral("secret"));
    EXPECT_FALSE(r.FadeInBlanc);
    EXPECT_EQ(r.Cle(), QStringLiteral("UL000042"));

    // The editor's save takes whole fields: every byte a field writes is in
    // one, and an unchanged field keeps the stored bytes, whatever the
    // editor held for it.
    const QByteArray vide = TaskRecord{}.ToImage();
    // The arguments are the stored image, the image of what the editor first held and the image of
    // what it holds now. A field that differs between the last two is taken from the third, the
    // others stay as stored; starting from blanks, the result is the full image.
    EXPECT_EQ(FusionnerTache(vide, vide, img), img);
    TaskRecord renomme = r;
    renomme.Libelle = QStringLiteral("Autre");
    renomme.NoPort = 0;
    TaskRecord lu = r;
    lu.NoPort = 0;  // a cell the table left blank
    QByteArray attendu = img;
    // Only the label's bytes, 8 to 47, may change. Both editor images say port 0, so the port
    // counts as unchanged and the stored 2121 survives.
    attendu.replace(8, 40, renomme.ToImage().mid(8, 40));
    EXPECT_EQ(FusionnerTache(img, lu.ToImage(), renomme.ToImage()), attendu);
    // The user name goes whole, its two pieces together.
    TaskRecord long_ = r;
    // 35 characters fill the first piece and run into the second. The stored image given to the
    // merge is blank, so a piece not carried over would be missing from the name read back.
    long_.SetUserComplet(QString(30, QLatin1Char('u')) + QStringLiteral("suite"));
    EXPECT_EQ(TaskRecord::FromImage(FusionnerTache(vide, img, long_.ToImage())).UserComplet(),
              long_.UserComplet());
}

TEST_F(TaskRecordTest, TextsAreCutToTheirWidths) {
    TaskRecord t;
    t.TypeTache = kTypeDownload;
    t.No = QStringLiteral("000001");
    t.Libelle = QString(45, QLatin1Char('L'));
    t.Poste = QString(25, QLatin1Char('P'));
    t.DossierDownload = QString(200, QLatin1Char('D'));
    // The user name is split 30 and 20, so 60 characters lose their last ten. The password is
    // split 20 and 10, and 35 characters lose five.
    t.SetUserComplet(QString(60, QLatin1Char('u')));
    t.SetPWComplet(QStringLiteral("p").repeated(35));
    const TaskRecord r = TaskRecord::FromImage(t.ToImage());
    EXPECT_EQ(r.Libelle, QString(40, QLatin1Char('L')));
    EXPECT_EQ(r.Poste, QString(20, QLatin1Char('P')));
    EXPECT_EQ(r.DossierDownload, QString(170, QLatin1Char('D')));
    EXPECT_EQ(r.UserComplet(), QString(50, QLatin1Char('u')));
    EXPECT_EQ(r.PWComplet(), QStringLiteral("p").repeated(30));
    EXPECT_EQ(r.User, QString(30, QLatin1Char('u')));
    EXPECT_EQ(r.UserSuite, QString(20, QLatin1Char('u')));
    EXPECT_EQ(r.PWSuite, QString(10, QLatin1Char('p')));
}

TEST_F(TaskRecordTest, NewTasksTakeTheHighestNumberOfTheirKindPlusOne) {
    EXPECT_EQ(Numero(kTypeDownload), QStringLiteral("000001"));
    Stocker(kTypeUpload, QStringLiteral("000005"));
    EXPECT_EQ(Numero(kTypeDownload), QStringLiteral("000001")) << "the other kind counts not";
    for (const char* no : {"000001", "000002", "000007"})
        Stocker(kTypeDownload, QString::fromLatin1(no));
    // The gap after 000002 is not filled: the number comes from the highest, 7, plus one.
    EXPECT_EQ(Numero(kTypeDownload), QStringLiteral("000008"));
    EXPECT_EQ(Numero(kTypeUpload), QStringLiteral("000006"));
    Stocker(kTypeDownload, QStringLiteral("000008"));
    Supprimer(QStringLiteral("DL000008"));
    // Nothing remembers a deleted number: once the highest task is gone, its number is given out
    // again.
    EXPECT_EQ(Numero(kTypeDownload), QStringLiteral("000008"));
    // Asking for a number overwrites the buffer with the last task found of that kind, so a caller
    // must fill the buffer after the call, not before.
    EXPECT_EQ(EnrVUVE038.mid(0, 8), QByteArray("DL000007")) << "the shared buffer receives it";
}

TEST_F(TaskRecordTest, PastTheLastNumberANewTaskIsRefused) {
    Stocker(kTypeDownload, QStringLiteral("999999"));
    // One more than 999999 does not fit in six digits. The caller gets an empty string, which it
    // must test before storing, and one line goes to the log; the other kind still numbers
    // normally.
    EXPECT_EQ(Numero(kTypeDownload), QString());
    EXPECT_EQ(LignesRecentes().filter(QStringLiteral("No task number left for DL")).size(), 1);
    EXPECT_EQ(Numero(kTypeUpload), QStringLiteral("000001"));
}

TEST_F(TaskRecordTest, OlderRecordsAreRepairedAndWrittenBackOnlyWhenNumbersWereBlank) {
    // Each case overwrites width bytes at offset with blanks; a width of 0 leaves the image alone.
    // Rules are two bytes each from offset 482, so rule 3 is at 488. The last member is the answer
    // expected from the repair.
    const struct {
        const char* what;
        int offset, width;
        bool ecrire;
    } cases[] = {
        {"fade-in of four blanks", 892, 4, true},
        {"a rule of two blanks", 482 + 2 * 3, 2, true},
        {"start-next position blank", 716, 1, false},
        {"nothing blank", 0, 0, false},
    };
    for (const auto& c : cases) {
        TaskRecord t;
        t.TypeTache = kTypeDownload;
        t.No = QStringLiteral("000001");
        t.Libelle = QStringLiteral("x");
        t.StartNextPosition = QStringLiteral("1");
        // The rule and the fade-in are not zero, so a repair that reset a sound value would be
        // noticed.
        t.Regles[3] = 7;
        t.FadeIn = 10;
        QByteArray img = t.ToImage();
        // Two blanks read as a number give 8224 (2020 in hexadecimal), not zero, which is why such
        // records need mending.
        if (c.width > 0) img.replace(c.offset, c.width, QByteArray(c.width, ' '));
        TaskRecord r = TaskRecord::FromImage(img);
        // The result tells the caller whether to write the record back. A blank start-next
        // position is mended in memory too, but does not ask for a write by itself.
        EXPECT_EQ(ReparerTache(r), c.ecrire) << c.what;
        // Going through the image again proves that the mended values are what would be stored,
        // and works out FadeInBlanc afresh from the bytes.
        const TaskRecord relu = TaskRecord::FromImage(r.ToImage());
        EXPECT_TRUE(relu.StartNextPosition == QLatin1String("0") ||
                    relu.StartNextPosition == QLatin1String("1"))
            << c.what;
        EXPECT_FALSE(relu.FadeInBlanc) << c.what;
        EXPECT_EQ(relu.FadeIn, c.offset == 892 ? 0 : 10) << c.what;
        EXPECT_EQ(relu.Regles[3], c.offset == 488 ? 0 : 7) << c.what;
        EXPECT_EQ(relu.StartNextPosition,
                  c.offset == 716 ? QStringLiteral("0") : QStringLiteral("1"))
            << c.what;
    }
}

TEST_F(TaskRecordTest, APodcastOrderIsPackedIntoTheUserFields) {
    // ForcerEnvoi and ForcerHeure are left alone and must come back false, so both states of a
    // flag make the trip.
    PodcastPacking p;
    p.IdEmission = QStringLiteral("12");
    p.IdArticle = QStringLiteral("345");
    p.IdMorceau = QStringLiteral("6789");
    p.RazFichierXml = true;
    p.ForcerDate = true;
    p.Date = QDate(2024, 3, 5);
    p.Heure = 7;
    p.Minute = 5;
    TaskRecord t;
    PackPodcast(t, p);
    // Three identifiers padded to 8, four flags of one character and two blanks make 30, the exact
    // width of User.
    EXPECT_EQ(t.User, QStringLiteral("12      345     6789    1010  "));
    // The date takes eight digits, the hour and the minute two each with a leading zero; with the
    // rest that makes 20, the width of UserSuite.
    EXPECT_EQ(t.UserSuite, QStringLiteral("202403050705") + QStringLiteral("00      "));
    // Unpacking starts from a record read out of an image, so the packed text must fit the stored
    // fields and not only the strings in memory.
    const TaskRecord r = TaskRecord::FromImage(t.ToImage());
    const PodcastPacking q = UnpackPodcast(r);
    EXPECT_EQ(q.IdEmission, p.IdEmission);
    EXPECT_EQ(q.IdArticle, p.IdArticle);
    EXPECT_EQ(q.IdMorceau, p.IdMorceau);
    EXPECT_TRUE(q.RazFichierXml);
    EXPECT_FALSE(q.ForcerEnvoi);
    EXPECT_TRUE(q.ForcerDate);
    EXPECT_FALSE(q.ForcerHeure);
    EXPECT_EQ(q.Date, p.Date);
    EXPECT_EQ(q.Heure, 7);
    EXPECT_EQ(q.Minute, 5);
}

}  // namespace
}  // namespace dz::test
