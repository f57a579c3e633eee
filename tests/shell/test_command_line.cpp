/*
 * Runs command lines through MainWindow().AnalyseChaineCommand and checks what it leaves behind:
 * the globals NoInstance, PbIDefaultNoBase and AdresseIPCible, and the lines it logs. Those
 * globals outlive each call, so the table test sets them again before every case. The remaining
 * tests take the steps apart: the order of a failure's report and its fallback, the launch wait on
 * a simulated tick, and the helpers that find a switch, cut out its value and turn it into a
 * number.
 */
#include <QRegularExpression>
#include <QTimer>

#include "core/settings_files.h"
#include "shell/command_line.h"
#include "shell_fixture.h"

namespace dz::test {
namespace {

using CommandLineTest = ShellTest;

struct Cas {
    const char* ligne;
    qint16 instance;
    // -1 is the value set before each case, so it means the reader stored nothing: no /NoBase=, or
    // a number too large for 16 bits such as 40000.
    qint16 base;
    const char* ip;
    QStringList lignes;  // logged after the framed command line
    bool rapport;        // a failure is reported
};

TEST_F(CommandLineTest, EverySwitchWithItsLimitsAndLogLines) {
    const QString i0 = QStringLiteral("Instance: 0");
    // An instance given is held to 1..10 (0 gives 1, 25 gives 10), while no instance switch at all
    // gives 0. A refused /NoBase= still logs its raw text, but a refused /Wait= logs 0.
    const Cas cas[] = {
        {"/instance=3", 3, -1, "", {QStringLiteral("Instance: 3")}, false},
        {"/Instance= 3", 3, -1, "", {QStringLiteral("Instance: 3")}, false},
        {"/Instance=3x", 3, -1, "", {QStringLiteral("Instance: 3")}, false},
        {"/Instance=0", 1, -1, "", {QStringLiteral("Instance: 1")}, false},
        {"/Instance=", 1, -1, "", {QStringLiteral("Instance: 1")}, false},
        {"/Instance=x", 1, -1, "", {QStringLiteral("Instance: 1")}, false},
        {"/Instance=25", 10, -1, "", {QStringLiteral("Instance: 10")}, false},
        {"/Instance=99999", 10, -1, "", {QStringLiteral("Instance: 10")}, false},
        {"/Instance=123456789012345678901234567890",
         10,
         -1,
         "",
         {QStringLiteral("Instance: 10")},
         false},
        {"/Instance=2 /I=4", 2, -1, "", {QStringLiteral("Instance: 2")}, false},
        {"/i=4", 4, -1, "", {QStringLiteral("Instance: 4")}, false},
        {"/Wait=", 0, -1, "", {i0, QStringLiteral("WaitDuration: 0")}, false},
        {"x/Wait=500", 0, -1, "", {i0, QStringLiteral("WaitDuration: 500")}, false},
        {"/Wait=99999999999", 0, -1, "", {i0, QStringLiteral("WaitDuration: 0")}, true},
        {"/IP=1.2.3.4:80",
         0,
         -1,
         "1.2.3.4",
         {i0, QStringLiteral("Target IP Address: 1.2.3.4")},
         false},
        {"/NoBase=", 0, 0, "", {i0, QStringLiteral("PbIDefaultNoBase: ")}, false},
        {"/nobase=2", 0, 2, "", {i0, QStringLiteral("PbIDefaultNoBase: 2")}, false},
        {"/NoBase=40000", 0, -1, "", {i0, QStringLiteral("PbIDefaultNoBase: 40000")}, true},
        {"/Base=Current", 0, -1, "", {i0}, false},
        {"/Veille=True", 0, -1, "", {i0}, false},
        {"/I=7 /Wait=0 /IP=10.0.0.1 /NoBase=1",
         7,
         1,
         "10.0.0.1",
         {QStringLiteral("Instance: 7"), QStringLiteral("WaitDuration: 0"),
          QStringLiteral("Target IP Address: 10.0.0.1"), QStringLiteral("PbIDefaultNoBase: 1")},
         false},
    };
    fastTicks();
    for (const Cas& c : cas) {
        const QString ligne = QString::fromUtf8(c.ligne);
        // No case expects 5, so a reader that left the old instance in place would fail.
        NoInstance = 5;
        PbIDefaultNoBase = -1;
        AdresseIPCible.clear();
        const qsizetype m = mark();
        MainWindow().AnalyseChaineCommand(ligne);
        QStringList lignes = linesSince(m);
        const QString entete = QStringLiteral("Command Line: '") + ligne + QLatin1Char('\'');
        // The three indexed reads below need these lines; the assertion ends the whole test, later
        // cases included.
        ASSERT_GE(lignes.size(), 3) << c.ligne;
        // The frame is as long as the header: "/i=4" makes a header of 20 characters, hence 20
        // equals signs.
        EXPECT_EQ(lignes[0], QString(entete.size(), QLatin1Char('='))) << c.ligne;
        EXPECT_EQ(lignes[1], entete);
        EXPECT_EQ(lignes[2], lignes[0]);
        lignes = lignes.mid(3);
        // A failure's report is a framed entry naming the reader.
        QStringList rapports;
        for (const QString& l : lignes)
            if (l.contains(QStringLiteral("Frm_Main:AnalyseChaineCommand"))) rapports << l;
        EXPECT_EQ(!rapports.isEmpty(), c.rapport) << c.ligne;
        QStringList propres;
        // Keeps log order and repeats, so a missing, swapped or doubled line fails; lines outside
        // the case's list, such as a report's, are passed over.
        for (const QString& l : lignes)
            if (c.lignes.contains(l)) propres << l;
        EXPECT_EQ(propres, c.lignes) << c.ligne;
        EXPECT_EQ(NoInstance, c.instance) << c.ligne;
        EXPECT_EQ(PbIDefaultNoBase, c.base) << c.ligne;
        EXPECT_EQ(AdresseIPCible, QString::fromUtf8(c.ip)) << c.ligne;
    }
}

TEST_F(CommandLineTest, ReportOfATooLargeWaitComesBeforeTheZeroWait) {
    MainWindow().AnalyseChaineCommand(QStringLiteral("/Wait=3000000000"));
    const QStringList l = LignesRecentes();
    // indexOf with a pattern matches whole entries, hence the ".*" at both ends.
    const qsizetype rapport =
        l.indexOf(QRegularExpression(QStringLiteral(".*AnalyseChaineCommand.*")));
    const qsizetype attente = l.indexOf(QStringLiteral("WaitDuration: 0"));
    // An absent line gives -1, which would pass the order check below if the report were missing.
    ASSERT_GE(rapport, 0);
    ASSERT_GE(attente, 0);
    EXPECT_LT(rapport, attente);
}

TEST_F(CommandLineTest, WaitLetsTheTickMoveByTheWholeDurationWhileEventsRun) {
    auto tick = std::make_shared<qint64>(5000);
    // Each reading adds 100, so a wait of 10000 takes about 100 readings instead of ten real
    // seconds. The shared pointer keeps the counter alive as long as the source is held.
    SetTickSourceForTests([tick] { return *tick += 100; });
    bool evenement = false;
    // Fires only if the wait processes events.
    QTimer::singleShot(0, [&] { evenement = true; });
    const qint64 avant = *tick;
    AttenteLancement(10000);
    EXPECT_GE(*tick - avant, 10000);
    EXPECT_TRUE(evenement);
}

TEST_F(CommandLineTest, SwitchValuesAreReadFromTheirFirstOccurrence) {
    const QString l = QStringLiteral("a/IP= 192.168.1.20x /ip=9.9.9.9");
    const qsizetype fin = FinSwitch(l, QStringLiteral("/IP="));
    EXPECT_EQ(ValeurSwitch(l, fin, true), QStringLiteral("192.168.1.20"));
    EXPECT_EQ(FinSwitch(l, QStringLiteral("/Wait=")), -1);
    // An empty value is a valid 0, whereas nullopt means the number passes the signed range of the
    // given bits.
    EXPECT_EQ(NombreSwitch(QString(), 16), std::optional<qint64>(0));
    EXPECT_EQ(NombreSwitch(QStringLiteral("32767"), 16), std::optional<qint64>(32767));
    EXPECT_EQ(NombreSwitch(QStringLiteral("32768"), 16), std::nullopt);
    EXPECT_EQ(NombreSwitch(QStringLiteral("2147483648"), 32), std::nullopt);
}

}  // namespace
}  // namespace dz::test
