/*
 * Runs the folder checking, creation, search, selection and share translation code against real
 * directories under the fixture's path(). Windows-style names go in, and the tests then look at
 * three things: the Linux tree, the lines in LignesRecentes(), and the global memories of checked,
 * found, missing and reported folders. Those memories carry over from one call to the next within
 * a test, so the order of calls is part of what is being tested. Several tests compare the whole
 * log and so count on it being empty at their start. Where earlier lines are expected, a mark is
 * taken first and what follows it is compared.
 */
#include <QDir>
#include <QFileInfo>

#include "core/log.h"
#include "core/system_stop.h"
#include "shell/state.h"
#include "support/fixture.h"
#include "support/slow_disk.h"
#include "system/folders.h"

namespace dz::test {
namespace {

class FoldersTest : public DozerorTest {
  protected:
    // False for a missing entry and also for a plain file of that name, so a true result proves
    // that a directory was made.
    bool isDir(const QString& rel) const { return QFileInfo(path(rel)).isDir(); }
    // The mark is a log size read earlier. The result is empty when nothing was added since.
    QStringList linesSince(qsizetype mark) const { return LignesRecentes().mid(mark); }
};

TEST_F(FoldersTest, MakesEveryMissingLevelButNeverADriveRootOrAServer) {
    // The folder behind C: has to exist beforehand, because the walk makes levels below a drive
    // root but not the root itself, as drive D: shows further down.
    QDir().mkpath(path(QStringLiteral("drives/C")));
    VerificationEtCreationRepertoire(QStringLiteral("C:\\A\\B\\C"), true);
    EXPECT_TRUE(isDir(QStringLiteral("drives/C/A/B/C")));
    // The name went in without a final backslash and is remembered with one. Expectations on this
    // memory must use the closed form.
    EXPECT_EQ(DernierDossierVerifie, QStringLiteral("C:\\A\\B\\C\\"));

    // Drive D: has no folder behind it: the first level cannot be made.
    VerificationEtCreationRepertoire(QStringLiteral("D:\\Sons\\Pub\\"), true);
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("drives/D"))));
    // Comparing the whole log also proves that the successful walk on C: wrote nothing. The error
    // line names the full folder asked for, the second line the first level that failed.
    EXPECT_EQ(LignesRecentes(),
              (QStringList{QStringLiteral("Err: 76: Folder not found: D:\\Sons\\Pub\\ |Source: "
                                          "Lib_Systeme:VerificationEtCreationRepertoire:62"),
                           QStringLiteral("Folder 'D:\\Sons\\' not found")}));

    // A share mapped to a folder: its levels below are made; the server of an
    // unmapped network path is never made, its share level is reported.
    QDir().mkpath(path(QStringLiteral("remote")));
    writeInstallation("[Shares]\r\n\\\\SRV\\Share=" + path(QStringLiteral("remote")).toUtf8() +
                      "\r\n");
    const qsizetype m = LignesRecentes().size();
    VerificationEtCreationRepertoire(QStringLiteral("\\\\SRV\\Share\\Sons\\Jingles\\"), true);
    EXPECT_TRUE(isDir(QStringLiteral("remote/Sons/Jingles")));
    VerificationEtCreationRepertoire(QStringLiteral("\\\\AUTRE\\Share\\Sons\\"), true);
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("shares/AUTRE"))));
    // Index 1 is the second line since the mark: the error line comes first, then the level. This
    // also shows that the walk on the mapped share logged nothing, since a line from it would
    // shift the index.
    EXPECT_EQ(linesSince(m).value(1), QStringLiteral("Folder '\\\\AUTRE\\Share\\' not found"));
}

// In both forms: on the caller's thread, and on a worker while the loop
// turns, whose lines and memory follow on the loop's thread.
TEST_F(FoldersTest, ALevelThatCannotBeMadeIsReportedOncePerRun) {
    // A plain file occupying the name of a level makes that level impossible to create, which
    // gives error 75 here, where the drive without a folder gave 76.
    writeFile(QStringLiteral("Bloc"), "a file where a folder is expected");
    writeFile(QStringLiteral("Admin$"), "an administrative share that is not a folder");
    writeFile(QStringLiteral("Bloc2"), "x");
    for (const bool boucleTourne : {false, true}) {
        SCOPED_TRACE(boucleTourne ? "on a worker" : "on the caller's thread");
        ResetDossiersState();
        const auto verifier = [boucleTourne](const char* dossier, bool log = true) {
            const QString d = QString::fromLatin1(dossier);
            boucleTourne ? VerificationEtCreationRepertoireWhileTheLoopTurns(d, log)
                         : VerificationEtCreationRepertoire(d, log);
        };
        // Taken anew in each pass, because the log still holds the lines of the previous one.
        const qsizetype m = LignesRecentes().size();
        // The walk stops at A:\Bloc\, so that level is reported and remembered, while the error
        // line keeps the whole name A:\Bloc\X\Y\.
        verifier("A:\\Bloc\\X\\Y");
        const QStringList first{
            QStringLiteral("Err: 75: Folder not found: A:\\Bloc\\X\\Y\\ |Source: "
                           "Lib_Systeme:VerificationEtCreationRepertoire:62"),
            QStringLiteral("Folder 'A:\\Bloc\\' not found"),
        };
        EXPECT_EQ(linesSince(m), first);
        EXPECT_EQ(DossiersSignales, QStringList{QStringLiteral("A:\\Bloc\\")});

        // Again, in another letter case, and deeper below the same level: nothing new.
        verifier("A:\\Bloc\\X\\Y\\");
        verifier("a:\\BLOC\\x\\y");
        verifier("A:\\Bloc\\Z\\");
        EXPECT_EQ(linesSince(m), first);

        // A level holding "$" is never reported; nor is anything when not asked.
        verifier("A:\\Admin$\\Sons\\");
        EXPECT_EQ(linesSince(m), first);
        verifier("A:\\Bloc2\\X\\", false);
        // Two lines from the first call plus one make three: without the log flag the error line
        // is still written, but the line naming the level is left out.
        EXPECT_EQ(linesSince(m).size(), first.size() + 1);  // only the error line
        EXPECT_TRUE(linesSince(m).last().startsWith(QStringLiteral("Err: 75: ")));

        // Blank or cleaned-away names do nothing.
        verifier("   ");
        verifier("***");
        EXPECT_EQ(linesSince(m).size(), first.size() + 1);
    }
}

// A folder made on a worker is remembered as on the loop's thread. On a
// share whose server froze the loop hears the stop, and nothing is said nor
// remembered.
TEST_F(FoldersTest, TheWalkOnAWorkerRemembersAndAFrozenShareHoldsNeitherTheLoopNorTheStop) {
    VerificationEtCreationRepertoireWhileTheLoopTurns(QStringLiteral("A:\\Temp\\DL01"), true);
    EXPECT_TRUE(isDir(QStringLiteral("Temp/DL01")));
    EXPECT_EQ(DernierDossierVerifie, QStringLiteral("A:\\Temp\\DL01\\"));
    QDir().mkpath(path(QStringLiteral("Sons")));
    VerificationEtCreationRepertoireWhileTheLoopTurns(QStringLiteral("A:\\Sons\\Pub\\"), true);
    EXPECT_TRUE(DossiersExistants.contains(QStringLiteral("A:\\Sons\\"))) << "a level found was not remembered";
    EXPECT_EQ(DernierDossierVerifie, QStringLiteral("A:\\Sons\\Pub\\"));

    FrozenShare gele(path(QStringLiteral("Gele")));
    // Skipping here still leaves the expectations above in force; what is lost without the mount
    // is the frozen share part.
    if (!gele.mounted()) GTEST_SKIP() << "a frozen share needs root and FUSE";
    {
        // The inner scope keeps this object alive during the call and destroys it before the
        // results are read.
        const auto battement = gele.stopWhenHeld();
        VerificationEtCreationRepertoireWhileTheLoopTurns(QStringLiteral("A:\\Gele\\Sons\\"), true);
    }
    EXPECT_TRUE(ArretSystemeRecu.load()) << "the loop did not turn while the share held the walk";
    EXPECT_FALSE(gele.guardFired()) << "the walk waited on the frozen share";
    EXPECT_TRUE(LignesRecentes().isEmpty()) << LignesRecentes().join('\n').toStdString();
    // Still the folder from before the frozen walk: an interrupted check must not replace the last
    // verified folder.
    EXPECT_EQ(DernierDossierVerifie, QStringLiteral("A:\\Sons\\Pub\\"));
}

TEST_F(FoldersTest, AFolderDeletedDuringTheRunIsMadeAgain) {
    VerificationEtCreationRepertoire(QStringLiteral("A:\\Temp\\DL01\\"), true);
    ASSERT_TRUE(isDir(QStringLiteral("Temp/DL01")));
    VerificationEtCreationRepertoire(QStringLiteral("A:\\Temp\\DL01\\"), true);  // remembered now
    // Removed behind the back of the code, which still remembers the folder as verified. If the
    // next call trusted that memory alone, it would return without making anything.
    ASSERT_TRUE(QDir(path(QStringLiteral("Temp"))).removeRecursively());
    VerificationEtCreationRepertoire(QStringLiteral("A:\\Temp\\DL01\\"), true);
    EXPECT_TRUE(isDir(QStringLiteral("Temp/DL01")));

    EXPECT_TRUE(FolderFound(QStringLiteral("A:\\Notes\\"), false));
    ASSERT_TRUE(QDir(path(QStringLiteral("Notes"))).removeRecursively());
    // The same rule for FolderFound: a remembered name is no proof that the folder is still there,
    // so it is made again and counts as found.
    EXPECT_TRUE(FolderFound(QStringLiteral("A:\\Notes\\"), false));
    EXPECT_TRUE(isDir(QStringLiteral("Notes")));
    EXPECT_TRUE(LignesRecentes().isEmpty());
}

TEST_F(FoldersTest, FolderFoundComparesWholeFoldersAndAsksTheDiskAgain) {
    writeFile(QStringLiteral("Sons/jingle.mp3"), "ID3");
    writeFile(QStringLiteral("Bloc"), "x");
    EXPECT_FALSE(FolderFound(QStringLiteral("   "), false));
    EXPECT_TRUE(FolderFound(QStringLiteral("A:\\Sons\\jingle.mp3"), false));  // a file counts

    // A missing folder that can be made is made, and the answer is then true; false is left for
    // blank names and for folders that cannot be made.
    EXPECT_TRUE(FolderFound(QStringLiteral("A:\\Sons\\Musique\\"), false));
    EXPECT_TRUE(isDir(QStringLiteral("Sons/Musique")));
    // "A:\So\" is the beginning of a remembered folder, not that folder: it is made.
    EXPECT_TRUE(FolderFound(QStringLiteral("A:\\So\\"), false));
    EXPECT_TRUE(isDir(QStringLiteral("So")));
    EXPECT_TRUE(DossiersTrouves.contains(QStringLiteral("A:\\Sons\\Musique\\")));

    // Missing and impossible: remembered as such, until the disk says otherwise.
    EXPECT_FALSE(FolderFound(QStringLiteral("A:\\Bloc\\Sub\\"), false));
    // The file Bloc blocks the level above Sub, so creation fails and the full name is remembered
    // as missing.
    EXPECT_EQ(DossiersNonTrouves, QStringList{QStringLiteral("A:\\Bloc\\Sub\\")});
    const qsizetype lines = LignesRecentes().size();
    EXPECT_FALSE(FolderFound(QStringLiteral("A:\\Bloc\\Sub\\"), false));
    EXPECT_EQ(LignesRecentes().size(), lines);  // no second attempt, no second report
    ASSERT_TRUE(QFile::remove(path(QStringLiteral("Bloc"))));
    QDir().mkpath(path(QStringLiteral("Bloc/Sub")));
    // The disk now holds the folder, so the memory of a failure must give way. The different
    // letter case checks that both the lookup on disk and the removal from the missing list ignore
    // case.
    EXPECT_TRUE(FolderFound(QStringLiteral("A:\\bloc\\sub\\"), false));
    EXPECT_TRUE(DossiersNonTrouves.isEmpty());
}

TEST_F(FoldersTest, FolderSelectOpensOnTheStartFolderAndGivesTheChoiceInWindowsForm) {
    QString seenStart, seenTitle;
    QString answer;
    SetFolderBrowserForTests([&](QWidget*, const QString& title, const QString& start) {
        seenStart = start;
        seenTitle = title;
        return answer;
    });
    QDir().mkpath(path(QStringLiteral("drives/C/Sons/Pub")));

    EXPECT_EQ(FolderSelect(nullptr, QStringLiteral("C:\\Sons\\Pub\\jingle.mp3"), QString()),
              QStringLiteral("*"));
    // The file name is cut off: C:\Sons\Pub\jingle.mp3 starts the dialog in C:\Sons\Pub\, and the
    // dialog itself is given the Linux form of that folder.
    EXPECT_EQ(DossierDepartSelection, QStringLiteral("C:\\Sons\\Pub\\"));
    EXPECT_EQ(seenStart, path(QStringLiteral("drives/C/Sons/Pub")));
    // An empty title falls back to this default. The two escaped bytes are the UTF-8 form of the
    // accented e; the escape ends at "l", which is not a hexadecimal digit.
    EXPECT_EQ(seenTitle, QString::fromUtf8("S\xC3\xA9lectionnez un dossier: "));

    EXPECT_EQ(FolderSelect(nullptr, QString(), QStringLiteral("Dossier des notes")),
              QStringLiteral("*"));
    // With no start given, the application folder is used, not the folder left by the previous
    // selection.
    EXPECT_EQ(DossierDepartSelection, DossierApplication);
    EXPECT_EQ(seenStart, home());
    EXPECT_EQ(seenTitle, QStringLiteral("Dossier des notes"));

    // A typed name that does not exist yet is made.
    answer = path(QStringLiteral("drives/C/Sons/Nouveau"));
    EXPECT_EQ(FolderSelect(nullptr, QString(), QString()), QStringLiteral("C:\\Sons\\Nouveau\\"));
    EXPECT_TRUE(isDir(QStringLiteral("drives/C/Sons/Nouveau")));
    answer = path(QStringLiteral("Settings"));
    EXPECT_EQ(FolderSelect(nullptr, QString(), QString()), QStringLiteral("A:\\Settings\\"));
    // A folder no drive of the system holds cannot be named by it.
    answer = QStringLiteral("/");
    EXPECT_EQ(FolderSelect(nullptr, QString(), QString()), QStringLiteral("*"));
}

TEST_F(FoldersTest, WindowsFormOfLinuxFoldersFollowsTheDriveMap) {
    QDir().mkpath(path(QStringLiteral("elsewhere/s")));
    writeInstallation("[Drives]\r\nS=" + path(QStringLiteral("elsewhere/s")).toUtf8() + "\r\n");
    // The folder x/y does not exist, so the conversion works on the name and does not need the
    // disk to hold it.
    EXPECT_EQ(WindowsFormOf(path(QStringLiteral("drives/C/x/y"))), QStringLiteral("C:\\x\\y"));
    // This folder lies below both A: and S:. The closer mapping wins, giving S:\Sons and not
    // A:\elsewhere\s\Sons, while its parent on the next line is outside S: and falls back to A:.
    EXPECT_EQ(WindowsFormOf(path(QStringLiteral("elsewhere/s/Sons"))), QStringLiteral("S:\\Sons"));
    EXPECT_EQ(WindowsFormOf(path(QStringLiteral("elsewhere"))), QStringLiteral("A:\\elsewhere"));
    EXPECT_EQ(WindowsFormOf(home()), QStringLiteral("A:\\"));
    EXPECT_EQ(WindowsFormOf(QStringLiteral("/")), QString());
    EXPECT_EQ(WindowsFormOf(QStringLiteral("relative/x")), QString());
}

// Adds an installation file with one mapped drive and four share entries. Three have plain names
// and belong to this computer; the fourth names another server. Their order matters, since tests
// rely on list positions and on the numbers in the log.
class SharesTest : public FoldersTest {
  protected:
    void SetUp() override {
        FoldersTest::SetUp();
        QDir().mkpath(path(QStringLiteral("e/Antenne/Sons")));
        // Q: is given no folder here, so anything below the share Bad can be translated but not
        // created.
        writeInstallation("[Drives]\r\nE=" + path(QStringLiteral("e")).toUtf8() +
                          "\r\n[Shares]\r\nSons=E:\\Antenne\\Sons\r\nE=E:\\\r\n"
                          "Bad=Q:\\Nulle\r\n\\\\AUTRE\\Pub=/srv/pub\r\n");
    }
};

TEST_F(SharesTest, ThisComputersSharesComeFromTheInstallationFile) {
    QList<PartageReseau> list;
    // An assertion that ends the test on failure, because the lines below index into the list. The
    // entry \\AUTRE\Pub is not counted: three out of four.
    ASSERT_EQ(ListeDesPartages(list, QString()), 3);
    EXPECT_EQ(list[0].Nom, QStringLiteral("Sons"));
    EXPECT_EQ(list[0].Chemin, QStringLiteral("E:\\Antenne\\Sons"));
    EXPECT_EQ(list[0].Type, 0);
    EXPECT_EQ(list[1].Chemin, QStringLiteral("E:\\"));
    EXPECT_EQ(ListeDesPartagesNT(list, QString()), 3);
    // Starts with one element so that clearing the list for another computer would show up as a
    // changed size.
    QList<PartageReseau> other{PartageReseau{}};
    EXPECT_EQ(ListeDesPartages(other, QStringLiteral("AUTRE")), 0);
    EXPECT_EQ(other.size(), 1);  // left untouched
}

TEST_F(SharesTest, ANetworkPathToAShareOfThisComputerBecomesItsLocalPath) {
    const QString uncSons = QStringLiteral("\\\\studio1\\sons\\Musique\\");
    // Server and share are matched without regard to case, then the rest of the path is appended
    // to the local folder: E:\Antenne\Sons plus Musique\. The folder is also made on disk.
    EXPECT_EQ(ChangeUNCFolder2LocalFolder(uncSons, QStringLiteral("STUDIO1")),
              QStringLiteral("E:\\Antenne\\Sons\\Musique\\"));
    EXPECT_TRUE(isDir(QStringLiteral("e/Antenne/Sons/Musique")));
    // The frame lines of "=" are as long as this text, so their length depends on the path being
    // changed.
    const QString text = QStringLiteral("Shared Paths List |UNC Path to Change: ") + uncSons;
    EXPECT_EQ(
        LignesRecentes(),
        (QStringList{QString(text.size(), QLatin1Char('=')), text,
                     QString(text.size(), QLatin1Char('=')),
                     QStringLiteral("00: UNC: Local Path found: E:\\Antenne\\Sons\\Musique\\"),
                     QStringLiteral("00: UNC: Path change from: ") + uncSons +
                         QStringLiteral(" to: E:\\Antenne\\Sons\\Musique\\")}));

    // The local path of share E already ends in a backslash, and joining must not double it. The
    // number in the log is the position of the share in the list: 00 for Sons, 01 for E, 02 for
    // Bad.
    EXPECT_EQ(ChangeUNCFolder2LocalFolder(QStringLiteral("\\\\STUDIO1\\E\\Jingles\\"),
                                          QStringLiteral("STUDIO1")),
              QStringLiteral("E:\\Jingles\\"));
    EXPECT_TRUE(LignesRecentes().last().startsWith(QStringLiteral("01: UNC: Path change")));

    // Another computer, a share name that only begins the same, no share at all.
    for (const char* p : {"\\\\AUTRE\\Sons\\x\\", "\\\\STUDIO1\\Sonsx\\y\\", "D:\\Sons\\"})
        EXPECT_EQ(ChangeUNCFolder2LocalFolder(QString::fromUtf8(p), QStringLiteral("STUDIO1")),
                  QString::fromUtf8(p));

    // The local folder cannot be made: the path stays as it was.
    const qsizetype m = LignesRecentes().size();
    EXPECT_EQ(ChangeUNCFolder2LocalFolder(QStringLiteral("\\\\STUDIO1\\Bad\\x\\"),
                                          QStringLiteral("STUDIO1")),
              QStringLiteral("\\\\STUDIO1\\Bad\\x\\"));
    // The match is logged before the folder is tried, so this line appears even though the change
    // is then given up and no "Path change" line follows.
    EXPECT_TRUE(
        linesSince(m).contains(QStringLiteral("02: UNC: Local Path found: Q:\\Nulle\\x\\")));
    EXPECT_FALSE(linesSince(m).join(QLatin1Char('\n')).contains(QStringLiteral("Path change")));

    // Without any share of this computer nothing is logged.
    writeInstallation("[Shares]\r\n\\\\AUTRE\\Pub=/srv/pub\r\n");
    const qsizetype n = LignesRecentes().size();
    EXPECT_EQ(ChangeUNCFolder2LocalFolder(uncSons, QStringLiteral("STUDIO1")), uncSons);
    EXPECT_EQ(LignesRecentes().size(), n);
}

// Unlike the folder memories, these names come without a closing backslash, so a caller has to add
// one before appending. Numbers without a folder give an empty string.
TEST_F(FoldersTest, SystemFoldersHaveNoFinalBackslash) {
    EXPECT_EQ(GetWinDir(), QStringLiteral("C:\\Windows"));
    EXPECT_EQ(GetWinSysDir(), QStringLiteral("C:\\Windows\\System32"));
    EXPECT_EQ(GetSpecialFolderLocation(38), QStringLiteral("C:\\Program Files"));
    EXPECT_EQ(GetSpecialFolderLocation(7), QString());
    EXPECT_EQ(GetSpecialFolderLocation(12345), QString());
}

}  // namespace
}  // namespace dz::test
