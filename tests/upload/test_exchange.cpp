// The exchange between stations on proftpd over loopback: a title of an
// exchange category goes out with its sound, picture and records, then the
// exchange base and the journal as consistent copies; unchanged titles stay
// home, refused puts leave no trace in the journal.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>

#include "core/folders.h"
#include "core/site.h"
#include "core/state.h"
#include "database/base_open.h"
#include "database/btrieve_call.h"
#include "database/btrieve_files.h"
#include "database/db_fixture.h"
#include "database/record_buffers.h"
#include "database/reopen.h"
#include "database/typed_table.h"
#include "dialogs/popup.h"
#include "ftp/ftp_panels.h"
#include "platform/btrieve/btrieve.h"
#include "core/system_stop.h"
#include "support/slow_disk.h"
#include "support/test_servers.h"
#include "system/clock.h"
#include "tasks/tableur.h"
#include "upload/exchange_base.h"
#include "upload/exchange_journal.h"
#include "upload/launch_upload.h"

namespace dz::test {
namespace {

std::string S(const QStringList& l) {
    return l.join('\n').toStdString();
}

class ExchangeTest : public DatabaseTest {
  protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        for (qint16 f : {20, 21, 22, 26, 31, 32, 50}) CreerEtOuvrir(f);
        for (qint16 f : kFichiersBaseEchange) ASSERT_EQ(Creer(f, kStationEchange), 0);
        PbBVUVEA050Present = true;
        BaseRecord[0].NbStation = 1;
        BaseRecord[0].Shared = QStringLiteral("A:\\Shared\\");
        DossierPartage[0] = QStringLiteral("A:\\Shared\\");
        DossiersSons[1][0] = QStringLiteral("A:\\Sons\\");
        SetClockForTests([] { return QDateTime(QDate(2025, 3, 7), QTime(9, 5, 3)); });
        InitGeneralTableurUL(1, true, false);
        fpSpreadUL().SetMaxRows(1);
        // An exchange category, a lower-case lookalike, and an ordinary one.
        TypedTableRecord echange;
        echange.Type = QStringLiteral("CAT_2");
        echange.Code = QStringLiteral("EXC01");
        echange.SetDataAt(849, QStringLiteral("O"));
        Inserer(21, echange.ToImage());
        TypedTableRecord minuscule = echange;
        minuscule.Type = QStringLiteral("cat_2");
        minuscule.Code = QStringLiteral("EXC02");
        Inserer(21, minuscule.ToImage());
        Inserer(21, Image(TailleTamponBTR(21), {{0, "CATEGEXC01"}, {10, "Echanges"}}));
        Titre("JIN00012", "EXC01", "A0001A0002", 123456);
        Titre("JIN00013", "EXC02", "A0002", 2000);  // in the lower-case category: never sent
        Inserer(20, Image(TailleTamponBTR(20), {{0, "A0001"}, {15, "Chanteuse"}}));
        Inserer(31, Image(TailleTamponBTR(31), {{0, "JIN00012001"}}));
        Inserer(32, Image(TailleTamponBTR(32), {{0, "JIN0001201"}}));
        writeFile(QStringLiteral("Shared/Image/Morceau/JIN00012.jpg"), QByteArray(3000, 'j'));
    }
    void TearDown() override {
        serveur_.Stop();
        DatabaseTest::TearDown();
    }
    static void Inserer(qint16 fichier, const QByteArray& image) {
        QString cle;
        QByteArray e = image;
        ASSERT_EQ(BTRieve(0, 2, cle, 0, fichier, 1, QStringLiteral("T"), e), 0);
    }
    void Titre(const char* code, const char* categorie, const char* artistes, int taille) {
        Inserer(22, Image(TailleTamponBTR(22), {{0, code}, {8, artistes}, {68, categorie}, {445, "20250301"},
                                                {459, "101520"}, {891, "20250228"}}));
        Inserer(26, Image(TailleTamponBTR(26), {{0, code}, {111, "0"}}));
        writeFile(QStringLiteral("Sons/") + code + QStringLiteral(".s48"), QByteArray(taille, 's'));
    }
    void Serveur() {
        dir_ = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(serveur_.Start(QStringLiteral("ftp_start"), dir_->path(), {QStringLiteral("plain")},
                                   {QStringLiteral("FTP_PASSWORD=pw-42")}))
            << serveur_.erreurs.toStdString();
        racine_ = dir_->path() + QStringLiteral("/root/");
    }
    void Tache(const QString& dossier = QStringLiteral("/")) {
        FpSpread& g = fpSpreadUL();
        for (int c = 1; c <= kNbColonnesUL; ++c) g.SetText(c, 1, QString());
        for (const auto& [c, t] : std::initializer_list<std::pair<int, QString>>{
                 {1, "000009"}, {3, "Echanges"}, {25, "127.0.0.1"}, {26, QString::number(serveur_.port)},
                 {27, "tester"}, {28, "pw-42"}, {31, "10"}, {35, dossier}, {51, "7"}})
            g.SetText(c, 1, t);
    }
    QStringList Lancer() {
        const qsizetype m = Marque();
        LaunchUpload(QStringLiteral("000009"), true);
        return LignesDepuis(m);
    }
    // The names the server received, in order (proftpd's transfer log: each
    // file went under its temporary name, ".<name>.part", renamed once whole).
    QStringList Recus() const {
        QFile f(dir_->path() + QStringLiteral("/xfer.log"));
        QStringList noms;
        if (!f.open(QIODevice::ReadOnly)) return noms;
        for (const QByteArray& l : f.readAll().split('\n')) {
            const QList<QByteArray> champs = l.simplified().split(' ');
            // Files received with bytes in them: not the deletes the log
            // also holds, nor the empty file that asks whether the server
            // renames.
            if (champs.size() <= 11 || champs[11] != "i" || champs[7] == "0") continue;
            QString nom = QFileInfo(QString::fromUtf8(champs[8])).fileName();
            if (nom.startsWith(QLatin1Char('.')) && nom.endsWith(QLatin1String(".part"))) nom = nom.mid(1).chopped(5);
            noms << nom;
        }
        return noms;
    }
    std::unique_ptr<QTemporaryDir> dir_;
    QString racine_;
    TestServer serveur_;
};

bool Integre(const QString& chemin) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(chemin).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return false;
    sqlite3_stmt* st = nullptr;
    bool ok = sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK &&
              sqlite3_step(st) == SQLITE_ROW && QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) == "ok";
    sqlite3_finalize(st);
    sqlite3_close_v2(db);
    return ok;
}

TEST_F(ExchangeTest, WithoutTheJournalNothingHappens) {
    PbBVUVEA050Present = false;
    Tache();
    const QStringList l = Lancer();
    EXPECT_EQ(l.filter("UL: PbBVUVEA050Present = False").size(), 1) << S(l);
    EXPECT_TRUE(l.filter("EchangeSX").isEmpty()) << S(l);
}

TEST_F(ExchangeTest, ATitleGoesOutWithItsRecordsThenTheBaseFilesAndOnlyChangesGoAgain) {
    Serveur();
    Tache();
    const QStringList l = Lancer();
    const QStringList attendus{"JIN00012.s48", "JIN00012.jpg", "VUVEZ20.bt6", "VUVEZ21.bt6", "VUVEZ22.bt6",
                               "VUVEZ31.bt6", "VUVEZ32.bt6", "VUVE050.bt6"};
    EXPECT_EQ(Recus(), attendus) << S(l);
    EXPECT_EQ(l.filter("UL: Disconnect |NoUL: 0").size(), 1) << S(l);
    EXPECT_EQ(l.filter(QRegularExpression("^CommandULFTPConnect.Caption: .* \\|NoUL: 0$")).size(), 1) << S(l);
    EXPECT_TRUE(l.filter(QRegularExpression("^Err")).isEmpty()) << S(l);
    const auto& items = PopupControlDLUL(0).Items();
    EXPECT_TRUE(std::any_of(items.begin(), items.end(), [](const auto& i) { return i.Caption.contains("Upload Echanges SX"); }));
    EXPECT_TRUE(std::any_of(items.begin(), items.end(), [](const auto& i) { return i.Caption == "Upload terminé"; }));
    // The base was closed and reopened once the run ended.
    EXPECT_FALSE(ReouvertureBaseEnAttente());
    const qsizetype fin = l.indexOf(QStringLiteral("UL: Disconnect |NoUL: 0"));
    EXPECT_FALSE(l.mid(fin).filter("File to Open: A:\\Data\\VUVEA22.bt6").isEmpty()) << S(l);
    for (qint16 f : kFichiersBaseEchange) EXPECT_FALSE(FichierOuvert(0, kStationEchange, f)) << f;
    EXPECT_TRUE(FichierOuvert(0, 1, 22)) << "the base is open again";
    EXPECT_EQ(PanneauUL[0].CaptionConnect, QStringLiteral("Connecter"));

    // What went out opens as a database of its own and holds the title.
    btr::SetDataRoots({path(QStringLiteral("Data")), racine_});
    for (const QString& n : attendus.mid(2)) EXPECT_TRUE(Integre(racine_ + n)) << n.toStdString();
    auto cles = [&](const QString& nom, int longueur) {
        AutrePoignee p;
        QStringList k;
        EXPECT_EQ(p.Ouvrir(racine_ + nom, 1000), 0) << nom.toStdString();
        for (int16_t s = p.Appel(btr::op::kGetFirst, QByteArray(), 0); s == 0; s = p.Appel(btr::op::kGetNext, QByteArray(), 0))
            k << QString::fromLatin1(p.enr.left(longueur));
        p.Appel(btr::op::kClose, QByteArray(), 0);
        return k;
    };
    EXPECT_EQ(cles("VUVEZ20.bt6", 5), QStringList{"A0001"});
    EXPECT_EQ(cles("VUVEZ21.bt6", 10), QStringList{"CATEGEXC01"});
    EXPECT_EQ(cles("VUVEZ22.bt6", 8), QStringList{"JIN00012"});
    EXPECT_EQ(cles("VUVEZ31.bt6", 11), QStringList{"JIN00012001"});
    EXPECT_EQ(cles("VUVEZ32.bt6", 10), QStringList{"JIN0001201"});
    EXPECT_EQ(cles("VUVE050.bt6", 56),
              QStringList{"JIN00012202502280000202503011015000012345620250307090503"});

    // Nothing changed: only the database files go again.
    QFile::remove(dir_->path() + QStringLiteral("/xfer.log"));
    Lancer();
    EXPECT_EQ(Recus(), attendus.mid(2));
    // The sound grew by a byte: it goes again, recorded at its new size.
    writeFile(QStringLiteral("Sons/JIN00012.s48"), QByteArray(123457, 's'));
    QFile::remove(dir_->path() + QStringLiteral("/xfer.log"));
    Lancer();
    EXPECT_EQ(Recus(), attendus);
    QString cle = QStringLiteral("JIN00012");
    QByteArray ligne(journal::kLongueur, ' ');
    ASSERT_EQ(BTRieve(0, 5, cle, 0, 50, 1, QStringLiteral("T"), ligne), 0);
    EXPECT_EQ(ligne.mid(journal::kFileSize, 10), QByteArray("0000123457"));
}

// A refused put leaves the title out of the exchange base and the journal:
// it goes again at the next run.
// A library on a share whose server froze: the title's sound is looked at
// on workers, the loop hears the stop, and the run ends with nothing sent and
// nothing recorded.
TEST_F(ExchangeTest, ALibraryOnAFrozenShareHoldsNeitherTheLoopNorTheStop) {
    FrozenShare gele(path(QStringLiteral("Gele")));
    if (!gele.mounted()) GTEST_SKIP() << "a frozen share needs root and FUSE";
    Serveur();
    Tache();
    DossiersSons[1][0] = QStringLiteral("A:\\Gele\\");
    QStringList l;
    {
        const auto battement = gele.stopWhenHeld();
        l = Lancer();
    }
    EXPECT_TRUE(ArretSystemeRecu.load()) << "the loop did not turn while the share held the look\n" << S(l);
    EXPECT_FALSE(gele.guardFired()) << "the exchange waited on the frozen share";
    EXPECT_FALSE(Recus().contains(QStringLiteral("JIN00012.s48"))) << S(l);
    QByteArray ligne(journal::kLongueur, ' ');
    QString cle = QStringLiteral("JIN00012");
    EXPECT_NE(BTRieve(0, qint16(btr::op::kGetEqual), cle, 0, 50, 1, QStringLiteral("T"), ligne), 0)
        << "a title not sent was recorded in the journal";
}

TEST_F(ExchangeTest, ARefusedPutLeavesNoRecordsAndNoJournalRow) {
    Serveur();
    QDir().mkpath(racine_ + QStringLiteral("ferme"));
    QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("2121:2121"), racine_});
    QFile::setPermissions(racine_ + QStringLiteral("ferme"), QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther |
                                                                  QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup);
    Tache(QStringLiteral("/ferme"));
    const QStringList l = Lancer();
    EXPECT_EQ(l.filter(QRegularExpression("^Err: UL: 000009 \\|File: JIN00012.s48 \\|Err: 10013: ")).size(), 1) << S(l);
    QString cle = QStringLiteral("JIN00012");
    QByteArray ligne(journal::kLongueur, ' ');
    EXPECT_EQ(BTRieve(0, 5, cle, 0, 50, 1, QStringLiteral("T"), ligne), 4);
    OuvrirBaseEchange(0);
    QByteArray e(TailleTamponBTR(22), ' ');
    cle = QStringLiteral("JIN00012");
    EXPECT_EQ(BTRieve(0, 5, cle, 0, 22, kStationEchange, QStringLiteral("T"), e), 4);
    FermerBaseEchange(0);
}

// The picture of the first artist stands in for the title's own, never the
// second's; a wave sound goes under ".s48" too.
TEST_F(ExchangeTest, PicturesFallBackToTheFirstArtistOnly) {
    Serveur();
    Tache();
    QFile::remove(path(QStringLiteral("Shared/Image/Morceau/JIN00012.jpg")));
    struct Cas {
        const char* artiste;  // the one picture there is
        bool image;
    } cas[] = {{"A0002", false}, {"A0001", true}};
    for (const Cas& c : cas) {
        QDir(path(QStringLiteral("Shared/Image/Artiste"))).removeRecursively();
        writeFile(QStringLiteral("Shared/Image/Artiste/") + c.artiste + QStringLiteral(".jpg"), QByteArray(500, 'a'));
        // A changed title each time, so it goes out.
        writeFile(QStringLiteral("Sons/JIN00012.s48"), QByteArray(123456 + (c.image ? 1 : 0), 'w'));
        QFile::remove(dir_->path() + QStringLiteral("/xfer.log"));
        const QStringList l = Lancer();
        EXPECT_EQ(Recus().contains("JIN00012.jpg"), c.image) << c.artiste << "\n" << S(Recus());
        EXPECT_TRUE(Recus().contains("JIN00012.s48"));
        if (c.image) {
            QFile f(racine_ + QStringLiteral("JIN00012.jpg"));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), QByteArray(500, 'a'));
        }
    }
}

// A work copy that cannot be made sends nothing and records nothing; a
// database file whose copy fails is named and not sent; a journal that
// cannot be read stops the titles and sends no database file.
TEST_F(ExchangeTest, FailedCopiesAndAnUnreadableJournalSendNothingOfThem) {
    Serveur();
    Tache();
    QDir().mkpath(path(QStringLiteral("Local/SX3_Dozeror/Echange_SX/JIN00012.s48")));
    QDir().mkpath(path(QStringLiteral("Local/SX3_Dozeror/Echange_SX/VUVEZ21.bt6")));
    QStringList l = Lancer();
    EXPECT_FALSE(Recus().contains("JIN00012.s48"));
    EXPECT_EQ(l.filter(QRegularExpression("^Err: UL: 000009: Copy of the database file failed \\(status \\d+\\): "
                                          "A:\\\\Data\\\\VUVEZ21.bt6 \\|Not sent$"))
                  .size(),
              1)
        << S(l);
    EXPECT_FALSE(Recus().contains("VUVEZ21.bt6"));
    EXPECT_TRUE(Recus().contains("VUVEZ22.bt6"));
    // The journal goes only after the whole exchange base.
    EXPECT_FALSE(Recus().contains("VUVE050.bt6")) << S(Recus());
    EXPECT_EQ(l.filter("Err: UL: 000009: VUVE050.bt6 not sent: the exchange base did not all go |Not sent").size(), 1) << S(l);
    QString cle = QStringLiteral("JIN00012");
    QByteArray ligne(journal::kLongueur, ' ');
    EXPECT_EQ(BTRieve(0, 5, cle, 0, 50, 1, QStringLiteral("T"), ligne), 4);
    // Next run, the copy can be made: the title goes.
    QDir(path(QStringLiteral("Local/SX3_Dozeror/Echange_SX/JIN00012.s48"))).removeRecursively();
    QFile::remove(dir_->path() + QStringLiteral("/xfer.log"));
    Lancer();
    EXPECT_TRUE(Recus().contains("JIN00012.s48")) << S(Recus());

    // The journal closed under the run: it answers neither "found" nor "not
    // found"; the connection still ends and the base is reopened.
    writeFile(QStringLiteral("Sons/JIN00012.s48"), QByteArray(5000, 'z'));
    FichierPervasiveFermer(0, 1, 1, 50);
    QFile::remove(dir_->path() + QStringLiteral("/xfer.log"));
    l = Lancer();
    EXPECT_TRUE(Recus().isEmpty()) << S(Recus());
    EXPECT_EQ(l.filter("UL: Disconnect |NoUL: 0").size(), 1) << S(l);
    EXPECT_TRUE(FichierOuvert(0, 1, 50)) << "reopened with the base";
}

// The journal without the exchange base files (as a fresh base leaves
// them): said once, nothing sent, no connection.
TEST_F(ExchangeTest, MissingExchangeBaseFilesSendNothing) {
    Serveur();
    Tache();
    FermerBaseEchange(0);
    ASSERT_TRUE(QFile::remove(path(QStringLiteral("Data/VUVEZ20.bt6"))));
    ASSERT_TRUE(QFile::remove(path(QStringLiteral("Data/VUVEZ32.bt6"))));
    OuvrirBaseEchange(0);
    const QStringList l = Lancer();
    EXPECT_EQ(l.filter(QRegularExpression("^Err: UL: 000009: the exchange base files are missing: VUVEZ20.bt6, VUVEZ32.bt6 "
                                          "\\(in .*/Data/\\) \\|Nothing sent$"))
                  .size(),
              1)
        << S(l);
    EXPECT_TRUE(Recus().isEmpty()) << S(Recus());
    EXPECT_TRUE(l.filter("UL: Disconnect").isEmpty()) << S(l);
}

// Another run still going: the base is closed and reopened once, when the
// last run ends.
TEST_F(ExchangeTest, TheReopenWaitsForTheLastRun) {
    Serveur();
    Tache();
    DownloadEnCours = true;
    const QStringList l = Lancer();
    EXPECT_TRUE(ReouvertureBaseEnAttente());
    const qsizetype fin = l.indexOf(QStringLiteral("UL: Disconnect |NoUL: 0"));
    EXPECT_TRUE(l.mid(fin).filter("File to Open: A:\\Data\\VUVEA22.bt6").isEmpty()) << S(l);
    DownloadEnCours = false;
    const qsizetype m = Marque();
    ReouvrirBaseSiDemandee();
    ReouvrirBaseSiDemandee();
    EXPECT_EQ(LignesDepuis(m).filter("File to Open: A:\\Data\\VUVEA22.bt6").size(), 1);
    EXPECT_FALSE(ReouvertureBaseEnAttente());
}

TEST_F(ExchangeTest, AWaveSoundGoesOutUnderS48) {
    Serveur();
    Tache();
    Inserer(22, Image(TailleTamponBTR(22), {{0, "JIN00014"}, {68, "EXC01"}, {891, "20250228"}}));
    Inserer(26, Image(TailleTamponBTR(26), {{0, "JIN00014"}, {111, "0"}, {121, "wav"}}));
    writeFile(QStringLiteral("Sons/JIN00014.wav"), QByteArray(4000, 'w'));
    Lancer();
    EXPECT_TRUE(Recus().contains("JIN00014.s48")) << S(Recus());
    EXPECT_FALSE(Recus().contains("JIN00014.wav"));
    QFile f(racine_ + QStringLiteral("JIN00014.s48"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray(4000, 'w'));
}

TEST_F(ExchangeTest, AllSlotsBusyGiveOnlyTheirLines) {
    for (auto& p : PanneauUL) p.CaptionConnect = QStringLiteral("Annuler");
    const int ouverts = btr::OpenFileCount();
    const qsizetype m = Marque();
    LaunchUpload_EchangeSX(QStringLiteral("000009"), true, QStringLiteral("127.0.0.1"), 21, QStringLiteral("tester"),
                           QStringLiteral("pw"), false, 0, 10, 0, 0, QStringLiteral("/"));
    const QStringList l = LignesDepuis(m);
    EXPECT_EQ(btr::OpenFileCount(), ouverts) << "the exchange base is closed again";
    QStringList echange = l.filter("EchangeSX");
    EXPECT_EQ(echange.size(), 5) << S(l);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(echange.value(i), QStringLiteral("Sub: LIB_UL:LaunchUpload_EchangeSX: NoUL: %1/5").arg(i + 1));
    EXPECT_TRUE(l.filter("Disconnect").isEmpty());
}

}  // namespace
}  // namespace dz::test
