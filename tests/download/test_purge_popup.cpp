// The purge of the temporary download folders and the transfer notices.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include "core/incidents.h"
#include "core/log.h"
#include "core/system_stop.h"
#include "dialogs/popup.h"
#include "download/download_state.h"
#include "download/launch_popup.h"
#include "download/purge.h"
#include "ftp/ftp_panels.h"
#include "support/fixture.h"
#include "support/slow_disk.h"
#include "system/clock.h"
#include "upload/launch_popup.h"

namespace dz::test {
namespace {

// Gives the tests a path to each slot's download folder, a way to fill it and a count of what is
// left. Every check compares the folders before and after one call of PurgeOldDownload.
class PurgeTest : public DozerorTest {
  protected:
    // The slot number is padded to two digits, so slot 3 gives ".../Download/03", the same form
    // the log lines show.
    QString Dossier(int i) const { return path(QStringLiteral("Local/SX3_Dozeror/Download/%1").arg(i, 2, 10, QLatin1Char('0'))); }
    // A failed ASSERT_TRUE leaves only this helper: the failure is recorded, but the calling test
    // goes on. mkpath accepts a folder that exists, so several files can go into one slot.
    void Fichier(int i, const QString& nom) {
        QDir().mkpath(Dossier(i));
        QFile f(Dossier(i) + '/' + nom);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("son");
    }
    // QDir::Hidden is needed for names such as ".cache", which a plain file listing leaves out. A
    // folder that is gone counts as 0 too.
    int Reste(int i) const { return int(QDir(Dossier(i)).entryList(QDir::Files | QDir::Hidden).size()); }
};

TEST_F(PurgeTest, EveryFolderIsEmptiedExceptABusySlotsWithinTheTimeLimit) {
    for (int i = 0; i < 5; ++i) QDir().mkpath(Dossier(i));
    // The log is shared with whatever ran earlier, so its length is noted first and mid(m) keeps
    // only the lines of the purge.
    qsizetype m = LignesRecentes().size();
    PurgeOldDownload();
    QStringList attendu{"Delete: Start"};
    for (int i = 0; i < 5; ++i)
        attendu << QStringLiteral("Delete: Check to delete files in A:\\Local\\SX3_Dozeror\\Download\\%1\\").arg(i, 2, 10, QLatin1Char('0'));
    attendu << "Delete: End";
    EXPECT_EQ(LignesRecentes().mid(m), attendu);

    Fichier(0, QStringLiteral("a.mp3"));
    Fichier(2, QStringLiteral(".cache"));
    Fichier(2, QStringLiteral("lecture.mp3"));
    // On POSIX, deleting a file asks for write permission on its folder, not on the file, so this
    // read-only one must go as well.
    QFile::setPermissions(Dossier(2) + QStringLiteral("/lecture.mp3"), QFileDevice::ReadOwner);
    Fichier(3, QStringLiteral("en_cours.mp3"));
    // Slots 3 and 4 are busy by two different signs, the panel's caption and the taken flag.
    // Either one alone must protect a folder.
    PanneauDL[3].CaptionConnect = QStringLiteral("Déconnecter");
    Fichier(4, QStringLiteral("pris.mp3"));
    SlotDLPris[4] = true;
    m = LignesRecentes().size();
    PurgeOldDownload();
    EXPECT_EQ(Reste(0) + Reste(2), 0);
    EXPECT_EQ(Reste(3), 1);
    EXPECT_EQ(Reste(4), 1);
    const QStringList l = LignesRecentes().mid(m);
    // Three names are announced: a.mp3, .cache and lecture.mp3. The files of the two busy slots do
    // not reach this step, and each of those slots gives one "Slot in use" line instead.
    EXPECT_EQ(l.filter("File to delete: ").size(), 3);
    EXPECT_EQ(l.filter("Err: Delete").size(), 0);
    EXPECT_EQ(l.filter("Delete: Slot in use: ").size(), 2);
}

TEST_F(PurgeTest, PastTwoMinutesEachLaterFolderLosesOneEntryAtMost) {
    for (int i : {1, 2})
        for (const char* n : {"a", "b", "c"}) Fichier(i, QString::fromLatin1(n));
    // Two minutes pass while the first entry is deleted (the purge lets the
    // program's events run after each one).
    qint64 decalage = 0;
    // The lambda reads decalage by reference at every call, so the tick jumps from 1000 to 201000
    // as soon as the timer below has run.
    SetTickSourceForTests([&] { return 1000 + decalage; });
    // A zero timer fires at the next turn of the event loop, so not before the purge first lets
    // events run. The first folder therefore starts in time and is late after one deletion.
    QTimer::singleShot(0, [&] { decalage = 200000; });
    const qsizetype m = LignesRecentes().size();
    PurgeOldDownload();
    // Three files minus one leaves 2 in both folders. Folder 2 is late from the start and still
    // loses a file, which shows that the duration is looked at after a deletion and not before it.
    EXPECT_EQ(Reste(1), 2);
    EXPECT_EQ(Reste(2), 2);
    EXPECT_EQ(LignesRecentes().mid(m).filter("Delete: Exit because of function duration").size(), 2);
}

// A slot's folder on a share whose server froze: the loop turns while the
// purge waits on it and hears the stop, the purge ends, and the folders
// looked at before are purged.
TEST_F(PurgeTest, AFrozenSlotFolderHoldsNeitherTheLoopNorTheStop) {
    Fichier(0, QStringLiteral("a.mp3"));
    FrozenShare gele(Dossier(1), QStringLiteral("b.mp3"));
    if (!gele.mounted()) GTEST_SKIP() << "a frozen share needs root and FUSE";
    const qsizetype m = LignesRecentes().size();
    {
        // The returned object has to live as long as the purge runs, hence the named variable and
        // the inner block, which ends it before the checks.
        const auto battement = gele.stopWhenHeld();
        PurgeOldDownload();
    }
    const QStringList l = LignesRecentes().mid(m);
    EXPECT_TRUE(ArretSystemeRecu.load()) << "the loop did not turn while the share held the purge\n"
                                         << l.join('\n').toStdString();
    // The stop flag is a global. Left set, it would still announce a stop to code that runs after
    // this check.
    ArretSystemeRecu = false;
    EXPECT_FALSE(gele.guardFired()) << "the purge waited on the frozen share";
    EXPECT_EQ(Reste(0), 0);
    // Two folders were looked at, 00 and the frozen 01. A third line would mean that the purge
    // went on after the stop.
    EXPECT_EQ(l.filter(QStringLiteral("Delete: Check to delete files in ")).size(), 2) << l.join('\n').toStdString();
    // The closing line is written even when the purge is cut short, so a log with "Start" has its
    // "End".
    EXPECT_EQ(l.last(), QStringLiteral("Delete: End"));
}

// A file the program may not delete (another user's, in a folder it cannot
// write) is left, said once as an incident, and the purge goes on.
class PurgeAsNobodyTest : public NobodyTest {};

TEST_F(PurgeAsNobodyTest, AnUndeletableFileIsAnIncidentAndTheRestIsPurged) {
    const QString base = QStringLiteral("Local/SX3_Dozeror/Download/");
    // The body plays two parts. In the child it runs the purge and reports log lines and incidents
    // as pairs; in the parent it prepares the files, starts the child and checks those pairs.
    if (child()) {
        PurgeOldDownload();
        reportLines();
        for (const QString& l : IncidentsDeZone(0)) report(QStringLiteral("incident"), l);
        return;
    }
    writeFile(base + QStringLiteral("01/verrou.mp3"), "son");
    writeFile(base + QStringLiteral("02/libre.mp3"), "son");
    // The folders above must be open to other users, or the child could not reach 01 and 02 at all
    // and the test would fail for another reason.
    for (const char* d : {"Local", "Local/SX3_Dozeror", "Local/SX3_Dozeror/Download"})
        SetMode(path(QString::fromLatin1(d)), 0755);
    SetMode(path(base + QStringLiteral("01")), 0755);  // root's folder: nobody cannot delete in it
    // Owning folder 02 is what lets user 65534 delete in it. The file inside can keep its owner,
    // since deletion depends on the folder.
    ASSERT_EQ(::chown(QFile::encodeName(path(base + QStringLiteral("02"))).constData(), 65534, 65534), 0);

    QStringList lignes, incidents;
    // The key of each pair sorts it: "line" goes to the log lines, any other key to the incidents.
    for (const auto& [k, v] : runAsNobody()) (k == QLatin1String("line") ? lignes : incidents) << v;
    const QString err = QStringLiteral(
        "Err: Delete: A:\\Local\\SX3_Dozeror\\Download\\01\\verrou.mp3 |Unable to delete this file");
    // Comparing with a list of one checks both the text and that the error is logged a single
    // time.
    EXPECT_EQ(lignes.filter(QStringLiteral("Err: Delete")), QStringList{err}) << lignes.join('\n').toStdString();
    ASSERT_EQ(incidents.size(), 1);
    EXPECT_TRUE(incidents[0].contains(err)) << incidents[0].toStdString();
    EXPECT_EQ(lignes.last(), QStringLiteral("Delete: End"));
    EXPECT_EQ(readFile(base + QStringLiteral("01/verrou.mp3")), QByteArray("son"));
    EXPECT_FALSE(QFile::exists(path(base + QStringLiteral("02/libre.mp3"))));
}

TEST_F(PurgeTest, NoticesShowTheirTextsAndGoAfterTheirTime) {
    LaunchDownloadPopup(QStringLiteral("Download lancé"), QStringLiteral("Journal"), false);
    // This reference is taken once and serves for both notices: the upload below changes the theme
    // and items of the same window.
    PopupControl& p = PopupControlDLUL(0);
    EXPECT_TRUE(p.isVisible());
    EXPECT_EQ(p.size(), QSize(300, 50));
    EXPECT_EQ(p.Theme, 2);
    ASSERT_EQ(p.Items().size(), 3u);
    EXPECT_EQ(p.Items()[0].Caption, QStringLiteral("Download lancé"));
    EXPECT_TRUE(p.Items()[0].Gras);
    EXPECT_EQ(p.Items()[1].Caption, QStringLiteral("Download: Journal"));
    EXPECT_TRUE(p.Items()[2].Fermer);

    // With true as last argument the theme goes from 2 to 5 and there is one more item, so the
    // caption that was at index 1 is now at index 2.
    LaunchUploadPopup(QStringLiteral("Upload terminé"), QStringLiteral("Podcast"), true);
    EXPECT_EQ(p.Theme, 5);
    ASSERT_EQ(p.Items().size(), 4u);
    EXPECT_EQ(p.Items()[0].Fond, QColor(255, 50, 50));
    EXPECT_EQ(p.Items()[0].Bord, QColor(255, 255, 0));
    EXPECT_EQ(p.Items()[2].Caption, QStringLiteral("Upload: Podcast"));

    // The notice can only go away while events are handled. This local loop runs them for 2400 ms,
    // by which time the window must be hidden.
    QEventLoop boucle;
    QTimer::singleShot(2400, &boucle, &QEventLoop::quit);
    boucle.exec();
    EXPECT_FALSE(p.isVisible());
}

}  // namespace
}  // namespace dz::test
