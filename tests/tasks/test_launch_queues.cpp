// The queueing rule every producer follows: the priority list, the place of
// timed and manual entries, the duplicate refusal and the launch timer.
#include "core/log.h"
#include "core/state.h"
#include "support/fixture.h"
#include "tasks/launch_queues.h"

namespace dz::test {
namespace {

using LaunchQueueTest = DozerorTest;

// The first two texts are the log endings for list 0 and list 1. The flag decides the place: false
// queues at the back with the mark O, true goes to the front with N.
const Producteur kScan{QStringLiteral(" |Auto: True |Priority: High"),
                       QStringLiteral(" |Auto: True |Priority: Low"), false, QStringLiteral("calendar")};
// The texts reach the log as they stand, "Hight" included, and the test below compares them letter
// by letter.
const Producteur kImmediat{QStringLiteral(" |Auto: False |Priority: Hight"),
                           QStringLiteral(" |Auto: False |Priority: Low"), true, QStringLiteral("by hand")};

TEST_F(LaunchQueueTest, ThePriorityTextChoosesTheList) {
    const struct {
        const char* texte;
        int liste;
    } cas[] = {{"1", 0},   {"2", 1},   {"", 0},     {"0", 0},   {"3", 1},  {"1.5", 0},
               {"2.5", 1}, {"1.6", 1}, {"Haute", 0}, {" 2 ", 1}, {"-4", 0}, {"2 (Basse)", 1}};
    for (const auto& c : cas)
        EXPECT_EQ(IndicePriorite(QString::fromLatin1(c.texte)), c.liste) << c.texte;
}

TEST_F(LaunchQueueTest, TimedEntriesQueueBehindManualOnesAheadAndNoTaskTwice) {
    FileLancement& f = FileDL();
    int timer = 0;
    QObject contexte;  // the queue outlives the test: so must not the counter
    // Adds 1 for a switch to on and nothing for off. The count of 6 further down means that each
    // accepted entry signals the timer, even when it is already on.
    QObject::connect(&f, &FileLancement::TimerActifChange, &contexte,
                     [&timer](bool on) { timer += on; });
    const qsizetype avant = LignesRecentes().size();
    EXPECT_TRUE(AjouterALaFile(f, QStringLiteral("000001"), QStringLiteral("1"), kScan));
    EXPECT_TRUE(AjouterALaFile(f, QStringLiteral("000002"), QStringLiteral("1"), kScan));
    EXPECT_TRUE(AjouterALaFile(f, QStringLiteral("000003"), QStringLiteral("1"), kImmediat));
    EXPECT_TRUE(AjouterALaFile(f, QStringLiteral("000004"), QStringLiteral("1"), kImmediat));
    EXPECT_TRUE(AjouterALaFile(f, QStringLiteral("000005"), QStringLiteral("2"), kScan));
    EXPECT_TRUE(AjouterALaFile(f, QStringLiteral("000006"), QStringLiteral("2"), kImmediat));
    // A manual entry goes in front of those already waiting, so the later 000004 stands before
    // 000003, while the timed ones keep their order of arrival.
    EXPECT_EQ(f.Lignes(0), (QStringList{"000004N", "000003N", "000001O", "000002O"}));
    EXPECT_EQ(f.Lignes(1), (QStringList{"000006N", "000005O"}));
    EXPECT_EQ(LignesRecentes().mid(avant),
              (QStringList{"DL: Add to TODO List: 000001 |Auto: True |Priority: High",
                           "DL: Add to TODO List: 000002 |Auto: True |Priority: High",
                           "DL: Add to TODO List: 000003 |Auto: False |Priority: Hight",
                           "DL: Add to TODO List: 000004 |Auto: False |Priority: Hight",
                           "DL: Add to TODO List: 000005 |Auto: True |Priority: Low",
                           "DL: Add to TODO List: 000006 |Auto: False |Priority: Low"}));
    EXPECT_TRUE(f.TimerActif());
    EXPECT_EQ(timer, 6);

    // Waiting in either list or running: refused, silently, whatever the
    // producer; the comparison is exact.
    f.Ajouter(FileLancement::kEnCours, QStringLiteral("000007"));
    const qsizetype apres = LignesRecentes().size();
    for (const char* no : {"000002", "000006", "000007"}) {
        EXPECT_FALSE(AjouterALaFile(f, QString::fromLatin1(no), QStringLiteral("2"), kScan)) << no;
        EXPECT_FALSE(AjouterALaFile(f, QString::fromLatin1(no), QStringLiteral("1"), kImmediat))
            << no;
    }
    EXPECT_EQ(LignesRecentes().size(), apres);
    // Four and two waiting plus one running: the refused calls added nothing.
    EXPECT_EQ(f.Nombre(0) + f.Nombre(1) + f.Nombre(2), 7);

    // The other direction is a queue of its own.
    EXPECT_TRUE(AjouterALaFile(FileUL(), QStringLiteral("000002"), QString(), kScan));
    // The same number is accepted here although it waits in the other queue, and the empty
    // priority gives the High text.
    EXPECT_EQ(LignesRecentes().last(), QStringLiteral("UL: Add to TODO List: 000002 |Auto: True |Priority: High"));
}

TEST_F(LaunchQueueTest, WhileClosingAnEntryStillQueuesButTheTimerGoesOff) {
    FileLancement& f = FileUL();
    // Switched on first, so that finding it off afterwards is the work of the call.
    f.SetTimerActif(true);
    FermetureEnCours = true;
    EXPECT_TRUE(AjouterALaFile(f, QStringLiteral("000009"), QStringLiteral("1"), kScan));
    EXPECT_EQ(f.Lignes(0), QStringList{"000009O"});
    EXPECT_FALSE(f.TimerActif());
}

}  // namespace
}  // namespace dz::test
