// A slot connected as the engines connect it (panel filled, then the
// connection operation) against proftpd on loopback.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <memory>

#include "core/log.h"
#include "dialogs/msgbox.h"
#include "ftp/ftp_connexion.h"
#include "ftp/ftp_errors.h"
#include "ftp/ftp_panels.h"
#include "ftp/ftp_panes.h"
#include "core/incidents.h"
#include "tasks/launch_queues.h"
#include "support/fixture.h"
#include "core/unattended.h"
#include "support/slow_disk.h"
#include "support/test_servers.h"
#include "system/file_operation.h"

namespace dz::test {
namespace {

// Puts one line per entry, so a failed check prints a readable list. An empty list gives an empty
// string, which the last test of the file compares against directly.
std::string S(const QStringList& l) {
    return l.join(QLatin1Char('\n')).toStdString();
}

// Gives each test its own server over a temporary folder holding Musique/Nouveau/titre.mp3, and
// replaces the message boxes with a recorder, so a test can read what was shown and choose the
// reply in advance.
class ConnexionTest : public DozerorTest {
  protected:
    void SetUp() override {
        DozerorTest::SetUp();
        dir_ = std::make_unique<QTemporaryDir>();
        // The server gets through its environment the same password that Remplir later types into
        // a panel. A fatal failure here makes gtest skip the test's body, so no test runs without
        // a server.
        ASSERT_TRUE(serveur_.Start(QStringLiteral("ftp_start"), dir_->path(), {QStringLiteral("plain")},
                                   {QStringLiteral("FTP_PASSWORD=") + kMdp}))
            << serveur_.erreurs.toStdString();
        const QString racine = dir_->path() + QStringLiteral("/root");
        QDir().mkpath(racine + QStringLiteral("/Musique/Nouveau"));
        QFile f(racine + QStringLiteral("/Musique/Nouveau/titre.mp3"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        f.close();
        // The tree was created by the test's own user. Handing it to 2121 gives the server's user
        // access; folders a test adds later keep the test's user as owner unless it repeats this
        // step.
        QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("2121:2121"), racine});
        // The three lists grow together, one entry per box, so equal indexes describe the same
        // box. The reply is read when the box opens, which is why a test sets reponse_ before the
        // call that asks.
        SetMsgBoxForTests([this](const QString& t, qint32 boutons, const QString& titre) {
            boites_ << t;
            boutons_ << boutons;
            titres_ << titre;
            return reponse_;
        });
    }
    void TearDown() override {
        // The server stops first, while its folder still exists: dir_ is removed only when the
        // fixture object itself is destroyed.
        serveur_.Stop();
        DozerorTest::TearDown();
    }
    void Remplir(PanneauFtp& p, const QString& mdp) {
        p.Serveur = QStringLiteral(" 127.0.0.1 ");
        p.NoPort = QString::number(serveur_.port);
        p.Timeout = QStringLiteral("10");
        p.Utilisateur = QStringLiteral("tester");
        p.MotDePasse = mdp;
    }
    // A text that nothing else would log by chance, so finding it in the log means the password
    // leaked.
    const QString kMdp = QStringLiteral("Pw-9x-distinct");
    std::unique_ptr<QTemporaryDir> dir_;
    TestServer serveur_;
    // Connects download slot i to the server, in the start folder.
    void Connecter(int i, const QString& depart) {
        Remplir(PanneauDL[size_t(i)], kMdp);
        // A fatal assertion in a helper ends only the helper, not the test. A caller that must
        // stop as well wraps the call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_EQ(ConnexionDL(qint16(i), true, depart), 0);
    }
    // The names in the order the list shows them, so it checks both the content and the sort. A
    // row without cells counts as an empty name.
    QStringList Noms(int i) const {
        QStringList n;
        for (const QStringList& l : ListeDLFTPFiles[size_t(i)].Lignes) n << l.value(0);
        return n;
    }
    QStringList boites_;
    QList<qint32> boutons_;
    QStringList titres_;
    qint32 reponse_ = vbOK;
};

TEST_F(ConnexionTest, AConnectListsAndWalksDownTheStartFolderThenADisconnectFreesTheSlot) {
    Remplir(PanneauDL[1], kMdp);
    // The log already holds lines from the setup. Remembering its length and taking mid(avant)
    // later keeps only what the tested call wrote; the other tests use the same pattern.
    const qsizetype avant = LignesRecentes().size();
    // The path is awkward on purpose: wrong case, a doubled slash and a last level that does not
    // exist. The connect still succeeds and stops at the deepest folder it could enter,
    // /Musique/Nouveau.
    ASSERT_EQ(ConnexionDL(1, true, QStringLiteral("/musique//NOUVEAU/absent")), 0);
    const PanneauFtp& p = PanneauDL[1];
    EXPECT_EQ(p.CaptionConnect, QStringLiteral("Déconnecter"));
    // Slots count from 0 and their tabs from 1, so slot 1 is tab 02.
    EXPECT_EQ(p.TexteOnglet, QStringLiteral("02: Connecté"));
    EXPECT_TRUE(p.ParentActif);
    EXPECT_EQ(p.DossierDistant, QStringLiteral("/Musique/Nouveau"));
    EXPECT_EQ(DernierDossierFtpDL[1], p.DossierDistant);
    ASSERT_EQ(ListeDLFTPFiles[1].Lignes.size(), 1u);
    EXPECT_EQ(ListeDLFTPFiles[1].Lignes[0].value(0), QStringLiteral("titre.mp3"));
    // Sizes are padded on the left to nine characters, here eight spaces and the digit, which lets
    // a sort on the texts put them in numeric order.
    EXPECT_EQ(ListeDLFTPFiles[1].Lignes[0].value(1), QStringLiteral("        1"));
    EXPECT_EQ(ListeDLFTPFiles[1].Lignes[0].value(2).left(1), QStringLiteral("-"));
    const QStringList l = LignesRecentes().mid(avant);
    EXPECT_TRUE(l.filter(QStringLiteral("Err")).isEmpty()) << S(l);
    // The line carries the trimmed address and stars in place of the password; the check after it
    // covers the other lines of the connect as well.
    EXPECT_EQ(l.filter(QStringLiteral("Connect |NoDL")).value(0), QStringLiteral("DL: Connect |NoDL: 1 |Parameters: 127.0.0.1:%1 / tester:**** |Secure: False")
                              .arg(serveur_.port));
    EXPECT_FALSE(l.join(QLatin1Char('\n')).contains(kMdp));
    // Each level by its name first; a name the server refuses is looked up
    // in the listing, without regard to case on this side.
    QStringList dossiers;
    // Keeps what follows the first "|Folder: " of each line, which gives the walk in order.
    // "musique" is refused and retried as "Musique", "NOUVEAU" as "Nouveau"; "absent" matches
    // nothing in the listing, so it is asked for once and the walk ends.
    for (const QString& x : l.filter(QStringLiteral("ChangeDirectory |NoDL: 1")))
        dossiers << x.section(QStringLiteral("|Folder: "), 1);
    EXPECT_EQ(dossiers, (QStringList{"musique", "Musique", "NOUVEAU", "Nouveau", "absent"}))
        << S(l);
    EXPECT_TRUE(boites_.isEmpty());

    // A get on the slot moves its bar; the end of the transfer empties it.
    int plusHaut = 0;
    // The connection lives as long as this object. Declared after plusHaut, it is destroyed before
    // it, so the lambda cannot write to a variable that is gone.
    QObject contexte;
    // The bar is back at 0 by the time GetFile returns, so its highest value has to be caught
    // while the transfer runs.
    QObject::connect(&SignalPanneaux(), &PanneauxFtp::Change, &contexte, [&](bool upload, int slot) {
        if (!upload && slot == 1) plusHaut = std::max(plusHaut, PanneauDL[1].Progression);
    });
    ASSERT_EQ(FtpClientDL(1).GetFile(path(QStringLiteral("t.mp3")), QStringLiteral("titre.mp3")), 0);
    EXPECT_EQ(plusHaut, 100);
    EXPECT_EQ(p.Progression, 0);
    EXPECT_EQ(FtpTransferStatsDL[1].TailleATransferer, 1);
    EXPECT_FALSE(LignesRecentes().filter(QStringLiteral("DL: NoDL: 1 |Size to download: 1 bytes")).isEmpty());

    // The same operation on a connected slot disconnects it. A test that reuses a slot must
    // therefore leave it disconnected, or its next connect would be a disconnect.
    ASSERT_EQ(ConnexionDL(1, true, QString()), 0);
    EXPECT_EQ(p.CaptionConnect, QStringLiteral("Connecter"));
    EXPECT_EQ(p.TexteOnglet, QStringLiteral("02"));
    EXPECT_TRUE(ListeDLFTPFiles[1].Lignes.empty());
    EXPECT_FALSE(p.ParentActif);
    EXPECT_EQ(LignesRecentes().filter(QStringLiteral("DL: Disconnect |NoDL: 1")).size(), 1);
}

// The two sides differ on a failure: the download side returns 0 because its closing disconnect
// overwrites the code, while the upload side returns the connect's own error. The flags and the
// caption, not the download's return value, tell the failure.
TEST_F(ConnexionTest, AFailedConnectSaysWhyAndSetsTheSlotsFlagsOnBothSides) {
    Remplir(PanneauDL[0], QStringLiteral("wrong"));
    const qint32 dl = ConnexionDL(0, true, QString());
    EXPECT_EQ(dl, 0) << "the disconnect's code replaces the connect's";
    EXPECT_EQ(PanneauDL[0].CaptionConnect, QStringLiteral("Connecter"));
    EXPECT_TRUE(PanneauDL[0].ConnectActif);
    EXPECT_EQ(PanneauDL[0].Statut, QString()) << "emptied by the common end";
    ASSERT_EQ(boites_.size(), 1);
    EXPECT_TRUE(boites_[0].startsWith(QStringLiteral("Echec de la connexion:\r\n\r\nLogin refused")));
    EXPECT_FALSE(LignesRecentes().filter(QStringLiteral("Err: DL: FTP: Fail to connect: 12014: Login refused")).isEmpty());
    EXPECT_TRUE(FtpErrorFlagsDL.ErrGenerale[0]);

    // The upload side keeps the connect's code, logs its caption steps and
    // never retries without security: one connect line.
    Remplir(PanneauUL[2], kMdp);
    // The server was started as "plain", so a slot that asks for security is refused with
    // kErrTlsRefuse instead of going on in clear.
    PanneauUL[2].SecureSSL = true;
    const qsizetype avant = LignesRecentes().size();
    EXPECT_EQ(ConnexionUL(2, false, QString()), FtpClient::kErrTlsRefuse);
    const QStringList l = LignesRecentes().mid(avant);
    EXPECT_EQ(l.filter(QStringLiteral("UL: Connect |NoUL: 2")).size(), 1);
    // The button passes through "Annuler" while the connect is pending and returns to "Connecter"
    // once it has failed, one line for each step.
    EXPECT_EQ(l.filter(QStringLiteral("CommandULFTPConnect.Caption:")),
              (QStringList{"CommandULFTPConnect.Caption: Annuler |NoUL: 2 |A",
                           "CommandULFTPConnect.Caption: Connecter |NoUL: 2 |B"}));
    EXPECT_TRUE(FtpErrorFlagsUL.ErrGenerale[2]);
    // Still the one box of the wrong password: the upload was called with false as its second
    // argument and failed without opening another.
    EXPECT_EQ(boites_.size(), 1);
    // The download side does not retry without security either.
    Remplir(PanneauDL[3], kMdp);
    PanneauDL[3].SecureSSL = true;
    EXPECT_EQ(ConnexionDL(3, false, QString()), 0);
    EXPECT_EQ(LignesRecentes().filter(QStringLiteral("DL: Connect |NoDL: 3")).size(), 1);
    EXPECT_EQ(PanneauDL[3].CaptionConnect, QStringLiteral("Connecter"));
}

// A port text that is no port refuses the connection, never tries another port.
TEST_F(ConnexionTest, APortThatIsNoPortRefusesTheConnection) {
    SansEcran = true;  // the overflow's report goes to the log
    // One text too large for a 32-bit integer, one that fits but exceeds 65535, and one below
    // zero.
    for (const char* texte : {"99999999999", "70000", "-5"}) {
        Remplir(PanneauDL[1], kMdp);
        PanneauDL[1].NoPort = QString::fromLatin1(texte);
        const qsizetype avant = LignesRecentes().size();
        EXPECT_NE(ConnexionDL(1, false, QString()), 0) << texte;
        const QStringList l = LignesRecentes().mid(avant);
        // The refusal comes before the connect is logged, so no attempt was made with a truncated
        // or default port.
        EXPECT_TRUE(l.filter(QStringLiteral("DL: Connect |")).isEmpty()) << texte << S(l);
        EXPECT_EQ(l.filter(QStringLiteral("Err: DL: FTP: Port '%1' is no port (1 to 65535)").arg(QLatin1String(texte))).size(), 1)
            << S(l);
        EXPECT_EQ(PanneauDL[1].CaptionConnect, QStringLiteral("Connecter"));
    }
}

// The date column shows the server's date and time as its listing gives
// them (to the day for an old file, to the minute for a recent one, whose
// year the listing leaves out), with no shift of hours.
TEST_F(ConnexionTest, TheDateColumnShowsTheServersDatesAsWritten) {
    const QString dossier = dir_->path() + QStringLiteral("/root/Musique/Dates");
    QDir().mkpath(dossier);
    // Three days back is recent enough for the listing to give the time instead of the year. UTC
    // is used on both sides of the comparison, so a shift of hours would show.
    const QDateTime recent = QDateTime::currentDateTimeUtc().addDays(-3);
    // The expected texts follow what a listing can carry: 10:20:33 on the old file becomes
    // 00:00:00, and the recent file loses its seconds through the literal 00 in the format, so
    // 14:07:42 would be expected as 14:07:00.
    const struct {
        const char* nom;
        QDateTime quand;
        QString texte;
    } cas[] = {
        {"ancien.mp3", QDateTime(QDate(2023, 6, 15), QTime(10, 20, 33), Qt::UTC),
         QStringLiteral("2023-06-15 00:00:00")},
        {"recent.mp3", recent, recent.toString(QStringLiteral("yyyy-MM-dd HH:mm:00"))},
    };
    for (const auto& c : cas) {
        QFile f(dossier + QLatin1Char('/') + QLatin1String(c.nom));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        // setFileTime needs an open file. The second opening does not truncate and writes nothing,
        // so the date set here is the one that stays; the later chown leaves the modification time
        // alone.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(c.quand, QFileDevice::FileModificationTime));
    }
    QProcess::execute(QStringLiteral("chown"),
                      {QStringLiteral("-R"), QStringLiteral("2121:2121"), dossier});
    Connecter(2, QStringLiteral("/Musique/Dates"));
    ASSERT_EQ(ListeDLFTPFiles[2].Lignes.size(), 2u);
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        const auto& lignes = ListeDLFTPFiles[2].Lignes;
        // Rows are found by name, so the check does not depend on the order of the list.
        const auto l = std::find_if(lignes.begin(), lignes.end(), [&](const QStringList& r) {
            return r.value(0) == QLatin1String(c.nom);
        });
        ASSERT_NE(l, lignes.end());
        EXPECT_EQ(l->value(3), c.texte);
    }
}

using TriTest = DozerorTest;

// No server is needed: the rows are put straight into the slot's list and sorted there. The cases
// run in sequence, each starting from the column and order the one before it left.
TEST_F(TriTest, AHeaderClickSortsByThatColumnsTextsTheSameColumnAgainFlipsTheOrder) {
    // A reference to the slot's own rows, so the order read after each click is the one the click
    // produced.
    auto& lignes = ListeDLFTPFiles[3].Lignes;
    lignes = {{"b.mp3", "       20", "-rw-r--r--", "2024-05-01 10:00:00"},
              {"A.mp3", "      100", "-rw-r--r--", "2023-01-01 00:00:00"},
              {"c.mp3", "        3", "-rw-r--r--", "2025-02-02 08:00:00"}};
    // The clicked position counts from 1 and the stored column from 0. Order 0 is ascending and 1
    // descending: clicking position 4 twice gives column 3 with 0, then 1, and position 9 changes
    // neither.
    struct Cas {
        qint32 position;
        qint32 colonne, ordre;
        QStringList noms;
    };
    const Cas cas[] = {
        {1, 0, 1, {"c.mp3", "b.mp3", "A.mp3"}},  // both start at 0: "Nom" first goes down
        {1, 0, 0, {"A.mp3", "b.mp3", "c.mp3"}},
        {2, 1, 0, {"c.mp3", "b.mp3", "A.mp3"}},  // the sizes' padded texts
        {4, 3, 0, {"A.mp3", "b.mp3", "c.mp3"}},
        {4, 3, 1, {"c.mp3", "b.mp3", "A.mp3"}},
        {9, 3, 1, {"c.mp3", "b.mp3", "A.mp3"}},  // no such column
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.position);
        ListeDLFTPFiles_ColumnClick(3, c.position);
        EXPECT_EQ(TriListeFtpDL[3].Colonne, c.colonne);
        EXPECT_EQ(TriListeFtpDL[3].Ordre, c.ordre);
        QStringList noms;
        for (const QStringList& l : lignes) noms << l.value(0);
        EXPECT_EQ(noms, c.noms);
    }
    EXPECT_TRUE(ListeDLFTPFiles[3].Trie);
    EXPECT_FALSE(ListeDLFTPFiles[2].Trie);
}

TEST_F(ConnexionTest, ByHandTheParentButtonTheEnterKeyAndTheDoubleClickChangeFolder) {
    QDir().mkpath(dir_->path() + QStringLiteral("/root/Musique/Ancien"));
    // Root's own folder, closed to the server's user.
    const QString ferme = dir_->path() + QStringLiteral("/root/Musique/Ferme");
    QDir().mkpath(ferme);
    // This folder was made after the setup's chown, so it still belongs to the test's user, and
    // with rights for the owner alone the server's user cannot enter it.
    ASSERT_TRUE(QFile::setPermissions(ferme, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    Connecter(0, QStringLiteral("/Musique/Nouveau"));
    PanneauFtp& p = PanneauDL[0];
    // The expected path shows how the button builds its request: the box is trimmed, one trailing
    // slash dropped and ".." added with the separator the text uses, a backslash when the box is
    // empty.
    struct Cas {
        const char* boite;
        const char* chemin;  // what the server is asked for
        const char* apres;   // the box afterwards
    };
    // The last is refused: the box gets the last listed folder back.
    const Cas cas[] = {
        {" /Musique/Nouveau ", "/Musique/Nouveau/..", "/Musique"},
        {"/Musique/", "/Musique/..", "/"},
        {"Musique\\Nouveau", "Musique\\Nouveau\\..", "/Musique"},
        {"", "\\..", "/"},
        {"/Musique/Ferme/Sous", "/Musique/Ferme/Sous/..", "/"},
    };
    // The order of the cases matters because the server keeps its current folder. The second ends
    // in /, so the relative Musique\Nouveau\.. of the third resolves to /Musique; the fourth
    // returns to /, which is what the refused fifth must put back in the box.
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.boite);
        p.DossierDistant = QString::fromUtf8(c.boite);
        const qsizetype avant = LignesRecentes().size();
        const qsizetype boites = boites_.size();
        CommandDLFTPUp_Click(0);
        const QStringList l = LignesRecentes().mid(avant);
        EXPECT_EQ(l.filter(QStringLiteral("ChangeDirectory |NoDL: 0")).value(0),
                  QStringLiteral("DL: ChangeDirectory |NoDL: 0 |Folder: ") + QString::fromUtf8(c.chemin));
        EXPECT_EQ(p.DossierDistant, QString::fromUtf8(c.apres));
        const bool refuse = QString::fromUtf8(c.chemin).contains(QStringLiteral("Ferme"));
        ASSERT_EQ(boites_.size() - boites, refuse ? 1 : 0);
        if (refuse) {
            EXPECT_TRUE(boites_.last().startsWith(QStringLiteral("Change Directory failed\r\n\r\n")));
            EXPECT_EQ(boutons_.last(), vbOKOnly);
            EXPECT_EQ(titres_.last(), kTitreParDefaut);
            // Only the client's own event lines.
            EXPECT_TRUE(l.filter(QRegularExpression(QStringLiteral("^Err"))).isEmpty()) << S(l);
            EXPECT_EQ(p.Statut, QString());
        }
    }

    // Enter: the line shows what was typed, the server gets it trimmed;
    // other keys are the box's own.
    p.DossierDistant = QStringLiteral("  /Musique  ");
    const qsizetype avant = LignesRecentes().size();
    // Only 13, the code of Enter, starts a change of folder. Another key must not even write a log
    // line.
    TexteDLFTPRemoteFolder_KeyPress(0, 'M');
    EXPECT_EQ(LignesRecentes().size(), avant);
    TexteDLFTPRemoteFolder_KeyPress(0, 13);
    EXPECT_TRUE(LignesRecentes().mid(avant).contains(QStringLiteral("DL: ChangeDirectory |NoDL: 0 |Folder:   /Musique  ")));
    EXPECT_EQ(p.DossierDistant, QStringLiteral("/Musique"));
    EXPECT_EQ(Noms(0), (QStringList{"Ancien", "Ferme", "Nouveau"}));
    p.DossierDistant = QStringLiteral("/absent");
    TexteDLFTPRemoteFolder_KeyPress(0, 13);
    EXPECT_EQ(p.DossierDistant, QStringLiteral("/Musique"));
    // Through Enter a refusal goes to the incidents of zone 0 and opens no box; the single box
    // counted below dates from the parent button's refused case.
    ASSERT_FALSE(IncidentsDeZone(0).isEmpty());
    EXPECT_TRUE(IncidentsDeZone(0).last().contains(QStringLiteral("Err: Change Directory failed: "))) << S(IncidentsDeZone(0));
    EXPECT_EQ(boites_.size(), 1);

    // Double-click: the selected row is entered; no row, nothing happens.
    p.LigneSelectionnee = int(Noms(0).indexOf(QStringLiteral("Nouveau")));
    ListeDLFTPFiles_DblClick(0);
    EXPECT_EQ(p.DossierDistant, QStringLiteral("/Musique/Nouveau"));
    EXPECT_EQ(Noms(0), QStringList{"titre.mp3"});
    const qsizetype fin = LignesRecentes().size();
    ListeDLFTPFiles_DblClick(0);
    EXPECT_EQ(LignesRecentes().size(), fin);
    EXPECT_EQ(p.Statut, QString());
}

TEST_F(ConnexionTest, TheSortOfAListIsKeptByLaterListingsAndARefusedListingKeepsTheOldOne) {
    QDir().mkpath(dir_->path() + QStringLiteral("/root/Musique/Ancien"));
    QFile f(dir_->path() + QStringLiteral("/root/Musique/b.mp3"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("12345");
    f.close();
    Connecter(0, QStringLiteral("/Musique"));
    EXPECT_EQ(Noms(0).size(), 3);
    // The list starts on the name column in ascending order, so this first click reverses it.
    ListeDLFTPFiles_ColumnClick(0, 1);
    // The comparison ignores case: descending gives Nouveau, b.mp3, Ancien, whereas plain
    // character codes would put b.mp3 first.
    EXPECT_EQ(Noms(0), (QStringList{"Nouveau", "b.mp3", "Ancien"}));
    // Reads the folder from the server again; the same order afterwards shows that the stored sort
    // was applied to the new rows.
    ListDirDL(0);
    EXPECT_EQ(Noms(0), (QStringList{"Nouveau", "b.mp3", "Ancien"}));

    // A server that stops answering: the listing fails, the status says so
    // and the list stays as it was.
    FtpClientDL(0).TimeoutSeconds = 1;
    serveur_.Freeze(true);
    ListDirDL(0);
    // The server is released before the checks, so a failing one cannot leave it frozen for the
    // teardown.
    serveur_.Freeze(false);
    EXPECT_TRUE(PanneauDL[0].Statut.startsWith(QStringLiteral("OpenDirectory error: Err: ")));
    EXPECT_EQ(Noms(0).size(), 3);
    EXPECT_EQ(DernierDossierFtpDL[0], QStringLiteral("/Musique"));
}

TEST_F(ConnexionTest, TheStopButtonDisconnectsOnlyAConnectedSlotAndFreezesItsQueue) {
    // Nothing to stop: a free slot, a pending connect.
    CommandDLFTPConnect_Click(1);
    // "Annuler" is the caption of a connect still pending. The button treats such a slot like a
    // free one: it says nothing is running and leaves the queue alone.
    PanneauUL[1].CaptionConnect = QStringLiteral("Annuler");
    CommandULFTPConnect_Click(1);
    EXPECT_EQ(boites_, (QStringList{"Aucun Download en cours", "Aucun Upload en cours"}));
    EXPECT_EQ(boutons_, (QList<qint32>{vbOKOnly + vbCritical, vbOKOnly + vbCritical}));
    EXPECT_FALSE(FileDL().Stoppe());
    EXPECT_FALSE(FileUL().Stoppe());
    boites_.clear();

    Connecter(2, QString());
    // Answering No must change nothing: the slot stays connected and its queue keeps running. Only
    // the Yes that follows disconnects and stops the queue, and only on the download side.
    reponse_ = vbNo;
    CommandDLFTPConnect_Click(2);
    EXPECT_EQ(PanneauDL[2].CaptionConnect, QStringLiteral("Déconnecter"));
    EXPECT_FALSE(FileDL().Stoppe());
    reponse_ = vbYes;
    CommandDLFTPConnect_Click(2);
    EXPECT_EQ(PanneauDL[2].CaptionConnect, QStringLiteral("Connecter"));
    EXPECT_TRUE(FileDL().Stoppe());
    EXPECT_FALSE(FileUL().Stoppe());
    EXPECT_EQ(boites_, (QStringList{"Voulez-vous arrêter le download en cours ?",
                                    "Voulez-vous arrêter le download en cours ?",
                                    "Downloads stoppés. Pour les réactiver, veuillez décocher la case ''Stoppé'' en "
                                    "haut à droite"}));
    // boites_ was cleared after the first part but boutons_ was not, so the first two entries are
    // skipped here.
    EXPECT_EQ(boutons_.mid(2), (QList<qint32>{vbYesNo + vbCritical + vbDefaultButton2, vbYesNo + vbCritical + vbDefaultButton2, vbOKOnly + vbInformation}));

    Remplir(PanneauUL[0], kMdp);
    ASSERT_EQ(ConnexionUL(0, true, QString()), 0);
    // reponse_ is still vbYes, so the upload's question is accepted at once. Its two boxes follow
    // the three of the downloads, hence mid(3) below.
    CommandULFTPConnect_Click(0);
    EXPECT_EQ(PanneauUL[0].CaptionConnect, QStringLiteral("Connecter"));
    EXPECT_TRUE(FileUL().Stoppe());
    EXPECT_EQ(boites_.mid(3), (QStringList{"Voulez-vous arrêter l'upload en cours ?",
                                           "Uploads stoppés. Pour les réactiver, veuillez décocher la case ''Stoppé'' "
                                           "en haut à droite"}));
}

// A slot's get into a folder on a share that freezes as the fetched file is
// closed (its bytes flushed), or as it takes its name: the file is finished
// on a worker, the loop turns all along, and the run's bound gives the get
// up as a local file error naming the file, the disk's request left behind.
TEST_F(ConnexionTest, AGetWhoseFolderFreezesAtItsCloseOrItsRenameHoldsNeitherTheLoopNorTheRunPastItsBound) {
    // The inner block closes the file, and so flushes its 200000 bytes, before the chown and the
    // fetch.
    const QString source = dir_->path() + QStringLiteral("/root/Musique/Nouveau/gros.wav");
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(200000, 'g'));
    }
    QProcess::execute(QStringLiteral("chown"), {QStringLiteral("2121:2121"), source});
    const struct {
        SlowDisk::FreezeAt gel;
        const char* requete;  // the disk's request held
    } cas[] = {{SlowDisk::FreezeAt::Close, "flush"}, {SlowDisk::FreezeAt::Rename, "rename"}};
    for (const auto& c : cas) {
        SCOPED_TRACE(c.requete);
        // Declared before the disk, so it is destroyed after it: the folder must not be removed
        // while the share is still mounted inside it.
        QTemporaryDir ici;
        ASSERT_TRUE(ici.isValid());
        const QString partage = ici.path() + QStringLiteral("/partage");
        auto disque = std::make_unique<SlowDisk>(partage, c.gel);
        if (!disque->mounted()) GTEST_SKIP() << "a share that freezes needs root and FUSE";
        HangGuard garde(disque, std::chrono::seconds(40));
        // Without this wrapper a failed connect would let the test go on to a get on a slot that
        // is not connected.
        ASSERT_NO_FATAL_FAILURE(Connecter(0, QStringLiteral("/Musique/Nouveau")));
        // The loop's turns once the share froze.
        int tours = 0;
        QTimer pouls;
        // Ticks count only while the share is frozen, so turns made during the transfer itself
        // cannot hide a blocked loop. The timer can fire only if events are processed inside
        // GetFile, as nothing else here runs a loop.
        QObject::connect(&pouls, &QTimer::timeout, [&] {
            if (!garde.fired() && disque && disque->frozen()) ++tours;
        });
        pouls.start(10);
        qint32 code = 0;
        qint64 ms = 0;
        QString retenue;
        {
            // The bound of 2000 ms covers the get alone; the connect before and the disconnect
            // after lie outside it. Its verdict and the text of the held request are read before
            // the block ends, since the object goes with it.
            BorneRequetesRun borne(2000);
            QElapsedTimer t;
            t.start();
            code = FtpClientDL(0).GetFile(partage + QStringLiteral("/gros.wav"), QStringLiteral("gros.wav"), 200000);
            ms = t.elapsed();
            EXPECT_TRUE(borne.Depassee());
            retenue = borne.Retenue();
        }
        pouls.stop();
        EXPECT_FALSE(garde.stop()) << "the get waited on the frozen share";
        EXPECT_EQ(code, FtpClient::kErrFichierLocal) << FtpClientDL(0).FtpErrorText.toStdString();
        EXPECT_TRUE(FtpClientDL(0).FtpErrorText.contains(partage + QStringLiteral("/gros.wav")))
            << FtpClientDL(0).FtpErrorText.toStdString();
        EXPECT_TRUE(disque->heldKinds().contains(QLatin1String(c.requete))) << S(disque->heldKinds());
        // The bound, and the loop all along: a 10 ms timer through 2 s.
        EXPECT_LT(ms, 10000);
        // A 10 ms timer could tick about 200 times in the 2 s of the bound. Asking for more than
        // 50 tolerates a slow machine, while a blocked loop would give almost none.
        EXPECT_GT(tours, 50) << ms << " ms";
        EXPECT_TRUE(retenue.contains(partage) && retenue.contains(QStringLiteral("has not answered for")))
            << retenue.toStdString();
        // Never under its name: the get failed.
        EXPECT_FALSE(disque->names().contains(QStringLiteral("gros.wav"))) << S(disque->names());
        // The slot must be free before the next case connects it again, because a connect on a
        // connected slot disconnects it.
        ConnexionDL(0, false, QString());
        disque.reset();
    }
}

// A fetched file whose close fails (a share that could not write its last
// bytes: a full disk, an I/O error) is a failed get with the system's
// reason, never a file under its name.
TEST_F(ConnexionTest, AGetWhoseFileFailsToCloseFailsWithTheReasonAndLeavesNoFile) {
    const QString source = dir_->path() + QStringLiteral("/root/Musique/Nouveau/gros.wav");
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(200000, 'g'));
    }
    QProcess::execute(QStringLiteral("chown"), {QStringLiteral("2121:2121"), source});
    QTemporaryDir ici;
    ASSERT_TRUE(ici.isValid());
    const QString partage = ici.path() + QStringLiteral("/partage");
    // The same disk without a freeze: its closes fail at once, so the guard is there only against
    // an unexpected wait and must not have fired at the end.
    auto disque = std::make_unique<SlowDisk>(partage, SlowDisk::FreezeAt::Never);
    if (!disque->mounted()) GTEST_SKIP() << "a share needs root and FUSE";
    HangGuard garde(disque, std::chrono::seconds(40));
    // ENOSPC is the error the closes return, and it reappears as "Disk full" in the text expected
    // below.
    disque->failCloses(ENOSPC);
    ASSERT_NO_FATAL_FAILURE(Connecter(0, QStringLiteral("/Musique/Nouveau")));
    const qint32 code =
        FtpClientDL(0).GetFile(partage + QStringLiteral("/gros.wav"), QStringLiteral("gros.wav"), 200000);
    EXPECT_EQ(code, FtpClient::kErrFichierLocal);
    EXPECT_EQ(FtpClientDL(0).FtpErrorText.toStdString(),
              ("Local file error (Disk full): " + partage + QStringLiteral("/gros.wav")).toStdString());
    // The folder must be completely empty: neither the final name nor a file under a temporary
    // name may stay behind.
    EXPECT_EQ(S(disque->names()), "");
    // The same folder closing well again: the file is there, whole.
    disque->failCloses(0);
    // The get runs on the same connection without a reconnect, so this also shows that a local
    // failure leaves the slot usable.
    EXPECT_EQ(FtpClientDL(0).GetFile(partage + QStringLiteral("/gros.wav"), QStringLiteral("gros.wav"), 200000), 0)
        << FtpClientDL(0).FtpErrorText.toStdString();
    EXPECT_EQ(S(disque->names()), "gros.wav");
    EXPECT_EQ(QFileInfo(partage + QStringLiteral("/gros.wav")).size(), 200000);
    ConnexionDL(0, false, QString());
    EXPECT_FALSE(garde.stop());
}

}  // namespace
}  // namespace dz::test
