// Whole download runs: a dated file fetched from proftpd over loopback into
// the task's folder, a local source copied, names that try to leave their
// folder, a list that changes under a run, and every slot busy.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QRegularExpression>
#include <functional>
#include <memory>

#include "core/cut_runs.h"
#include "core/options_state.h"
#include "core/state.h"
#include "core/system_stop.h"
#include "database/db_fixture.h"
#include "download/download_state.h"
#include "dialogs/msgbox.h"
#include "download/launch_download.h"
#include "ftp/ftp_connexion.h"
#include "ftp/ftp_errors.h"
#include "ftp/ftp_panels.h"
#include "launch_fixture.h"
#include "platform/posix/disk_workers.h"
#include "tasks/task_record.h"
#include "support/small_disk.h"
#include "support/test_servers.h"
#include "system/clock.h"
#include "tasks/history_tables.h"
#include "tasks/tableur.h"
#include "tasks/task_history.h"

namespace dz::test {
namespace {

std::string S(const QStringList& l) {
    return l.join('\n').toStdString();
}

QByteArray Son(int taille, char c) {
    return QByteArray(taille, c);
}

TEST_F(LaunchDownloadTest, ADatedFileIsFetchedWholeIntoTheTaskFolderAndRecorded) {
    const QByteArray contenu = Son(40000, 'a');
    Serveur({{"20250325_news.mp3", contenu}, {"20250324_news.mp3", Son(40000, 'b')}, {"autre.txt", "x"}});
    TacheFtp(QStringLiteral("<YYYYMMDD>_news.mp3"));
    const QStringList l = Lancer();
    // The main road, in order.
    const QStringList jalons{"DL: Check to delete old downloaded files: Start", "DL: 000001 |NoDL found: 0",
                             "DL: 000001 |File filter: <YYYYMMDD>_news.mp3 |Change to: 20250325_news.mp3",
                             "DL: 000001: File: 20250325_news.mp3: Start",
                             "DL: 000001: File not found in database |File: 20250325_news.mp3 |Download: True",
                             "DL: 000001: Try to download: FTP: /20250325_news.mp3 to Local: A:\\Arrivee\\20250325_news_",
                             "DL: 000001: Download closed |Average speed: ", "DL: 000001: End of action",
                             "DL: 000001: ErrDL: False"};
    qsizetype k = 0;
    for (const QString& j : jalons) {
        const auto it = std::find_if(l.begin() + k, l.end(), [&](const QString& x) { return x.startsWith(j); });
        ASSERT_NE(it, l.end()) << j.toStdString() << "\n" << S(l);
        k = it - l.begin() + 1;
    }
    EXPECT_TRUE(l.filter(QRegularExpression("^Err|: Err:")).isEmpty()) << S(l);
    const QStringList arrivees = Arrivees();
    ASSERT_EQ(arrivees.size(), 1);
    EXPECT_TRUE(QRegularExpression("^20250325_news_\\d{4}\\.mp3$").match(arrivees[0]).hasMatch()) << arrivees[0].toStdString();
    EXPECT_EQ(readFile("Arrivee/" + arrivees[0]), contenu);
    TaskHistoryRecord h;
    ASSERT_EQ(LireHistorique(0, "DL", "000001", "20250325_news.mp3", h, "T"), 0);
    EXPECT_EQ(h.Taille, 40000);
    // Listed without its time: the date is more than six months old.
    EXPECT_EQ(h.DateFichier + h.HeureFichier, QStringLiteral("20250325000000"));
    EXPECT_EQ(h.DateTransfert + h.HeureTransfert, QStringLiteral("20250325141000"));
    EXPECT_EQ(h.Mode, QStringLiteral("O"));
    EXPECT_EQ(h.Status, 0);
    EXPECT_EQ(h.Message, QStringLiteral("Ok"));
    EXPECT_EQ(PanneauDL[0].CaptionConnect, QStringLiteral("Connecter"));
    EXPECT_FALSE(DownloadEnCours);
    EXPECT_FALSE(SlotDLPris[0]);

    // Nothing was imported (no title code): the next run fetches it again.
    // Once a title holds it, the same file is unchanged; and the day's
    // second run does not purge.
    QByteArray titre = Image(TailleTamponBTR(22), {{0, QStringLiteral("00001234")}});
    QString cle;
    ASSERT_EQ(BTRieve(0, 2, cle, 0, 22, 1, QStringLiteral("T"), titre), 0);
    h.CodeMorceau = QStringLiteral("00001234");
    ASSERT_EQ(EcrireHistorique(0, h, QStringLiteral("T")), 0);
    const QStringList l2 = Lancer();
    EXPECT_TRUE(l2.filter("Check to delete old downloaded files").isEmpty());
    EXPECT_EQ(l2.filter("DL: 000001: Base File Size: 40000 = FTP File Size: 40000 |Download: False").size(), 1) << S(l2);
    EXPECT_EQ(l2.filter("DL: 000001: No Download: Same File Date and Same File Size").size(), 1);
    EXPECT_EQ(Arrivees().size(), 1);
}

// Names alike in their first 60 characters are three files, each fetched
// once and then known by its own history.
TEST_F(LaunchDownloadTest, LongNamesAlikeUpToTheHistoryKeyAreEachFetchedOnce) {
    const QString tronc = QString(90, QLatin1Char('n'));
    std::vector<std::pair<QString, QByteArray>> fichiers;
    for (int k = 0; k < 3; ++k)
        fichiers.push_back({tronc + QStringLiteral("_%1.mp3").arg(k), Son(20000 + k, char(0x61 + k))});
    Serveur(fichiers);
    TacheFtp(QStringLiteral("*.mp3"));
    const QStringList l = Lancer();
    EXPECT_EQ(l.filter("|Download: True").size(), 3) << S(l);
    EXPECT_EQ(Arrivees().size(), 3);
    QByteArray titre = Image(TailleTamponBTR(22), {{0, QStringLiteral("00001234")}});
    QString cle;
    ASSERT_EQ(BTRieve(0, 2, cle, 0, 22, 1, QStringLiteral("T"), titre), 0);
    for (int k = 0; k < 3; ++k) {
        TaskHistoryRecord h;
        ASSERT_EQ(LireHistorique(0, "DL", "000001", fichiers[k].first, h, "T"), 0) << k;
        EXPECT_EQ(h.Taille, 20000 + k);
        h.CodeMorceau = QStringLiteral("00001234");
        ASSERT_EQ(EcrireHistorique(0, h, QStringLiteral("T")), 0);
    }
    const QStringList l2 = Lancer();
    EXPECT_EQ(l2.filter("|Download: True").size(), 0) << S(l2);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(l2.filter(QStringLiteral("Base File Size: %1 = FTP File Size: %1 |Download: False").arg(20000 + k)).size(), 1)
            << S(l2);
    EXPECT_EQ(Arrivees().size(), 3);
}

// A fetched file's record is committed while the next file comes, never
// later than that file's data; and a program that ends before then still
// leaves it.
TEST_F(LaunchDownloadTest, AFetchedFileIsRecordedBeforeTheNextOnesDataAndWhenTheProgramEnds) {
    const QStringList noms{"a.mp3", "b.mp3", "c.mp3"};
    Serveur({{noms[0], Son(21000, 'a')}, {noms[1], Son(22000, 'b')}, {noms[2], Son(23000, 'c')}});
    TacheFtp(QStringLiteral("*.mp3"));
    auto enregistre = [](int k) {
        TaskHistoryRecord h;
        return LireHistorique(0, "DL", "000001", QStringLiteral("%1.mp3").arg(QChar('a' + k)), h, "T") == 0 &&
               h.Status == 0 && h.Taille == 21000 + k * 1000;
    };
    int courant = -1;
    QStringList vus;
    bool coupe = false, precedentALaCoupure = false;
    QObject contexte;
    QObject::connect(&FtpClientDL(0), &FtpClient::TransferStarted, &contexte, [&](const QString& distant) {
        courant = int(noms.indexOf(distant.mid(distant.lastIndexOf('/') + 1)));
    });
    QObject::connect(&FtpClientDL(0), &FtpClient::OnCommand, &contexte, [&](qint32 code, const QString&) {
        if (code == 150 && courant >= 1 && enregistre(courant - 1)) vus << noms[courant - 1];
    });
    // The program ends as the last file is marked under way: the one
    // before it is fetched, its record not yet committed.
    QObject::connect(&SignalPanneaux(), &PanneauxFtp::Change, &contexte, [&] {
        const auto& l = ListeDLFTPFiles[0].Lignes;
        if (coupe || l.size() < 3 || l[2].value(6) != QStringLiteral("En cours")) return;
        coupe = true;
        EnregistrerRunsCoupes(QStringLiteral("ended by the test"));
        precedentALaCoupure = enregistre(1);
    });
    const QStringList l = Lancer();
    EXPECT_EQ(vus, QStringList({"a.mp3", "b.mp3"})) << S(l);
    ASSERT_TRUE(coupe);
    EXPECT_TRUE(precedentALaCoupure) << S(l);
    // The run itself goes on here (the program did not end): every file
    // fetched, every record whole.
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(enregistre(k)) << k;
    EXPECT_EQ(Arrivees().size(), 3);
}

// A get that the disk cannot take fails the run, as a local copy onto a
// full disk does.
TEST_F(LaunchDownloadTest, AGetOntoAFullDiskFailsTheRun) {
    Serveur({{"gros.mp3", Son(700000, 'g')}});
    TacheFtp(QStringLiteral("gros.mp3"));
    SmallDisk disque(path(QStringLiteral("Arrivee")));
    if (!disque.mounted()) GTEST_SKIP() << "a small disk needs root";
    const QStringList l = Lancer();
    // The line names the file the disk refused as the station names it,
    // then as Linux sees it.
    const QRegularExpression ligne(QStringLiteral("Err: DL: 000001 \\|File: gros\\.mp3 \\|Err: 12290: Local file error "
                                                  "\\(Disk full\\): A:\\\\Arrivee\\\\gros_\\d{4}\\.mp3 \\(") +
                                   QRegularExpression::escape(path(QStringLiteral("Arrivee"))) +
                                   QStringLiteral("/gros_\\d{4}\\.mp3\\)$"));
    EXPECT_EQ(l.filter(ligne).size(), 1) << S(l);
    EXPECT_EQ(l.filter("DL: 000001: ErrDL set to True").size(), 1) << S(l);
    EXPECT_EQ(l.filter("DL: 000001: ErrDL: True |Failed: 1").size(), 1) << S(l);
    EXPECT_TRUE(Arrivees().isEmpty());
}

// A Downloader fetches every listed file at each run, each under a name of
// its own: a folder its files were taken out of between two runs finds them
// all again.
TEST_F(LaunchDownloadTest, ADownloaderFetchesEveryListedFileAtEachRun) {
    Serveur({{"f1.mp3", Son(40000, '1')}, {"f2.mp3", Son(40000, '2')}});
    TacheFtp(QStringLiteral("f*.mp3"));
    const QStringList l = Lancer();
    EXPECT_EQ(l.filter("|Download: True").size(), 2) << S(l);
    EXPECT_EQ(S(l.filter(QRegularExpression("^DL: 000001: (ErrDL: |No Download)"))), "DL: 000001: ErrDL: False") << S(l);
    QStringList premiers = Arrivees();
    ASSERT_EQ(premiers.size(), 2) << S(premiers);
    // The station's playout took them.
    for (const QString& n : premiers) ASSERT_TRUE(QFile::remove(path("Arrivee/" + n)));
    const QStringList l2 = Lancer();
    EXPECT_EQ(l2.filter(QRegularExpression("^DL: 000001: SongId:  {8}: Not found in database \\|File: f[12]\\.mp3 "
                                           "\\|Download: True$"))
                  .size(),
              2)
        << S(l2);
    EXPECT_EQ(S(l2.filter(QRegularExpression("^DL: 000001: (ErrDL: |No Download)"))), "DL: 000001: ErrDL: False")
        << S(l2);
    const QStringList seconds = Arrivees();
    ASSERT_EQ(seconds.size(), 2) << S(seconds);
    for (int k = 0; k < 2; ++k) {
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^f%1_\\d{4}\\.mp3$").arg(k + 1)).match(seconds[k]).hasMatch())
            << S(seconds);
        EXPECT_EQ(readFile("Arrivee/" + seconds[k]), Son(40000, char('1' + k)));
    }
}

// A fetched file's disk work after its get (its close, its name, its size
// and date for the run's lines) is one hand-over to the disk's workers, and
// its making none: on a busy machine every hand-over waits for a worker to
// be given the processor. Told by a run of 4 files and one of 24, whose
// difference is the files' own.
TEST_F(LaunchDownloadTest, EachFetchedFileCostsOneHandOverToTheDisksWorkers) {
    std::vector<std::pair<QString, QByteArray>> fichiers;
    for (int i = 0; i < 24; ++i) fichiers.push_back({QStringLiteral("%1%2.mp3").arg(i < 4 ? 'a' : 'b').arg(i, 2, 10, QLatin1Char('0')), Son(12000, char('a' + i))});
    Serveur(fichiers);
    const auto appelsPour = [&](const QString& filtre, int attendus) -> std::uint64_t {
        for (const QString& n : Arrivees()) EXPECT_TRUE(QFile::remove(path("Arrivee/" + n)));
        TacheFtp(filtre);
        const std::uint64_t avant = platform::CountDiskWorkers().calls;
        const QStringList l = Lancer();
        const std::uint64_t appels = platform::CountDiskWorkers().calls - avant;
        EXPECT_EQ(l.filter("|Download: True").size(), attendus) << S(l);
        EXPECT_EQ(S(l.filter(QRegularExpression("^DL: 000001: (ErrDL: |No Download)"))), "DL: 000001: ErrDL: False")
            << S(l);
        EXPECT_EQ(Arrivees().size(), attendus);
        return appels;
    };
    // The station's first run also sweeps its old downloads once.
    appelsPour(QStringLiteral("a*.mp3"), 4);
    const std::uint64_t quatre = appelsPour(QStringLiteral("a*.mp3"), 4);
    const std::uint64_t vingtQuatre = appelsPour(QStringLiteral("*.mp3"), 24);
    ASSERT_GE(vingtQuatre, quatre);
    EXPECT_EQ(vingtQuatre - quatre, 20u) << "the run of 4 files: " << quatre << " hand-overs, of 24: " << vingtQuatre;
}

// The task's folder is looked at once a run. Removed by someone as the
// second file's transfer starts, that file fails on its folder, in the
// system's words, and ends the run, which says it failed and that the third
// was not tried; the next run makes the folder again and fetches every file.
TEST_F(LaunchDownloadTest, ATaskFolderRemovedDuringTheRunFailsItAndTheNextRunMakesItAgain) {
    Serveur({{"f1.mp3", Son(12000, '1')}, {"f2.mp3", Son(12000, '2')}, {"f3.mp3", Son(12000, '3')}});
    TacheFtp(QStringLiteral("f*.mp3"));
    QObject contexte;
    QObject::connect(&FtpClientDL(0), &FtpClient::TransferStarted, &contexte, [&](const QString& distant) {
        if (distant.endsWith(QStringLiteral("f2.mp3"))) QDir(path(QStringLiteral("Arrivee"))).removeRecursively();
    });
    const QStringList l = Lancer();
    EXPECT_EQ(l.filter(QRegularExpression("^Err: DL: 000001 \\|File: f2\\.mp3 \\|Err: 12290: Local file error")).size(), 1)
        << S(l);
    // The third file was never tried, and the closing line says so.
    EXPECT_EQ(S(l.filter(QRegularExpression("^DL: 000001: (ErrDL: |No Download)"))),
              "DL: 000001: ErrDL: True |Failed: 1 |Not tried: 1")
        << S(l);
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("Arrivee"))));
    QObject::disconnect(&FtpClientDL(0), nullptr, &contexte, nullptr);
    const QStringList l2 = Lancer();
    EXPECT_EQ(S(l2.filter(QRegularExpression("^DL: 000001: (ErrDL: |No Download)"))), "DL: 000001: ErrDL: False")
        << S(l2);
    const QStringList arrivees = Arrivees();
    ASSERT_EQ(arrivees.size(), 3) << S(arrivees) << S(l2);
    for (int k = 0; k < 3; ++k) {
        EXPECT_TRUE(arrivees[k].startsWith(QStringLiteral("f%1_").arg(k + 1))) << S(arrivees);
        EXPECT_EQ(readFile("Arrivee/" + arrivees[k]), Son(12000, char('1' + k)));
    }
}

// A folder download of two files, the first held by a title and unchanged:
// the run closes by what the other one met. Fetched, the run did not fail;
// refused by a full disk, it did, whatever the unchanged file says.
TEST_F(LaunchDownloadTest, AFolderDownloadWithAnUnchangedFileClosesByWhatTheOtherMet) {
    struct Cas {
        const char* nom;
        bool disquePlein;
        QString fin;
    };
    const Cas cas[] = {
        {"the other one fetched", false, QStringLiteral("DL: 000001: ErrDL: False")},
        {"the other one refused by a full disk", true, QStringLiteral("DL: 000001: ErrDL: True |Failed: 1")},
    };
    QByteArray titre = Image(TailleTamponBTR(22), {{0, QStringLiteral("00001234")}});
    QString cle;
    ASSERT_EQ(BTRieve(0, 2, cle, 0, 22, 1, QStringLiteral("T"), titre), 0);
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        Serveur({{"f1.mp3", Son(40000, '1')}, {"f2.mp3", Son(40000, '2')}});
        TacheFtp(QStringLiteral("f*.mp3"));
        SmallDisk disque(path(QStringLiteral("Arrivee")));
        if (!disque.mounted()) GTEST_SKIP() << "a small disk needs root";
        ASSERT_EQ(Lancer().filter("DL: 000001: ErrDL: False").size(), 1);
        TaskHistoryRecord h;
        ASSERT_EQ(LireHistorique(0, "DL", "000001", "f1.mp3", h, "T"), 0);
        h.CodeMorceau = QStringLiteral("00001234");
        ASSERT_EQ(EcrireHistorique(0, h, QStringLiteral("T")), 0);
        for (const QString& n : Arrivees()) ASSERT_TRUE(QFile::remove(path("Arrivee/" + n)));
        if (c.disquePlein) disque.fill(20000);
        const QStringList l = Lancer();
        EXPECT_EQ(l.filter("DL: 000001: Base File Size: 40000 = FTP File Size: 40000 |Download: False").size(), 1) << S(l);
        EXPECT_EQ(l.filter(QRegularExpression("^Err: DL: 000001 \\|File: f2\\.mp3 \\|Err: 12290: ")).size(),
                  c.disquePlein ? 1 : 0)
            << S(l);
        EXPECT_EQ(S(l.filter(QRegularExpression("^DL: 000001: (ErrDL: |No Download)"))), c.fin.toStdString()) << S(l);
        EXPECT_EQ(Arrivees().size(), c.disquePlein ? 0 : 1) << S(Arrivees());
        serveur_.Stop();
    }
}

// Every run that met a failure, at any step, closes "ErrDL: True" with the
// files it did not bring (one at least when it never reached them), and one
// the stop cut says so.
TEST_F(LaunchDownloadTest, EveryRunThatMetAFailureClosesSoWithItsCount) {
    struct Remise {
        ~Remise() { ArretSystemeRecu = false; }
    } remise;
    const QStringList noms{"a.mp3", "b.mp3", "c.mp3", "d.mp3"};
    std::vector<std::pair<QString, QByteArray>> fichiers;
    for (int k = 0; k < 4; ++k) fichiers.push_back({noms[k], Son(20000, char('a' + k))});
    struct Cas {
        const char* nom;
        // Readies the server and the task; what it connects lives as long as the run.
        std::function<void(QObject&)> preparer;
        QString fin;
        const char* ligne;  // a line the run must have said, or none
    };
    const QString racine = QStringLiteral("/root/");
    const Cas cas[] = {
        {"the login refused",
         [&](QObject&) { fpSpreadDL().SetText(32, 1, QStringLiteral("not-the-password")); },
         QStringLiteral("DL: 000001: ErrDL: True |Failed: 1"), "Err: DL: FTP: Fail to connect: 12014: "},
        {"the server silent once it took the login: no listing",
         [&](QObject& contexte) {
             fpSpreadDL().SetText(35, 1, QStringLiteral("1"));
             QObject::connect(&FtpClientDL(0), &FtpClient::OnCommand, &contexte, [&](qint32 code, const QString&) {
                 if (code == 230) serveur_.Freeze(true);
             });
         },
         QStringLiteral("DL: 000001: ErrDL: True |Failed: 1"), "DL: 000001 |0 tries: TimeOut |Aborted"},
        {"a listing that lies about every file",
         [&](QObject& contexte) {
             // Once listed, each file grows on the server as its transfer starts.
             QObject::connect(&FtpClientDL(0), &FtpClient::TransferStarted, &contexte, [&](const QString& distant) {
                 QFile f(dir_->path() + racine + distant.mid(distant.lastIndexOf('/') + 1));
                 if (f.open(QIODevice::Append)) f.write(Son(5000, 'z'));
             });
         },
         QStringLiteral("DL: 000001: ErrDL: True |Failed: 4"), "Err: Size: 25000 bytes received, 20000 listed"},
        {"the program's stop under the first get",
         [&](QObject& contexte) {
             QObject::connect(&FtpClientDL(0), &FtpClient::TransferStarted, &contexte, [] { ArretSystemeRecu = true; });
         },
         QStringLiteral("DL: 000001: ErrDL: True |Failed: 1 |Stopped: the program was asked to end"),
         "Err: DL: 000001 |File: a.mp3 |Err: 12017: stopped: the program was asked to end"},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        ArretSystemeRecu = false;
        Serveur(fichiers);
        TacheFtp(QStringLiteral("*.mp3"));
        QStringList l;
        {
            QObject contexte;
            c.preparer(contexte);
            l = Lancer();
        }
        EXPECT_EQ(S(l.filter(QRegularExpression("^DL: 000001: (ErrDL: |No Download)"))), c.fin.toStdString()) << S(l);
        if (c.ligne) {
            EXPECT_FALSE(l.filter(QString::fromLatin1(c.ligne)).isEmpty()) << S(l);
        }
        EXPECT_TRUE(Arrivees().isEmpty()) << S(Arrivees());
        ArretSystemeRecu = false;
        serveur_.Freeze(false);
        serveur_.Stop();
        // The slot a refused attempt left connected is free for the next case.
        if (PanneauDL[0].CaptionConnect != QStringLiteral("Connecter")) ConnexionDL(0, false, QString());
    }
}

TEST_F(LaunchDownloadTest, SmallFilesAreRefusedAndListedNamesStayInsideTheirFolder) {
    Serveur({{"petit.mp3", Son(5000, 'p')}, {"sub\\..\\..\\evil.mp3", Son(20000, 'e')}});
    TacheFtp(QStringLiteral("*.mp3"));
    const QStringList l = Lancer();
    EXPECT_EQ(l.filter("DL: 000001: ErrDL set to True because File size found < 10000 (Size found: 5000)").size(), 1) << S(l);
    const QStringList arrivees = Arrivees();
    ASSERT_EQ(arrivees.size(), 1) << S(arrivees) << "\n" << S(l);
    EXPECT_TRUE(QRegularExpression("^sub_\\.\\._\\.\\._evil_\\d{4}\\.mp3$").match(arrivees[0]).hasMatch()) << S(arrivees);
    EXPECT_TRUE(QDir(path(QString())).entryList({"evil*"}, QDir::Files).isEmpty());
    TaskHistoryRecord h;
    EXPECT_EQ(LireHistorique(0, "DL", "000001", "sub\\..\\..\\evil.mp3", h, "T"), 0) << "the history keeps the listed name";
    EXPECT_EQ(l.filter("DL: 000001: ErrDL: True").size(), 1);
}

TEST_F(LaunchDownloadTest, ALocalSourceIsCopiedOnceAndAFailedCopyIsRecorded) {
    writeFile(QStringLiteral("Source/20250325_flash.mp3"), Son(30000, 'l'));
    Tache({{27, "2"}, {53, "3"}, {58, "A:\\Source\\<YYYYMMDD>_flash.mp3"}});
    QStringList l = Lancer();
    EXPECT_EQ(l.filter(QRegularExpression("^DL: 000001: Try to Copy: A:\\\\Source\\\\20250325_flash.mp3 to Local: "
                                          "A:\\\\Local\\\\SX3_Dozeror\\\\Download\\\\00\\\\20250325_flash_\\d{4}.mp3$"))
                  .size(),
              1)
        << S(l);
    EXPECT_EQ(l.filter("DL: 000001: Copy: Ok").size(), 1);
    const QStringList copies = QDir(path("Local/SX3_Dozeror/Download/00")).entryList(QDir::Files);
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(readFile("Local/SX3_Dozeror/Download/00/" + copies[0]), Son(30000, 'l'));
    l = Lancer();
    EXPECT_EQ(l.filter("DL: 000001: No Copy: File Size and File Date are the same").size(), 1) << S(l);

    // A file where the slot's folder should be: no copy, even by root.
    writeFile(QStringLiteral("Source/dossier.mp3"), Son(30000, 'x'));
    ASSERT_TRUE(QDir(path(QStringLiteral("Local/SX3_Dozeror/Download"))).removeRecursively());
    writeFile(QStringLiteral("Local/SX3_Dozeror/Download"), "not a folder");
    Tache({{27, "2"}, {53, "3"}, {58, "A:\\Source\\dossier.mp3"}});
    l = Lancer();
    EXPECT_EQ(l.filter("DL: 000001: Copy: Not Ok").size(), 1) << S(l);
    EXPECT_TRUE(l.filter("Err: DL: 000001 |File:").isEmpty());
    TaskHistoryRecord h;
    ASSERT_EQ(LireHistorique(0, "DL", "000001", "dossier.mp3", h, "T"), 0);
    EXPECT_EQ(h.Status, 1);
    EXPECT_EQ(h.Message, QStringLiteral("Err: Copy: Not Ok"));
    EXPECT_EQ(h.Taille, 0);
    EXPECT_EQ(l.filter("DL: 000001: End of action").size(), 1);

    // The history grid that shows the task is filled again at the run's end.
    NoDLAffiche = QStringLiteral("000001");
    fpSpreadDLDetail().SetMaxRows(0);
    Lancer();
    EXPECT_GE(fpSpreadDLDetail().MaxRows(), 1);
}

// A folder download whose copy failed goes no further: nothing of the file
// is converted or imported, and the run counts it failed once.
TEST_F(LaunchDownloadTest, AFailedCopyIsNeitherConvertedNorImportedAndCountsOnce) {
    QByteArray titre = Image(TailleTamponBTR(22), {{0, QStringLiteral("00001234")}});
    QString cle;
    ASSERT_EQ(BTRieve(0, 2, cle, 0, 22, 1, QStringLiteral("T"), titre), 0);
    writeFile(QStringLiteral("Source/dossier.mp3"), Son(30000, 'x'));
    // A file where the slot's folder should be: no copy, even by root.
    writeFile(QStringLiteral("Local/SX3_Dozeror/Download"), "not a folder");
    Tache({{27, "2"}, {38, "1"}, {53, "1"}, {54, "00001234"}, {58, "A:\\Source\\dossier.mp3"}});
    const QStringList l = Lancer();
    EXPECT_EQ(l.filter("DL: 000001: Copy: Not Ok").size(), 1) << S(l);
    EXPECT_TRUE(l.filter(QRegularExpression("Convert|Import")).isEmpty()) << S(l);
    EXPECT_EQ(S(l.filter(QRegularExpression("^DL: 000001: (ErrDL: |No Download)"))), "DL: 000001: ErrDL: True |Failed: 1")
        << S(l);
    TaskHistoryRecord h;
    ASSERT_EQ(LireHistorique(0, "DL", "000001", "dossier.mp3", h, "T"), 0);
    EXPECT_EQ(h.Message, QStringLiteral("Err: Copy: Not Ok"));
}

// The task file no longer holds the task (another station deleted it during
// the run): its file is fetched, but no history is written for a number the
// next new task may take.
TEST_F(LaunchDownloadTest, ARunWhoseTaskWasDeletedWritesNoHistory) {
    CreerEtOuvrir(kFichierTaches);
    writeFile(QStringLiteral("Source/20250325_flash.mp3"), Son(30000, 'l'));
    Tache({{27, "2"}, {53, "3"}, {58, "A:\\Source\\<YYYYMMDD>_flash.mp3"}});
    const QStringList l = Lancer();
    EXPECT_EQ(l.filter("DL: 000001: Task deleted during its run: no history written for 20250325_flash.mp3").size(), 1)
        << S(l);
    TaskHistoryRecord h;
    EXPECT_NE(LireHistorique(0, "DL", "000001", "20250325_flash.mp3", h, "T"), 0);
}

// A listed name that cannot be requested is skipped with its line and its
// history; the run goes on with the other files.
TEST_F(LaunchDownloadTest, ANameThatCannotBeRequestedIsSkippedAndTheRunGoesOn) {
    Serveur({{QStringLiteral("a_ev\x01il.mp3"), Son(20000, 'e')}, {QStringLiteral("b.mp3"), Son(20000, 'b')},
             {QStringLiteral("c\\d.mp3"), Son(20000, 'c')}});
    TacheFtp(QStringLiteral("*.mp3"));
    const QStringList l = Lancer();
    EXPECT_EQ(l.filter("DL: 000001: Err: Name cannot be requested, file skipped: a_ev?il.mp3").size(), 1) << S(l);
    // A backslash is a character of the name: fetched as listed, stored under a safe name.
    QStringList arrivees = Arrivees();
    arrivees.sort();
    ASSERT_EQ(arrivees.size(), 2) << arrivees.join('|').toStdString() << S(l);
    EXPECT_TRUE(arrivees[0].startsWith(QStringLiteral("b"))) << arrivees[0].toStdString();
    EXPECT_TRUE(arrivees[1].startsWith(QStringLiteral("c_d"))) << arrivees[1].toStdString();
    TaskHistoryRecord h;
    ASSERT_EQ(LireHistorique(0, "DL", "000001", QStringLiteral("a_ev\x01il.mp3"), h, "T"), 0);
    EXPECT_EQ(h.Status, FtpClient::kErrNomInvalide);
    EXPECT_TRUE(h.Message.startsWith(QStringLiteral("Err: Name cannot be requested"))) << h.Message.toStdString();
    EXPECT_EQ(l.filter(QRegularExpression("^DL: 000001: ErrDL: (True|False) \\|Failed: 1$")).size(), 1) << S(l);
}

TEST_F(LaunchDownloadTest, EveryBusySlotThatNoRunHoldsIsFreedAndAHeldOneIsLeft) {
    writeFile(QStringLiteral("Source/f.mp3"), Son(30000, 'l'));
    Tache({{27, "2"}, {53, "3"}, {58, "A:\\Source\\f.mp3"}});
    for (auto& p : PanneauDL) p.CaptionConnect = QStringLiteral("Déconnecter");
    QStringList l = Lancer();
    EXPECT_EQ(l.filter("Err: DL: 000001: NoFreeFTPClientDL: Reset all FTPClientDL").size(), 1) << S(l);
    EXPECT_EQ(l.filter("DL: 000001 |NoDL found: 0").size(), 1) << "the freed slot is taken at the next search";
    EXPECT_EQ(SlotResetCount, 0);

    // Every slot held by runs: one incident per program life, no restart.
    SlotDLPris.fill(true);
    l = Lancer();
    EXPECT_TRUE(l.filter("NoFreeFTPClientDL").isEmpty()) << "once in the program's life";
    EXPECT_EQ(S(l.filter(QRegularExpression("^DL: 000001: (ErrDL: |No Download)"))),
              "DL: 000001: ErrDL: True |Failed: 1")
        << "the task did not run: " << S(l);
    EXPECT_EQ(SlotResetCount, 0);
    EXPECT_FALSE(DownloadEnCours);
}

TEST_F(LaunchDownloadTest, AFileChangedAfterTheListingIsNotUsedAndAStalledServerEnds) {
    Serveur({{"a.mp3", Son(20000, 'a')}});
    TacheFtp(QStringLiteral("a.mp3"));
    // Once listed, the file grows on the server as its transfer starts.
    auto croissance = std::make_unique<QObject>();
    QObject::connect(&FtpClientDL(0), &FtpClient::TransferStarted, croissance.get(), [&] {
        QFile f(dir_->path() + QStringLiteral("/root/a.mp3"));
        if (f.open(QIODevice::Append)) f.write(Son(5000, 'z'));
    });
    QStringList l = Lancer();
    croissance.reset();
    EXPECT_EQ(l.filter("DL: 000001: Err: Size: 25000 bytes received, 20000 listed |File: a.mp3").size(), 1) << S(l);
    EXPECT_TRUE(Arrivees().isEmpty());
    TaskHistoryRecord h;
    ASSERT_EQ(LireHistorique(0, "DL", "000001", "a.mp3", h, "T"), 0);
    EXPECT_EQ(h.Message, QStringLiteral("Err: Size"));
    EXPECT_EQ(h.Taille, 0);
    EXPECT_EQ(h.Status, 10003);
    // The closing line keeps ErrDL's rule and says a file failed.
    EXPECT_EQ(l.filter(QRegularExpression("^DL: 000001: ErrDL: (True|False) \\|Failed: 1$")).size(), 1) << S(l);

    // A session frozen in its transfer ends by the task's stall limit; the
    // problem is mailed as a download problem when that box is ticked.
    OptionsGenerales.EmailsAdresses = QStringLiteral("technique@radio.test");
    OptionsGenerales.Email[1] = true;
    fpSpreadDL().SetText(35, 1, QStringLiteral("2"));
    QObject contexte;
    QObject::connect(&FtpClientDL(0), &FtpClient::TransferStarted, &contexte, [&] { serveur_.Freeze(true); });
    l = Lancer();
    serveur_.Freeze(false);
    EXPECT_EQ(l.filter(QRegularExpression("^Err: DL: 000001 \\|File: a.mp3 \\|Err: 10060: ")).size(), 1) << S(l);
    ASSERT_EQ(MailsVus().size(), 1);
    EXPECT_TRUE(MailsVus()[0].sujet.startsWith(QStringLiteral("Err: DL: 000001 |File: a.mp3 |Err: 10060: ")))
        << MailsVus()[0].sujet.toStdString();
    EXPECT_TRUE(Arrivees().isEmpty()) << "nothing under a final name";
    EXPECT_EQ(PanneauDL[0].CaptionConnect, QStringLiteral("Connecter"));
}

TEST_F(LaunchDownloadTest, AListChangedUnderTheRunEndsItAtOnceAndFreesItsSlot) {
    Serveur({{"a.mp3", Son(20000, 'a')}, {"b.mp3", Son(20000, 'b')}});
    TacheFtp(QStringLiteral("*.mp3"));
    QObject contexte;
    QObject::connect(&FtpClientDL(0), &FtpClient::TransferStarted, &contexte,
                     [] { ListeDLFTPFiles[0].Lignes.clear(); });
    const QStringList l = Lancer();
    EXPECT_EQ(l.filter(QRegularExpression("^Err: 35600 \\(Index hors limite\\) \\|Sub: Lib_DL:LaunchDownload:\\d+$")).size(), 1)
        << S(l);
    EXPECT_TRUE(l.filter("ErrDL:").isEmpty()) << "no closing line";
    EXPECT_FALSE(DownloadEnCours);
    EXPECT_FALSE(SlotDLPris[0]);
    EXPECT_EQ(PanneauDL[0].CaptionConnect, QStringLiteral("Connecter"));
}

TEST_F(LaunchDownloadTest, ARunNestedInAnotherTakesItsOwnSlotAndLeavesTheOuterOne) {
    Serveur({{"a.mp3", Son(20000, 'a')}});
    TacheFtp(QStringLiteral("a.mp3"));
    FpSpread& g = fpSpreadDL();
    g.SetMaxRows(2);
    writeFile(QStringLiteral("Source/n.mp3"), Son(30000, 'n'));
    g.SetText(1, 2, QStringLiteral("000002"));
    g.SetText(27, 2, QStringLiteral("2"));
    g.SetText(53, 2, QStringLiteral("3"));
    g.SetText(58, 2, QStringLiteral("A:\\Source\\n.mp3"));
    bool occupeApres = false;
    QObject contexte;
    QObject::connect(&FtpClientDL(0), &FtpClient::TransferStarted, &contexte, [&] {
        LaunchDownload(QStringLiteral("000002"), true);
        occupeApres = DownloadEnCours;
    });
    const QStringList l = Lancer();
    EXPECT_TRUE(occupeApres) << "the outer run is still going";
    EXPECT_EQ(l.filter("DL: 000002 |NoDL found: 1").size(), 1) << S(l);
    EXPECT_EQ(l.filter("DL: 000002: Copy: Ok").size(), 1);
    EXPECT_EQ(l.filter("DL: 000001: End of action").size(), 1) << "the outer file goes on";
    EXPECT_EQ(Arrivees().size(), 1);
    EXPECT_FALSE(DownloadEnCours);
}

TEST_F(LaunchDownloadTest, ASilentServerIsTriedAsOftenAsTheTaskSaysAndARefusedPortOnce) {
    QTcpServer muet;  // accepts and never greets
    ASSERT_TRUE(muet.listen(QHostAddress::LocalHost));
    Tache({{27, "1"}, {29, "127.0.0.1"}, {30, QString::number(muet.serverPort())}, {31, "tester"}, {32, "x"},
           {34, "2"}, {35, "1"}, {41, "*.mp3"}, {53, "3"}, {58, "A:\\Arrivee"}});
    QStringList l = Lancer();
    EXPECT_EQ(l.filter("DL: 000001 |2 tries: TimeOut |New try").size(), 2) << S(l);
    EXPECT_EQ(l.filter("DL: 000001 |2 tries: TimeOut |Aborted").size(), 1);
    EXPECT_EQ(l.filter("DL: Connect |NoDL: 0").size(), 3);
    EXPECT_EQ(S(l.filter(QRegularExpression("^DL: 000001: (ErrDL: |No Download)"))),
              "DL: 000001: ErrDL: True |Failed: 1")
        << "the connection failed: " << S(l);
    EXPECT_FALSE(SlotDLPris[0]);

    const quint16 port = muet.serverPort();
    muet.close();
    fpSpreadDL().SetText(30, 1, QString::number(port));
    l = Lancer();
    EXPECT_EQ(l.filter("DL: Connect |NoDL: 0").size(), 1) << S(l);
    EXPECT_TRUE(l.filter("New try").isEmpty());
    EXPECT_EQ(PanneauDL[0].CaptionConnect, QStringLiteral("Connecter"));
}

// A server that takes the login and never answers the listing: each try
// connects the same slot anew, as often as the task says, then the run gives
// up and gives the slot back; no other slot is taken for that server.
TEST_F(LaunchDownloadTest, AServerSilentOnItsListingIsTriedAgainOnItsOwnSlotThenGivenBack) {
    QTemporaryDir dossier;
    TestServer muet;
    ASSERT_TRUE(muet.Start(QStringLiteral("fakeftp_start"), dossier.path(), {QStringLiteral("silent-list")}))
        << muet.erreurs.toStdString();
    Tache({{27, "1"}, {29, "127.0.0.1"}, {30, QString::number(muet.port)}, {31, "tester"}, {32, "x"}, {34, "1"},
           {35, "1"}, {40, "/"}, {41, "*.mp3"}, {53, "3"}, {58, "A:\\Arrivee"}});
    const QStringList l = Lancer();
    EXPECT_EQ(S(l.filter(QRegularExpression("^DL: 000001 \\|NoDL found: "))), "DL: 000001 |NoDL found: 0") << S(l);
    EXPECT_EQ(l.filter(QRegularExpression("^DL: Connect \\|NoDL: 0 ")).size(), 2) << S(l);
    EXPECT_EQ(S(l.filter(QRegularExpression("^DL: 000001 \\|1 tries: "))),
              "DL: 000001 |1 tries: TimeOut |New try\nDL: 000001 |1 tries: TimeOut |Aborted")
        << S(l);
    EXPECT_EQ(S(l.filter(QRegularExpression("^DL: 000001: (ErrDL: |No Download)"))), "DL: 000001: ErrDL: True |Failed: 1")
        << S(l);
    EXPECT_EQ(PanneauDL[0].CaptionConnect, QStringLiteral("Connecter"));
    EXPECT_FALSE(SlotDLPris[0]);
}

TEST_F(LaunchDownloadTest, AClientBusyWithATransferEndsTheAttemptWithItsMessage) {
    Serveur({{"a.mp3", Son(20000, 'a')}});
    TacheFtp(QStringLiteral("a.mp3"));
    // The client reports a transfer under way while it connects.
    QObject contexte;
    QObject::connect(&FtpClientDL(0), &FtpClient::OnCommand, &contexte,
                     [](qint32 code, const QString&) {
                         if (code == 230) FTPClientDL_OnError(0, 10036, QStringLiteral("Busy"));
                     });
    QStringList l = Lancer(true);
    EXPECT_EQ(l.filter("FTP transfert processing, please wait").size(), 1) << S(l);
    EXPECT_TRUE(Arrivees().isEmpty());
    QStringList boites;
    SetMsgBoxForTests([&](const QString& t, qint32, const QString&) {
        boites << t;
        return qint32(vbOK);
    });
    // The slot was left connected by the aborted attempt: free it.
    ConnexionDL(0, false, QString());
    Lancer(false);
    EXPECT_EQ(boites, QStringList{"Il y a déjà un transfert FTP en cours, veuillez patienter"});
}

TEST_F(LaunchDownloadTest, ManualRunsSayWhyInBoxes) {
    QStringList boites;
    SetMsgBoxForTests([&](const QString& t, qint32, const QString&) {
        boites << t;
        return qint32(vbOK);
    });
    Tache({{27, "2"}, {53, "1"}, {54, "00001234"}, {58, "A:\\Source\\f.mp3"}});
    QStringList l = Lancer(false);
    EXPECT_EQ(boites, QStringList{"Le morceau à écraser 00001234 n'est plus présent dans la base"});
    EXPECT_TRUE(l.filter("Not found in DataBase").isEmpty());
    l = Lancer(true);
    EXPECT_EQ(l.filter("DL: 000001 |SongId: 00001234: Not found in DataBase |Aborted").size(), 1);

    // A file not taken: the box says which of date and size are the same
    // (a file under 10000 bytes is never taken).
    QByteArray titre = Image(TailleTamponBTR(22), {{0, QStringLiteral("00001234")}});
    QString cle;
    ASSERT_EQ(BTRieve(0, 2, cle, 0, 22, 1, QStringLiteral("T"), titre), 0);
    struct Cas {
        int taille;      // of the source
        int historique;  // the size its history holds
        qint64 decalage; // seconds between the history's date and the source's
        const char* boite;
    };
    const QDateTime date(QDate(2025, 3, 20), QTime(8, 0));
    const Cas cas[] = {
        {30000, 30000, 0, "Pas de récupération : Les fichiers source et cible ont la même date et la même taille."},
        {5000, 5000, 60, "Pas de récupération : Les fichiers source et cible ont la même taille."},
        {5000, 4000, 0, "Pas de récupération : Les fichiers source et cible ont la même date."},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.boite);
        writeFile(QStringLiteral("Source/f.mp3"), Son(c.taille, 'f'));
        QProcess::execute(QStringLiteral("touch"), {"-d", "2025-03-20 08:00:00", path("Source/f.mp3")});
        TaskHistoryRecord h;
        h.TypeTache = "DL";
        h.No = "000001";
        h.Fichier = "f.mp3";
        h.SetMomentTransfert(date);
        h.SetMomentFichier(date.addSecs(c.decalage));
        h.Taille = c.historique;
        h.Mode = "O";
        h.Message = "Ok";
        h.CodeMorceau = "00001234";
        ASSERT_EQ(EcrireHistorique(0, h, "T"), 0);
        boites.clear();
        Lancer(false);
        EXPECT_EQ(boites, QStringList{QString::fromUtf8(c.boite)});
    }
}

}  // namespace
}  // namespace dz::test
