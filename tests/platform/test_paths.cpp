/*
 * These tests check how Windows paths become Linux ones through the drive and share maps of the
 * installation file, and how names are matched to folder entries without regard to case. The
 * fixture writes a standard set of maps before each test, and a test that needs others writes the
 * file again. The maps, the computer name and the problem reporter belong to the process, so their
 * order of setting matters: a reporter installed late still receives what was found earlier. The
 * tests on a frozen share mount a real one and are skipped where that is impossible; they check
 * that a stuck server holds up no unrelated work.
 */
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <memory>
#include <thread>

#include "platform/winapi/folder_names.h"
#include "platform/winapi/installation.h"
#include "platform/winapi/app_folder.h"
#include "platform/winapi/paths.h"
#include "support/fixture.h"
#include "support/slow_disk.h"

namespace dz::test {
namespace {

// Gives each test a known computer name and maps that cover the different forms: a drive to a
// Linux folder, a drive to another drive, a share with its server, and a share by its name alone.
class PathsTest : public DozerorTest {
  protected:
    void SetUp() override {
        DozerorTest::SetUp();
        platform::SetComputerNameForPaths(QStringLiteral("STUDIO1"));
        outside_ = path(QStringLiteral("mnt/sons"));
        QDir().mkpath(outside_);
        // T: leads to Q:, which has no line of its own and so falls back to drives/Q. The share
        // Partage names no server, which makes it a share of this computer, STUDIO1, and it leads
        // on through S:.
        writeInstallation("[Drives]\r\nS=" + outside_.toUtf8() +
                          "\r\nT:=Q:\\Archives\r\n[Shares]\r\n\\\\SRV\\Pub=" + outside_.toUtf8() +
                          "/pub\r\nPartage=S:\\Partage\r\n");
    }
    // The computer name is not part of the fixture object and would carry over into later tests,
    // so it is cleared here.
    void TearDown() override {
        platform::SetComputerNameForPaths(QString());
        DozerorTest::TearDown();
    }
    // The real folder behind S:, kept out of the drives folder so that a mapped path and a default
    // one cannot be confused.
    QString outside_;
};

TEST_F(PathsTest, DrivesAndSharesMapThroughTheInstallationFile) {
    const struct {
        const char* windows;
        QString linux;
    } cases[] = {
        {"A:\\Settings\\SX3_Config.ini", home() + "/Settings/SX3_Config.ini"},
        {"a:\\", home()},
        {"C:\\Veltrane\\Data\\", home() + "/drives/C/Veltrane/Data/"},
        {"S:\\Jingles\\Intro.mp3", outside_ + "/Jingles/Intro.mp3"},
        {"T:\\2024", home() + "/drives/Q/Archives/2024"},
        {"\\\\srv\\PUB\\Lundi\\x.mp3", outside_ + "/pub/Lundi/x.mp3"},
        {"\\\\Studio1\\Partage\\Echange\\", outside_ + "/Partage/Echange/"},
        {"\\\\Other\\Share\\f.txt", home() + "/shares/Other/Share/f.txt"},
        {"C:\\..\\..\\etc\\passwd", home() + "/drives/C/etc/passwd"},
        {"C:\\a\\.\\b\\..\\c", home() + "/drives/C/a/c"},
        {"Settings\\x.ini", home() + "/Settings/x.ini"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::MapPath(QString::fromUtf8(c.windows)), c.linux) << c.windows;
}

TEST_F(PathsTest, NamesMatchWithoutRegardToCaseOnlyWhenTheExactNameIsMissing) {
    // Two names that differ only in case can both exist on Linux, so an exact match must win;
    // otherwise one of the two files could not be reached.
    writeFile(QStringLiteral("drives/C/Sons/Jingle.MP3"), "x");
    writeFile(QStringLiteral("drives/C/Sons/jingle.mp3"), "y");
    writeFile(QStringLiteral("drives/C/Sons/Pub.wav"), "z");
    // Each part of the path is matched separately: SONS finds Sons by ignoring case, then
    // jingle.mp3 is taken as it stands although Jingle.MP3 would match too.
    EXPECT_EQ(platform::MapPath(QStringLiteral("c:\\SONS\\jingle.mp3")),
              home() + QStringLiteral("/drives/C/Sons/jingle.mp3"));
    EXPECT_EQ(platform::MapPath(QStringLiteral("C:\\sons\\Jingle.MP3")),
              home() + QStringLiteral("/drives/C/Sons/Jingle.MP3"));
    EXPECT_EQ(platform::MapPath(QStringLiteral("C:\\sons\\PUB.WAV")),
              home() + QStringLiteral("/drives/C/Sons/Pub.wav"));
    // Below a missing folder, the names stay as written.
    EXPECT_EQ(platform::MapPath(QStringLiteral("C:\\sons\\Neuf\\A.mp3")),
              home() + QStringLiteral("/drives/C/Sons/Neuf/A.mp3"));
    // A wildcard is left for the caller's search.
    EXPECT_EQ(platform::MapPath(QStringLiteral("C:\\sons\\*.MP3")),
              home() + QStringLiteral("/drives/C/Sons/*.MP3"));
}

// The names of a folder are read once and then followed: whatever changes
// after a first look, by this process or another, the next look sees it.
TEST_F(PathsTest, NamesFoundWithoutRegardToCaseFollowTheFolderAsItChanges) {
    const QString sons = home() + QStringLiteral("/drives/C/Sons");
    QDir().mkpath(sons);
    const auto mappe = [](const char* p) { return platform::MapPath(QString::fromUtf8(p)); };
    // Nothing matches yet, so the name comes back as asked. This look also makes the folder known,
    // so the checks that follow would fail on a list of names that was kept and not refreshed.
    EXPECT_EQ(mappe("C:\\sons\\neuf.mp3"), sons + QStringLiteral("/neuf.mp3"));
    writeFile(QStringLiteral("drives/C/Sons/NEUF.MP3"), "x");
    EXPECT_EQ(mappe("C:\\sons\\neuf.mp3"), sons + QStringLiteral("/NEUF.MP3"));
    // The move is done by a separate process, so the change can only be learned from the folder
    // itself and not from a call made in this program.
    ASSERT_EQ(QProcess::execute(QStringLiteral("mv"), {sons + QStringLiteral("/NEUF.MP3"), sons + QStringLiteral("/Autre.mp3")}), 0);
    EXPECT_EQ(mappe("C:\\sons\\neuf.mp3"), sons + QStringLiteral("/neuf.mp3"));
    EXPECT_EQ(mappe("C:\\sons\\AUTRE.MP3"), sons + QStringLiteral("/Autre.mp3"));
    QFile::remove(sons + QStringLiteral("/Autre.mp3"));
    EXPECT_EQ(mappe("C:\\sons\\AUTRE.MP3"), sons + QStringLiteral("/AUTRE.MP3"));
    // A folder replaced under the same name is read afresh.
    writeFile(QStringLiteral("drives/C/Sons/Vieux.wav"), "x");
    EXPECT_EQ(mappe("C:\\sons\\vieux.WAV"), sons + QStringLiteral("/Vieux.wav"));
    // The known folder lives on as Sons.old, and the next writeFile makes a new one at the old
    // path. An answer tied to the old folder would still find Vieux.wav.
    ASSERT_TRUE(QDir().rename(sons, sons + QStringLiteral(".old")));
    writeFile(QStringLiteral("drives/C/Sons/Nouveau.wav"), "x");
    EXPECT_EQ(mappe("C:\\sons\\vieux.WAV"), sons + QStringLiteral("/vieux.WAV"));
    EXPECT_EQ(mappe("C:\\sons\\NOUVEAU.wav"), sons + QStringLiteral("/Nouveau.wav"));
    // More folders than are followed at once: each still answers, and
    // changes made while it was not followed are seen.
    for (int i = 0; i < 40; ++i) {
        writeFile(QStringLiteral("drives/C/D%1/Titre.mp3").arg(i), "x");
        EXPECT_EQ(platform::MapPath(QStringLiteral("C:\\D%1\\TITRE.MP3").arg(i)),
                  home() + QStringLiteral("/drives/C/D%1/Titre.mp3").arg(i));
    }
    // A second pass after all 40 folders have been seen. In each one the old name must no longer
    // match and is given back as asked, TITRE.MP3, while the new file is found as Piste.mp3.
    for (int i = 0; i < 40; ++i) {
        const QString d = home() + QStringLiteral("/drives/C/D%1/").arg(i);
        QFile::rename(d + QStringLiteral("Titre.mp3"), d + QStringLiteral("Piste.mp3"));
        EXPECT_EQ(platform::MapPath(QStringLiteral("C:\\D%1\\TITRE.MP3").arg(i)), d + QStringLiteral("TITRE.MP3"));
        EXPECT_EQ(platform::MapPath(QStringLiteral("C:\\D%1\\piste.MP3").arg(i)), d + QStringLiteral("Piste.mp3"));
    }
}

// A folder on a share whose server froze holds the lookup that reaches it,
// and that one only: the names of a local folder are still found meanwhile,
// whether that folder was looked at before the freeze or not.
TEST_F(PathsTest, AFolderOnAFrozenShareHoldsOnlyItsOwnLookup) {
    auto disque = std::make_unique<SlowDisk>(home() + QStringLiteral("/gele"), QStringLiteral("gros.wav"), 1 << 20, 0,
                                             -1, SlowDisk::Hang::Everything);
    if (!disque->mounted()) GTEST_SKIP() << "a frozen share needs root and FUSE";
    writeFile(QStringLiteral("drives/C/Vu/Titre.mp3"), "x");
    writeFile(QStringLiteral("drives/C/Neuf/Piste.mp3"), "x");
    const QString vu = home() + QStringLiteral("/drives/C/Vu");
    const QString neuf = home() + QStringLiteral("/drives/C/Neuf");
    // Looking in Vu before the freeze makes it a folder already known. Neuf is left alone until
    // the share is stuck, so that both situations are tested.
    ASSERT_EQ(platform::EntryIgnoringCase(vu, QStringLiteral("TITRE.MP3")), QStringLiteral("Titre.mp3"));
    std::thread lecteur = FreezeByAReader(*disque);
    std::thread tenu;
    // The disk is destroyed first because that is what lets the held calls return; joining before
    // it would wait for ever. The failure path calls this too, since destroying a std::thread that
    // is still joinable ends the program.
    const auto liberer = [&] {
        disque.reset();
        if (lecteur.joinable()) lecteur.join();
        if (tenu.joinable()) tenu.join();
    };
    QElapsedTimer t;
    t.start();
    if (!disque->frozen()) {
        liberer();
        FAIL() << "the share never froze";
    }
    // The reader that froze the share is already held, so only a count above this one shows that
    // the lookup has reached the share as well.
    const int avant = disque->held();
    tenu = std::thread([dossier = home() + QStringLiteral("/gele")] {
        platform::EntryIgnoringCase(dossier, QStringLiteral("GROS.WAV"));
    });
    while (disque->held() <= avant && t.elapsed() < 60000) QThread::msleep(10);
    EXPECT_GT(disque->held(), avant) << "the lookup never reached the share";
    const auto chercher = [](const QString& dossier, const QString& nom) {
        // Each lookup gets its own thread, so that one which blocks can be timed from here and
        // does not stop the test.
        return std::async(std::launch::async, [dossier, nom] { return platform::EntryIgnoringCase(dossier, nom); });
    };
    // A bound for a held lookup, not a measure: it answers at once.
    auto a = chercher(vu, QStringLiteral("titre.MP3"));
    auto b = chercher(neuf, QStringLiteral("PISTE.mp3"));
    // Both results are taken while the share is still frozen. After the release even a lookup that
    // had been waiting on it would finish and look like a success.
    const bool aRepond = a.wait_for(std::chrono::seconds(15)) == std::future_status::ready;
    const bool bRepond = b.wait_for(std::chrono::seconds(15)) == std::future_status::ready;
    EXPECT_TRUE(aRepond) << "a folder followed before the freeze waits on the share";
    EXPECT_TRUE(bRepond) << "a folder never seen waits on the share";
    // The share's end lets every held call go.
    liberer();
    // get() waits without limit, so it is called only after the release, when a lookup that was
    // held can end too.
    EXPECT_EQ(a.get(), QStringLiteral("Titre.mp3"));
    EXPECT_EQ(b.get(), QStringLiteral("Piste.mp3"));
}

TEST_F(PathsTest, AMissingInstallationFileGivesTheDefaultDrives) {
    QFile::remove(path(QStringLiteral("Settings/SX3_Installation.ini")));
    // The installation file has already been read, so removing it changes nothing until it is
    // loaded again. S: then loses its map and takes the default folder, drives/S.
    platform::ReloadInstallation();
    EXPECT_EQ(platform::MapPath(QStringLiteral("S:\\x")), home() + QStringLiteral("/drives/S/x"));
}

TEST_F(PathsTest, MapsThatLoopMapNowhereAndAreReportedOnce) {
    // Three kinds of loop: C: leads to itself, S: and T: lead to each other, and the share Boucle
    // leads to itself through this computer's own name.
    writeInstallation(
        "[Drives]\r\nC=C:\\\r\nS=T:\\\r\nT=S:\\\r\n[Shares]\r\nBoucle=\\\\STUDIO1\\Boucle\r\n");
    QStringList reported;
    // Problems found before anyone listens are kept for the first listener.
    const QString early = platform::MapPath(QStringLiteral("C:\\Sons\\a.mp3"));
    platform::SetPathProblemReporter([&](const QString& t) { reported << t; });
    // Setting the reporter is enough to deliver the loop found by the call above. The count is
    // still one after all four looping paths have been tried.
    ASSERT_EQ(reported.size(), 1);
    EXPECT_TRUE(reported[0].contains(QStringLiteral("loop"))) << reported[0].toStdString();
    for (const char* p : {"C:\\Sons\\a.mp3", "S:\\x", "T:\\", "\\\\studio1\\boucle\\f"}) {
        const QString mapped = platform::MapPath(QString::fromLatin1(p));
        EXPECT_TRUE(mapped.startsWith(platform::UnmappedPath()))
            << p << " " << mapped.toStdString();
        // A loop must not end in a usable path, or data could be written to a place nobody would
        // look in. Both opening a file for writing and creating the folder have to fail.
        QFile f(mapped);
        EXPECT_FALSE(f.open(QIODevice::WriteOnly)) << p;
        EXPECT_FALSE(QDir().mkpath(mapped)) << p;
    }
    EXPECT_TRUE(early.startsWith(platform::UnmappedPath()));
    EXPECT_EQ(reported.size(), 1);
    // The other drives still map.
    EXPECT_EQ(platform::MapPath(QStringLiteral("D:\\x")), home() + QStringLiteral("/drives/D/x"));
}

// A map to a folder that is not there is named with the setting to change;
// maps to folders that exist say nothing.
TEST_F(PathsTest, MapsToMissingFoldersAreNamedWithTheirSetting) {
    // Creates the folders behind \\SRV\Pub and T:, whereas S: already has its own from SetUp. That
    // leaves Partage as the one map without a target, hence the count of 1.
    QDir().mkpath(outside_ + QStringLiteral("/pub"));
    QDir().mkpath(path(QStringLiteral("drives/Q/Archives")));
    QStringList reported;
    platform::SetPathProblemReporter([&](const QString& t) { reported << t; });
    EXPECT_EQ(platform::ReportMissingMapTargets(), 1);  // only Partage=S:\Partage
    EXPECT_EQ(reported, QStringList{QStringLiteral("Share Partage -> ") + outside_ +
                                    QStringLiteral("/Partage does not exist (Settings/SX3_Installation.ini [Shares])")});
    reported.clear();
    // The new file has no [Shares] at all, so the earlier complaint about Partage must not come
    // back, and S: exists; only C: is left to report.
    writeInstallation("[Drives]\r\nC=/nonexistent/radio/c\r\nS=" + outside_.toUtf8() + "\r\n");
    EXPECT_EQ(platform::ReportMissingMapTargets(), 1);
    EXPECT_EQ(reported, QStringList{QStringLiteral(
                            "Drive C: -> /nonexistent/radio/c does not exist (Settings/SX3_Installation.ini [Drives])")});
    platform::SetPathProblemReporter(nullptr);
}

// A map to a share whose server froze holds nobody: the start is told that
// its root did not answer and goes on; the other maps are still looked at.
TEST_F(PathsTest, AMapToAFrozenShareIsSaidNotToAnswerAndHoldsNobody) {
    FrozenShare partage(home() + QStringLiteral("/gele"));
    if (!partage.mounted()) GTEST_SKIP() << "a frozen share needs root and FUSE";
    const QString gele = home() + QStringLiteral("/gele/Sons");
    // One map of each kind: G: does not answer, S: exists and M: is missing. The count of 2 covers
    // G: and M:, and shows that the look went on past the frozen one.
    writeInstallation("[Drives]\r\nG=" + gele.toUtf8() + "\r\nS=" + outside_.toUtf8() + "\r\nM=/nonexistent/m\r\n");
    QStringList reported;
    platform::SetPathProblemReporter([&](const QString& texte) { reported << texte; });
    const int n = platform::ReportMissingMapTargets();
    // The guard is what would end a wait on the frozen share, so if it has fired, the call was
    // blocked, even though it returned in the end.
    EXPECT_FALSE(partage.guardFired()) << "the look waited on the frozen share";
    EXPECT_EQ(n, 2);
    // The order in which the maps are reported is not part of the test, so the lines are sorted
    // before they are compared.
    reported.sort();
    EXPECT_EQ(reported, (QStringList{QStringLiteral("Drive G: -> ") + gele +
                                         QStringLiteral(" did not answer within 2 s (Settings/SX3_Installation.ini [Drives])"),
                                     QStringLiteral("Drive M: -> /nonexistent/m does not exist (Settings/SX3_Installation.ini "
                                                    "[Drives])")}));
    platform::SetPathProblemReporter(nullptr);
}

// The line that says a folder on a frozen share is missing names it without
// waiting on the share: the names are given as written.
TEST_F(PathsTest, AFolderOnAFrozenShareIsDescribedWithoutALookAtIt) {
    FrozenShare partage(home() + QStringLiteral("/gele"));
    if (!partage.mounted()) GTEST_SKIP() << "a frozen share needs root and FUSE";
    const QString gele = home() + QStringLiteral("/gele");
    writeInstallation("[Drives]\r\nG=" + gele.toUtf8() + "\r\n[Shares]\r\n\\\\Srv\\Radio=G:\\Sons\r\n");
    EXPECT_EQ(platform::DescribeMappedPath(QStringLiteral("G:\\Sons\\VUVE000.bt6")),
              QStringLiteral("G:\\Sons\\VUVE000.bt6 (") + gele +
                  QStringLiteral("/Sons/VUVE000.bt6, drive G: of [Drives] in Settings/SX3_Installation.ini)"));
    // The text names the setting where the path starts, [Shares], and not the [Drives] line it
    // passes through on the way.
    EXPECT_EQ(platform::DescribeMappedPath(QStringLiteral("\\\\Srv\\Radio\\Data\\")),
              QStringLiteral("\\\\Srv\\Radio\\Data\\ (") + gele +
                  QStringLiteral("/Sons/Data/, [Shares] of Settings/SX3_Installation.ini)"));
    // The application folder's own drive is never a line of [Drives].
    EXPECT_EQ(platform::DescribeMappedPath(QStringLiteral("A:\\Local\\")),
              QStringLiteral("A:\\Local\\ (") + platform::ApplicationFolder() +
                  QStringLiteral("/Local/, drive A: the application folder)"));
    EXPECT_FALSE(partage.guardFired()) << "the description waited on the frozen share";
}

TEST_F(PathsTest, ServerAndShareNamesNeverLeaveTheSharesFolder) {
    QStringList reported;
    platform::SetPathProblemReporter([&](const QString& t) { reported << t; });
    // A server or share name becomes a folder name under shares, so "." and ".." there would climb
    // out of it. A server without a share and a name holding a control character are refused as
    // well.
    for (const char* p : {"\\\\..\\..\\x", "\\\\..\\Share\\x", "\\\\Srv\\..\\x", "\\\\.\\..\\x",
                          "\\\\..\\", "\\\\Srv\\Sh\x01are\\x"}) {
        const QString mapped = platform::MapPath(QString::fromLatin1(p));
        EXPECT_TRUE(mapped.startsWith(platform::UnmappedPath()))
            << p << " " << mapped.toStdString();
    }
    // Six paths give six reports: unlike a looping map, which is named once, each bad name here is
    // a problem of its own.
    EXPECT_EQ(reported.size(), 6);
    // Below the share ".." is allowed but stops at the share's own root, so two of them still
    // leave x inside Srv/Share.
    EXPECT_EQ(platform::MapPath(QStringLiteral("\\\\Srv\\Share\\..\\..\\x")),
              home() + QStringLiteral("/shares/Srv/Share/x"));
}

}  // namespace
}  // namespace dz::test
