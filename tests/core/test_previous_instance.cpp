/*
 * Checks that one copy of the program at a time holds the application lock, and what
 * TesterPrevInstance does when another copy has it. PreviousInstanceTest plays the other copy
 * inside the test process with AutreCopie, under a fixed clock and a message box that records its
 * calls. TwoCopiesTest starts this same executable again through Copie: an environment variable
 * names a role, CopieDuProgramme plays it before any test runs, and the child reports by lines on
 * its output and by its exit code. The parent waits for those lines to order the steps, and closes
 * the child's input to let it end.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "core/log.h"
#include "core/log_writer.h"
#include "core/previous_instance.h"
#include "dialogs/msgbox.h"
#include "platform/cp1252/cp1252.h"
#include "shell/state.h"
#include "support/fixture.h"
#include "system/clock.h"

namespace dz::test {
namespace {

// ---------------------------------------------------------------------------
// The test program started again as a copy of the program: the environment
// names its role, and it ends before any test runs.

constexpr char kRole[] = "DZ_TEST_COPIE";

// Flushed line by line because output to a pipe is otherwise held in a buffer, and the parent
// would wait for a word already written.
void Dire(const QString& ligne) {
    std::fputs((ligne + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

// Answers each box with OK and prints it as a single line, since the parent reads line by line:
// line breaks become bars, so an empty line between two paragraphs shows as "||".
void RepondreBoites() {
    SetMsgBoxForTests([](const QString& prompt, qint32, const QString& title) {
        Dire(QStringLiteral("BOITE ") + title + QLatin1Char('|') +
             QString(prompt).replace(QStringLiteral("\r\n"), QStringLiteral("|")));
        return qint32(vbOK);
    });
}

// The exit code tells the parent where a role stopped: 0 when it went through, 2 or 3 when
// TesterPrevInstance refused, 4 when the lock did not come in time, 9 for an unknown role.
int JouerRole(const QByteArray& role) {
    RepondreBoites();
    if (role == "premier") {
        if (!TesterPrevInstance(nullptr, false, 0)) return 2;
        Dire(QStringLiteral("PRET"));
        std::string ligne;
        // Blocks until end of input, which Copie::fin() causes by closing the write channel. The
        // lock stays held meanwhile.
        std::getline(std::cin, ligne);  // runs until the test closes its input
        return 0;
    }
    if (role == "second") {
        if (!TesterPrevInstance(nullptr, false, 0)) {
            Dire(QStringLiteral("ARRET"));
            return 3;
        }
        Dire(QStringLiteral("DEMARRE"));
        return 0;
    }
    if (role == "relance") {
        // This command line makes TesterPrevInstance pass while the old copy still runs; the lock
        // itself is only waited for afterwards, for up to two minutes.
        LigneDeCommande = QStringLiteral("SX3_Dozeror /Base=Current");
        if (!TesterPrevInstance(nullptr, false, 0)) return 3;
        Dire(QStringLiteral("TEST_PASSE"));
        if (!PrendreVerrouApplication(120000)) return 4;
        Dire(QStringLiteral("VERROU"));
        return 0;
    }
    return 9;
}

class CopieDuProgramme : public ::testing::Environment {
  public:
    void SetUp() override {
        const QByteArray role = qgetenv(kRole);
        // Without the variable this is the ordinary test run, and the tests follow.
        if (role.isEmpty()) return;
        const int code = JouerRole(role);
        // _Exit below runs no destructors and need not flush the C streams, so what is left in
        // stdout goes out here.
        std::fflush(stdout);
        // As the program's end does: what the log's thread holds reaches the
        // day's file first.
        AttendreLogEcrit(kAttenteLogFinMs);
        std::_Exit(code);
    }
};

// Registered while static objects are initialised, hence before the tests are run. GoogleTest
// takes ownership of the object, so it must not be deleted here.
[[maybe_unused]] ::testing::Environment* const kCopie =
    ::testing::AddGlobalTestEnvironment(new CopieDuProgramme);

// One copy started from the test, on the test's application folder.
class Copie {
  public:
    // Starts this executable with the role added to a copy of the current environment. The filter
    // names the running test, so a Copie can only be made inside a test body, where
    // current_test_info() is not null.
    explicit Copie(const char* role) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kRole), QString::fromLatin1(role));
        p_.setProcessEnvironment(env);
        // Errors go straight to the test's own error output, so only standard output is searched
        // for words.
        p_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        p_.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_filter=%1.%2")
                      .arg(QString::fromLatin1(test->test_suite_name()),
                           QString::fromLatin1(test->name()))});
    }
    // A test that leaves early on a failed ASSERT would otherwise leave a child running with the
    // lock held.
    ~Copie() {
        if (p_.state() != QProcess::NotRunning) {
            p_.kill();
            p_.waitForFinished(10000);
        }
    }
    // Reads until a line starting with the word; false when the copy ended first.
    bool attendre(const QString& mot) {
        // Lines already read are searched first, so a word that came earlier is found at once.
        // Silence for a minute does not end the wait: only the word does, or the end of the copy
        // with nothing left to read.
        for (;;) {
            for (const QString& l : lignes_)
                if (l.startsWith(mot)) return true;
            if (p_.state() == QProcess::NotRunning && p_.bytesAvailable() == 0) return false;
            if (p_.bytesAvailable() == 0) p_.waitForReadyRead(60000);
            lire();
        }
    }
    // Closing the input lets the "premier" role return from its read. A copy that crashed or was
    // killed gives -1, which no role uses as its code.
    int fin() {
        p_.closeWriteChannel();
        EXPECT_TRUE(p_.waitForFinished(120000));
        lire();
        return p_.exitStatus() == QProcess::NormalExit ? p_.exitCode() : -1;
    }
    // Looks only through lines already read by attendre() or fin(), and reads nothing new itself.
    QString ligne(const QString& mot) const {
        for (const QString& l : lignes_)
            if (l.startsWith(mot)) return l;
        return QString();
    }
    bool enCours() const { return p_.state() == QProcess::Running; }
    void tuer() {
        p_.kill();
        p_.waitForFinished(60000);
    }

  private:
    // Keeps an unfinished line for the next read: "PRET\nBOI" stores PRET and leaves BOI in the
    // buffer. Decoding whole lines only also keeps a UTF-8 character from being cut between two
    // reads.
    void lire() {
        tampon_ += p_.readAllStandardOutput();
        qsizetype nl;
        while ((nl = tampon_.indexOf('\n')) >= 0) {
            lignes_ << QString::fromUtf8(tampon_.left(nl));
            tampon_.remove(0, nl + 1);
        }
    }
    QProcess p_;
    QByteArray tampon_;
    QStringList lignes_;
};

// ---------------------------------------------------------------------------

// Another copy inside the test process: the lock is taken on a descriptor of
// its own, as another process would.
class AutreCopie {
  public:
    bool prendre() {
        // open() creates the file but not its folder.
        QDir().mkpath(QFileInfo(FichierVerrouApplication()).absolutePath());
        fd_ = ::open(QFile::encodeName(FichierVerrouApplication()).constData(),
                     O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ < 0) return false;
        // flock belongs to the open file description, so a second open conflicts even within one
        // process. LOCK_NB makes a lock already taken fail at once instead of blocking the test.
        if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            lacher();
            return false;
        }
        const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
        // Emptied first, or a shorter number would leave digits of the previous one behind it.
        return ::ftruncate(fd_, 0) == 0 &&
               ::pwrite(fd_, pid.constData(), size_t(pid.size()), 0) > 0;
    }
    // Closing the descriptor releases the lock; the reset to -1 lets the destructor run after an
    // explicit call without closing twice.
    void lacher() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    ~AutreCopie() { lacher(); }

  private:
    int fd_ = -1;
};

struct Boite {
    QString prompt;
    qint32 buttons = 0;
    QString title;
    QByteArray logAtThatMoment;
};

class PreviousInstanceTest : public DozerorTest {
  protected:
    void SetUp() override {
        DozerorTest::SetUp();
        // The fixed time gives both the name of the day's file, 20240321.Log, and the "21/03/2024
        // 09:15:02" expected in the message.
        SetClockForTests([] { return QDateTime(QDate(2024, 3, 21), QTime(9, 15, 2)); });
        SetMsgBoxForTests([this](const QString& prompt, qint32 buttons, const QString& title) {
            // The log is read inside the callback, so a trace written only after the box has
            // closed would not be in it.
            boites_.push_back({prompt, buttons, title, readFile(QStringLiteral("20240321.Log"))});
            return qint32(vbOK);
        });
    }
    QString dayLog() { return cp1252::Decode(readFile(QStringLiteral("20240321.Log"))); }
    std::vector<Boite> boites_;
};

TEST_F(PreviousInstanceTest, WithoutAnotherCopyTheTestPassesAndThisCopyHoldsTheLock) {
    EXPECT_TRUE(TesterPrevInstance(nullptr, false, 5000));
    EXPECT_TRUE(VerrouApplicationTenu());
    AutreCopie other;
    EXPECT_FALSE(other.prendre());
    EXPECT_TRUE(TesterPrevInstance(nullptr, false, 5000));  // asked again, still ours
    EXPECT_TRUE(boites_.empty());
}

TEST_F(PreviousInstanceTest, ARestartPassesWithoutLookingThenWaitsForTheLock) {
    AutreCopie other;
    ASSERT_TRUE(other.prendre());
    // The option counts in any letter case and anywhere in the line, with or without a program
    // name before it.
    for (const char* line :
         {"/Base=Current", "SX3_Dozeror /base=current", "x /BASE=cUrReNt /Veille=True"}) {
        LigneDeCommande = QString::fromLatin1(line);
        EXPECT_TRUE(TesterPrevInstance(nullptr, false, 5000)) << line;
        EXPECT_FALSE(VerrouApplicationTenu()) << line;
    }
    EXPECT_TRUE(boites_.empty());
    EXPECT_FALSE(PrendreVerrouApplication(0));
    // The timer fires only if the wait for the lock processes events on this thread; a wait that
    // merely slept would never see the release.
    QTimer::singleShot(0, [&] { other.lacher(); });
    EXPECT_TRUE(PrendreVerrouApplication(60000));

    // Near misses are no restart.
    ResetPreviousInstanceState();
    AutreCopie again;
    ASSERT_TRUE(again.prendre());
    // One letter short of the option, so the ordinary check applies and the box appears.
    LigneDeCommande = QStringLiteral("/Base=Curren");
    EXPECT_FALSE(TesterPrevInstance(nullptr, false, 0));
    EXPECT_EQ(boites_.size(), 1u);
}

TEST_F(PreviousInstanceTest, AnotherCopyStopsThisOneWithTheMessageAndALogTrace) {
    AutreCopie other;
    ASSERT_TRUE(other.prendre());
    TraceLog(QStringLiteral("Start"));
    EXPECT_FALSE(TesterPrevInstance(nullptr, false, 0));
    ASSERT_EQ(boites_.size(), 1u);
    EXPECT_EQ(boites_[0].prompt,
              QStringLiteral("Application encore chargée en mémoire.\r\n\r\nVeuillez la quitter "
                             "avant de relancer une autre instance de cette application.\r\n\r\n"
                             "Heure du problème: 21/03/2024 09:15:02"));
    EXPECT_EQ(boites_[0].buttons, vbOKOnly | vbCritical);
    EXPECT_EQ(boites_[0].title, QStringLiteral("Vididav: Dozeror"));
    // The trace is in the day's file before the box waits for anyone.
    const QString trace = QStringLiteral(
        "Err: PrevInstance: Application encore chargée en mémoire. Veuillez la "
        "quitter avant de relancer une autre instance de cette application. "
        "Heure du problème: 21/03/2024 09:15:02");
    EXPECT_TRUE(cp1252::Decode(boites_[0].logAtThatMoment).contains(trace));
    EXPECT_TRUE(cp1252::Decode(boites_[0].logAtThatMoment).contains(QStringLiteral(":Start\r\n")));
    EXPECT_FALSE(VerrouApplicationTenu());
}

TEST_F(PreviousInstanceTest, WithNobodyAtTheScreenTheBoxAnswersItselfAndTheCopyEnds) {
    AutreCopie other;
    ASSERT_TRUE(other.prendre());
    SetMsgBoxForTests(nullptr);  // the real box, that nobody answers
    // Shortens the box's own delay to 300 ms, so the test does not sit through the usual one.
    DelaiBoitePrevInstanceMs = 300;
    EXPECT_FALSE(TesterPrevInstance(nullptr, false, 0));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(LignesRecentes().filter(QStringLiteral("by itself after")).size(), 1)
        << LignesRecentes().join(QLatin1Char('\n')).toStdString();
}

TEST_F(PreviousInstanceTest, ACopyThatEndsDuringTheWaitLetsThisOneStart) {
    AutreCopie other;
    ASSERT_TRUE(other.prendre());
    QTimer::singleShot(0, [&] { other.lacher(); });
    EXPECT_TRUE(TesterPrevInstance(nullptr, false, 200));
    EXPECT_TRUE(boites_.empty());
    EXPECT_TRUE(VerrouApplicationTenu());
}

TEST_F(PreviousInstanceTest, WhileClosingTheResultIsFalseAndNothingHappens) {
    // Nobody holds the lock here, so the refusal comes from the closing flag alone, in both modes,
    // and the lock is not taken.
    FermetureEnCours = true;
    EXPECT_FALSE(TesterPrevInstance(nullptr, false, 0));
    EXPECT_FALSE(TesterPrevInstance(nullptr, true, 0));
    EXPECT_FALSE(VerrouApplicationTenu());
    EXPECT_TRUE(boites_.empty());
}

TEST_F(PreviousInstanceTest, CloseModeLooksTenTimesAndEndsNothing) {
    AutreCopie other;
    ASSERT_TRUE(other.prendre());
    EXPECT_FALSE(TesterPrevInstance(nullptr, true, 0));
    // The number logged after Hwnd is the process id that AutreCopie wrote into the lock file,
    // here the test's own.
    const QString entry = QStringLiteral(
                              ":Err: PrevInstance found in Windows memory. Prev-Instance try to "
                              "kill |Hwnd:%1\r\n")
                              .arg(::getpid());
    EXPECT_EQ(dayLog().count(entry), 10);
    EXPECT_TRUE(boites_.empty());
    AutreCopie third;
    EXPECT_FALSE(third.prendre());  // the other copy still holds its lock

    other.lacher();
    EXPECT_TRUE(TesterPrevInstance(nullptr, true, 0));
    // Still ten: once the lock is free, close mode passes without adding a line.
    EXPECT_EQ(dayLog().count(entry), 10);
}

// Two real copies of the program on one application folder.
using TwoCopiesTest = DozerorTest;

TEST_F(TwoCopiesTest, TheSecondCopyStopsAndTheFirstKeepsRunning) {
    Copie premier("premier");
    // PRET is printed once the first copy has passed its test, so the second cannot get to the
    // lock before it.
    ASSERT_TRUE(premier.attendre(QStringLiteral("PRET")));

    Copie second("second");
    EXPECT_EQ(second.fin(), 3);
    EXPECT_TRUE(second.ligne(QStringLiteral("BOITE "))
                    .startsWith(QStringLiteral(
                        "BOITE Vididav: Dozeror|Application encore chargée en mémoire.||"
                        "Veuillez la quitter avant de relancer une autre instance de cette "
                        "application.||Heure du problème: ")));
    EXPECT_FALSE(second.ligne(QStringLiteral("ARRET")).isEmpty());
    EXPECT_TRUE(premier.enCours());
    // The stopped copy left its trace in the day's file of the program folder.
    QByteArray logs;
    // The copies run on the real clock, so the name of the day's file is not known here and each
    // log in the folder is read.
    for (const QString& f : QDir(home()).entryList({QStringLiteral("*.Log")}, QDir::Files))
        logs += readFile(f);
    EXPECT_TRUE(cp1252::Decode(logs).contains(
        QStringLiteral("Err: PrevInstance: Application encore chargée en mémoire.")));

    EXPECT_EQ(premier.fin(), 0);
    Copie troisieme("second");
    EXPECT_EQ(troisieme.fin(), 0);
    EXPECT_FALSE(troisieme.ligne(QStringLiteral("DEMARRE")).isEmpty());
}

TEST_F(TwoCopiesTest, ARestartedCopyTakesTheLockOnceTheOldCopyHasEnded) {
    Copie ancienne("premier");
    ASSERT_TRUE(ancienne.attendre(QStringLiteral("PRET")));
    Copie relance("relance");
    ASSERT_TRUE(relance.attendre(QStringLiteral("TEST_PASSE")));
    // It cannot hold the lock while the old copy does.
    EXPECT_TRUE(relance.ligne(QStringLiteral("VERROU")).isEmpty());
    EXPECT_TRUE(relance.enCours());
    EXPECT_TRUE(relance.ligne(QStringLiteral("BOITE")).isEmpty());

    // The old copy must end first: the restarted one waits for its lock, and would give up with
    // code 4.
    EXPECT_EQ(ancienne.fin(), 0);
    EXPECT_EQ(relance.fin(), 0);
    EXPECT_FALSE(relance.ligne(QStringLiteral("VERROU")).isEmpty());
}

TEST_F(TwoCopiesTest, ACopyThatWasKilledLeavesNoLockBehind) {
    Copie premier("premier");
    ASSERT_TRUE(premier.attendre(QStringLiteral("PRET")));
    // A killed process does no cleaning up; the system drops its flock, but the file stays. The
    // check below shows that the file's presence alone does not stop a new copy.
    premier.tuer();
    ASSERT_TRUE(QFile::exists(FichierVerrouApplication()));
    Copie second("second");
    EXPECT_EQ(second.fin(), 0);
    EXPECT_FALSE(second.ligne(QStringLiteral("DEMARRE")).isEmpty());
}

}  // namespace
}  // namespace dz::test
