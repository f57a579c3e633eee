// Fetched sounds become titles: a new jingle duplicated from its model on
// three stations, converted, measured and placed in the sound library, with
// its change notices; and a sound the converter refuses, which leaves no trace
// in the base and is fetched again.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <atomic>
#include <memory>

#include "core/folders.h"
#include "core/system_stop.h"
#include "database/base_open.h"
#include "database/catalogue.h"
#include "download/download_run.h"
#include "download/title_import.h"
#include "ftp/ftp_panels.h"
#include "launch_fixture.h"
#include "messaging/udp_send.h"
#include "support/slow_disk.h"
#include "support/small_disk.h"
#include "support/udp_receiver.h"
#include "options/options_store.h"
#include "platform/winapi/paths.h"
#include "platform/winapi/registry.h"
#include "system/file_operation.h"
#include "sound/sound_library.h"
#include "tasks/record_image.h"
#include "tasks/task_history.h"

namespace dz::test {
namespace {

std::string S(const QStringList& l) { return l.join('\n').toStdString(); }

class ImportTest : public LaunchDownloadTest {
  protected:
    // The library's disk is full: every copy is refused; the slot's folder
    // is emptied as usual.
    static void BibliothequePleine() {
        SetShellFileOperationForTests([](const ShellFileRequest& r) {
            if (r.function == FO_COPY) return qint32(SHELL_DISK_FULL);
            if (r.function == FO_DELETE) QFile::remove(platform::MapPath(r.from));
            return qint32(0);
        });
    }
    void SetUp() override {
        LaunchDownloadTest::SetUp();
        for (qint32 station = 1; station <= 3; ++station)
            for (qint16 f : {20, 21, 22, 24, 26, 29, 31, 32, 35, 37, 53})
                if (!(f == 22 && station == 1) &&
                    (station == 1 || DescriptionFichierBTR[size_t(f)].ParStation == QLatin1String("O")))
                    CreerEtOuvrir(f, station);
        DossiersSons[1][0] = QStringLiteral("A:\\Sons\\Jin");
        DossierNotes[0] = QStringLiteral("A:\\Notes\\");
        writeFile(QStringLiteral("Data/PodCast/JIN00012_PodCast.ini"), "[Podcast]\r\nTitre=Jingles\r\n");
        for (qint32 station = 1; station <= 3; ++station) {
            Inserer(22, station, Image(TailleTamponBTR(22), {{0, "JIN00012"}, {23, "Jingle modele"}, {68, "JING"},
                                                             {465, "00"}, {103, "0010"}}));
            if (station == 1 || DescriptionFichierBTR[21].ParStation == QLatin1String("O"))
                Inserer(21, station, Image(TailleTamponBTR(21), {{0, "CATEGJING "}, {10, "Jingles"}}));
        }
        reg::SetValue(reg::HKEY_LOCAL_MACHINE,
                      QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\CoreConverter.exe"),
                      QStringLiteral("Path"), reg::REG_SZ, QString());
        writeInstallation(QByteArray("[Installation]\r\nCheminConvertisseur=") + DOZEROR_CONVERTER_DIR + "\r\n");
        // Two channels can be reached (their peers listen); a third has no port.
        for (int i : {0, 3, 5}) {
            StockOptions.UDP.Envoi[size_t(i)].Actif = 1;
            StockOptions.UDP.Envoi[size_t(i)].IP = QStringLiteral("127.0.0.2");
            StockOptions.UDP.Envoi[size_t(i)].Port = QString();
        }
        pairs_.Recevoir(0);
        pairs_.Recevoir(3);
    }
    // What the rows' peers received so far.
    const std::vector<EnvoiUDP>& EnvoisUDP() { return pairs_.Envois(); }
    PairsUdp pairs_;
    void Inserer(qint16 fichier, qint32 station, QByteArray image) {
        QString cle;
        ASSERT_EQ(BTRieve(0, 2, cle, 0, fichier, station, QStringLiteral("T"), image), 0);
    }
    qint16 Lire(qint16 fichier, qint32 station, const QString& code, QByteArray& enr) {
        QString cle = code;
        enr = QByteArray(TailleTamponBTR(fichier), ' ');
        return BTRieve(0, 5, cle, 0, fichier, station, QStringLiteral("T"), enr);
    }
    // A few seconds of tone as an MP3, made by ffmpeg.
    QByteArray Jingle(const QString& secondes = QStringLiteral("3")) {
        const QString f = path(QStringLiteral("jingle.mp3"));
        QProcess ff;
        ff.start(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                            "sine=frequency=440:sample_rate=44100:duration=" + secondes, "-c:a",
                                            "libmp3lame", f});
        EXPECT_TRUE(ff.waitForFinished(60000));
        QFile in(f);
        EXPECT_TRUE(in.open(QIODevice::ReadOnly));
        return in.readAll();
    }
    void TacheJingle() {
        TacheFtp(QStringLiteral("<YYYYMMDD>_jingle.mp3"));
        FpSpread& g = fpSpreadDL();
        g.SetText(53, 1, QStringLiteral("2"));
        g.SetText(56, 1, QStringLiteral("JIN00012"));
        g.SetText(38, 1, QStringLiteral("1"));
    }
    QStringList Temporaires() const {
        return QDir(path(QStringLiteral("Local/SX3_Dozeror/Download/00"))).entryList(QDir::Files | QDir::Hidden);
    }
};

TEST_F(ImportTest, ADuplicatedJingleIsWrittenOnEveryStationAndPlacedInTheLibrary) {
    // The synchronisation program is told of the new title on every station.
    ASSERT_EQ(Creer(65), 0);
    Ouvrir(65, 1, 3);
    SynchroActive = true;
    SetSftButtonSynchroEnabled(true);
    SetSftButtonSynchroPressed(true);
    SynchroPeer = PeerSynchro{QStringLiteral("127.0.0.2"), 6010};
    const QByteArray son = Jingle();
    Serveur({{"20250325_jingle.mp3", son}});
    TacheJingle();
    const QStringList l = Lancer();
    QString code;
    for (const QString& x : l)
        if (x.startsWith(QStringLiteral("MorceauDupliqueNewId: "))) code = x.mid(22, 8);
    ASSERT_TRUE(code.startsWith(QStringLiteral("JIN"))) << S(l);
    QStringList jalons{"MorceauDupliqueNewId: " + code + " |New Id:B",
                       "DL: 000001: Podcast: SourceFile: Found",
                       "DL: 000001: Convert Sound file: Begin",
                       "DL: 000001: Convert Sound file: End |DureeConvert: ",
                       "SoundDuration (via File Size): ",
                       "IdSong: " + code + " |New Id",
                       "DL: 000001: Create .gpx file",
                       // The sound is in the library before any record names it.
                       "DL: 000001: Copy Sound file on server: Begin: ",
                       "DL: 000001: Copy: Ok",
                       "DL: 000001: Copy Sound file on server: End",
                       "DL: 000001: Update Database: Begin"};
    for (int st = 1; st <= 3; ++st)
        jalons << QStringLiteral("CategoryId found: B: ") << "DL: VUVEx22: Start" << "DL: VUVEx29: Start"
               << "DL: VUVEx31: Start" << "DL: VUVEx37: End:B" << "DL: VUVEx21: End" << "DL: End";
    jalons << "DL: 000001: Update Database: End" << "DL: 000001: Send UDP Info: Begin"
           << "DL: 000001: Delete downloaded Sound file: Begin: "
           << "DL: 000001: End of action" << "DL: 000001: ErrDL: False";
    qsizetype k = 0;
    for (const QString& j : jalons) {
        const auto it = std::find_if(l.begin() + k, l.end(), [&](const QString& x) { return x.startsWith(j); });
        ASSERT_NE(it, l.end()) << j.toStdString() << "\n" << S(l);
        k = it - l.begin() + 1;
    }
    // The whole index is written right before the cue points.
    const qsizetype i29 = l.indexOf(QStringLiteral("DL: VUVEx29: Start"));
    EXPECT_EQ(l.value(i29 + 1), QStringLiteral("DL: VUVEx31: Start"));
    EXPECT_EQ(l.filter(QStringLiteral("CategoryId found: B: ")).first(), QStringLiteral("CategoryId found: B:  |Station: 1"));

    for (qint32 station = 1; station <= 3; ++station) {
        SCOPED_TRACE(station);
        QByteArray titre;
        ASSERT_EQ(Lire(22, station, code, titre), 0);
        EXPECT_EQ(Texte(titre, 23, 13), QStringLiteral("Jingle modele")) << "the model's title, no placeholder left";
        QByteArray fichierSon;
        EXPECT_EQ(Lire(26, station, code, fichierSon), 0);
    }
    const QString bibliotheque = path(QStringLiteral("Sons/Jin/") + code);
    EXPECT_GT(QFileInfo(bibliotheque + QStringLiteral(".s48")).size(), 10000);
    EXPECT_GT(QFileInfo(bibliotheque + QStringLiteral(".gpx")).size(), 0);
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("Data/PodCast/") + code + QStringLiteral("_PodCast.ini"))));
    EXPECT_EQ(Temporaires(), QStringList());
    std::vector<std::pair<qint16, QString>> envois;
    for (const EnvoiUDP& e : EnvoisUDP()) envois.emplace_back(e.NoAdresse, e.Chaine);
    const QString notice = QStringLiteral("<Info:Changed><Song:") + code + QStringLiteral(">");
    EXPECT_EQ(envois, (std::vector<std::pair<qint16, QString>>{{0, notice}, {3, notice}}));
    QStringList journal;
    QByteArray j(TailleTamponBTR(65), ' ');
    QString cle;
    for (qint16 op = 12; BTRieve(0, op, cle, 0, 65, 1, QStringLiteral("T"), j) == 0; op = 6)
        journal << Texte(j, 58, 442).trimmed();
    ASSERT_EQ(journal.size(), 3);
    for (int station = 1; station <= 3; ++station)
        EXPECT_TRUE(journal[station - 1].startsWith(
            QStringLiteral("<Do:Synchro><NoStation:%1><OP:3><Context:Dozeror><SubContext:SongId><DLsId:").arg(station)))
            << journal[station - 1].toStdString();
    EXPECT_TRUE(journal[0].contains(QStringLiteral("<SongId:") + code + QStringLiteral(">"))) << journal[0].toStdString();
    TaskHistoryRecord h;
    ASSERT_EQ(LireHistorique(0, "DL", "000001", "20250325_jingle.mp3", h, "T"), 0);
    EXPECT_EQ(h.CodeMorceau, code);
    EXPECT_EQ(h.Taille, son.size());
    EXPECT_EQ(h.Message, QStringLiteral("Ok"));

    // Unchanged, with the player told to drop an unchanged title: the task
    // names no title of its own (column 54 blank), so nothing is sent.
    fpSpreadDL().SetText(78, 1, QStringLiteral("1"));
    const std::size_t avant = EnvoisUDP().size();
    const QStringList l2 = Lancer();
    EXPECT_EQ(l2.filter("DL: 000001: No Download: Same File Date and Same File Size").size(), 1) << S(l2);
    EXPECT_EQ(l2.filter("DL: 000001: Remove SongId: Empty").size(), 1) << S(l2);
    EXPECT_EQ(EnvoisUDP().size(), avant);
}

TEST_F(ImportTest, ASoundTheConverterRefusesLeavesNoTitleAndIsFetchedAgain) {
    Serveur({{"20250325_jingle.mp3", QByteArray(20000, 'x')}});
    TacheJingle();
    const QStringList l = Lancer();
    QString code;
    for (const QString& x : l)
        if (x.startsWith(QStringLiteral("MorceauDupliqueNewId: "))) code = x.mid(22, 8);
    ASSERT_FALSE(code.isEmpty()) << S(l);
    ASSERT_EQ(l.filter("DL: 000001: Err: File to import not found or empty: ").size(), 1) << S(l);
    EXPECT_TRUE(l.filter("Update Database").isEmpty());
    EXPECT_EQ(l.filter("DL: 000001: ErrDL: True").size(), 1);
    for (qint32 station = 1; station <= 3; ++station) {
        QByteArray titre;
        EXPECT_EQ(Lire(22, station, code, titre), 4) << "no placeholder left on station " << station;
    }
    EXPECT_TRUE(EnvoisUDP().empty());
    EXPECT_EQ(Temporaires(), QStringList());
    TaskHistoryRecord h;
    ASSERT_EQ(LireHistorique(0, "DL", "000001", "20250325_jingle.mp3", h, "T"), 0);
    EXPECT_EQ(h.CodeMorceau.trimmed(), QString());
    EXPECT_EQ(h.Taille, 0);
    EXPECT_EQ(h.Message, QStringLiteral("Err: Import: File to import not found or empty"));
    const QStringList l2 = Lancer();
    EXPECT_EQ(l2.filter(QRegularExpression("Download: True$")).size(), 1) << S(l2);
}

// A converter whose starter was lost (killed under it) ends with it: the
// file and its run fail saying so, in the day's log, the mail and the
// file's history record, never as a sound that was not there; the next run
// starts its converter through a new starter and makes the title.
TEST_F(ImportTest, AConversionStoppedByTheLossOfItsStarterFailsTheRunSayingSo) {
    OptionsGenerales.EmailsAdresses = QStringLiteral("technique@radio.test");
    OptionsGenerales.Email[1] = true;
    writeFile(QStringLiteral("Perdu/SX3_Dozeror_Converter"), "#!/bin/sh\nkill -9 $PPID\nexec sleep 60\n");
    QFile::setPermissions(path(QStringLiteral("Perdu/SX3_Dozeror_Converter")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    writeInstallation("[Installation]\r\nCheminConvertisseur=" + path(QStringLiteral("Perdu")).toUtf8() + "\r\n");
    Serveur({{"20250325_jingle.mp3", Jingle()}});
    TacheJingle();
    const QStringList l = Lancer();
    const QString mots = QStringLiteral("the program starter was lost: the conversion was stopped");
    EXPECT_EQ(l.filter(QRegularExpression("^Err: The program starter \\(pid \\d+\\) was lost: it ended")).size(), 1)
        << S(l);
    EXPECT_EQ(l.filter(QStringLiteral("Err: Convert: ") + mots + QStringLiteral(": ")).size(), 1) << S(l);
    EXPECT_EQ(l.filter(QStringLiteral("Err: DL: 000001 |File: 20250325_jingle.mp3 |Err: ") + mots).size(), 1) << S(l);
    EXPECT_TRUE(l.filter(QStringLiteral("File to import not found")).isEmpty()) << S(l);
    EXPECT_EQ(l.filter("DL: 000001: ErrDL: True").size(), 1) << S(l);
    QStringList mails;
    for (const MailVu& m : MailsVus()) mails << m.sujet + QLatin1Char('\n') + m.message;
    EXPECT_FALSE(mails.filter(mots).isEmpty()) << S(mails);
    TaskHistoryRecord h;
    ASSERT_EQ(LireHistorique(0, "DL", "000001", "20250325_jingle.mp3", h, "T"), 0);
    EXPECT_EQ(h.Taille, 0);
    EXPECT_EQ(h.Message, mots);
    EXPECT_TRUE(Temporaires().filter(QStringLiteral("_Converted_")).isEmpty()) << S(Temporaires());

    writeInstallation(QByteArray("[Installation]\r\nCheminConvertisseur=") + DOZEROR_CONVERTER_DIR + "\r\n");
    const QStringList l2 = Lancer();
    EXPECT_EQ(l2.filter("DL: 000001: ErrDL: False").size(), 1) << S(l2);
}

// A library copy that fails comes after the records: the history keeps the
// title's code with size 0, and the next run imports the file again over
// that title, whatever the task says about new sounds.
// The library's disk refuses the sound: no title is made (no record on any
// station, no ".gpx" without its sound, the reserved code free again); the
// next run imports the file whole.
TEST_F(ImportTest, ALibraryCopyThatFailsLeavesNoTitleAndTheNextRunMakesIt) {
    Serveur({{"20250325_jingle.mp3", Jingle()}});
    TacheJingle();
    BibliothequePleine();
    const QStringList l = Lancer();
    SetShellFileOperationForTests(nullptr);
    ASSERT_EQ(l.filter("MorceauDupliqueNewId: JIN00013 |New Id:B").size(), 1) << S(l);
    EXPECT_EQ(l.filter(QRegularExpression("^DL: 000001: Copy: No Ok: ")).size(), 1) << S(l);
    EXPECT_TRUE(l.filter("Update Database: Begin").isEmpty()) << S(l);
    EXPECT_EQ(l.filter("DL: 000001: ErrDL: True").size(), 1);
    for (qint32 station = 1; station <= 3; ++station) {
        QByteArray titre;
        EXPECT_EQ(Lire(22, station, QStringLiteral("JIN00013"), titre), 4) << station;
    }
    EXPECT_TRUE(QDir(path(QStringLiteral("Sons/Jin"))).entryList({QStringLiteral("JIN00013*")}, QDir::Files).isEmpty());
    TaskHistoryRecord h;
    ASSERT_EQ(LireHistorique(0, "DL", "000001", "20250325_jingle.mp3", h, "T"), 0);
    EXPECT_EQ(h.CodeMorceau.trimmed(), QString());
    EXPECT_EQ(h.Taille, 0);
    EXPECT_EQ(h.Message, QStringLiteral("Err: Import: Copy"));

    const QStringList l2 = Lancer();
    EXPECT_EQ(l2.filter("DL: 000001: Copy: Ok").size(), 1) << S(l2);
    EXPECT_GT(QFileInfo(path(QStringLiteral("Sons/Jin/JIN00013.s48"))).size(), 10000);
    ASSERT_EQ(LireHistorique(0, "DL", "000001", "20250325_jingle.mp3", h, "T"), 0);
    EXPECT_EQ(h.Message, QStringLiteral("Ok"));
    EXPECT_EQ(h.CodeMorceau, QStringLiteral("JIN00013"));
}

// The program asked to end by the system while the fetched sound, or its
// envelope, is copied into the library: the copy stops and the run is cut,
// recorded in the stop's words, never as a failed import; no title is made
// (the reserved code is free again) and nobody is mailed.
TEST_F(ImportTest, ALibraryCopyCutByTheSystemsStopEndsTheRunAsCut) {
    struct Remise {
        ~Remise() {
            ArretSystemeRecu = false;
            SetShellFileOperationForTests(nullptr);
        }
    } remise;
    OptionsGenerales.EmailsAdresses = QStringLiteral("technique@radio.test");
    OptionsGenerales.Email[1] = true;
    Serveur({{"20250325_jingle.mp3", Jingle()}});
    TacheJingle();
    const QString arret = QString::fromLatin1(kTexteArretSysteme);
    // The library copy that the stop cuts: the sound's, or its envelope's
    // once the sound is in place.
    for (const QString& coupee : {QStringLiteral(".s48"), QStringLiteral(".gpx")}) {
        SCOPED_TRACE(coupee.toStdString());
        ArretSystemeRecu = false;
        SetShellFileOperationForTests([coupee](const ShellFileRequest& r) {
            if (r.function == FO_DELETE) {
                QFile::remove(platform::MapPath(r.from));
                return qint32(SHELL_OK);
            }
            if (r.function != FO_COPY) return qint32(SHELL_IO_ERROR);
            if (r.to.endsWith(coupee, Qt::CaseInsensitive)) {
                ArretSystemeRecu = true;
                return qint32(SHELL_CANCELLED);
            }
            // As the real copy does: the target's missing folders are made.
            QDir().mkpath(QFileInfo(platform::MapPath(r.to)).absolutePath());
            QFile::remove(platform::MapPath(r.to));
            return QFile::copy(platform::MapPath(r.from), platform::MapPath(r.to)) ? qint32(SHELL_OK)
                                                                                     : qint32(SHELL_IO_ERROR);
        });
        const QStringList l = Lancer();
        ASSERT_TRUE(ArretSystemeRecu.load()) << S(l);
        EXPECT_EQ(l.filter(QStringLiteral("Err: DL: 000001 |File: 20250325_jingle.mp3 |Err: 12017: ") + arret).size(), 1)
            << S(l);
        for (const char* faux : {"Copy: No Ok", "Err: Import", "Err: Copy Not Ok", "Update Database: Begin", "Send UDP Info"})
            EXPECT_TRUE(l.filter(QLatin1String(faux)).isEmpty()) << faux << "\n" << S(l);
        for (qint32 station = 1; station <= 3; ++station) {
            QByteArray titre;
            EXPECT_EQ(Lire(22, station, QStringLiteral("JIN00013"), titre), 4) << station;
        }
        TaskHistoryRecord h;
        ASSERT_EQ(LireHistorique(0, "DL", "000001", "20250325_jingle.mp3", h, "T"), 0);
        EXPECT_EQ(h.CodeMorceau.trimmed(), QString());
        EXPECT_EQ(h.Taille, 0);
        EXPECT_EQ(h.Message, QStringLiteral("Err: ") + arret);
        EXPECT_TRUE(MailsVus().isEmpty()) << MailsVus().value(0).sujet.toStdString();
        EXPECT_TRUE(Temporaires().isEmpty()) << S(Temporaires());
    }
}

// The podcast settings of a new title's model copied in a data folder that
// lies on a share whose server froze: the look and the copy hold workers
// only. The loop turns meanwhile, hears the program's stop, and the step ends
// with nothing said as missing or failed.
TEST_F(ImportTest, APodcastCopyOnAFrozenShareHoldsNeitherTheLoopNorTheStop) {
    Remettre remise(DossierData[0]);
    FrozenShare gele(path(QStringLiteral("Gele")));
    if (!gele.mounted()) GTEST_SKIP() << "a frozen share needs root and FUSE";
    DossierData[0] = QStringLiteral("A:\\Gele\\");
    DownloadRun r;
    r.NoDL = QStringLiteral("000001");
    r.NoBase = 0;
    r.Settings.MorceauADupliquer = QStringLiteral("JIN00012");
    const qsizetype m = Marque();
    {
        const auto battement = gele.stopWhenHeld();
        LaunchDownloadPodcast(r, QStringLiteral("JIN00013"));
    }
    const QStringList l = LignesDepuis(m);
    EXPECT_TRUE(ArretSystemeRecu.load()) << "the loop did not turn while the share held the copy\n" << S(l);
    // The step's first line only: neither "Not found", "Found" nor a failure.
    EXPECT_EQ(l.filter(QStringLiteral("Podcast: SourceFile: ")).size(), 1) << S(l);
    EXPECT_TRUE(l.filter(QStringLiteral("Podcast: Err")).isEmpty()) << S(l);
    EXPECT_FALSE(gele.guardFired()) << "the podcast step waited on the frozen share";
}

// The player rules at the end of whole runs of a task that overwrites its
// title: a file that is not there names the task's title, and so does a
// transfer that failed before any title was handled.
TEST_F(ImportTest, PlayerRulesNameTheTasksTitleWhenNoFileWasImported) {
    Serveur({{"autre.mp3", QByteArray(20000, 'a')}});
    TacheFtp(QStringLiteral("EMI*.mp3"));
    FpSpread& g = fpSpreadDL();
    g.SetText(53, 1, QStringLiteral("1"));
    g.SetText(54, 1, QStringLiteral("EMI00042"));
    g.SetText(77, 1, QStringLiteral("1"));
    g.SetText(81, 1, QStringLiteral("1"));
    for (qint32 station = 1; station <= 3; ++station)
        Inserer(22, station, Image(TailleTamponBTR(22), {{0, "EMI00042"}, {23, "Matinale"}}));
    QStringList l = Lancer();
    EXPECT_EQ(l.filter("DL: 000001: Err: Remove SongId : EMI00042").size(), 2) << S(l);
    ASSERT_EQ(EnvoisUDP().size(), 2u);
    EXPECT_EQ(EnvoisUDP()[0].Chaine, QStringLiteral("<Info:Remove><Song:EMI00042>"));

    // The file grows on the server as its transfer starts: not used, the run fails.
    Serveur({{"EMI_matin.mp3", QByteArray(20000, 'a')}});
    TacheFtp(QStringLiteral("EMI*.mp3"));
    g.SetText(53, 1, QStringLiteral("1"));
    g.SetText(54, 1, QStringLiteral("EMI00042"));
    g.SetText(77, 1, QStringLiteral("1"));
    auto croissance = std::make_unique<QObject>();
    QObject::connect(&FtpClientDL(0), &FtpClient::TransferStarted, croissance.get(), [&] {
        QFile f(dir_->path() + QStringLiteral("/root/EMI_matin.mp3"));
        if (f.open(QIODevice::Append)) f.write(QByteArray(5000, 'z'));
    });
    l = Lancer();
    croissance.reset();
    EXPECT_EQ(l.filter("DL: 000001: ErrDL: True").size(), 1) << S(l);
    EXPECT_EQ(l.filter("DL: 000001: Err: Remove SongId : EMI00042").size(), 2) << S(l);
    EXPECT_EQ(EnvoisUDP().size(), 4u);
}

// The text of an RTF document: control words, their groups and braces out.
QString TexteRtf(QByteArray rtf) {
    rtf.replace(QByteArray("{\\fonttbl"), QByteArray("{\\*"));
    QString t = QString::fromLatin1(rtf);
    t.remove(QRegularExpression(QStringLiteral("\\{\\\\\\*[^{}]*(\\{[^{}]*\\}[^{}]*)*\\}")));
    t.remove(QRegularExpression(QStringLiteral("\\\\[a-z]+-?\\d* ?")));
    t.remove(QLatin1Char('{')).remove(QLatin1Char('}'));
    return t.trimmed();
}

// An issue of the morning show overwrites its title: the version and the
// validity come from the dated name, the note from its comment, and only
// the duration entry of the search index changes.
// Overwriting a title when the library refuses the new sound: the title
// keeps its records and its old sound, whole.
TEST_F(ImportTest, AnOverwriteWhoseSoundIsRefusedKeepsTheOldTitleWhole) {
    DossiersSons[SerieDeRepertoire(QStringLiteral("EMI"))][0] = QStringLiteral("A:\\Sons\\Emi");
    QDir().mkpath(path(QStringLiteral("Sons/Emi")));
    writeFile(QStringLiteral("Sons/Emi/EMI00042.s48"), QByteArray(20000, 'o'));
    for (qint32 station = 1; station <= 3; ++station)
        Inserer(22, station, Image(TailleTamponBTR(22), {{0, "EMI00042"}, {23, "Matinale"}, {68, "EMI"},
                                                         {465, "00"}, {103, "0600"}}));
    QByteArray avant;
    ASSERT_EQ(Lire(22, 2, QStringLiteral("EMI00042"), avant), 0);
    Serveur({{"EMI Matinale.mp2", QByteArray(30000, 'n')}});
    TacheFtp(QStringLiteral("EMI Matinale*.mp2"));
    fpSpreadDL().SetText(53, 1, QStringLiteral("1"));
    fpSpreadDL().SetText(54, 1, QStringLiteral("EMI00042"));
    BibliothequePleine();
    const QStringList l = Lancer();
    SetShellFileOperationForTests(nullptr);
    EXPECT_EQ(l.filter(QRegularExpression("^DL: 000001: Copy: No Ok: ")).size(), 1) << S(l);
    QByteArray apres;
    ASSERT_EQ(Lire(22, 2, QStringLiteral("EMI00042"), apres), 0);
    EXPECT_EQ(apres, avant);
    EXPECT_EQ(readFile(QStringLiteral("Sons/Emi/EMI00042.s48")), QByteArray(20000, 'o'));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("Sons/Emi/EMI00042.gpx"))));
    TaskHistoryRecord h;
    ASSERT_EQ(LireHistorique(0, "DL", "000001", "EMI Matinale.mp2", h, "T"), 0);
    EXPECT_EQ(h.CodeMorceau, QStringLiteral("EMI00042"));
    EXPECT_EQ(h.Message, QStringLiteral("Err: Import: Copy"));
}

// The base's data folder on a small disk of its own, which fills as the
// fetched sound reaches the library: right before the title's records.
class ImportDisquePleinTest : public ImportTest {
  protected:
    void DossierDonneesFait() override {
        disque_ = std::make_unique<SmallDisk>(path(QStringLiteral("Data")), 64 * 1024 * 1024);
    }
    void SetUp() override {
        ImportTest::SetUp();
        // Closed and opened again, the files start with empty journals: each
        // write of the run needs room on the disk, as on a base long in use.
        PervasiveFermetureFichiers(0, 1, 3, -1);
        Ouvrir(39);
        for (qint32 station = 1; station <= 3; ++station)
            for (qint16 f : {20, 21, 22, 24, 26, 29, 31, 32, 35, 37, 53})
                if (QFile::exists(Linux(f, station))) Ouvrir(f, station, station);
    }
    void TearDown() override {
        SetShellFileOperationForTests(nullptr);
        // Off before the test's folder is removed (the files are let go lazily).
        disque_.reset();
        ImportTest::TearDown();
    }
    // Filled, but for `reste` bytes, once the sound is in the library.
    void PleinALaCopie(qint64 reste = 0) {
        plein_ = false;
        SetShellFileOperationForTests([this, reste](const ShellFileRequest& r) {
            if (r.function == FO_DELETE) QFile::remove(platform::MapPath(r.from));
            if (r.function != FO_COPY) return qint32(0);
            const QString vers = platform::MapPath(r.to);
            QDir().mkpath(QFileInfo(vers).path());
            QFile::remove(vers);
            if (!QFile::copy(platform::MapPath(r.from), vers)) return qint32(SHELL_DISK_FULL);
            // The sound in the library: the title's records come next.
            if (r.to.startsWith(QStringLiteral("A:\\Sons\\")) && !plein_.exchange(true)) disque_->fill(reste);
            return qint32(0);
        });
    }
    std::unique_ptr<SmallDisk> disque_;
    std::atomic<bool> plein_{false};
};

// The data disk fills during the import's database update: the run fails in
// its closing line, in one line naming the file as Linux sees it and the
// system's reason, and in its mail, with no report per record; the fetched
// and converted files stay and the file is not counted as fetched. With
// space back, the next run makes the title whole on every station.
TEST_F(ImportDisquePleinTest, ADataDiskFullDuringTheUpdateFailsTheRunAndTheNextRunMakesTheTitle) {
    if (!disque_ || !disque_->mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (mounting needs root): the full disk is not tried";
    OptionsGenerales.EmailsAdresses = QStringLiteral("technique@radio.test");
    OptionsGenerales.Email[1] = true;
    const QByteArray son = Jingle();
    Serveur({{"20250325_jingle.mp3", son}});
    TacheJingle();
    PleinALaCopie();
    const QStringList l = Lancer();
    SetShellFileOperationForTests(nullptr);
    ASSERT_TRUE(plein_.load()) << S(l);
    EXPECT_EQ(l.filter("DL: 000001: Copy: Ok").size(), 1) << S(l);
    EXPECT_EQ(l.filter("DL: 000001: ErrDL: True").size(), 1) << S(l);
    const QStringList refus =
        l.filter(QRegularExpression("^Err: DL: 000001 \\|Update Database: \\d+ record write\\(s\\) refused by the base, "
                                    "the first on "));
    ASSERT_EQ(refus.size(), 1) << S(l);
    EXPECT_TRUE(refus[0].contains(QRegularExpression(QRegularExpression::escape(path(QStringLiteral("Data/"))) +
                                                     QStringLiteral("VUVE\\w+\\.bt6: No space left on device \\|"))))
        << refus[0].toStdString();
    EXPECT_EQ(Rapports(l), 0) << "no report per record\n" << S(l);
    QStringList sujets;
    for (const MailVu& m : MailsVus()) sujets << m.sujet;
    EXPECT_EQ(sujets.filter(QStringLiteral("Err: DL: 000001 |Update Database: ")).size(), 1) << S(sujets);
    // The fetched sound and its conversion stay for the next run.
    EXPECT_TRUE(l.filter("Delete downloaded Sound file").isEmpty()) << S(l);
    EXPECT_TRUE(l.filter("Delete converted Sound file").isEmpty()) << S(l);
    EXPECT_EQ(Temporaires().filter(QRegularExpression("_20250325_jingle_\\d{4}\\.mp3$")).size(), 1) << S(Temporaires());
    EXPECT_EQ(Temporaires().filter(QRegularExpression("_20250325_jingle_\\d{4}_Converted_\\d{4}\\.mp2$")).size(), 1)
        << S(Temporaires());
    TaskHistoryRecord h;
    ASSERT_EQ(LireHistorique(0, "DL", "000001", "20250325_jingle.mp3", h, "T"), 0);
    EXPECT_EQ(h.Taille, 0) << "not counted as fetched";
    EXPECT_NE(h.Message, QStringLiteral("Ok"));

    disque_->empty();
    const QStringList l2 = Lancer();
    EXPECT_EQ(l2.filter("DL: 000001: ErrDL: False").size(), 1) << S(l2);
    EXPECT_TRUE(l2.filter(QRegularExpression("^Err: ")).isEmpty()) << S(l2);
    QString code;
    for (const QString& x : l2)
        if (x.startsWith(QStringLiteral("IdSong: "))) code = x.mid(8, 8);
    ASSERT_TRUE(code.startsWith(QStringLiteral("JIN"))) << S(l2);
    for (qint32 station = 1; station <= 3; ++station) {
        SCOPED_TRACE(station);
        QByteArray enr;
        ASSERT_EQ(Lire(22, station, code, enr), 0);
        EXPECT_EQ(Texte(enr, 23, 13), QStringLiteral("Jingle modele"));
        EXPECT_EQ(Lire(26, station, code, enr), 0);
    }
    EXPECT_GT(QFileInfo(path(QStringLiteral("Sons/Jin/") + code + QStringLiteral(".s48"))).size(), 10000);
    ASSERT_EQ(LireHistorique(0, "DL", "000001", "20250325_jingle.mp3", h, "T"), 0);
    EXPECT_EQ(h.CodeMorceau, code);
    EXPECT_EQ(h.Taille, son.size());
    EXPECT_EQ(h.Message, QStringLiteral("Ok"));
}

// The data disk fills part-way through a new title's update, with some room
// left when the sound reaches the library: whatever of the title was
// written, and whatever refusal followed (a reservation that could not be
// deleted, and the insert it then blocks), the run says it in its one line
// without a report per record; with space back, the next run completes the
// same title on every station: one title beside its model, one sound.
class ImportDisqueSeRemplitTest : public ImportDisquePleinTest, public ::testing::WithParamInterface<qint64> {
  protected:
    // The JIN codes the station holds, its model's aside.
    QStringList Titres(qint32 station) {
        QStringList codes;
        QByteArray e(TailleTamponBTR(22), ' ');
        QString cle;
        for (qint16 op = 12; BTRieve(0, op, cle, 0, 22, station, QStringLiteral("T"), e) == 0; op = 6) {
            const QString code = Texte(e, 0, 8);
            if (code != QStringLiteral("JIN00012")) codes << code + QLatin1Char('/') + Texte(e, 23, 13).trimmed();
        }
        return codes;
    }
    // The code's records in each of the files a new title gets on the
    // station (song, pile, sound file, search index, complements): the
    // search index's by tag and value, the others by count.
    QString RecordsDuTitre(qint32 station, const QString& code) {
        QString texte;
        const std::pair<int, int> fichiers[] = {{22, 0}, {24, 0}, {26, 0}, {29, 2}, {32, 0}};
        for (const auto& [fichier, noCle] : fichiers) {
            QStringList vus;
            QByteArray e(TailleTamponBTR(qint16(fichier)), ' ');
            QString cle = code;
            for (qint16 op = 9; BTRieve(0, op, cle, qint16(noCle), qint16(fichier), station, QStringLiteral("T"), e) == 0 &&
                                cle.startsWith(code);
                 op = 6)
                vus << (fichier == 29 ? Texte(e, 0, 10) : QStringLiteral("record"));
            texte += QStringLiteral("%1: ").arg(fichier) + vus.join(QLatin1Char(',')) + QLatin1Char('\n');
        }
        return texte;
    }
};

TEST_P(ImportDisqueSeRemplitTest, TheNextRunCompletesTheSameTitleOnEveryStation) {
    if (!disque_ || !disque_->mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (mounting needs root): the full disk is not tried";
    const QByteArray son = Jingle();
    Serveur({{"20250325_jingle.mp3", son}});
    TacheJingle();
    PleinALaCopie(GetParam());
    const QStringList l = Lancer();
    SetShellFileOperationForTests(nullptr);
    ASSERT_TRUE(plein_.load()) << S(l);
    EXPECT_EQ(l.filter("DL: 000001: ErrDL: True").size(), 1) << S(l);
    EXPECT_EQ(l.filter(QRegularExpression("^Err: DL: 000001 \\|Update Database: \\d+ record write\\(s\\) refused by the "
                                          "base, the first on ")).size(),
              1)
        << S(l);
    EXPECT_EQ(Rapports(l), 0) << "no report per record\n" << S(l);
    QString code;
    for (const QString& x : l)
        if (x.startsWith(QStringLiteral("MorceauDupliqueNewId: "))) code = x.mid(22, 8);
    ASSERT_TRUE(code.startsWith(QStringLiteral("JIN"))) << S(l);
    TaskHistoryRecord h;
    ASSERT_EQ(LireHistorique(0, "DL", "000001", "20250325_jingle.mp3", h, "T"), 0);
    EXPECT_EQ(h.CodeMorceau, code) << "kept before the title's records";
    EXPECT_EQ(h.Taille, 0);

    disque_->empty();
    const QStringList l2 = Lancer();
    EXPECT_EQ(l2.filter("DL: 000001: ErrDL: False").size(), 1) << S(l2);
    EXPECT_TRUE(l2.filter(QRegularExpression("^Err: ")).isEmpty()) << S(l2);
    EXPECT_EQ(l2.filter(QRegularExpression("^IdSong: " + code + " ")).size(), 1) << S(l2);
    for (qint32 station = 1; station <= 3; ++station)
        EXPECT_EQ(Titres(station).join(' ').toStdString(), (code + QStringLiteral("/Jingle modele")).toStdString())
            << station;
    QByteArray enr;
    for (qint32 station = 1; station <= 3; ++station) EXPECT_EQ(Lire(26, station, code, enr), 0) << station;
    EXPECT_EQ(S(QDir(path(QStringLiteral("Sons/Jin"))).entryList({QStringLiteral("*.s48")}, QDir::Files)),
              (code + QStringLiteral(".s48")).toStdString());
    ASSERT_EQ(LireHistorique(0, "DL", "000001", "20250325_jingle.mp3", h, "T"), 0);
    EXPECT_EQ(h.CodeMorceau, code);
    EXPECT_EQ(h.Message, QStringLiteral("Ok"));
    // The same records on every station, the model's search entries too.
    const QString premiere = RecordsDuTitre(1, code);
    EXPECT_TRUE(premiere.contains(QStringLiteral("DISKSJINGL"))) << premiere.toStdString();
    for (qint32 station = 2; station <= 3; ++station)
        EXPECT_EQ(RecordsDuTitre(station, code).toStdString(), premiere.toStdString()) << "station " << station;
}

INSTANTIATE_TEST_SUITE_P(LeftOnTheDisk, ImportDisqueSeRemplitTest,
                         ::testing::Values(qint64(48 * 1024), qint64(200 * 1024), qint64(300 * 1024),
                                           qint64(350 * 1024)),
                         [](const ::testing::TestParamInfo<qint64>& i) { return std::to_string(i.param / 1024) + "KB"; });

// A completing run on a disk still short (room left as the first run met
// it, then as the second one does): a station the first run left holding
// the title whole is left as it is, byte for byte, and named by no "half
// made" line; a station it left lacking records holds at least what it held
// after the second run, and only it is said half made, naming what it
// lacks; with space back, every station holds the same records. Erased and
// written again, a whole station lost rows at each of these levels.
struct Completion {
    qint64 premier;
    qint64 second;
};

class ImportCompletionDisqueCourtTest : public ImportDisquePleinTest, public ::testing::WithParamInterface<Completion> {
  protected:
    // The code's records on the station, file by file: their key (the
    // search index's by tag and value) and their bytes.
    struct Rangs {
        std::map<int, QStringList> cles;
        std::map<int, QStringList> octets;
    };
    Rangs Lignes(qint32 station, const QString& code) {
        Rangs r;
        const std::pair<int, int> fichiers[] = {{22, 0}, {24, 0}, {26, 0}, {29, 2}, {31, 0}, {32, 0}, {37, 0}};
        for (const auto& [fichier, noCle] : fichiers) {
            if (!QFile::exists(Linux(qint16(fichier), station))) continue;
            QByteArray e(TailleTamponBTR(qint16(fichier)), ' ');
            QString cle = code;
            for (qint16 op = 9; BTRieve(0, op, cle, qint16(noCle), qint16(fichier), station, QStringLiteral("T"), e) == 0 &&
                                cle.startsWith(code);
                 op = 6) {
                const QString suite = cle.mid(8).trimmed();
                r.cles[fichier] << (fichier == 29 ? Texte(e, 0, 10) : suite.isEmpty() ? QStringLiteral("record") : suite);
                r.octets[fichier] << QString::fromLatin1(e.toHex());
            }
            r.cles[fichier].sort();
            r.octets[fichier].sort();
        }
        return r;
    }
    static std::string Decrit(const std::map<int, QStringList>& m) {
        std::string t;
        for (const auto& [f, l] : m)
            t += std::to_string(f) + ": " + l.join(QStringLiteral(", ")).left(400).toStdString() + "\n";
        return t;
    }
};

TEST_P(ImportCompletionDisqueCourtTest, AWholeStationIsLeftAsItIsAndOnlyWhatLacksIsSaid) {
    if (!disque_ || !disque_->mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (mounting needs root): the full disk is not tried";
    const QByteArray son = Jingle();
    Serveur({{"20250325_jingle.mp3", son}});
    TacheJingle();
    PleinALaCopie(GetParam().premier);
    const QStringList l1 = Lancer();
    SetShellFileOperationForTests(nullptr);
    ASSERT_TRUE(plein_.load()) << S(l1);
    ASSERT_EQ(l1.filter("DL: 000001: ErrDL: True").size(), 1) << S(l1);
    QString code;
    for (const QString& x : l1)
        if (x.startsWith(QStringLiteral("MorceauDupliqueNewId: "))) code = x.mid(22, 8);
    ASSERT_TRUE(code.startsWith(QStringLiteral("JIN"))) << S(l1);
    std::map<qint32, Rangs> apres1, apres2, apres3;
    for (qint32 station = 1; station <= 3; ++station) apres1[station] = Lignes(station, code);

    disque_->empty();
    PleinALaCopie(GetParam().second);
    const QStringList l2 = Lancer();
    SetShellFileOperationForTests(nullptr);
    ASSERT_TRUE(plein_.load()) << S(l2);
    for (qint32 station = 1; station <= 3; ++station) apres2[station] = Lignes(station, code);

    // Space back: a run that did not end well is followed by one that does.
    if (l2.filter("DL: 000001: ErrDL: False").isEmpty()) {
        disque_->empty();
        const QStringList l3 = Lancer();
        ASSERT_EQ(l3.filter("DL: 000001: ErrDL: False").size(), 1) << S(l3);
    }
    for (qint32 station = 1; station <= 3; ++station) apres3[station] = Lignes(station, code);
    // Whole: what every station holds in the end.
    const std::string entier = Decrit(apres3[1].cles);
    EXPECT_NE(entier.find("DISKSJINGL"), std::string::npos) << entier;
    for (qint32 station = 2; station <= 3; ++station)
        EXPECT_EQ(Decrit(apres3[station].cles), entier) << "station " << station;

    int entieres = 0, entamees = 0;
    for (qint32 station = 1; station <= 3; ++station) {
        const QString nom = QStringLiteral("Station %1 holds the title ").arg(station);
        const QStringList demi = l2.filter(nom + QStringLiteral("half made"));
        if (Decrit(apres1[station].cles) == entier) {
            ++entieres;
            EXPECT_EQ(Decrit(apres2[station].octets), Decrit(apres1[station].octets))
                << "station " << station << " was whole: rewritten or erased\n" << S(l2);
            EXPECT_TRUE(demi.isEmpty()) << S(demi);
            EXPECT_EQ(l2.filter(nom + QStringLiteral("whole: left as it is")).size(), 1) << S(l2);
            continue;
        }
        // Never less than it held, whatever the base refused.
        for (const auto& [fichier, cles] : apres1[station].cles) {
            QStringList reste = apres2[station].cles[fichier];
            for (const QString& c : cles)
                EXPECT_TRUE(reste.removeOne(c)) << "station " << station << " lost " << c.toStdString() << " of file "
                                                << fichier << "\nbefore:\n" << Decrit(apres1[station].cles)
                                                << "after:\n" << Decrit(apres2[station].cles) << S(l2);
        }
        bool rien = true;
        for (const auto& [f, c] : apres1[station].cles) rien = rien && c.isEmpty();
        if (rien) continue;
        ++entamees;
        ASSERT_EQ(demi.size(), 1) << S(l2);
        EXPECT_TRUE(demi[0].contains(QStringLiteral(": it lacks "))) << demi[0].toStdString();
    }
    // The levels are those where the first run leaves one station whole and
    // another begun.
    EXPECT_GE(entieres, 1) << Decrit(apres1[1].cles) << Decrit(apres1[2].cles) << Decrit(apres1[3].cles);
    EXPECT_GE(entamees, 1) << Decrit(apres1[1].cles) << Decrit(apres1[2].cles) << Decrit(apres1[3].cles);
}

INSTANTIATE_TEST_SUITE_P(LeftOnTheDisk, ImportCompletionDisqueCourtTest,
                         ::testing::Values(Completion{350 * 1024, 150 * 1024}, Completion{350 * 1024, 100 * 1024},
                                           Completion{350 * 1024, 48 * 1024}, Completion{300 * 1024, 150 * 1024},
                                           Completion{300 * 1024, 100 * 1024}, Completion{300 * 1024, 48 * 1024},
                                           Completion{200 * 1024, 150 * 1024}, Completion{200 * 1024, 100 * 1024},
                                           Completion{200 * 1024, 48 * 1024}),
                         [](const ::testing::TestParamInfo<Completion>& i) {
                             return std::to_string(i.param.premier / 1024) + "KBthen" +
                                    std::to_string(i.param.second / 1024) + "KB";
                         });

// The first run is refused one write, the disk filled just before it; the
// next one, space back, must find what that station lacks although it holds
// every record of the title itself: the category's totals, the sound's
// information, or (the day's sound replaced by a longer one meanwhile) the
// facts of the earlier sound. It ends well only when every station holds
// them all. A station holding the title's own records was judged whole and
// left with blank totals, no sound information, or the earlier sound's
// length.
struct RefusPremier {
    const char* nom;
    qint16 fichier;
    qint32 station;
    bool sonRemplace;
};

class ImportRefusPuisCompletionTest : public ImportDisquePleinTest, public ::testing::WithParamInterface<RefusPremier> {};

TEST_P(ImportRefusPuisCompletionTest, TheCompletingRunWritesWhatTheRefusalLeftOut) {
    if (!disque_ || !disque_->mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (mounting needs root): the full disk is not tried";
    const RefusPremier cas = GetParam();
    PbBVUVEA037Present = true;
    Serveur({{"20250325_jingle.mp3", Jingle()}});
    TacheJingle();
    std::atomic<bool> rempli{false};
    SetAvantEcritureBTRieveForTests([&](qint16 fichier, qint32 station) {
        if (fichier == cas.fichier && station == cas.station && !rempli.exchange(true)) disque_->fill(0);
    });
    auto remettre = qScopeGuard([] { SetAvantEcritureBTRieveForTests(nullptr); });
    const QStringList l1 = Lancer();
    SetAvantEcritureBTRieveForTests(nullptr);
    ASSERT_TRUE(rempli.load()) << "no write on file " << cas.fichier << " of station " << cas.station << "\n" << S(l1);
    ASSERT_EQ(l1.filter("DL: 000001: ErrDL: True").size(), 1) << S(l1);
    const QString premier = QFileInfo(Linux(cas.fichier, cas.station)).fileName();
    ASSERT_EQ(l1.filter(QStringLiteral("refused by the base, the first on ")).filter(premier).size(), 1) << S(l1);
    QString code;
    for (const QString& x : l1)
        if (x.startsWith(QStringLiteral("MorceauDupliqueNewId: "))) code = x.mid(22, 8);
    ASSERT_TRUE(code.startsWith(QStringLiteral("JIN"))) << S(l1);

    disque_->empty();
    if (cas.sonRemplace) {
        const QString racine = dir_->path() + QStringLiteral("/root/20250325_jingle.mp3");
        QFile f(racine);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(Jingle(QStringLiteral("3.3")));
        f.close();
        QProcess::execute(QStringLiteral("touch"), {"-d", "2025-03-25 10:00:00", racine});
    }
    const QStringList l2 = Lancer();
    ASSERT_EQ(l2.filter("DL: 000001: ErrDL: False").size(), 1) << S(l2);
    qint32 mesure = 0;
    for (const QString& x : l2)
        if (x.startsWith(QStringLiteral("SoundDuration (via File Size): ")))
            mesure = x.mid(31).section(QLatin1Char(' '), 0, 0).toInt();
    ASSERT_GT(mesure, 0) << S(l2);

    // Every station as a title made whole at once: the category counts it
    // with its duration, the sound-file record holds this sound's length.
    QByteArray chanson;
    ASSERT_EQ(Lire(22, 1, code, chanson), 0);
    const QString secondes = Texte(chanson, 465, 2) + Texte(chanson, 103, 4);
    EXPECT_EQ(secondes.toInt(), qRound(double(mesure) / 1000.0)) << secondes.toStdString();
    for (qint32 station = 1; station <= 3; ++station) {
        SCOPED_TRACE("station " + std::to_string(station));
        if (QFile::exists(Linux(21, station))) {
            QByteArray categorie;
            ASSERT_EQ(Lire(21, station, QStringLiteral("CATEGJING "), categorie), 0);
            EXPECT_EQ(Texte(categorie, 676, 4), QStringLiteral("0002")) << S(l2);
            EXPECT_EQ(Texte(categorie, 680, 8).toInt(), 10 + secondes.toInt()) << S(l2);
        }
        QByteArray fiche;
        QString cle = code;
        fiche = QByteArray(TailleTamponBTR(26), ' ');
        ASSERT_EQ(BTRieve(0, 9, cle, 0, 26, station, QStringLiteral("T"), fiche), 0);
        ASSERT_TRUE(cle.startsWith(code));
        EXPECT_EQ(image::Long(fiche, 116), mesure) << S(l2);
    }
    QByteArray info;
    ASSERT_EQ(Lire(37, 1, code, info), 0) << "no sound information\n" << S(l2);
    EXPECT_EQ(image::Long(info, 36), mesure) << S(l2);
    // A station said whole held everything; "half made" names what was missing.
    if (cas.fichier == 37) {
        EXPECT_EQ(l2.filter(QRegularExpression("Station 1 holds the title half made: it lacks .*its sound information in "))
                      .size(), 1) << S(l2);
    }
    if (cas.fichier == 21) {
        EXPECT_EQ(l2.filter(QRegularExpression(QStringLiteral("Station %1 holds the title half made: it lacks .*its "
                                                              "category's totals in ").arg(cas.station)))
                      .size(), 1) << S(l2);
    }
    if (cas.sonRemplace) {
        EXPECT_TRUE(l2.filter(QStringLiteral("holds the title whole: left as it is")).isEmpty()) << S(l2);
    }
}

INSTANTIATE_TEST_SUITE_P(OneWrite, ImportRefusPuisCompletionTest,
                         ::testing::Values(RefusPremier{"TotalsOfTheLastStation", 21, 3, false},
                                           RefusPremier{"TotalsOfTheSecondStation", 21, 2, false},
                                           RefusPremier{"SoundInformation", 37, 1, false},
                                           RefusPremier{"TotalsThenALongerSound", 21, 3, true}),
                         [](const ::testing::TestParamInfo<RefusPremier>& i) { return std::string(i.param.nom); });

TEST_F(ImportTest, AnIssueOverwritesItsTitleWithVersionValidityAndNote) {
    SetClockForTests([] { return QDateTime(QDate(2024, 4, 12), QTime(8, 5, 9)); });
    StockOptions.General.MAJVersion.fill(1);
    StockOptions.General.FormatVersion = 5;  // COFRAC
    DossiersSons[SerieDeRepertoire(QStringLiteral("EMI"))][0] = QStringLiteral("A:\\Sons\\Emi");
    QDir().mkpath(path(QStringLiteral("Notes/Disque")));
    for (qint32 station = 1; station <= 3; ++station) {
        Inserer(22, station, Image(TailleTamponBTR(22), {{0, "EMI00042"}, {23, "Matinale"}, {68, "EMI"},
                                                         {465, "00"}, {103, "0600"}}));
        Inserer(29, station, Image(TailleTamponBTR(29), {{0, "TITRE"}, {5, "MATIN"}, {10, "EMI00042"}, {18, "Matinale"}}));
    }
    QProcess ff;
    const QString mp2 = path(QStringLiteral("matinale.mp2"));
    ff.start(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                        "sine=frequency=440:sample_rate=48000:duration=3", "-ac", "2", "-c:a", "libtwolame",
                                        "-b:a", "256k", mp2});
    ASSERT_TRUE(ff.waitForFinished(60000));
    QFile in(mp2);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray son = in.readAll();
    ASSERT_GT(son.size(), 10000);
    Serveur({{"EMI Matinale (rediff) 24155B.mp2", son}});
    TacheFtp(QStringLiteral("EMI Matinale*.mp2"));
    FpSpread& g = fpSpreadDL();
    g.SetText(53, 1, QStringLiteral("1"));
    g.SetText(54, 1, QStringLiteral("EMI00042"));
    g.SetText(65, 1, QStringLiteral("1"));
    g.SetText(66, 1, QStringLiteral("7"));
    g.SetText(75, 1, QStringLiteral("1"));
    const QStringList l = Lancer();
    EXPECT_EQ(l.filter("IdSong: EMI00042 |Found in VUVEx38").size(), 1) << S(l);
    EXPECT_EQ(l.filter("DL: 000001: Title version set to: 2416-5b").size(), 1) << S(l);
    EXPECT_TRUE(l.filter("DL: VUVEx29: Start").isEmpty()) << "no whole-index rebuild";
    EXPECT_EQ(l.filter("DL: CategoryId found: A: ").size(), 3);
    for (qint32 station = 1; station <= 3; ++station) {
        SCOPED_TRACE(station);
        QByteArray titre;
        ASSERT_EQ(Lire(22, station, QStringLiteral("EMI00042"), titre), 0);
        EXPECT_EQ(Texte(titre, 805, 20).trimmed(), QStringLiteral("2416-5b"));
        EXPECT_EQ(Texte(titre, 548, 16), QStringLiteral("2024041920240419"));
        // Its search entries: the one it had, and the duration.
        QStringList entrees;
        QByteArray e(TailleTamponBTR(29), ' ');
        QString cle;
        for (qint16 op = 12; BTRieve(0, op, cle, 0, 29, station, QStringLiteral("T"), e) == 0; op = 6)
            if (Texte(e, 10, 8) == QStringLiteral("EMI00042")) entrees << Texte(e, 0, 10).trimmed();
        entrees.sort();
        EXPECT_EQ(entrees.size(), 2) << entrees.join(' ').toStdString();
        EXPECT_TRUE(entrees.contains(QStringLiteral("TITREMATIN")));
        EXPECT_TRUE(entrees.first().startsWith(QStringLiteral("DUREE"))) << entrees.join(' ').toStdString();
    }
    const QByteArray note = readFile(QStringLiteral("Notes/Disque/EMI00042.Rtf"));
    EXPECT_TRUE(note.startsWith("{\\rtf1")) << note.constData();
    EXPECT_EQ(TexteRtf(note), QStringLiteral("rediff")) << note.constData();
    EXPECT_GT(QFileInfo(path(QStringLiteral("Sons/Emi/EMI00042.s48"))).size(), 0);

    // The same issue again, the player told to drop an unchanged title.
    g.SetText(78, 1, QStringLiteral("1"));
    const std::size_t avant = EnvoisUDP().size();
    const QStringList l2 = Lancer();
    EXPECT_EQ(l2.filter("DL: 000001: Err: Remove SongId : EMI00042").size(), 2) << S(l2);
    std::vector<std::pair<qint16, QString>> envois;
    for (std::size_t i = avant; i < EnvoisUDP().size(); ++i) envois.emplace_back(EnvoisUDP()[i].NoAdresse, EnvoisUDP()[i].Chaine);
    const QString retrait = QStringLiteral("<Info:Remove><Song:EMI00042>");
    EXPECT_EQ(envois, (std::vector<std::pair<qint16, QString>>{{0, retrait}, {3, retrait}}));
}

}  // namespace
}  // namespace dz::test
