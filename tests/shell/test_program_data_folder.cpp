// The real program on a station whose data folder comes late: a mount point
// before its mount, a folder made before its copy. Nothing is made in it,
// one line says so, and the base is taken up once its files are there and
// have stopped changing, its next due task run.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QDir>
#include <algorithm>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QTime>

#include "program_test.h"
#include "support/small_disk.h"

namespace dz::test {
namespace {

// Each file of `fichiers` written again over itself in `data` from its copy
// in `copie`, in place, as `dd conv=notrunc` does; the files so written.
QStringList RecopierEnPlace(const QString& copie, const QString& data, const QStringList& fichiers) {
    QStringList refaits;
    for (const QString& f : fichiers) {
        QFile source(copie + QLatin1Char('/') + f);
        if (!source.open(QIODevice::ReadOnly)) continue;
        const QByteArray octets = source.readAll();
        const int fd = ::open(QFile::encodeName(data + QLatin1Char('/') + f).constData(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) continue;
        if (::pwrite(fd, octets.constData(), size_t(octets.size()), 0) == octets.size()) refaits << f;
        ::close(fd);
    }
    return refaits;
}


class DataFolderProgramTest : public ProgramTest {
  protected:
    // Waits (60 s at most, while the program runs) for the program's own
    // opening of `vise` in the data folder (any of the base's files when
    // blank), as the system tells it.
    void AttendreOuverture(const QString& vise, bool& ouvert) {
        ouvert = false;
        const int veille = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(veille, 0);
        if (inotify_add_watch(veille, QFile::encodeName(data()).constData(), IN_OPEN) < 0) {
            ::close(veille);
            FAIL() << "no watch on " << data().toStdString();
        }
        QElapsedTimer attente;
        attente.start();
        while (!ouvert && attente.elapsed() < 60000 && programme_.state() == QProcess::Running) {
            pollfd p{veille, POLLIN, 0};
            if (::poll(&p, 1, 5) <= 0) continue;
            alignas(inotify_event) char tampon[4096];
            const ssize_t lu = ::read(veille, tampon, sizeof tampon);
            for (ssize_t i = 0; i < lu;) {
                const auto* e = reinterpret_cast<const inotify_event*>(tampon + i);
                const QString nom = e->len > 0 ? QString::fromLocal8Bit(e->name) : QString();
                if (vise.isEmpty() ? nom.startsWith(QStringLiteral("VUVE")) && nom.endsWith(QStringLiteral(".bt6"))
                                   : nom == vise)
                    ouvert = true;
                i += ssize_t(sizeof(inotify_event) + e->len);
            }
        }
        ::close(veille);
    }
    void TearDown() override {
        for (QProcess* p : {&programme_, &espace_}) {
            if (p->state() == QProcess::NotRunning) continue;
            ::kill(pid_t(p->processId()), SIGKILL);
            p->waitForFinished(10000);
        }
        ProgramTest::TearDown();
    }

    // The first whole minute at least `marge` seconds ahead: room for the
    // start, the folder's return and the base's reopening to come first.
    int MinuteAVenir(int marge) {
        const QTime t = QTime::currentTime().addSecs(marge);
        minute_ = (t.minute() + (t.second() == 0 && t.msec() == 0 ? 0 : 1)) % 60;
        return minute_;
    }
    // How long until that minute's runs have had time to end.
    qint64 JusquApresLaMinute() const {
        QDateTime du = QDateTime::currentDateTime();
        du.setTime(QTime(du.time().hour(), minute_));
        if (du < QDateTime::currentDateTime().addSecs(-60)) du = du.addSecs(3600);
        return QDateTime::currentDateTime().msecsTo(du) + 60000;
    }

    // A process that holds a mount namespace of its own, so that a mount made
    // in it is seen by the program started in it and by nothing else.
    bool EspaceDeMontage() {
        if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("nsenter")).isEmpty())
            return false;
        espace_.start(QStringLiteral("unshare"),
                      {QStringLiteral("-m"), QStringLiteral("--propagation"), QStringLiteral("private"),
                       QStringLiteral("--"), QStringLiteral("sleep"), QStringLiteral("600")});
        if (!espace_.waitForStarted()) return false;
        return DansLEspace({QStringLiteral("true")}) == 0;
    }
    int DansLEspace(const QStringList& commande) {
        QProcess p;
        p.start(QStringLiteral("nsenter"),
                QStringList{QStringLiteral("-t"), QString::number(espace_.processId()), QStringLiteral("-m"),
                            QStringLiteral("--")} +
                    commande);
        if (!p.waitForFinished(30000)) return -1;
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    // Starts the program (in the namespace when there is one) and waits for
    // the end of its start.
    void Demarrer(bool dansLEspace) {
        programme_.setProcessEnvironment(ServiceEnvironment());
        if (dansLEspace)
            programme_.start(QStringLiteral("nsenter"),
                             {QStringLiteral("-t"), QString::number(espace_.processId()), QStringLiteral("-m"),
                              QStringLiteral("--"), QStringLiteral(DOZEROR_EXE)});
        else
            programme_.start(QStringLiteral(DOZEROR_EXE), {});
        ASSERT_TRUE(programme_.waitForStarted());
        ASSERT_TRUE(waitFor(programme_, err_, 60000, [&] { return err_.contains("SX3_Dozeror: Started\n"); }))
            << err_.constData();
    }

    QStringList Contenu(const QString& dossier) const {
        return QDir(dossier).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                       QDir::Name);
    }

    // The one line that says the folder does not hold its base, and nothing
    // else of the base while it is so: no report per call, no box.
    void UneSeuleLigne(const QString& debut) {
        const QString e = QString::fromLocal8Bit(err_);
        EXPECT_EQ(e.count(QStringLiteral("SX3_Dozeror: Err: ")), 1) << e.toStdString();
        EXPECT_EQ(e.count(QStringLiteral("SX3_Dozeror: Err: Database: the data folder of base 1 ") + debut +
                          QStringLiteral("C:\\SX_Data\\ (") + data() + QStringLiteral("/, drive C: ")),
                  1)
            << e.toStdString();
        EXPECT_TRUE(e.contains(QStringLiteral("; the folder is Dossier_Data of [Base_01] in ") +
                               path(QStringLiteral("drives/C/Veltrane/Vididav/Config/SX3_Systeme.ini"))))
            << e.toStdString();
        EXPECT_FALSE(e.contains(QStringLiteral("Box "))) << e.toStdString();
        EXPECT_FALSE(journal().contains(QStringLiteral("DL: 000001 |New Timing")));
    }

    // The base taken up once, its tasks read, and its next due task run.
    void BaseRepriseEtTacheLancee(qint64 limiteRetourMs) {
        const QString retour = QStringLiteral("SX3_Dozeror: Database: the data folder of base 1 is there again: "
                                              "C:\\SX_Data\\ (") +
                               data() + QStringLiteral("/, drive C: ");
        ASSERT_TRUE(waitFor(programme_, err_, limiteRetourMs, [&] {
            const QString j = journal();
            return err_.contains(retour.toLocal8Bit()) && j.contains(QStringLiteral("DL: 000001 |New Timing")) &&
                   j.contains(QStringLiteral("UL: 000002 |New Timing"));
        })) << err_.constData()
            << journal().toStdString();
        ASSERT_TRUE(waitFor(programme_, err_, JusquApresLaMinute(), [&] {
            return journal().contains(QStringLiteral("DL: Remove from Current List: 000001"));
        })) << err_.constData()
            << journal().toStdString();
        err_ += programme_.readAllStandardError();
        // Before the stop, which may cut the hour's download short.
        const QString e = QString::fromLocal8Bit(err_);
        EXPECT_EQ(e.count(retour), 1) << e.toStdString();
        EXPECT_EQ(e.count(QStringLiteral("SX3_Dozeror: Err: ")), 1) << e.toStdString();
        ::kill(pid_t(programme_.processId()), SIGTERM);
        ASSERT_TRUE(programme_.waitForFinished(30000));
        EXPECT_TRUE(journal().contains(QStringLiteral("DL: 000001: ErrDL: False"))) << journal().toStdString();
    }

    // A copy in place seen by the opening: the take-up given up in its one
    // line, then the base taken up once within 30 s of the copy's end, its
    // tasks read, and no box.
    void FermeeUneFoisPuisReprise() {
        const QByteArray retour = "is there again";
        ASSERT_TRUE(waitFor(programme_, err_, 30000, [&] {
            return err_.contains(retour) && journal().contains(QStringLiteral("DL: 000001 |New Timing"));
        })) << "not taken up within 30 s of the copy's end: "
            << err_.constData() << journal().toStdString();
        const QString log = journal();
        EXPECT_EQ(log.count(QStringLiteral("changed as it was to be opened (a copy under way)")), 1) << log.toStdString();
        EXPECT_LT(log.indexOf(QStringLiteral("changed as it was to be opened")), log.indexOf(QStringLiteral("is there again")))
            << log.toStdString();
        EXPECT_EQ(QString::fromLocal8Bit(err_).count(QString::fromLatin1(retour)), 1) << err_.constData();
        EXPECT_FALSE(err_.contains("Box ")) << err_.constData();
    }

    QProcess programme_;
    QProcess espace_;
    QByteArray err_;
    int minute_ = 0;
};

// The data folder is an empty mount point when the program starts: nothing
// is made in it, one line says so; once the disk is mounted over it (a bind
// mount in a namespace of the test's own), the base is taken up within
// 20 s and the next due task runs.
TEST_F(DataFolderProgramTest, AnEmptyMountPointIsWaitedForAndItsMountTakenUp) {
    if (!EspaceDeMontage())
        GTEST_SKIP() << "no mount namespace can be made here (needs root, unshare and nsenter): the mount "
                        "is not tried; the folder made before its copy is";
    seed({QStringLiteral("--minute=%1").arg(MinuteAVenir(50))});
    const QString disque = path(QStringLiteral("disque"));
    ASSERT_TRUE(QDir().rename(data(), disque));
    ASSERT_TRUE(QDir().mkpath(data()));
    ASSERT_NO_FATAL_FAILURE(Demarrer(true));
    UneSeuleLigne(QStringLiteral("does not hold its base (no VUVE000.bt6 in it: a mount not up, a copy not made yet): "));
    EXPECT_EQ(Contenu(data()), QStringList()) << "made in the mount point";

    ASSERT_EQ(DansLEspace({QStringLiteral("mount"), QStringLiteral("--bind"), disque, data()}), 0);
    ASSERT_NO_FATAL_FAILURE(BaseRepriseEtTacheLancee(20000));
    // Seen from outside the namespace, the mount point is as it was.
    EXPECT_EQ(Contenu(data()), QStringList()) << "made in the mount point";
}

// The data folder gone at the start, then put back the usual way: made
// empty, then copied file after file, the base's own file first, more slowly
// than the program looks. Nothing is made in it meanwhile; the base is taken
// up once the copy has ended, and its next due task runs.
TEST_F(DataFolderProgramTest, AFolderMadeThenCopiedIsTakenUpOnceTheCopyHasEnded) {
    // The copy alone takes half a minute.
    seed({QStringLiteral("--minute=%1").arg(MinuteAVenir(110))});
    const QString copie = path(QStringLiteral("copie"));
    ASSERT_TRUE(QDir().rename(data(), copie));
    ASSERT_NO_FATAL_FAILURE(Demarrer(false));
    UneSeuleLigne(QStringLiteral("does not exist: "));
    EXPECT_FALSE(QFileInfo::exists(data())) << "made: " << data().toStdString();

    ASSERT_TRUE(QDir().mkpath(data()));
    QStringList fichiers = QDir(copie).entryList(QDir::Files, QDir::Name);
    ASSERT_TRUE(fichiers.removeOne(QStringLiteral("VUVE000.bt6")));
    fichiers.prepend(QStringLiteral("VUVE000.bt6"));
    QStringList copies;
    // Slower than the program's look at the folder, quicker than the calm
    // it waits for: a copy of many files on a slow disk.
    for (const QString& f : fichiers) {
        QThread::msleep(1500);
        err_ += programme_.readAllStandardError();
        ASSERT_EQ(Contenu(data()), copies) << "made while the copy went on";
        ASSERT_FALSE(err_.contains("is there again")) << "taken up before the copy ended: " << err_.constData();
        ASSERT_TRUE(QFile::copy(copie + QLatin1Char('/') + f, data() + QLatin1Char('/') + f));
        copies << f;
        copies.sort();
    }
    ASSERT_NO_FATAL_FAILURE(BaseRepriseEtTacheLancee(20000));
}

// The data folder gone at the start, then made with the base's own file
// only, the rest copied in a second batch well after the calm the program
// waits for (a share's hiccup): the half base is not taken up, nothing is
// made in it, no error is said, and once the copy is whole the base is
// taken up and its next due task runs.
TEST_F(DataFolderProgramTest, ABaseCopiedInTwoBatchesIsTakenUpOnlyOnceWhole) {
    seed({QStringLiteral("--minute=%1").arg(MinuteAVenir(70))});
    const QString copie = path(QStringLiteral("copie"));
    ASSERT_TRUE(QDir().rename(data(), copie));
    ASSERT_NO_FATAL_FAILURE(Demarrer(false));
    UneSeuleLigne(QStringLiteral("does not exist: "));

    ASSERT_TRUE(QDir().mkpath(data()));
    ASSERT_TRUE(QFile::copy(copie + QStringLiteral("/VUVE000.bt6"), data() + QStringLiteral("/VUVE000.bt6")));
    // The program's word that it saw the first batch stand still, whole
    // seconds past its calm, and did not take it up (or its take-up of the
    // half base).
    const QString incomplet = QStringLiteral("Database: the data folder of base 1 holds VUVE000.bt6 but not yet the "
                                             "whole base: C:\\SX_Data\\ (") +
                              data() + QStringLiteral("/, drive C: ");
    ASSERT_TRUE(waitFor(programme_, err_, 60000, [&] {
        return journal().contains(incomplet) || err_.contains("is there again") ||
               journal().contains(QStringLiteral("is there again"));
    })) << err_.constData()
        << journal().toStdString();
    EXPECT_TRUE(journal().contains(QStringLiteral(" lacks VUVEA20.bt6, VUVEB20.bt6, VUVEA21.bt6, VUVEB21.bt6, "
                                                  "VUVEA22.bt6 and ")))
        << journal().toStdString();
    err_ += programme_.readAllStandardError();
    EXPECT_FALSE(err_.contains("is there again")) << "taken up half copied: " << err_.constData();
    EXPECT_EQ(Contenu(data()), QStringList{QStringLiteral("VUVE000.bt6")}) << "made in the half copied folder";

    QStringList reste = QDir(copie).entryList(QDir::Files, QDir::Name);
    reste.removeOne(QStringLiteral("VUVE000.bt6"));
    for (const QString& f : reste)
        ASSERT_TRUE(QFile::copy(copie + QLatin1Char('/') + f, data() + QLatin1Char('/') + f));
    ASSERT_NO_FATAL_FAILURE(BaseRepriseEtTacheLancee(40000));
    const QString e = QString::fromLocal8Bit(err_);
    EXPECT_FALSE(e.contains(QStringLiteral("Box "))) << e.toStdString();
    EXPECT_FALSE(journal().contains(QStringLiteral("Err: Fichier"))) << journal().toStdString();
    EXPECT_EQ(journal().count(incomplet), 1) << journal().toStdString();
}

// The data folder gone at the start, then copied in two batches, the files
// the opening makes or does without (VUVE037, 050 and 065) in the second,
// 15 s or 60 s after the first (a file manager sorting by size, a restore
// in directory order): nothing is made in the folder, one line says what it
// waits for, and once the copy has ended the base is taken up whole and its
// next due task runs.
class SecondBatchProgramTest : public DataFolderProgramTest, public ::testing::WithParamInterface<int> {};

TEST_P(SecondBatchProgramTest, TheFilesAnOpeningMakesComingInASecondBatchAreAwaited) {
    const int pause = GetParam();
    seed({QStringLiteral("--minute=%1").arg(MinuteAVenir(pause + 45))});
    const QString copie = path(QStringLiteral("copie"));
    ASSERT_TRUE(QDir().rename(data(), copie));
    ASSERT_NO_FATAL_FAILURE(Demarrer(false));
    UneSeuleLigne(QStringLiteral("does not exist: "));

    const QStringList seconde{QStringLiteral("VUVE037.bt6"), QStringLiteral("VUVE050.bt6"),
                              QStringLiteral("VUVE065.bt6")};
    QStringList premiere = QDir(copie).entryList(QDir::Files, QDir::Name);
    for (const QString& f : seconde) ASSERT_TRUE(premiere.removeOne(f)) << f.toStdString();
    ASSERT_TRUE(QDir().mkpath(data()));
    for (const QString& f : premiere)
        ASSERT_TRUE(QFile::copy(copie + QLatin1Char('/') + f, data() + QLatin1Char('/') + f));
    QElapsedTimer depuisPremiere;
    depuisPremiere.start();
    // The demo station has no synchronisation: its file is never awaited.
    const QString attente = QStringLiteral("Database: the data folder of base 1 holds the whole base but VUVE037.bt6, "
                                           "VUVE050.bt6: C:\\SX_Data\\ (") +
                            data() + QStringLiteral("/, drive C: ");
    ASSERT_TRUE(waitFor(programme_, err_, pause * 1000, [&] {
        return journal().contains(attente) || err_.contains("is there again");
    })) << err_.constData()
        << journal().toStdString();
    // The pause the copy makes, the program's take-up (or anything made in
    // the folder) failing it.
    EXPECT_FALSE(waitFor(programme_, err_, pause * 1000 - depuisPremiere.elapsed(), [&] {
        return err_.contains("is there again") || Contenu(data()) != premiere;
    })) << "taken up, or made in, while the copy went on: " << err_.constData()
        << Contenu(data()).join(QLatin1Char(' ')).toStdString();
    ASSERT_EQ(Contenu(data()), premiere);
    for (const QString& f : seconde)
        ASSERT_TRUE(QFile::copy(copie + QLatin1Char('/') + f, data() + QLatin1Char('/') + f));
    ASSERT_NO_FATAL_FAILURE(BaseRepriseEtTacheLancee(40000));
    EXPECT_EQ(journal().count(attente), 1) << journal().toStdString();
    EXPECT_FALSE(journal().contains(QStringLiteral("Create empty structure"))) << journal().toStdString();
    EXPECT_EQ(Contenu(data()).filter(QStringLiteral(".bt6")).size(), premiere.size() + seconde.size());
}

INSTANTIATE_TEST_SUITE_P(Pauses, SecondBatchProgramTest, ::testing::Values(15, 60));

// A station without synchronisation has no VUVE065.bt6, and another program
// of the suite appends to a file of its own in the data folder every 20 s:
// the whole base copied, it is taken up within 30 s of the copy, and its
// next due task runs.
TEST_F(DataFolderProgramTest, AWholeBaseBesideAnotherProgramsWritesIsTakenUpWithin30sOfItsCopy) {
    seed({QStringLiteral("--minute=%1").arg(MinuteAVenir(60))});
    const QString copie = path(QStringLiteral("copie"));
    ASSERT_TRUE(QDir().rename(data(), copie));
    ASSERT_TRUE(QFile::remove(copie + QStringLiteral("/VUVE065.bt6")));
    ASSERT_NO_FATAL_FAILURE(Demarrer(false));
    UneSeuleLigne(QStringLiteral("does not exist: "));
    ASSERT_TRUE(QDir().mkpath(data()));
    QProcess ecrivain;
    ecrivain.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("while :; do date >> \"$0\"; sleep 20; done"),
                                          data() + QStringLiteral("/Planning.log")});
    ASSERT_TRUE(ecrivain.waitForStarted());
    for (const QString& f : QDir(copie).entryList(QDir::Files, QDir::Name))
        ASSERT_TRUE(QFile::copy(copie + QLatin1Char('/') + f, data() + QLatin1Char('/') + f));
    BaseRepriseEtTacheLancee(30000);
    ecrivain.kill();
    ecrivain.waitForFinished();
    EXPECT_FALSE(journal().contains(QStringLiteral("holds the whole base but"))) << journal().toStdString();
}

// The base copied whole but for one file the opening never reads, the last
// one written, in 64 KB pieces 50 ms apart and 20 MB bigger than the rest
// (a copy's tail): nothing is taken up while it grows; once its copy has
// ended, the base is taken up within 30 s and its tasks read.
TEST_F(DataFolderProgramTest, ABaseIsNotTakenUpWhileAFileItDoesNotReadIsStillBeingCopied) {
    seed({QStringLiteral("--minute=%1").arg(MinuteAVenir(120))});
    const QString copie = path(QStringLiteral("copie"));
    ASSERT_TRUE(QDir().rename(data(), copie));
    ASSERT_NO_FATAL_FAILURE(Demarrer(false));
    UneSeuleLigne(QStringLiteral("does not exist: "));
    const QString dernier = QStringLiteral("VUVEA40.bt6");
    QStringList fichiers = QDir(copie).entryList(QDir::Files, QDir::Name);
    ASSERT_TRUE(fichiers.removeOne(dernier)) << "the demo has no " << dernier.toStdString();
    ASSERT_TRUE(QDir().mkpath(data()));
    for (const QString& f : fichiers)
        ASSERT_TRUE(QFile::copy(copie + QLatin1Char('/') + f, data() + QLatin1Char('/') + f));
    QFile source(copie + QLatin1Char('/') + dernier);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    QByteArray contenu = source.readAll();
    contenu.append(QByteArray(20 * 1024 * 1024, '\0'));
    QFile cible(data() + QLatin1Char('/') + dernier);
    ASSERT_TRUE(cible.open(QIODevice::WriteOnly));
    const QByteArray retour = "is there again";
    for (qsizetype fait = 0; fait < contenu.size(); fait += 64 * 1024) {
        ASSERT_EQ(cible.write(contenu.mid(fait, 64 * 1024)), std::min<qsizetype>(64 * 1024, contenu.size() - fait));
        ASSERT_TRUE(cible.flush());
        // The copy's pace, not a wait for the program: what it says
        // meanwhile is gathered.
        QElapsedTimer pas;
        pas.start();
        while (pas.elapsed() < 50) {
            programme_.waitForReadyRead(50 - pas.elapsed());
            err_ += programme_.readAllStandardError();
        }
        ASSERT_FALSE(err_.contains(retour)) << "taken up while " << dernier.toStdString() << " grew, at " << fait
                                            << " bytes: " << err_.constData();
    }
    cible.close();
    QElapsedTimer depuisLaFin;
    depuisLaFin.start();
    ASSERT_TRUE(waitFor(programme_, err_, 30000, [&] {
        return err_.contains(retour) && journal().contains(QStringLiteral("DL: 000001 |New Timing"));
    })) << "not taken up within 30 s of the copy's end: "
        << err_.constData();
    EXPECT_EQ(QString::fromLocal8Bit(err_).count(QString::fromLatin1(retour)), 1) << err_.constData();
    EXPECT_EQ(QFileInfo(data() + QLatin1Char('/') + dernier).size(), contenu.size());
}

// A second copy over the base as the program opens it: the base stood still
// with one file only made, empty (a copy stalled), and the file comes whole
// (renamed over it, the last step of a copy made aside) as soon as the
// opening has opened it: the opening fails on what it opened, though the
// copy has ended before it says so and the files stay still from then on.
// The base is taken up within 30 s of the copy's end all the same, its
// tasks read, without anything touched by the test.
TEST_F(DataFolderProgramTest, ABaseWhoseOpeningMetACopyThatEndedIsTakenUpOnceItStandsStill) {
    seed({QStringLiteral("--minute=%1").arg(MinuteAVenir(120))});
    const QString copie = path(QStringLiteral("copie"));
    ASSERT_TRUE(QDir().rename(data(), copie));
    ASSERT_NO_FATAL_FAILURE(Demarrer(false));
    UneSeuleLigne(QStringLiteral("does not exist: "));
    const QString vise = QStringLiteral("VUVEA22.bt6");
    // The whole file, made aside on the same disk: renamed in at once.
    const QString entier = path(QStringLiteral("drives/C/") + vise + QStringLiteral(".entier"));
    ASSERT_TRUE(QFile::copy(copie + QLatin1Char('/') + vise, entier));
    ASSERT_TRUE(QDir().mkpath(data()));
    for (const QString& f : QDir(copie).entryList(QDir::Files, QDir::Name)) {
        if (f == vise) {
            QFile vide(data() + QLatin1Char('/') + f);
            ASSERT_TRUE(vide.open(QIODevice::WriteOnly));
        } else {
            ASSERT_TRUE(QFile::copy(copie + QLatin1Char('/') + f, data() + QLatin1Char('/') + f));
        }
    }
    // Watched once the test has made its files: only the program opens
    // them from now on.
    bool ouvert = false;
    ASSERT_NO_FATAL_FAILURE(AttendreOuverture(vise, ouvert));
    if (ouvert) ::rename(QFile::encodeName(entier).constData(), QFile::encodeName(data() + QLatin1Char('/') + vise).constData());
    ASSERT_TRUE(ouvert) << "never opened: " << err_.constData();
    err_ += programme_.readAllStandardError();
    EXPECT_FALSE(err_.contains("is there again")) << "taken up before its opening: " << err_.constData();
    ASSERT_FALSE(QFileInfo::exists(entier));
    const QByteArray retour = "is there again";
    ASSERT_TRUE(waitFor(programme_, err_, 30000, [&] {
        return err_.contains(retour) && journal().contains(QStringLiteral("DL: 000001 |New Timing"));
    })) << "not taken up within 30 s of the copy's end: "
        << err_.constData();
    EXPECT_EQ(QString::fromLocal8Bit(err_).count(QString::fromLatin1(retour)), 1) << err_.constData();
    EXPECT_EQ(QFileInfo(data() + QLatin1Char('/') + vise).size(), QFileInfo(copie + QLatin1Char('/') + vise).size());
}

// A copy that writes the base's files over again in place as the program
// opens them (a second copy of the same base, same sizes, same files): the
// look after the opening sees it though no name, size or inode changed, the
// base is closed again with its one line, and it is taken up once, within
// 30 s of the copy's end, its tasks read.
TEST_F(DataFolderProgramTest, ABaseRewrittenInPlaceDuringItsOpeningIsClosedAgainAndTakenUpOnceStill) {
    seed({QStringLiteral("--minute=%1").arg(MinuteAVenir(120))});
    const QString copie = path(QStringLiteral("copie"));
    ASSERT_TRUE(QDir().rename(data(), copie));
    ASSERT_NO_FATAL_FAILURE(Demarrer(false));
    UneSeuleLigne(QStringLiteral("does not exist: "));
    const QString vise = QStringLiteral("VUVEA22.bt6");
    QStringList fichiers = QDir(copie).entryList(QDir::Files, QDir::Name);
    ASSERT_TRUE(fichiers.removeOne(vise));
    // The file the program is opening first, then the others.
    fichiers.prepend(vise);
    ASSERT_TRUE(QDir().mkpath(data()));
    for (const QString& f : fichiers)
        ASSERT_TRUE(QFile::copy(copie + QLatin1Char('/') + f, data() + QLatin1Char('/') + f));
    bool ouvert = false;
    ASSERT_NO_FATAL_FAILURE(AttendreOuverture(vise, ouvert));
    // Each file written again over itself, byte for byte the same: what the
    // program reads of it never changes, only its times do.
    QStringList refaits;
    if (ouvert) refaits = RecopierEnPlace(copie, data(), fichiers);
    ASSERT_TRUE(ouvert) << "never opened: " << err_.constData();
    ASSERT_EQ(refaits, fichiers);
    ASSERT_NO_FATAL_FAILURE(FermeeUneFoisPuisReprise());
}

// Started again on a data disk with 100 KB left, where the base's files
// cannot be opened: one line names the disk and its room, no box, the start
// says the base is awaited; the hourly task's minute passes meanwhile. With
// room back, the base is opened within a minute and the run due meanwhile
// runs, said late with the wait as its cause. The program had reported each
// file in a box and never opened the base again.
TEST_F(DataFolderProgramTest, ABaseOnAFullDataDiskIsAwaitedAndItsDueRunRunsOnceThereIsRoom) {
    seed({QStringLiteral("--minute=%1").arg(MinuteAVenir(25))});
    const QString copie = path(QStringLiteral("copie"));
    ASSERT_TRUE(QDir().rename(data(), copie));
    ASSERT_TRUE(QDir().mkpath(data()));
    SmallDisk disque(data(), 16 * 1024 * 1024);
    if (!disque.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (mounting needs root): the full disk is not tried";
    for (const QString& f : QDir(copie).entryList(QDir::Files))
        ASSERT_TRUE(QFile::copy(copie + QLatin1Char('/') + f, data() + QLatin1Char('/') + f));
    disque.fill(100 * 1024);
    programme_.setProcessEnvironment(ServiceEnvironment());
    programme_.start(QStringLiteral(DOZEROR_EXE), {});
    ASSERT_TRUE(programme_.waitForStarted());
    ASSERT_TRUE(waitFor(programme_, err_, 60000, [&] { return err_.contains("SX3_Dozeror: Started"); }))
        << err_.constData();
    const QString attente = QStringLiteral("SX3_Dozeror: Err: Database: the data disk of base 1 is full: C:\\SX_Data\\ (") +
                            data() + QStringLiteral("/, drive C: ");
    {
        const QString e = QString::fromLocal8Bit(err_);
        EXPECT_EQ(e.count(QStringLiteral("SX3_Dozeror: Err: ")), 1) << e.toStdString();
        EXPECT_EQ(e.count(attente), 1) << e.toStdString();
        EXPECT_TRUE(e.contains(QStringLiteral("SX3_Dozeror: Started, base 1 awaited: its data disk is full")))
            << e.toStdString();
        EXPECT_FALSE(e.contains(QStringLiteral("Box "))) << e.toStdString();
        EXPECT_FALSE(journal().contains(QStringLiteral("File not opened"))) << journal().toStdString();
    }
    // The hourly task's minute passes with the base awaited.
    QDateTime du = QDateTime::currentDateTime();
    du.setTime(QTime(du.time().hour(), minute_, 5));
    if (du < QDateTime::currentDateTime().addSecs(-60)) du = du.addSecs(3600);
    ASSERT_LT(QDateTime::currentDateTime().msecsTo(du), 120000);
    waitFor(programme_, err_, std::max<qint64>(QDateTime::currentDateTime().msecsTo(du), 0), [] { return false; });
    ASSERT_EQ(programme_.state(), QProcess::Running) << err_.constData();
    EXPECT_FALSE(journal().contains(QStringLiteral("DL: Remove from Current List: 000001"))) << journal().toStdString();

    disque.empty();
    const QString retour = QStringLiteral("SX3_Dozeror: Database: the data disk of base 1 has room again: ");
    ASSERT_TRUE(waitFor(programme_, err_, 60000, [&] {
        return err_.contains(retour.toLocal8Bit()) &&
               journal().contains(QStringLiteral("DL: Remove from Current List: 000001"));
    })) << "not opened, or the due run not run, within a minute of room back: "
        << err_.constData() << journal().toStdString();
    const QString log = journal();
    EXPECT_TRUE(log.contains(QRegularExpression(
        QStringLiteral("DL: Late Run: 000001 .*\\|Cause: the base awaited room on its data disk"))))
        << log.toStdString();
    err_ += programme_.readAllStandardError();
    const QString e = QString::fromLocal8Bit(err_);
    EXPECT_EQ(e.count(QStringLiteral("SX3_Dozeror: Err: ")), 1) << e.toStdString();
    EXPECT_FALSE(e.contains(QStringLiteral("Box "))) << e.toStdString();
}

// A copy that writes the base's files in place, file after file (as dd
// conv=notrunc does), begun on the opening's very first open: the files the
// opening reaches after the copy are no less changed than those it had
// opened, whatever their order, also when the copy writes only the file the
// opening reaches last, before it does. The take-up is given up in its one
// line and the base taken up once still. The times the engine's own opening
// left on a file masked a copy's write made just before it, and the base was
// taken up under the copy.
enum class Recopie { AlongTheOpening, AgainstTheOpening, TheFileItOpensLast };

class RecopieEnPlaceTest : public DataFolderProgramTest, public ::testing::WithParamInterface<Recopie> {};

TEST_P(RecopieEnPlaceTest, ACopyInPlaceBegunOnTheOpeningsFirstOpenClosesTheBaseAgain) {
    seed({QStringLiteral("--minute=%1").arg(MinuteAVenir(120))});
    const QString copie = path(QStringLiteral("copie"));
    ASSERT_TRUE(QDir().rename(data(), copie));
    ASSERT_NO_FATAL_FAILURE(Demarrer(false));
    UneSeuleLigne(QStringLiteral("does not exist: "));
    QStringList fichiers = QDir(copie).entryList(QDir::Files, QDir::Name);
    ASSERT_TRUE(QDir().mkpath(data()));
    for (const QString& f : fichiers)
        ASSERT_TRUE(QFile::copy(copie + QLatin1Char('/') + f, data() + QLatin1Char('/') + f));
    // The opening goes by file number, station after station for each: the
    // copy follows it or meets it, or writes only the last station's
    // rundown, which it opens after all the others (the synchronisation
    // journal aside).
    switch (GetParam()) {
        case Recopie::AlongTheOpening:
            break;
        case Recopie::AgainstTheOpening:
            std::reverse(fichiers.begin(), fichiers.end());
            break;
        case Recopie::TheFileItOpensLast: {
            const QStringList rundowns = QDir(copie).entryList({QStringLiteral("VUVE?53.bt6")}, QDir::Files, QDir::Name);
            ASSERT_FALSE(rundowns.isEmpty());
            fichiers = {rundowns.last()};
            break;
        }
    }
    bool ouvert = false;
    ASSERT_NO_FATAL_FAILURE(AttendreOuverture(QString(), ouvert));
    QStringList refaits;
    if (ouvert) refaits = RecopierEnPlace(copie, data(), fichiers);
    ASSERT_TRUE(ouvert) << "never opened: " << err_.constData();
    ASSERT_EQ(refaits, fichiers);
    ASSERT_NO_FATAL_FAILURE(FermeeUneFoisPuisReprise());
}

INSTANTIATE_TEST_SUITE_P(Order, RecopieEnPlaceTest,
                         ::testing::Values(Recopie::AlongTheOpening, Recopie::AgainstTheOpening,
                                           Recopie::TheFileItOpensLast),
                         [](const ::testing::TestParamInfo<Recopie>& i) {
                             switch (i.param) {
                                 case Recopie::AlongTheOpening:
                                     return std::string("AlongTheOpening");
                                 case Recopie::AgainstTheOpening:
                                     return std::string("AgainstTheOpening");
                                 case Recopie::TheFileItOpensLast:
                                     break;
                             }
                             return std::string("TheFileItOpensLast");
                         });

}  // namespace
}  // namespace dz::test
