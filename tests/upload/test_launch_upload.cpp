// Whole upload runs: a dated text file sent to proftpd over loopback and
// recorded, the way into the task's folder, a missing source, a refused
// put, a source another program holds, the slots' reset and the server
// types without a transfer.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "core/folders.h"
#include "core/incidents.h"
#include "core/state.h"
#include "core/system_stop.h"
#include "database/db_fixture.h"
#include "dialogs/msgbox.h"
#include "dialogs/popup.h"
#include "ftp/ftp_panels.h"
#include "options/options_store.h"
#include "platform/winapi/installation.h"
#include "platform/winapi/registry.h"
#include "sound/convert.h"
#include "support/slow_disk.h"
#include "support/test_servers.h"
#include "system/clock.h"
#include "tasks/tableur.h"
#include "tasks/task_history.h"
#include "messaging/udp_send.h"
#include "platform/udp/udp_socket.h"
#include "support/udp_receiver.h"
#include "upload/launch_upload.h"
#include "upload/podcast.h"
#include "upload/upload_run.h"
#include <QScopeGuard>

namespace dz::test {
namespace {

std::string S(const QStringList& l) {
    return l.join('\n').toStdString();
}

class LaunchUploadTest : public DatabaseTest {
  protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        CreerEtOuvrir(26);
        CreerEtOuvrir(39);
        SetClockForTests([] { return QDateTime(QDate(2025, 3, 25), QTime(14, 10)); });
        InitGeneralTableurUL(1, true, false);
        fpSpreadUL().SetMaxRows(1);
        QDir().mkpath(path(QStringLiteral("Depart")));
    }
    void TearDown() override {
        for (QProcess* p : verrous_) {
            p->kill();
            p->waitForFinished(5000);
            delete p;
        }
        serveur_.Stop();
        DatabaseTest::TearDown();
    }
    void Tache(std::initializer_list<std::pair<int, QString>> cellules) {
        FpSpread& g = fpSpreadUL();
        for (int c = 1; c <= kNbColonnesUL; ++c) g.SetText(c, 1, QString());
        g.SetText(1, 1, QStringLiteral("000007"));
        g.SetText(3, 1, QStringLiteral("Titres du jour"));
        for (const auto& [c, t] : cellules) g.SetText(c, 1, t);
    }
    // proftpd ("plain" or "explicit" TLS, trusted by the station), or sshd's
    // SFTP server ("sftp", its keys known to the station) reading at
    // `debitSftp` bytes a second when given.
    void Serveur(const QByteArray& plus = {}, const QString& mode = QStringLiteral("plain"), int debitSftp = 0) {
        serveur_.Stop();
        FtpClient::OublierServeurs();
        dir_ = std::make_unique<QTemporaryDir>();
        if (mode == QLatin1String("sftp")) {
            ASSERT_TRUE(serveur_.Start(QStringLiteral("sftp_start"), dir_->path(), {},
                                       debitSftp > 0 ? QStringList{QStringLiteral("SFTP_RATE=%1").arg(debitSftp)}
                                                     : QStringList()))
                << serveur_.erreurs.toStdString();
            writeInstallation(("[Installation]\r\nCleSftp=" + dir_->path() + "/client_key\r\n").toUtf8());
            QFile cle(dir_->path() + QStringLiteral("/hostkey.pub"));
            ASSERT_TRUE(cle.open(QIODevice::ReadOnly));
            const QList<QByteArray> parts = cle.readAll().split(' ');
            writeFile(QStringLiteral("Settings/known_hosts"),
                      "[127.0.0.1]:" + QByteArray::number(serveur_.port) + " " + parts[0] + " " + parts[1] + "\n");
        } else {
            QFile extra(dir_->path() + QStringLiteral("/extra.conf"));
            ASSERT_TRUE(extra.open(QIODevice::WriteOnly));
            extra.write(("ExtendedLog " + dir_->path() + "/commands.log ALL\n").toUtf8() + plus);
            extra.close();
            ASSERT_TRUE(serveur_.Start(QStringLiteral("ftp_start"), dir_->path(), {mode},
                                       {QStringLiteral("FTP_PASSWORD=pw-42")}))
                << serveur_.erreurs.toStdString();
            if (mode != QLatin1String("plain"))
                writeInstallation(("[Installation]\r\nCertificatsFtp=" + dir_->path() + "/cert.pem\r\n").toUtf8());
        }
        platform::ReloadInstallation();
        racine_ = dir_->path() + QStringLiteral("/root/");
    }
    // A text file sent by FTP: filter "today", extension xml.
    void TacheTexte(const QString& dossierDistant = QStringLiteral("/")) {
        Tache({{25, "127.0.0.1"}, {26, QString::number(serveur_.port)}, {27, "tester"}, {28, "pw-42"},
               {30, "0"}, {31, "10"}, {35, dossierDistant}, {36, "now_<YYYYMMDD>.xml"}, {51, "1"}, {52, "2"},
               {77, "A:\\Depart"}, {78, "x"}, {79, "xml"}, {80, "2"}});
    }
    // The changes of folder and the listings the server received from the
    // given point of its command log on, each with its reply code.
    QStringList Commandes(qint64 depuis) const {
        QFile f(dir_->path() + QStringLiteral("/commands.log"));
        if (!f.open(QIODevice::ReadOnly) || !f.seek(depuis)) return {};
        static const QRegularExpression commande(
            QStringLiteral("\"((?:CWD|LIST|NLST|MLSD)[^\"]*)\" (\\d+)"));
        QStringList l;
        for (auto it = commande.globalMatch(QString::fromUtf8(f.readAll())); it.hasNext();) {
            const auto m = it.next();
            l << m.captured(1) + QLatin1Char(' ') + m.captured(2);
        }
        return l;
    }
    qint64 TailleCommandes() const {
        return QFileInfo(dir_->path() + QStringLiteral("/commands.log")).size();
    }
    QStringList Lancer(bool automatique = true) {
        const qsizetype m = Marque();
        LaunchUpload(QStringLiteral("000007"), automatique);
        return LignesDepuis(m);
    }
    // Another program holding the file with a lock of the given kind.
    void Verrouiller(const QString& fichier, const QString& commande) {
        auto* p = new QProcess;
        p->start(QStringLiteral("sh"), {QStringLiteral("-c"), commande.arg(fichier)});
        ASSERT_TRUE(p->waitForStarted());
        ASSERT_TRUE(p->waitForReadyRead(10000)) << "the lock holder did not start";
        verrous_ << p;
    }
    std::unique_ptr<QTemporaryDir> dir_;
    QString racine_;
    TestServer serveur_;
    QList<QProcess*> verrous_;
};

TEST_F(LaunchUploadTest, ADatedTextFileArrivesWholeAndItsHistoryIsUpdatedNotAdded) {
    Serveur();
    const QByteArray contenu = "<now>\r\n<title>Journal</title>\r\n</now>\r\n";
    writeFile(QStringLiteral("Depart/20250325.xml"), contenu);
    TacheTexte();
    // The FTP trace asked for: beside the base's log, without the password.
    StockOptions.General.Questions[0] = 1;
    DossierLog = QStringLiteral("A:\\Logs\\");
    QDir().mkpath(path(QStringLiteral("Logs")));
    // A day's log of the source's date is there: the trace never goes in it.
    writeFile(QStringLiteral("Logs/20250325.Log"), "day\r\n");
    const QStringList l = Lancer();
    ASSERT_TRUE(AttendreTraceFtpEcrite(10000));
    const QByteArray trace = readFile(QStringLiteral("Logs/20250325_FTP.log"));
    for (const QString& f : QDir(path(QStringLiteral("Logs"))).entryList(QDir::Files)) {
        if (f != QStringLiteral("20250325_FTP.log")) {
            EXPECT_FALSE(readFile(QStringLiteral("Logs/") + f).contains("STOR")) << f.toStdString();
        }
    }
    // Under a temporary name, renamed over its own once whole.
    EXPECT_TRUE(trace.contains("STOR .now_20250325.xml.part")) << trace.toStdString();
    EXPECT_TRUE(trace.contains("RNTO /now_20250325.xml")) << trace.toStdString();
    EXPECT_FALSE(trace.contains("pw-42"));
    const QStringList jalons{"Sub: LIB_UL:LaunchUpload: Start", "Sub: LIB_UL:LaunchUpload: Row: 1/1",
                             "Sub: LIB_UL:LaunchUpload: .Text: 000007:000007", "Sub: LIB_UL:LaunchUpload: NoUL: 1/5",
                             "UL: 000007 |NoUL found: 0", "UL: 000007: File: now_20250325.xml: Start",
                             "UL: 000007: Try to Upload: FTP: /now_20250325.xml from Local: A:\\Depart\\20250325.xml",
                             "UL: PutFile |NoUL: 0 |File to upload: A:\\Depart\\20250325.xml",
                             "UL: 000007: Upload closed",
                             "UL: 000007: |Size Uploaded: 39 |File: A:\\Depart\\20250325.xml",
                             "UL: 000007: File: now_20250325.xml: End |Upload Duration: ", "UL: 000007: End of action",
                             "Sub: LIB_UL:LaunchUpload: End"};
    qsizetype k = 0;
    for (const QString& j : jalons) {
        const auto it = std::find_if(l.begin() + k, l.end(), [&](const QString& x) { return x.startsWith(j); });
        ASSERT_NE(it, l.end()) << j.toStdString() << "\n" << S(l);
        k = it - l.begin() + 1;
    }
    EXPECT_TRUE(l.filter(QRegularExpression("^Err|: Err:")).isEmpty()) << S(l);
    QFile arrive(racine_ + QStringLiteral("now_20250325.xml"));
    ASSERT_TRUE(arrive.open(QIODevice::ReadOnly));
    EXPECT_EQ(arrive.readAll(), contenu);
    TaskHistoryRecord h;
    ASSERT_EQ(LireHistorique(0, "UL", "000007", "20250325.xml", h, "T"), 0);
    EXPECT_EQ(h.Status, 0);
    EXPECT_EQ(h.Message, QStringLiteral("Ok"));
    EXPECT_EQ(h.Mode, QStringLiteral("O"));
    EXPECT_EQ(h.Taille, contenu.size());
    EXPECT_EQ(h.DateTransfert + h.HeureTransfert, QStringLiteral("20250325141000"));
    EXPECT_EQ(PanneauUL[0].CaptionConnect, QStringLiteral("Connecter"));
    EXPECT_TRUE(PanneauUL[0].IdTache.isEmpty());
    EXPECT_FALSE(UploadEnCours);
    EXPECT_FALSE(SlotULPris[0]);
    EXPECT_EQ(PopupControlDLUL(0).Theme, 2);

    // The same file again, by hand: one record, now "N".
    Lancer(false);
    const QList<TaskHistoryRecord> tous = ListerHistorique(0, "UL", "000007", "T");
    ASSERT_EQ(tous.size(), 1);
    EXPECT_EQ(tous[0].Mode, QStringLiteral("N"));
}

TEST_F(LaunchUploadTest, TheTaskFolderIsEnteredByItsNamesAndOnlyTheFolderReachedIsListed) {
    Serveur();
    // A login folder whose listing no run needs.
    for (int k = 0; k < 50; ++k) QDir().mkpath(racine_ + QStringLiteral("archive%1").arg(k));
    QDir().mkpath(racine_ + QStringLiteral("in/jour"));
    QProcess::execute(QStringLiteral("chown"),
                      {QStringLiteral("-R"), QStringLiteral("2121:2121"), racine_});
    writeFile(QStringLiteral("Depart/20250325.xml"), "<now/>");
    const struct {
        QString dossier;
        QStringList commandes;
    } cas[] = {
        {"/in/jour", {"CWD /in 250", "CWD /in/jour 250", "LIST 226"}},
        // A missing level is looked for in the listing of the folder above
        // it, then passed over.
        {"/in/manque/jour",
         {"CWD /in 250", "CWD /in/manque 550", "CWD /in 250", "LIST 226", "CWD /in/jour 250",
          "LIST 226"}},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.dossier.toStdString());
        QFile::remove(racine_ + QStringLiteral("in/jour/now_20250325.xml"));
        TacheTexte(c.dossier);
        const qint64 depuis = TailleCommandes();
        const QStringList l = Lancer();
        EXPECT_EQ(S(Commandes(depuis)), S(c.commandes)) << S(l);
        EXPECT_EQ(l.filter(QStringLiteral("Try to Upload: FTP: ")).value(0),
                  QStringLiteral("UL: 000007: Try to Upload: FTP: /in/jour/now_20250325.xml from "
                                 "Local: A:\\Depart\\20250325.xml"));
        QFile arrive(racine_ + QStringLiteral("in/jour/now_20250325.xml"));
        ASSERT_TRUE(arrive.open(QIODevice::ReadOnly));
        EXPECT_EQ(arrive.readAll(), "<now/>");
    }
}

TEST_F(LaunchUploadTest, AMissingOrEmptySourceIsSaidAndNothingConnects) {
    TacheTexte();
    fpSpreadUL().SetText(26, 1, QStringLiteral("1"));  // nobody listens there
    writeFile(QStringLiteral("Depart/20250325.xml"), QByteArray());
    for (const bool manuel : {false, true}) {
        QStringList boites;
        SetMsgBoxForTests([&](const QString& t, qint32, const QString&) {
            boites << t;
            return qint32(vbOK);
        });
        const auto remiseMsgBoxForTests = qScopeGuard([] { SetMsgBoxForTests(nullptr); });
        const QStringList l = Lancer(!manuel);
        const int i = int(l.indexOf(QStringLiteral("UL: File to upload not found: A:\\Depart\\20250325.xml")));
        ASSERT_GT(i, 0) << S(l);
        EXPECT_TRUE(l[i - 1].startsWith(QStringLiteral("=====")) && l[i + 1].startsWith(QStringLiteral("=====")));
        EXPECT_EQ(boites, manuel ? QStringList{QStringLiteral("Fichier à uploader non trouvé:\n\nA:\\Depart\\20250325.xml")}
                                 : QStringList{});
        EXPECT_TRUE(l.filter("Start").filter("File:").isEmpty()) << S(l);
        EXPECT_EQ(l.last(), QStringLiteral("Sub: LIB_UL:LaunchUpload: End"));
    }
    TaskHistoryRecord h;
    EXPECT_EQ(LireHistorique(0, "UL", "000007", "20250325.xml", h, "T"), 4);
}

// A put the server refuses ends on the error notice with the slot given
// back, an incident and a history that says so.
TEST_F(LaunchUploadTest, ARefusedPutIsAnIncidentRecordedWithSizeZero) {
    Serveur();
    QDir().mkpath(racine_ + QStringLiteral("ferme"));
    QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("2121:2121"), racine_});
    QFile::setPermissions(racine_ + QStringLiteral("ferme"), QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther |
                                                                  QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup);
    writeFile(QStringLiteral("Depart/20250325.xml"), "<now/>");
    {
        QFile source(path(QStringLiteral("Depart/20250325.xml")));
        ASSERT_TRUE(source.open(QIODevice::ReadWrite));
        ASSERT_TRUE(source.setFileTime(QDateTime(QDate(2025, 3, 20), QTime(8, 0)), QFileDevice::FileModificationTime));
    }
    TacheTexte(QStringLiteral("/ferme"));
    // Upload problems are mailed to the station's engineers.
    OptionsGenerales.EmailsAdresses = QStringLiteral("technique@radio.test");
    OptionsGenerales.Email[0] = true;
    const QStringList l = Lancer();
    const QStringList err = l.filter(QRegularExpression("^Err: UL: 000007 \\|File: now_20250325.xml \\|Err: 10013: "));
    ASSERT_EQ(err.size(), 1) << S(l);
    ASSERT_EQ(MailsVus().size(), 1);
    EXPECT_EQ(MailsVus()[0].a, QStringLiteral("technique@radio.test"));
    EXPECT_TRUE(MailsVus()[0].sujet.startsWith(QStringLiteral("Err: UL: 000007 |File: now_20250325.xml |Err: 10013: ")))
        << MailsVus()[0].sujet.toStdString();
    EXPECT_TRUE(IncidentsDeZone(0).join('\n').contains(QStringLiteral("Err: UL: 000007 |File: now_20250325.xml |Err: 10013")))
        << S(IncidentsDeZone(0));
    TaskHistoryRecord h;
    ASSERT_EQ(LireHistorique(0, "UL", "000007", "20250325.xml", h, "T"), 0);
    EXPECT_EQ(h.Status, 10013);
    EXPECT_TRUE(h.Message.startsWith(QStringLiteral("Err: "))) << h.Message.toStdString();
    EXPECT_EQ(h.Taille, 0);
    // The date of the source the attempt was about, not the moment of it.
    EXPECT_EQ(h.DateFichier, QStringLiteral("20250320"));
    EXPECT_EQ(PopupControlDLUL(0).Theme, 5) << "the closing notice marked as an error";
    EXPECT_EQ(PanneauUL[0].CaptionConnect, QStringLiteral("Connecter"));
    EXPECT_TRUE(l.filter("End of action").isEmpty());
    EXPECT_FALSE(QFile::exists(racine_ + QStringLiteral("ferme/now_20250325.xml")));
}

// A source another program holds is not sent and leaves no history.
TEST_F(LaunchUploadTest, ASourceAnotherProgramHoldsIsNotSent) {
    Serveur();
    writeFile(QStringLiteral("Depart/20250325.xml"), "<now/>");
    TacheTexte();
    const QString fichier = path(QStringLiteral("Depart/20250325.xml"));
    const QString commandes[] = {
        // A whole-file lock, as flock(1) takes it.
        QStringLiteral("exec flock -x '%1' sh -c 'echo held; sleep 60'"),
        // A write lock of the open file description.
        QStringLiteral("exec python3 -c \"import fcntl,struct,sys,time; f=open('%1','r+'); "
                       "fcntl.fcntl(f, 37, struct.pack('hhqqi', fcntl.F_WRLCK, 0, 0, 0, 0)); "
                       "print('held', flush=True); time.sleep(60)\"")};
    for (const QString& c : commandes) {
        Verrouiller(fichier, c);
        const QStringList l = Lancer();
        EXPECT_EQ(l.filter("Err: Fichier en cours d'utilisation (Permission d'accès refusée): A:\\Depart\\20250325.xml")
                      .size(),
                  1)
            << c.toStdString() << "\n" << S(l);
        EXPECT_TRUE(l.filter("UL: PutFile").isEmpty()) << S(l);
        EXPECT_EQ(PopupControlDLUL(0).Theme, 2);
        EXPECT_EQ(PanneauUL[0].CaptionConnect, QStringLiteral("Connecter"));
        TaskHistoryRecord h;
        EXPECT_EQ(LireHistorique(0, "UL", "000007", "20250325.xml", h, "T"), 4);
        verrous_.takeLast()->kill();
    }
    EXPECT_FALSE(QFile::exists(racine_ + QStringLiteral("now_20250325.xml")));
}

// Busy slots are reset once, connected ones only; a transfer under way
// ("Annuler") is left alone.
TEST_F(LaunchUploadTest, BusySlotsAreResetOnceAndOnlyTheConnectedOnes) {
    Tache({{51, "6"}});
    struct Cas {
        QStringList captions;
        QStringList deconnectes;
        bool prise;
        int avertissements;  // the second search passes over the slots still busy
    } cas[] = {{{"Déconnecter", "Déconnecter", "Annuler", "Déconnecter", "Annuler"}, {"1/5", "2/5", "4/5"}, true, 5 + 2},
               {{"Annuler", "Annuler", "Annuler", "Annuler", "Annuler"}, {}, false, 10}};
    for (const Cas& c : cas) {
        for (int i = 0; i < 5; ++i) PanneauUL[size_t(i)].CaptionConnect = c.captions[i];
        const QStringList l = Lancer(false);
        EXPECT_EQ(l.filter("Warning: Caption Button: ").size(), c.avertissements) << S(l);
        EXPECT_EQ(l.filter(QString(41, '-')).size(), 1);
        EXPECT_EQ(l.filter("Err: Try to disconnect all buttons: Start").size(), 1);
        QStringList deconnectes;
        for (const QString& x : l.filter("Err: Try to disconnect button: ")) deconnectes << x.section(": ", 1).section(' ', -1);
        EXPECT_EQ(deconnectes, c.deconnectes) << S(l);
        EXPECT_EQ(l.filter("UL: 000007 |NoUL found: 0").size(), c.prise ? 1 : 0) << S(l);
        EXPECT_EQ(l.last(), QStringLiteral("Sub: LIB_UL:LaunchUpload: End"));
        EXPECT_FALSE(UploadEnCours);
    }
}

// Server types without a transfer: "RDS" passes over every free slot; the
// exchange of a base without its journal does nothing.
TEST_F(LaunchUploadTest, ServerTypesWithoutATransfer) {
    for (int i = 0; i < 5; ++i) PanneauUL[size_t(i)].CaptionConnect = i < 2 ? QStringLiteral("Annuler") : QStringLiteral("Connecter");
    Tache({{51, "6"}});
    QStringList l = Lancer();
    EXPECT_EQ(l.filter("|NoUL found: ").size(), 3) << S(l);
    EXPECT_TRUE(l.filter("Err: Try to disconnect").isEmpty());
    Tache({{51, "7"}});
    l = Lancer();
    EXPECT_EQ(l.filter("UL: PbBVUVEA050Present = False").size(), 1) << S(l);
    // A task number the table does not hold: its rows, then the end.
    const qsizetype m = Marque();
    LaunchUpload(QStringLiteral("000099"), true);
    EXPECT_EQ(LignesDepuis(m), (QStringList{"Sub: LIB_UL:LaunchUpload: Start", "Sub: LIB_UL:LaunchUpload: Row: 1/1",
                                            "Sub: LIB_UL:LaunchUpload: End"}));
}

// Podcast orders, one case per row of the task: the order recorded on
// channel 0 for the task's address and port, or no order and its line.
TEST_F(LaunchUploadTest, PodcastOrdersNameWhatToPodcastAndWhen) {
    SetClockForTests([] { return QDateTime(QDate(2024, 3, 5), QTime(9, 7, 31)); });
    struct Cas {
        std::initializer_list<std::pair<int, QString>> cellules;
        const char* ordre;  // nullptr: none sent
        const char* ligne;  // a line the run must log, or nullptr
        bool xmlSupprime;
    };
    const Cas cas[] = {
        {{{83, "1234"}}, "<Do:Podcast><EmissionId:1234    ><NoZone:0><Timing:05/03/2024 09:07:00>", nullptr, false},
        {{{84, "A77"}, {85, "S1"}}, "<Do:Podcast><ArticleId:A77     ><NoZone:0><Timing:05/03/2024 09:07:00>", nullptr, false},
        {{{85, "S123456789"}, {88, "1"}, {89, "20240229"}, {90, "1"}, {91, "6"}, {92, "5"}},
         "<Do:Podcast><SongId:S1234567><NoZone:0><Timing:29/02/2024 06:05:00>", nullptr, false},
        {{{83, " 42"}, {86, "1"}}, "<Do:Podcast><EmissionId: 42     ><NoZone:0><Timing:05/03/2024 09:07:00><ForcerArticles:1>",
         "Podcast: Try to delete: A:\\Data\\PodCast\\XML\\42.xml", true},
        {{{84, "A1"}, {86, "1"}}, "<Do:Podcast><ArticleId:A1      ><NoZone:0><Timing:05/03/2024 09:07:00>", nullptr, false},
        {{{84, "A1"}, {87, "1"}}, "<Do:Podcast><ArticleId:A1      ><NoZone:0><Timing:05/03/2024 09:07:00><ForcerArticles:1>",
         nullptr, false},
        {{{83, "..\\42"}, {86, "1"}},
         "<Do:Podcast><EmissionId:..\\42   ><NoZone:0><Timing:05/03/2024 09:07:00><ForcerArticles:1>",
         "Podcast: Not deleted: the emission id is no plain file name: ..\\42", false},
        {{{83, "12><Do:X"}}, nullptr, "Podcast: 000007: Id refused (it holds \"<\", \">\" or a control character): 12><Do:X",
         false},
        {{{88, "1"}, {89, "2024"}, {84, "A1"}}, nullptr, "Podcast: 000007: Date du Podcast refused (yyyyMMdd expected): 2024",
         false},
    };
    // The on-air program, known by its name.
    UdpReceiver antenne;
    ASSERT_TRUE(antenne.ok());
    platform::SetResolveurForTests([](const QString& nom) {
        return nom == QLatin1String("onair.local") ? QStringLiteral("127.0.0.2") : QString();
    });
    const QString port = QString::number(antenne.port());
    for (const Cas& c : cas) {
        writeFile(QStringLiteral("Data/PodCast/XML/42.xml"), "<emission/>");
        Tache({{51, "8"}, {81, "onair.local"}, {82, port}});
        for (const auto& [col, t] : c.cellules) fpSpreadUL().SetText(col, 1, t);
        const QStringList l = Lancer();
        const std::string quoi = c.ordre ? c.ordre : c.ligne;
        const QStringList recus = antenne.nouveaux();
        if (c.ordre) {
            EXPECT_EQ(recus, QStringList{QString::fromUtf8(c.ordre).trimmed()}) << quoi << "\n" << S(l);
            EXPECT_EQ(l.filter("UDP: SocketWrenchUDPOut.Write: Data Sent to: 127.0.0.2:" + port + " |Data: " +
                               QString::fromUtf8(c.ordre))
                          .size(),
                      1)
                << S(l);
        } else {
            EXPECT_TRUE(recus.isEmpty()) << quoi;
        }
        if (c.ligne) {
            EXPECT_EQ(l.filter(QString::fromUtf8(c.ligne)).size(), 1) << quoi << "\n" << S(l);
        }
        // One slot whatever the outcome: the action ends the search.
        EXPECT_EQ(l.filter("|NoUL found: ").size(), 1) << quoi << "\n" << S(l);
        EXPECT_EQ(QFile::exists(path(QStringLiteral("Data/PodCast/XML/42.xml"))), !c.xmlSupprime) << quoi;
    }
    // No identifier: nothing sent, every free slot passed over.
    Tache({{51, "8"}, {81, "onair.local"}, {82, port}});
    const QStringList l = Lancer();
    EXPECT_TRUE(antenne.nouveaux().isEmpty());
    EXPECT_EQ(l.filter("|NoUL found: ").size(), 5) << S(l);
    EXPECT_TRUE(l.filter("Podcast").isEmpty());
}

// An emission's XML in a data folder whose share froze: the look and the
// deletion wait on workers, the loop hears the stop, and the order is still
// sent.
TEST_F(LaunchUploadTest, AnEmissionsXmlOnAFrozenShareHoldsNeitherTheLoopNorTheStop) {
    Remettre remise(DossierData[0]);
    FrozenShare gele(path(QStringLiteral("Gele")));
    if (!gele.mounted()) GTEST_SKIP() << "a frozen share needs root and FUSE";
    UdpReceiver antenne;
    ASSERT_TRUE(antenne.ok());
    platform::SetResolveurForTests([](const QString& nom) {
        return nom == QLatin1String("onair.local") ? QStringLiteral("127.0.0.2") : QString();
    });
    DossierData[0] = QStringLiteral("A:\\Gele\\");
    Tache({{51, "8"}, {81, "onair.local"}, {82, QString::number(antenne.port())}, {83, "42"}, {86, "1"}});
    const qsizetype m = Marque();
    {
        const auto battement = gele.stopWhenHeld();
        EXPECT_TRUE(LaunchUploadPodcast(fpSpreadUL(), 1, QStringLiteral("000007"), 0));
    }
    const QStringList l = LignesDepuis(m);
    EXPECT_TRUE(ArretSystemeRecu.load()) << "the loop did not turn while the share held the look\n" << S(l);
    EXPECT_FALSE(gele.guardFired()) << "the podcast step waited on the frozen share";
    EXPECT_EQ(l.filter(QStringLiteral("Podcast: Try to delete: A:\\Gele\\PodCast\\XML\\42.xml")).size(), 1) << S(l);
    EXPECT_EQ(antenne.nouveaux().size(), 1) << S(l);
}

// A text file to send from a folder whose share froze: the source is looked
// at on workers, the loop hears the stop, and the run ends without calling
// the file missing and without connecting.
TEST_F(LaunchUploadTest, ASourceOnAFrozenShareHoldsNeitherTheLoopNorTheStop) {
    FrozenShare gele(path(QStringLiteral("Gele")));
    if (!gele.mounted()) GTEST_SKIP() << "a frozen share needs root and FUSE";
    Serveur();
    TacheTexte();
    fpSpreadUL().SetText(77, 1, QStringLiteral("A:\\Gele"));
    const qint64 commandes = TailleCommandes();
    QStringList l;
    {
        const auto battement = gele.stopWhenHeld();
        l = Lancer();
    }
    EXPECT_TRUE(ArretSystemeRecu.load()) << "the loop did not turn while the share held the look\n" << S(l);
    EXPECT_FALSE(gele.guardFired()) << "the upload waited on the frozen share";
    EXPECT_TRUE(l.filter(QStringLiteral("not found")).isEmpty()) << S(l);
    EXPECT_EQ(TailleCommandes(), commandes) << "the server was reached";
}

// A server that takes the connection and never says a word: each attempt
// times out, the task's tries are made, then the action ends.
TEST_F(LaunchUploadTest, ASilentServerIsTriedAgainThenGivenUp) {
    QTcpServer muet;
    ASSERT_TRUE(muet.listen(QHostAddress::LocalHost));
    writeFile(QStringLiteral("Depart/20250325.xml"), "<now/>");
    TacheTexte();
    fpSpreadUL().SetText(26, 1, QString::number(muet.serverPort()));
    fpSpreadUL().SetText(30, 1, QStringLiteral("1"));
    fpSpreadUL().SetText(31, 1, QStringLiteral("1"));
    const QStringList l = Lancer();
    EXPECT_EQ(l.filter("UL: 000007 |1 tries: TimeOut |New try").size(), 1) << S(l);
    EXPECT_EQ(l.filter("UL: 000007 |1 tries: TimeOut |Aborted").size(), 1) << S(l);
    EXPECT_TRUE(l.filter("UL: PutFile").isEmpty());
    EXPECT_EQ(PanneauUL[0].CaptionConnect, QStringLiteral("Connecter"));
    TaskHistoryRecord h;
    EXPECT_EQ(LireHistorique(0, "UL", "000007", "20250325.xml", h, "T"), 4);
}

// A connection lost in the middle of the put ends like a refusal: the error
// notice, the slot given back, a history that says so.
// A source that grows while it is sent, once its last bytes were read: the
// history keeps the size and the date it had when the put began, which is
// what the server received.
TEST_F(LaunchUploadTest, TheHistoryOfAPutKeepsWhatWasSent) {
    Serveur("TransferRate STOR 2000\n");
    const QByteArray debut(2 * 1024 * 1024, 'd');
    writeFile(QStringLiteral("Depart/20250325.xml"), debut);
    const QString source = path(QStringLiteral("Depart/20250325.xml"));
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime(QDate(2025, 3, 20), QTime(10, 0)), QFileDevice::FileModificationTime));
    }
    TacheTexte();
    bool ajoute = false;
    const auto lien = QObject::connect(&FtpClientUL(0), &FtpClient::OnProgress, [&](const QString&, qint64, qint64 fait, qint32) {
        if (ajoute || fait <= 1024 * 1024 + 128 * 1024) return;
        ajoute = true;
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(QByteArray(300 * 1024, 'x'));
    });
    const QStringList l = Lancer();
    QObject::disconnect(lien);
    ASSERT_TRUE(ajoute) << S(l);
    EXPECT_EQ(QFileInfo(racine_ + QStringLiteral("now_20250325.xml")).size(), debut.size());
    EXPECT_EQ(l.filter(QStringLiteral("|Size Uploaded: 2097152 |")).size(), 1) << S(l);
    TaskHistoryRecord h;
    ASSERT_EQ(LireHistorique(0, "UL", "000007", "20250325.xml", h, "T"), 0);
    EXPECT_EQ(h.Status, 0);
    EXPECT_EQ(h.Taille, debut.size());
    EXPECT_EQ(h.DateFichier + h.HeureFichier, QStringLiteral("20250320100000"));
}

// A source of 12,000,000 bytes rewritten in place (same size, new bytes),
// or cut short, once a megabyte of it has gone: its final name on the
// server keeps the file it held, no temporary is left, and the run fails in
// words about the local file (its new size when it shrank), mailed as the
// other upload problems; the next run sends the new file whole. Over FTP,
// FTPS and SFTP, each server reading about a megabyte a second.
TEST_F(LaunchUploadTest, ASourceChangedWhileItIsSentIsNeverPublishedAndTheNextRunSendsItWhole) {
    constexpr qint64 kTaille = 12000000;
    constexpr qint64 kCoupe = 700000;
    const QString source = path(QStringLiteral("Depart/20250325.xml"));
    auto contenu = [](char c) {
        QByteArray b(kTaille, c);
        for (qint64 i = 0; i < kTaille; i += 4096) b[qsizetype(i)] = char('0' + (i / 4096) % 10);
        return b;
    };
    const QByteArray ancien = QByteArray(300 * 1024, 'o');
    OptionsGenerales.EmailsAdresses = QStringLiteral("technique@radio.test");
    OptionsGenerales.Email[0] = true;
    for (const QString& mode : {QStringLiteral("plain"), QStringLiteral("explicit"), QStringLiteral("sftp")}) {
        SCOPED_TRACE(mode.toStdString());
        const bool sftp = mode == QLatin1String("sftp");
        Serveur("TransferRate STOR 1000\nSocketOptions rcvbuf 32768\n", mode, 1000 * 1000);
        TacheTexte(sftp ? racine_ : QStringLiteral("/"));
        if (sftp) {
            fpSpreadUL().SetText(27, 1, QStringLiteral("root"));
            fpSpreadUL().SetText(33, 1, QStringLiteral("1"));
        } else if (mode == QLatin1String("explicit")) {
            fpSpreadUL().SetText(32, 1, QStringLiteral("1"));
        }
        // Yesterday's whole file is on the server under today's name.
        const QString final = racine_ + QStringLiteral("now_20250325.xml");
        {
            QFile f(final);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(ancien);
        }
        if (!sftp) QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("2121:2121"), racine_});
        struct Changement {
            const char* quoi;
            std::function<void(QFile&)> faire;
            QString mots;
        } changements[] = {
            {"rewritten in place", [&](QFile& f) { f.write(contenu('b')); },
             QStringLiteral("Local file error: A:\\Depart\\20250325.xml changed while it was sent: not published")},
            {"cut short", [&](QFile& f) { f.resize(kCoupe); },
             QStringLiteral("Local file error: A:\\Depart\\20250325.xml changed while it was sent: it holds 700000 "
                            "bytes now, 12000000 when the put began: not published")},
        };
        for (const Changement& c : changements) {
            SCOPED_TRACE(c.quoi);
            writeFile(QStringLiteral("Depart/20250325.xml"), contenu('a'));
            qint64 vu = -1;
            QObject contexte;
            QObject::connect(&FtpClientUL(0), &FtpClient::OnProgress, &contexte,
                             [&](const QString&, qint64, qint64 fait, qint32) {
                                 if (vu >= 0 || fait < 1024 * 1024) return;
                                 vu = fait;
                                 QFile f(source);
                                 ASSERT_TRUE(f.open(QIODevice::ReadWrite));
                                 c.faire(f);
                             });
            const qsizetype mails = MailsVus().size();
            const QStringList l = Lancer();
            ASSERT_GE(vu, 0) << S(l);
            ASSERT_LT(vu, kTaille) << "the put was over before the change\n" << S(l);
            const QStringList err = l.filter(QRegularExpression(
                QStringLiteral("^Err: UL: 000007 \\|File: now_20250325.xml \\|Err: \\d+: ") +
                QRegularExpression::escape(c.mots) + QLatin1Char('$')));
            EXPECT_EQ(err.size(), 1) << S(l);
            EXPECT_TRUE(l.filter(QStringLiteral("Connection lost")).isEmpty()) << S(l);
            EXPECT_TRUE(l.filter("End of action").isEmpty()) << S(l);
            ASSERT_EQ(MailsVus().size(), mails + 1) << S(l);
            EXPECT_TRUE(MailsVus().last().sujet.contains(c.mots)) << MailsVus().last().sujet.toStdString();
            TaskHistoryRecord h;
            ASSERT_EQ(LireHistorique(0, "UL", "000007", "20250325.xml", h, "T"), 0);
            EXPECT_NE(h.Status, 0);
            EXPECT_EQ(h.Taille, 0);
            QFile f(final);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_TRUE(f.readAll() == ancien) << "something new under the final name";
            EXPECT_EQ(QDir(racine_).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("now_20250325.xml")});
        }
        // The next run sends the new file whole.
        const QByteArray nouveau = contenu('n');
        writeFile(QStringLiteral("Depart/20250325.xml"), nouveau);
        const QStringList l = Lancer();
        EXPECT_EQ(l.filter("UL: 000007: End of action").size(), 1) << S(l);
        QFile f(final);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_TRUE(f.readAll() == nouveau) << S(l);
        EXPECT_EQ(QDir(racine_).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("now_20250325.xml")});
    }
}

TEST_F(LaunchUploadTest, AConnectionLostDuringThePutEndsOnTheErrorNotice) {
    Serveur();
    writeFile(QStringLiteral("Depart/20250325.xml"), QByteArray(64 * 1024 * 1024, 'x'));
    TacheTexte();
    bool coupe = false;
    QObject::connect(&FtpClientUL(0), &FtpClient::OnProgress, [&](const QString&, qint64, qint64 fait, qint32) {
        if (coupe || fait <= 0) return;
        coupe = true;
        // This server's session process, not the one that listens, nor any
        // other test's server.
        QProcess::execute(QStringLiteral("pkill"), {QStringLiteral("-KILL"), QStringLiteral("-P"), QString::number(serveur_.pid),
                                                    QStringLiteral("-f"), QStringLiteral("proftpd: tester")});
    });
    const QStringList l = Lancer();
    ASSERT_TRUE(coupe) << S(l);
    EXPECT_EQ(l.filter(QRegularExpression("^Err: UL: 000007 \\|File: now_20250325.xml \\|Err: 10003: ")).size(), 1) << S(l);
    TaskHistoryRecord h;
    ASSERT_EQ(LireHistorique(0, "UL", "000007", "20250325.xml", h, "T"), 0);
    EXPECT_EQ(h.Status, 10003);
    EXPECT_EQ(h.Taille, 0);
    EXPECT_EQ(PopupControlDLUL(0).Theme, 5);
    EXPECT_EQ(PanneauUL[0].CaptionConnect, QStringLiteral("Connecter"));
}

// The program asked to end by the system during the put: the run is
// recorded as cut, in the stop's words, never as a failed put, and nobody
// is mailed about it, though upload problems are mailed.
TEST_F(LaunchUploadTest, APutCutByTheSystemsStopIsRecordedAsStoppedAndNotMailed) {
    Serveur();
    writeFile(QStringLiteral("Depart/20250325.xml"), QByteArray(64 * 1024 * 1024, 'x'));
    TacheTexte();
    OptionsGenerales.EmailsAdresses = QStringLiteral("technique@radio.test");
    OptionsGenerales.Email[0] = true;
    struct Remise {
        ~Remise() { ArretSystemeRecu = false; }
    } remise;
    QObject contexte;
    QObject::connect(&FtpClientUL(0), &FtpClient::OnProgress, &contexte,
                     [&](const QString&, qint64, qint64 fait, qint32) {
                         if (fait > 0) ArretSystemeRecu = true;
                     });
    const QStringList l = Lancer();
    ASSERT_TRUE(ArretSystemeRecu.load()) << S(l);
    const QString arret = QString::fromLatin1(kTexteArretSysteme);
    EXPECT_EQ(l.filter(QStringLiteral("Err: UL: 000007 |File: now_20250325.xml |Err: 12017: ") + arret).size(), 1) << S(l);
    EXPECT_TRUE(l.filter(QRegularExpression("\\|Err: 10003: ")).isEmpty()) << S(l);
    EXPECT_TRUE(MailsVus().isEmpty()) << MailsVus().value(0).sujet.toStdString();
    EXPECT_FALSE(IncidentsDeZone(0).join('\n').contains(QStringLiteral("Err: UL: 000007"))) << S(IncidentsDeZone(0));
    TaskHistoryRecord h;
    ASSERT_EQ(LireHistorique(0, "UL", "000007", "20250325.xml", h, "T"), 0);
    EXPECT_EQ(h.Status, FtpClient::kErrAnnule);
    EXPECT_EQ(h.Message, QStringLiteral("Err: ") + arret);
    EXPECT_EQ(h.Taille, 0);
    EXPECT_EQ(PanneauUL[0].CaptionConnect, QStringLiteral("Connecter"));
}

// A sound of the library, converted on the way or sent as it is.
TEST_F(LaunchUploadTest, ASoundIsConvertedToMp3OrSentAsItIsWhenTheConverterFails) {
    Serveur();
    DossiersSons[1][0] = QStringLiteral("A:\\Sons\\Jingles\\");
    QByteArray fiche = Image(TailleTamponBTR(26), {{0, QStringLiteral("JIN00012")}, {111, QStringLiteral("0")}});
    QString cle;
    ASSERT_EQ(BTRieve(0, 2, cle, 0, 26, 1, QStringLiteral("T"), fiche), 0);
    QDir().mkpath(path(QStringLiteral("Sons/Jingles")));
    const QString son = path(QStringLiteral("Sons/Jingles/JIN00012.s48"));
    ASSERT_EQ(QProcess::execute(QStringLiteral("ffmpeg"),
                                {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                 "sine=frequency=440:sample_rate=48000:duration=2", "-ac", "2", "-f", "wav", son}),
              0);
    const QByteArray original = readFile(QStringLiteral("Sons/Jingles/JIN00012.s48"));
    // A converter that gives up, beside the real one.
    QDir().mkpath(path(QStringLiteral("ko")));
    writeFile(QStringLiteral("ko/") + kNomConvertisseur, "#!/bin/sh\nexit 1\n");
    QFile::setPermissions(path(QStringLiteral("ko/") + kNomConvertisseur), QFile::ReadOwner | QFile::ExeOwner);
    struct Cas {
        const char* convertisseur;
        const char* conversion;
        bool mp3;
        int avertissements;
    } cas[] = {{DOZEROR_CONVERTER_DIR, "1", true, 0}, {"ko", "1", false, 1}, {DOZEROR_CONVERTER_DIR, "3", false, 1}};
    for (const Cas& c : cas) {
        reg::SetValue(reg::HKEY_LOCAL_MACHINE,
                      QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\CoreConverter.exe"),
                      QStringLiteral("Path"), reg::REG_SZ, QString());
        const QString dossier = QString::fromUtf8(c.convertisseur) == QLatin1String("ko") ? path(QStringLiteral("ko"))
                                                                                         : QStringLiteral(DOZEROR_CONVERTER_DIR);
        writeInstallation(QByteArray("[Installation]\r\nCheminConvertisseur=") + dossier.toUtf8() + "\r\n");
        Tache({{25, "127.0.0.1"}, {26, QString::number(serveur_.port)}, {27, "tester"}, {28, "pw-42"}, {31, "10"},
               {34, "1"}, {35, "/"}, {36, "jingle.mp3"}, {37, c.conversion}, {38, "JIN00012"}, {51, "1"}, {52, "1"}});
        QFile::remove(racine_ + QStringLiteral("jingle.mp3"));
        const QStringList l = Lancer();
        const std::string quoi = std::string(c.convertisseur) + " " + c.conversion;
        EXPECT_EQ(l.filter(QRegularExpression("^Warning: UL: 000007: Conversion")).size(), c.avertissements) << quoi << "\n" << S(l);
        ASSERT_TRUE(QFile::exists(racine_ + QStringLiteral("jingle.mp3"))) << quoi << "\n" << S(l);
        if (c.mp3) {
            QProcess p;
            p.start(QStringLiteral("ffprobe"), {"-v", "error", "-show_entries", "stream=codec_name,sample_rate,bit_rate", "-of",
                                                "default=noprint_wrappers=1", racine_ + QStringLiteral("jingle.mp3")});
            ASSERT_TRUE(p.waitForFinished(30000));
            const QString sortie = QString::fromUtf8(p.readAllStandardOutput());
            EXPECT_TRUE(sortie.contains("codec_name=mp3") && sortie.contains("sample_rate=44100") &&
                        sortie.contains("bit_rate=128000"))
                << sortie.toStdString();
        } else {
            QFile f(racine_ + QStringLiteral("jingle.mp3"));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_TRUE(f.readAll() == original) << quoi << ": the source as it is";
        }
        EXPECT_EQ(QDir(path(QStringLiteral("Sons/Jingles"))).entryList(QDir::Files), QStringList{"JIN00012.s48"}) << quoi;
        TaskHistoryRecord h;
        ASSERT_EQ(LireHistorique(0, "UL", "000007", "A:\\Sons\\Jingles\\JIN00012.s48", h, "T"), 0) << quoi;
        EXPECT_EQ(h.Message, QStringLiteral("Ok"));
    }
}

// A sound sent as MP3, watched by strace on the loop's thread: the put's
// looks at its library folder (the folder seen to, the work copy, the
// converter's files, the put's source) are all made by the disk's workers,
// so that a library on a share that hangs holds no check and no stop. The
// run itself ends well, the MP3 on the server.
TEST_F(LaunchUploadTest, ASoundPutWithConversionMakesNoCallOnItsLibraryFromTheLoopsThread) {
    if (QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty()) GTEST_SKIP() << "strace is not installed";
    Serveur();
    DossiersSons[1][0] = QStringLiteral("A:\\Sons\\Jingles\\");
    QByteArray fiche = Image(TailleTamponBTR(26), {{0, QStringLiteral("JIN00012")}, {111, QStringLiteral("0")}});
    QString cle;
    ASSERT_EQ(BTRieve(0, 2, cle, 0, 26, 1, QStringLiteral("T"), fiche), 0);
    const QString bibliotheque = path(QStringLiteral("Sons/Jingles"));
    QDir().mkpath(bibliotheque);
    ASSERT_EQ(QProcess::execute(QStringLiteral("ffmpeg"),
                                {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                 "sine=frequency=440:sample_rate=48000:duration=3", "-ac", "2", "-f", "wav",
                                 bibliotheque + QStringLiteral("/JIN00012.s48")}),
              0);
    writeInstallation(QByteArray("[Installation]\r\nCheminConvertisseur=") + QByteArray(DOZEROR_CONVERTER_DIR) + "\r\n");
    Tache({{25, "127.0.0.1"}, {26, QString::number(serveur_.port)}, {27, "tester"}, {28, "pw-42"}, {31, "10"},
           {34, "1"}, {35, "/"}, {36, "jingle.mp3"}, {37, "1"}, {38, "JIN00012"}, {51, "1"}, {52, "1"}});
    const QString trace = path(QStringLiteral("trace.txt"));
    QProcess strace;
    strace.start(QStringLiteral("strace"), {QStringLiteral("-p"), QString::number(::gettid()), QStringLiteral("-s"),
                                            QStringLiteral("4096"),
                                            QStringLiteral("-o"), trace});
    ASSERT_TRUE(strace.waitForStarted());
    QByteArray dit;
    QElapsedTimer t;
    t.start();
    // Attached once it says so.
    while (!dit.contains("attached") && t.elapsed() < 20000 && strace.state() == QProcess::Running) {
        strace.waitForReadyRead(50);
        dit += strace.readAllStandardError();
    }
    ASSERT_TRUE(dit.contains("attached")) << dit.constData();
    const QStringList l = Lancer();
    ::kill(pid_t(strace.processId()), SIGINT);
    ASSERT_TRUE(strace.waitForFinished(20000));
    EXPECT_TRUE(QFile::exists(racine_ + QStringLiteral("jingle.mp3"))) << S(l);
    EXPECT_EQ(l.filter(QStringLiteral("Convert: Run: ")).size(), 1) << S(l);
    QFile f(trace);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList appels = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    // The bytes the thread sends or writes (the converter's arguments in
    // its order to the starter, a log line) are no call on the folder.
    static const QRegularExpression donnees(QStringLiteral("^(sendto|sendmsg|send|write|writev|pwrite64)\\("));
    // The converter's start went through the thread: the trace saw it.
    EXPECT_FALSE(appels.filter(QRegularExpression(QStringLiteral("^send(to|msg)?\\(.*JIN00012"))).isEmpty())
        << appels.join(QLatin1Char('\n')).right(4000).toStdString();
    QStringList surLaBibliotheque;
    for (const QString& a : appels)
        if (a.contains(bibliotheque) && !donnees.match(a).hasMatch()) surLaBibliotheque << a;
    EXPECT_TRUE(surLaBibliotheque.isEmpty()) << surLaBibliotheque.join(QLatin1Char('\n')).toStdString();
}

// A sound sent as MP3 is converted beside its file in the sound library. A
// library on a share that freezes under the converter (once it has read a
// megabyte of its work copy) gives the run up within 90 s of the hang, naming
// the folder and the call the converter waits on; nothing is sent and no
// failed conversion is said.
TEST_F(LaunchUploadTest, ASoundWhoseLibraryShareFreezesUnderItsConversionFailsTheRunWithin90sOfTheHang) {
    Serveur();
    DossiersSons[1][0] = QStringLiteral("A:\\Sons\\Jingles\\");
    QByteArray fiche = Image(TailleTamponBTR(26), {{0, QStringLiteral("JIN00012")}, {111, QStringLiteral("0")}});
    QString cle;
    ASSERT_EQ(BTRieve(0, 2, cle, 0, 26, 1, QStringLiteral("T"), fiche), 0);
    // 30 s of sound, 5.8 MB, made aside and written through the share.
    const QString aside = path(QStringLiteral("son.wav"));
    ASSERT_EQ(QProcess::execute(QStringLiteral("ffmpeg"),
                                {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                 "sine=frequency=440:sample_rate=48000:duration=30", "-ac", "2", "-f", "wav", aside}),
              0);
    const QByteArray octets = readFile(QStringLiteral("son.wav"));
    const QString bibliotheque = path(QStringLiteral("Sons/Jingles"));
    // The run's copy of the sound reads it whole, then the converter a
    // megabyte of that copy.
    auto disque = std::make_unique<SlowDisk>(bibliotheque, SlowDisk::FreezeAt::Read, octets.size() + (1 << 20));
    if (!disque->mounted()) GTEST_SKIP() << "a share that freezes needs root and FUSE";
    HangGuard garde(disque, std::chrono::seconds(300));
    {
        QFile f(bibliotheque + QStringLiteral("/JIN00012.s48"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(octets), octets.size());
    }
    writeInstallation(QByteArray("[Installation]\r\nCheminConvertisseur=") + QByteArray(DOZEROR_CONVERTER_DIR) + "\r\n");
    Tache({{25, "127.0.0.1"}, {26, QString::number(serveur_.port)}, {27, "tester"}, {28, "pw-42"}, {31, "10"},
           {34, "1"}, {35, "/"}, {36, "jingle.mp3"}, {37, "1"}, {38, "JIN00012"}, {51, "1"}, {52, "1"}});
    // The hang, seen by the loop as the run waits.
    QElapsedTimer depuisLeGel;
    QTimer regard;
    QObject::connect(&regard, &QTimer::timeout, [&] {
        if (!depuisLeGel.isValid() && disque->frozen()) depuisLeGel.start();
    });
    regard.start(10);
    const QStringList l = Lancer();
    regard.stop();
    ASSERT_TRUE(depuisLeGel.isValid()) << S(l);
    std::printf("the run ended %lld ms after the hang\n", static_cast<long long>(depuisLeGel.elapsed()));
    EXPECT_LT(depuisLeGel.elapsed(), 90000);
    const QString dossier = QRegularExpression::escape(bibliotheque);
    const QRegularExpression dit(QStringLiteral("^Err: UL: 000007 \\|The folder A:\\\\Sons\\\\Jingles\\\\ \\(") + dossier +
                                 QStringLiteral("/, drive A: the application folder\\) has not answered the converter for "
                                                "\\d+\\.\\d s \\([a-z0-9]+ on ") +
                                 dossier + QStringLiteral("/JIN00012_ToConvert\\.mp2\\): the run gives it up and ends as failed$"));
    EXPECT_EQ(l.filter(dit).size(), 1) << S(l);
    EXPECT_EQ(l.filter(QStringLiteral("Conversion failed")).size(), 0) << S(l);
    EXPECT_FALSE(QFile::exists(racine_ + QStringLiteral("jingle.mp3")));
    EXPECT_FALSE(garde.stop()) << "the test waited on the frozen share";
}

TEST(UploadNamesTest, DatedLocalNamesRemoteTemplatesAndSourcePaths) {
    SetClockForTests([] { return QDateTime(QDate(2024, 3, 1), QTime(9, 7)); });
    EXPECT_EQ(NomLocalFiltre(2, "x", "xml"), QStringLiteral("20240301.xml"));
    EXPECT_EQ(NomLocalFiltre(3, "x", "xml"), QStringLiteral("20240229.xml"));
    EXPECT_EQ(NomLocalFiltre(3, "x", " "), QStringLiteral("20240229"));
    EXPECT_EQ(NomLocalFiltre(1, "news.xml", "xml"), QStringLiteral("news.xml"));
    ResetClockState();
    const QDateTime m(QDate(2024, 3, 5), QTime(8, 0));
    const struct {
        const char* nom;
        const char* attendu;
    } modeles[] = {{"prog_<yyyymmdd>.mp3", "prog_20240305.mp3"}, {"a<YYYY>_<MM>", "a2024_<MM>"},
                   {"a<b", "a<b"},   {"a<>b", "ab"}, {"<abc>", "abc"}, {"h<HH+2>", "h08+2"}, {"<JJ WW>", "2 10"}};
    for (const auto& c : modeles) EXPECT_EQ(ModeleDateDistant(c.nom, m), QString::fromUtf8(c.attendu)) << c.nom;
    EXPECT_EQ(CheminSource("D:\\Out", "news.xml"), QStringLiteral("D:\\Out\\news.xml"));
    EXPECT_EQ(CheminSource("D:\\Out", "\\\\srv\\n.xml"), QStringLiteral("\\\\srv\\n.xml"));
    EXPECT_EQ(CheminSource("D:\\Out", "E:\\n.xml"), QStringLiteral("E:\\n.xml"));
}

}  // namespace
}  // namespace dz::test
