/*
 * Follows a log line from TraceLog through the buffers to the day's file, the incident zones and
 * the mails. Lines wait in an early buffer until the options are loaded, then in the main one,
 * which is written at 200 lines, after about a second, or at once in screen debug mode. A
 * hand-moved clock fixes the times, so whole lines can be compared. Tests that look at the file
 * call loadOptions first, because the folder and OptionsChargees decide where lines go.
 */
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>

#include "core/errors.h"
#include "core/folders.h"
#include "core/incidents.h"
#include "core/log.h"
#include "core/log_writer.h"
#include "core/options_state.h"
#include "messaging/frm_mainbis.h"
#include "options/frm_setup.h"
#include "shell/frm_main.h"
#include "shell/state.h"
#include "support/fixture.h"
#include "system/clock.h"
#include "system/files.h"
#include <QScopeGuard>

namespace dz::test {
namespace {

// A clock the test moves by hand: the tick count and the time of day move together.
class LogTest : public DozerorTest {
  protected:
    // The base class sets up first, then the two sources are replaced. Both read tick_ when
    // called, so a later at() moves the tick count and the time of day together.
    void SetUp() override {
        DozerorTest::SetUp();
        SetTickSourceForTests([this] { return tick_; });
        // Tick 1000 is 09:15:02.123, so tick 1005 reads 09:15:02:128.
        SetClockForTests([this] {
            return QDateTime(QDate(2024, 3, 21), QTime(9, 15, 2, 123)).addMSecs(tick_ - 1000);
        });
    }
    void at(qint64 tick) { tick_ = tick; }
    const QStringList& early() { return MainBis().ListeLogTemp.Items(); }
    const QStringList& main() { return OptionsWindow().ListeLog.Items(); }
    // Reads the window's own list, so what it returns is what the user would see. IncidentsDeZone
    // gives the same lines without a window.
    QStringList incidents(int zone) {
        QStringList out;
        QListWidget* l = MainWindow().ListeIncidents[size_t(zone)];
        for (int i = 0; i < l->count(); ++i) out << l->item(i)->text();
        return out;
    }
    // The file is named after the day, which the replaced clock keeps at 21 March 2024.
    QByteArray logFile() { return readFile(QStringLiteral("Log/20240321.Log")); }
    void loadOptions() {
        QDir().mkpath(path(QStringLiteral("Log")));
        DossierLog = QStringLiteral("A:\\Log\\");
        OptionsChargees = true;
    }
    qint64 tick_ = 1000;
};

TEST_F(LogTest, LineFormsTimeColumnsAndElapsedField) {
    // -1 leaves a column blank, and the third column goes on from 9 with letters, 10 as A and 35
    // as Z. With -2 in both the second and third, "Debug" replaces the columns. A short gap leaves
    // the elapsed field blank and does not move its starting point: tick 1005 shows nothing, and
    // tick 1030 shows 30, counted from 1000 and not 25. The field holds four digits, so 13040 -
    // 1030 = 12010 becomes "xxxx", while 23039 - 13040 = 9999 still fits.
    const struct {
        qint64 tick;
        qint16 c1, c2, c3;
        const char* text;
        const char* line;
    } cases[] = {
        {1000, -1, -1, -1, "DL: Start", "*9:15:02:123 : : : :    :DL: Start"},  // first line
        {1005, 0, 1, 11, "Sound loaded", "09:15:02:128 :0:1:B:    :Sound loaded"},
        {1030, 12, -1, 10, "x", "09:15:02:153 :12: :A:  30:x"},  // measured from the first
        {1040, -1, -2, -2, "dbg", "09:15:02:163 :Debug:    :dbg"},
        {13040, -2, -2, 3, "late", "09:15:14:163 : : :3:xxxx:late"},
        {23039, -1, -1, 9, "edge", "09:15:24:162 : : :9:9999:edge"},
        {23060, -1, -1, 35, "z", "09:15:24:183 : : :Z:  21:z"},
    };
    for (const auto& c : cases) {
        // Moved before the call, since TraceLog reads the time itself.
        at(c.tick);
        TraceLog(c.c1, c.c2, c.c3, QString::fromUtf8(c.text));
    }
    ASSERT_EQ(early().size(), qsizetype(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(early()[qsizetype(i)], QString::fromUtf8(cases[i].line));
}

TEST_F(LogTest, BlankTextsAndTheClosingProgramLogNothing) {
    TraceLog(QStringLiteral("   "));
    TraceLog(QString());
    // Blank text is dropped even when it is flagged as an incident and as a problem.
    TraceLog(-1, -1, -1, QStringLiteral(""), true, 1);
    EXPECT_TRUE(early().isEmpty());
    EXPECT_EQ(incidents(0).size(), 0);
    // While the program closes, even an incident with a text is ignored.
    FermetureEnCours = true;
    TraceLog(-1, -1, -1, QStringLiteral("Disk full"), true);
    FermetureEnCours = false;
    EXPECT_TRUE(early().isEmpty());
    EXPECT_EQ(incidents(0).size(), 0);
}

TEST_F(LogTest, EarlyLinesMoveToTheMainBufferOnceTheOptionsAreLoaded) {
    TraceLog(QStringLiteral("one"));
    at(1100);
    TraceLog(QStringLiteral("two"));
    // Loading the options moves nothing by itself; the next line logged carries the earlier ones
    // over, in their order.
    OptionsChargees = true;
    at(1200);
    TraceLog(QStringLiteral("three"));
    EXPECT_TRUE(early().isEmpty());
    ASSERT_EQ(main().size(), 3);
    EXPECT_TRUE(main()[0].startsWith(QLatin1Char('*')));
    EXPECT_TRUE(main()[1].startsWith(QStringLiteral("09:")));
    // The elapsed time runs on across the move: 1200 - 1100 = 100.
    EXPECT_EQ(main()[2], QStringLiteral("09:15:02:323 : : : : 100:three"));
}

TEST_F(LogTest, IncidentsGoToTheirZoneCleanedAndRaiseTheSignal) {
    MainWindow().CreationZonesIncidents(3);
    // Zone 2 exists and keeps its line. Zone 5 does not, so its line goes to zone 0, as does -1.
    // The third call is no flagged incident, but its problem number 0 makes it one.
    TraceLog(2, -1, -1, QStringLiteral("DL: zone two"), true);
    TraceLog(5, -1, -1, QStringLiteral(" : : Disk full"), true);
    TraceLog(-1, -1, -1, QStringLiteral("minus one"), false, 0);
    EXPECT_EQ(incidents(2),
              QStringList{QStringLiteral("21/03 *9:15:02:123 :2: : :    :DL: zone two")});
    // An incident gets the date in front and loses the leading colons and blanks of its text; the
    // buffered line below keeps them.
    EXPECT_EQ(incidents(0),
              (QStringList{QStringLiteral("21/03 09:15:02:123 :5: : :    :Disk full"),
                           QStringLiteral("21/03 09:15:02:123 : : : :    :minus one")}));
    EXPECT_EQ(early()[1], QStringLiteral("09:15:02:123 :5: : :    : : : Disk full"));
    EXPECT_TRUE(MainWindow().windowTitle().startsWith(QStringLiteral("Err: Vididav: Dozeror")));
    EXPECT_FALSE(MainWindow().CheckIncidents[0]->isChecked());  // the handler sets it back
}

// What lies below the windows runs without them: incidents, reports and
// their mails, the writes of the log, a restart asked for.
TEST_F(LogTest, IncidentsReportsAndMailsNeedNoWindow) {
    QStringList mails;
    SetEnvoiMailHook(
        [&](bool, const QString& to, const QString& chaine, const QString& titre, bool) {
            mails << to + QLatin1Char('|') + chaine + QLatin1Char('|') + titre;
        });
    // The hooks capture local lists by reference, so they must be removed before those lists go,
    // even if an assertion ends the test early.
    const auto remiseEnvoiMailHook = qScopeGuard([] { SetEnvoiMailHook(nullptr); });
    QStringList relances;
    SetRelanceHook([&](bool, const QString& qui) { relances << qui; });
    const auto remiseRelanceHook = qScopeGuard([] { SetRelanceHook(nullptr); });
    loadOptions();
    // Set in the options' data and not through the window's fields, as calling OptionsWindow()
    // would defeat the check that no window exists. Entry 1 is the box for download problems.
    OptionsGenerales.EmailsAdresses = QStringLiteral("regie@radio.test");
    OptionsGenerales.Email[1] = true;

    TraceLog(2, -1, -1, QStringLiteral("zone beyond the zones"), true);
    TraceLog(-1, -1, -1, QStringLiteral("Download failed"), false, 1);
    Guarded(QStringLiteral("Test:Rapport"), 7,
            [] { Fail(ErrOverflow, QStringLiteral("Overflow")); });
    DemanderRelance(false, QStringLiteral("Test:Relance"));
    ClearIncidents(-1);
    // Logged after the purge, so it must be the sole line left in zone 0.
    TraceLog(0, -1, -1, QStringLiteral("after the purge"), true);

    EXPECT_FALSE(MainWindowExiste());
    EXPECT_FALSE(OptionsWindowExiste());
    ASSERT_EQ(IncidentsDeZone(0).size(), 1);
    EXPECT_TRUE(IncidentsDeZone(0)[0].endsWith(QStringLiteral(":after the purge")));
    // An assertion that stops the test, since the next lines index the first two mails.
    ASSERT_GE(mails.size(), 2) << mails.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(mails[0], QStringLiteral("regie@radio.test|Vididav: Dozeror|Download failed"));
    EXPECT_TRUE(mails[1].contains(QStringLiteral("Overflow")));
    EXPECT_EQ(relances, QStringList{QStringLiteral("Test:Relance")});
    EXPECT_TRUE(logFile().contains("Download failed"));
}

TEST_F(LogTest, AFullZoneIsEmptiedByTheNextIncident) {
    QListWidget* zone = MainWindow().ListeIncidents[0];
    // Filled directly, without TraceLog. The size is looked at before a line is added: at 1000 the
    // next one still goes in and makes 1001, and the one after that finds more than 1000, empties
    // the zone and stands alone.
    for (int i = 0; i < 1000; ++i) AjouterIncident(0, QStringLiteral("old"));
    TraceLog(-1, -1, -1, QStringLiteral("1001st"), true);
    EXPECT_EQ(IncidentsDeZone(0).size(), 1001);
    EXPECT_EQ(zone->count(), 1001);  // the window shows the zone as it is
    TraceLog(-1, -1, -1, QStringLiteral("next"), true);
    ASSERT_EQ(IncidentsDeZone(0).size(), 1);
    ASSERT_EQ(zone->count(), 1);
    EXPECT_TRUE(zone->item(0)->text().endsWith(QStringLiteral(":next")));
}

TEST_F(LogTest, TheBufferIsWrittenAt200LinesAndAtOnceInScreenDebugMode) {
    loadOptions();
    // 199 lines, one short of the write, so the file must still be empty.
    for (int i = 1; i < 200; ++i) TraceLog(QStringLiteral("line %1").arg(i));
    EXPECT_EQ(main().size(), 199);
    EXPECT_TRUE(logFile().isEmpty());
    TraceLog(QStringLiteral("line 200"));
    EXPECT_TRUE(main().isEmpty());
    // After the day's header block, the 200 lines in their order.
    const QList<QByteArray> lines = logFile().split('\n');
    // The header's length is not fixed here, so the first own line is searched for. The carriage
    // return stays because the split is at the line feed.
    const qsizetype first = lines.indexOf("*9:15:02:123 : : : :    :line 1\r");
    ASSERT_GE(first, 1);
    EXPECT_TRUE(lines[0].startsWith("==:==:==:====:=:=:=:"));
    // 200 lines and the empty piece after the last line feed: first + 200 + 1.
    ASSERT_EQ(lines.size(), first + 201);
    EXPECT_TRUE(lines[first + 199].endsWith(":line 200\r"));

    OptionsWindow().CheckDebugEcran->setChecked(true);
    TraceLog(QStringLiteral("at once"));
    EXPECT_TRUE(main().isEmpty());
    EXPECT_TRUE(logFile().endsWith(":at once\r\n"));
}

// Nothing more logged: the lines still reach the file once the oldest has
// waited a second, not at the 200th line.
TEST_F(LogTest, AFewLinesReachTheFileWithinAboutASecond) {
    loadOptions();
    // From before the line that arms the write: the lower bound holds
    // however slowly the lines themselves go.
    QElapsedTimer t;
    t.start();
    TraceLog(QStringLiteral("DL: 000001: ErrDL: True"));
    TraceLog(QStringLiteral("after it"));
    EXPECT_EQ(main().size(), 2);
    EXPECT_TRUE(logFile().isEmpty());
    while (logFile().isEmpty() && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // The bounds leave room around the one second. The write comes from the event loop, which the
    // loop above has to run; its 5000 ms limit ends the wait if nothing is ever written.
    EXPECT_GE(t.elapsed(), 800);
    EXPECT_LT(t.elapsed(), 3000);
    EXPECT_TRUE(main().isEmpty());
    EXPECT_TRUE(logFile().contains(":DL: 000001: ErrDL: True\r\n")) << logFile().constData();
    EXPECT_TRUE(logFile().endsWith(":after it\r\n"));
}

// A server's name with control characters (an escape sequence, a bell)
// reaches neither the file nor the incidents raw.
TEST_F(LogTest, ControlCharactersOfNamesNeverReachALine) {
    loadOptions();
    // Each control character, tab and delete included, becomes one question mark. The rest of the
    // escape sequence stays as plain text, "[31m", which does nothing without its first character.
    TraceLog(-1, -1, -1, QStringLiteral("Err: DL: 000001: ev\x01il\x1b[31m\tred\x7f.mp3"), true);
    EXPECT_TRUE(logFile().contains(":Err: DL: 000001: ev?il?[31m?red?.mp3\r\n")) << logFile().constData();
    EXPECT_TRUE(incidents(0).last().endsWith(QStringLiteral("Err: DL: 000001: ev?il?[31m?red?.mp3")));
}

TEST_F(LogTest, WritesOnlyWhenAllowedAndMailsOnlyWhenTheBoxIsTicked) {
    loadOptions();
    OptionsWindow().TexteEmailsAdresses->setText(QStringLiteral("regie@radio.test"));
    MainWindow().setWindowTitle(QStringLiteral("Vididav: Dozeror - 2024.0321.1823 - Radio Sud"));
    // TraceLog writes the cleaned text for the mail here, whether or not a mail goes out.
    QString mail;
    // An incident not allowed to write stays buffered, even past 200 lines.
    for (int i = 0; i < 205; ++i) TraceLog(-1, -1, -1, QStringLiteral("x"), true, -1, mail, false);
    EXPECT_EQ(main().size(), 205);

    // Download problem, box not ticked: incident, buffer written, no mail.
    mail.clear();
    // Problem 1 is a download. It writes the buffer, this line and the 205 before it, although the
    // last argument is false.
    TraceLog(-1, -1, -1, QStringLiteral(": DL: failed"), false, 1, mail, false);
    EXPECT_TRUE(main().isEmpty());
    EXPECT_EQ(mail, QStringLiteral("DL: failed"));
    EXPECT_TRUE(MailsVus().isEmpty());

    // Incident and upload problem at once: no mail and no write of its own.
    OptionsWindow().CheckEmail[0]->setChecked(true);
    TraceLog(-1, -1, -1, QStringLiteral("UL: both"), true, 0, mail, false);
    // Just this line is in the buffer, as the call before emptied it.
    EXPECT_EQ(main().size(), 1);
    EXPECT_TRUE(MailsVus().isEmpty());

    // Ticked: the mail carries the caption as its message and the text as its subject.
    mail.clear();
    // Problem 0 is an upload and belongs to box 0, ticked above. This time the incident flag is
    // off, which lets the mail go.
    TraceLog(-1, -1, -1, QStringLiteral("UL: timeout"), false, 0, mail, true);
    ASSERT_EQ(MailsVus().size(), 1);
    const MailVu m = MailsVus()[0];
    EXPECT_EQ(m.a, QStringLiteral("regie@radio.test"));
    EXPECT_EQ(m.copie, QString());
    // The incident signal has rebuilt the caption by then.
    EXPECT_EQ(m.message, QStringLiteral("Err: ") + MainWindow().CaptionNormale());
    EXPECT_EQ(m.sujet, QStringLiteral("UL: timeout"));
}

TEST_F(LogTest, FramedLinesAndDebugLines) {
    // The frame text is repeated to the length of the message, so "Quit" gets "****".
    TraceLogEncadre(-1, -1, -1, QStringLiteral("Quit"), QStringLiteral("*"), false);
    TraceLogEncadre(-1, -1, -1, QStringLiteral("Reboot"), QStringLiteral(" = "), true);
    TraceLogDebug(QStringLiteral("convert"));
    // Three lines for the framed "Quit", one for "Reboot" and one for the debug line.
    ASSERT_EQ(early().size(), 5);
    EXPECT_TRUE(early()[0].endsWith(QStringLiteral(":****")));
    EXPECT_TRUE(early()[1].endsWith(QStringLiteral(":Quit")));
    EXPECT_TRUE(early()[2].endsWith(QStringLiteral(":****")));
    EXPECT_TRUE(early()[3].endsWith(QStringLiteral(":Reboot")));  // blank frames are dropped
    EXPECT_EQ(early()[4], QStringLiteral("09:15:02:123 :Debug:    :     convert"));
    EXPECT_EQ(incidents(0).size(), 1);

    // An empty frame text is a reported failure; the line itself still goes.
    TraceLogEncadre(-1, -1, -1, QStringLiteral("Middle"), QString(), false);
    EXPECT_EQ(DerniereSourceErreur, QStringLiteral("Lib_Public:TraceLogEncadre"));
    EXPECT_TRUE(LignesRecentes().contains(QStringLiteral("Middle")));
}

TEST_F(LogTest, AnUnwritableLogKeepsItsLinesWithinACap) {
    OptionsChargees = true;
    // A plain file takes the folder's name, so the folder cannot be made and each write fails.
    writeFile(QStringLiteral("Log"), "a file where the folder should be");
    DossierLog = QStringLiteral("A:\\Log\\");
    // Twice the cap, so lines have to be dropped whatever else is buffered.
    const qsizetype total = kPlafondTamponLog * 2;
    for (qsizetype i = 0; i < total; ++i) TraceLog(QStringLiteral("l%1").arg(i));
    EcrireTamponsLog();
    // False means that the lines were not written; they stay in memory, up to the cap.
    EXPECT_FALSE(AttendreLogEcrit(10000));
    EXPECT_LE(LignesLogEnAttente(), kPlafondTamponLog);
    EXPECT_GT(LignesLogEnAttente(), 0);
    // Once the folder can be written, what waited goes out, the first line
    // saying how many went (the header and the folder's try among them).
    QFile::remove(path(QStringLiteral("Log")));
    QDir().mkpath(path(QStringLiteral("Log")));
    TraceLog(QStringLiteral("after"));
    EcrireTamponsLog();
    ASSERT_TRUE(AttendreLogEcrit(10000));
    const QStringList lignes = QString::fromLatin1(logFile()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_FALSE(lignes.isEmpty());
    const QStringList gardees = lignes.filter(QRegularExpression(QStringLiteral(":l\\d+$")));
    // The oldest lines go first, so those kept are the last ones without a gap. If 4 of 10 were
    // kept, the first would be number 6, as l0 to l5 went.
    const qsizetype firstKept = total - gardees.size();
    // Takes the number between "Log: " and the next blank of the warning.
    const qsizetype dropped = lignes[0].section(QStringLiteral("Log: "), 1).section(QLatin1Char(' '), 0, 0).toLongLong();
    // Not an equality, because dropped lines other than the numbered ones count as well.
    EXPECT_GE(dropped, firstKept);
    EXPECT_TRUE(lignes[0].endsWith(
        QStringLiteral(":Warning: Log: %1 lines dropped because the log file could not be written").arg(dropped)))
        << lignes[0].toStdString();
    ASSERT_FALSE(gardees.isEmpty());
    EXPECT_TRUE(gardees.first().endsWith(QStringLiteral(":l%1").arg(firstKept))) << gardees.first().toStdString();
    EXPECT_TRUE(gardees.last().endsWith(QStringLiteral(":l%1").arg(total - 1)));
    EXPECT_TRUE(lignes.last().endsWith(QStringLiteral(":after")));
    // After a write that succeeds nothing may be left waiting.
    EXPECT_EQ(LignesLogEnAttente(), 0);
}

}  // namespace
}  // namespace dz::test
