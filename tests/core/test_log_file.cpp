/*
 * Drives the daily log file from end to end: lines put in a list buffer go through TraceLogForce
 * to the log's own thread, and the tests then read the day's file back as bytes or lines. The
 * fixture supplies the date and the uptime, so a test crosses midnight, ages old files or passes a
 * reboot limit by changing a member before the next write. ResetLogFileState stands for a new run
 * of the program, after which the next write gives the header again. Outages are made with a plain
 * file in the folder's place, /dev/full, or small, read-only and frozen disks, and the tests count
 * what waits in memory and what is said on standard error. The last tests cover opening a log from
 * the dialog and the allocation of file numbers.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <cstdio>
#include <optional>

#include "core/errors.h"
#include "core/folders.h"
#include "core/identity.h"
#include "core/log.h"
#include "core/log_file.h"
#include "core/log_writer.h"
#include "dialogs/cm_dialog.h"
#include "core/options_state.h"
#include "core/window_helpers.h"
#include "messaging/frm_mainbis.h"
#include "options/frm_setup.h"
#include "platform/cp1252/cp1252.h"
#include "platform/power/power.h"
#include "platform/winapi/registry.h"
#include "shell/frm_main.h"
#include "shell/state.h"
#include "dialogs/msgbox.h"
#include "support/fixture.h"
#include "support/frozen_disk.h"
#include "support/small_disk.h"
#include "support/standard_error.h"
#include "system/clock.h"
#include "system/sysinfo.h"
#include "system/version.h"

namespace dz::test {
namespace {

// One day in milliseconds: 24 * 3600 * 1000. The 64-bit type matters, since 400 * kJour, used
// below, is 34,560,000,000 and would overflow 32 bits.
constexpr qint64 kJour = 86400000;

// Lists of lines compared as one text, so that a failure shows them.
std::string Texte(const QStringList& lines) {
    return lines.join(QLatin1Char('\n')).toStdString();
}

// The date and the computer's uptime are the test's: both move by hand.
class LogFileTest : public DozerorTest {
  protected:
    void SetUp() override {
        DozerorTest::SetUp();
        // Both lambdas read the members each time they are called, so at() and uptime() take
        // effect in the middle of a test without installing anything again.
        SetTickSourceForTests([this] { return uptime_; });
        SetClockForTests([this] { return now_; });
    }
    void at(const QDateTime& now) { now_ = now; }
    void uptime(qint64 ms) { uptime_ = ms; }
    // Makes the folder on the real disk, then names it the way the program does, on drive A: and
    // with a closing backslash. Tests that need the folder to be missing or blocked set DossierLog
    // and OptionsChargees themselves, because mkpath here would create it.
    void loadOptions(const QString& folder = QStringLiteral("Log")) {
        QDir().mkpath(path(folder));
        DossierLog = QStringLiteral("A:\\") + folder + QStringLiteral("\\");
        OptionsChargees = true;
    }
    ListeTexte& buffer() { return OptionsWindow().ListeLog; }
    void write(const QStringList& lines) {
        for (const QString& l : lines) buffer().AddItem(l);
        // Called even when the list is empty, because an empty buffer must still open a new day's
        // file. The result of the wait that follows is dropped, so a test that expects a failed
        // write asks AttendreLogEcrit again.
        TraceLogForce(buffer());
        // Written by the log's own thread: the test looks once it is done.
        AttendreLogEcrit(10000);
    }
    // The file's lines, each checked to end with CRLF.
    QStringList fileLines(const QString& relative) {
        const QByteArray bytes = readFile(relative);
        // An empty read passes, so a test that needs content has to check the number of lines
        // itself.
        EXPECT_TRUE(bytes.isEmpty() || bytes.endsWith("\r\n")) << relative.toStdString();
        QList<QByteArray> raw = bytes.split('\n');
        // Text that ends in a line feed splits into one empty piece too many: "a\r\nb\r\n" gives
        // "a\r", "b\r" and "". An empty read gives a single empty piece, so removing the last one
        // leaves an empty list.
        raw.removeLast();
        QStringList out;
        for (const QByteArray& r : raw) {
            EXPECT_TRUE(r.endsWith('\r'));
            // The carriage return is cut off before decoding, so callers compare plain Unicode
            // text although the file holds one byte per character.
            out << cp1252::Decode(r.chopped(1));
        }
        return out;
    }
    // The ten header lines in file order, which is why the first logged line is at index 10 and a
    // file with one line has 11. The version, computer and system texts are asked of the program,
    // so they hold on any machine. The radio line is fixed and needs IdRadio 7 and the name "Radio
    // Sud" set by the test.
    QStringList headerLines(const QString& uptimeText, const QString& theme) {
        const QString p = QStringLiteral("==:==:==:====:=:=:=:");
        // The frame is the 20-character prefix plus 43 equals signs, 63 characters in all. The
        // prefix is as long as the time and columns at the start of an ordinary line, such as
        // "09:15:02:200 : : : :".
        const QString frame = p + QString(43, QLatin1Char('='));
        return {frame,
                p + QStringLiteral("System started since ") + uptimeText,
                p + QStringLiteral("App.Version: ") + VersionApplication(),
                p + QStringLiteral("App.ExeName: A:\\SX3_Dozeror"),
                p + QStringLiteral("App.ProductName: Vididav: Dozeror"),
                p + QStringLiteral("Computer.Name: ") + ComputerName(),
                p + QStringLiteral("ActiveTheme: ") + theme,
                p + QStringLiteral("Operating System: ") + GetOSDisplayString(),
                p + QStringLiteral("IdRadio: 7: Radio Sud"),
                frame};
    }
    // The value is passed as text whatever the kind, so the REG_DWORD cases also go in as "0" or
    // "1".
    void setTheme(const char* value, qint32 kind = reg::REG_SZ) {
        reg::SetValue(reg::HKEY_CURRENT_USER,
                      QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\ThemeManager"),
                      QStringLiteral("ThemeActive"), kind, QString::fromUtf8(value));
    }
    // Index i shows (i + 1) * 7 days on three digits, so index 1 is "014 J" and index 4 is "035
    // J". Index 0 reads "007 J", but the tests expect it to give no notice at all.
    void rebootLimitIndex(int index) {
        QComboBox* combo = OptionsWindow().ComboNbJourPoste;
        combo->clear();
        for (int k = 1; k <= 14; ++k)
            combo->addItem(QStringLiteral("%1 J").arg(k * 7, 3, 10, QLatin1Char('0')));
        combo->setCurrentIndex(index);
    }

    // This date gives the name 20240321.Log, which the tests spell out; changing it means changing
    // those names too.
    QDateTime now_{QDate(2024, 3, 21), QTime(9, 15, 2, 123)};
    // 3,599,600 ms, or 59 minutes and 59.6 seconds. It is chosen for its rounding: the header must
    // read "59 Min 0 Sec".
    qint64 uptime_ = 59 * 60000 + 59600;
};

TEST_F(LogFileTest, HeaderAtTheFirstWriteOfARunAndOfADayThenTheLinesInWindows1252) {
    loadOptions();
    IdRadio = 7;
    NomsRadio[0] = QStringLiteral("Radio Sud");
    setTheme("1");
    // The day's file already has a line from before this run, so the test also shows that the
    // header is appended and the earlier content kept.
    writeFile(QStringLiteral("Log/20240321.Log"), "earlier run\r\n");

    write({QStringLiteral("*9:15:02:123 : : : :    :Déjà vu à 5 €"),
           QStringLiteral("09:15:02:200 : : : :  77:second")});
    EXPECT_EQ(buffer().ListCount(), 0);
    const QByteArray bytes = readFile(QStringLiteral("Log/20240321.Log"));
    // Checked on the raw bytes, because fileLines decodes them and would not show which encoding
    // is on the disk. The euro sign must be the single byte 0x80.
    EXPECT_TRUE(bytes.contains("D\xE9j\xE0 vu \xE0 5 \x80\r\n"));  // code-page bytes, CRLF
    QStringList expected{QStringLiteral("earlier run")};
    expected << headerLines(QStringLiteral("59 Min 0 Sec"), QStringLiteral("WinXP"))
             << QStringLiteral("*9:15:02:123 : : : :    :Déjà vu à 5 €")
             << QStringLiteral("09:15:02:200 : : : :  77:second");
    EXPECT_EQ(Texte(fileLines(QStringLiteral("Log/20240321.Log"))), Texte(expected));

    // The same day again: no header; an empty buffer writes nothing at all.
    write({QStringLiteral("third")});
    write({});
    expected << QStringLiteral("third");
    EXPECT_EQ(Texte(fileLines(QStringLiteral("Log/20240321.Log"))), Texte(expected));

    // A new day: the empty buffer still opens the day's file with its header.
    at(QDateTime(QDate(2024, 3, 22), QTime(0, 0, 1)));
    uptime(3 * kJour + (4 * 3600 + 5 * 60 + 6) * 1000LL);
    // Nothing is logged here; the change of date alone must bring the header. The new uptime shows
    // that its text is worked out again for each header.
    write({});
    EXPECT_EQ(Texte(fileLines(QStringLiteral("Log/20240322.Log"))),
              Texte(headerLines(QStringLiteral("3 D 4 H 5 Min 6 Sec"), QStringLiteral("WinXP"))));
    EXPECT_EQ(Texte(fileLines(QStringLiteral("Log/20240321.Log"))), Texte(expected));

    // A new run on the same day writes its own header after the day's lines.
    ResetLogFileState();
    write({QStringLiteral("new run")});
    // The first header comes from the empty write just after midnight, the second from the new
    // run, with no line between them.
    QStringList day2 = headerLines(QStringLiteral("3 D 4 H 5 Min 6 Sec"), QStringLiteral("WinXP"));
    day2 << headerLines(QStringLiteral("3 D 4 H 5 Min 6 Sec"), QStringLiteral("WinXP"))
         << QStringLiteral("new run");
    EXPECT_EQ(Texte(fileLines(QStringLiteral("Log/20240322.Log"))), Texte(day2));
}

TEST_F(LogFileTest, LinesWrittenAfterMidnightGoToTheNewDaysFile) {
    loadOptions();
    at(QDateTime(QDate(2024, 12, 11), QTime(23, 59, 59, 900)));
    write({QStringLiteral("before")});
    // Stamped and buffered before midnight but written after it. The date at the time of writing
    // chooses the file, not the time in the line's own text.
    buffer().AddItem(QStringLiteral("23:59:59:950 : : : :  50:late"));
    at(QDateTime(QDate(2024, 12, 12), QTime(0, 0, 0, 10)));
    TraceLogForce(buffer());
    const QStringList lines = fileLines(QStringLiteral("Log/20241212.Log"));
    // Ten header lines and the late line. The new day's header comes first, although the line was
    // buffered before that day began.
    ASSERT_EQ(lines.size(), 11);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("==:==:==:====:=:=:=:====")));
    EXPECT_EQ(lines[10], QStringLiteral("23:59:59:950 : : : :  50:late"));
    EXPECT_EQ(fileLines(QStringLiteral("Log/20241211.Log")).last(), QStringLiteral("before"));
}

TEST_F(LogFileTest, TheThemeLineFollowsTheRegistryValue) {
    loadOptions();
    const struct {
        const char* value;  // nullptr: no value at all
        qint32 kind;
        const char* theme;
    } cases[] = {
        {nullptr, reg::REG_SZ, "WinClassic"}, {"", reg::REG_SZ, "WinClassic"},
        {"0", reg::REG_SZ, "WinClassic"},     {"abc", reg::REG_SZ, "WinClassic"},
        {"0", reg::REG_DWORD, "WinClassic"},  {"1", reg::REG_DWORD, "WinXP"},
        {"2", reg::REG_SZ, "WinXP"},
    };
    // The order counts: the first case sets no value and relies on the registry being untouched,
    // while each later case overwrites the one before.
    for (const auto& c : cases) {
        if (c.value) setTheme(c.value, c.kind);
        // Without the reset there would be no second header on the same day. Removing the file as
        // well keeps this case's theme line at index 6 instead of after the previous header.
        ResetLogFileState();
        QFile::remove(path(QStringLiteral("Log/20240321.Log")));
        write({QStringLiteral("x")});
        // value(6) gives an empty string when the file is too short, so a missing header fails the
        // comparison instead of reading past the end of the list.
        EXPECT_EQ(fileLines(QStringLiteral("Log/20240321.Log")).value(6),
                  QStringLiteral("==:==:==:====:=:=:=:ActiveTheme: ") + QLatin1String(c.theme))
            << (c.value ? c.value : "(none)");
    }
}

// Days and hours are left out when the uptime does not reach them, while minutes and seconds are
// shown even at zero. For 59 minutes and 59.6 seconds, the seconds round to 60, which shows as 0
// and is not carried into the minutes.
TEST_F(LogFileTest, UptimeTexts) {
    const struct {
        qint64 ms;
        const char* text;
    } cases[] = {
        {3 * kJour + (4 * 3600 + 5 * 60 + 6) * 1000LL, "3 D 4 H 5 Min 6 Sec"},
        {(4 * 3600 + 59) * 1000LL, "4 H 0 Min 59 Sec"},
        {7000, "0 Min 7 Sec"},
        {59 * 60000 + 59600, "59 Min 0 Sec"},  // the seconds round, the minutes do not
        {kJour + 2 * 3600000, "1 D 2 H 0 Min 0 Sec"},
        {500, "0 Min 0 Sec"},  // halves go to the even neighbour
        {1500, "0 Min 2 Sec"},
        {2500, "0 Min 2 Sec"},
        {23 * 3600000 + 59 * 60000 + 59999, "23 H 59 Min 0 Sec"},
    };
    for (const auto& c : cases) EXPECT_EQ(TexteDureeDemarrage(c.ms), QLatin1String(c.text)) << c.ms;
}

TEST_F(LogFileTest, PurgeDeletesLogFilesOlderThan45DaysOnceADay) {
    loadOptions();
    // 45 days before 11 December is 27 October. The file of that very day stays and the one of 26
    // October goes, which fixes the limit as strictly older than 45 days.
    at(QDateTime(QDate(2024, 12, 11), QTime(10, 0)));
    const struct {
        const char* name;
        bool stays;
    } cases[] = {
        {"20241026.Log", false},
        {"20241027.Log", true},
        {"20241210.Log", true},
        {"1.Log", false},
        {"19991231.LOG", false},   // the extension in any case
        {".20240101.Log", false},  // hidden files too
        {"Notes.Log", true},       // letters sort after the digits
        {"20240101.txt", true},
        // A name the system's delete would read as a pattern ("2*.Log" would
        // take every recent log with it) is left alone.
        {"2*.Log", true},
    };
    for (const auto& c : cases) writeFile(QStringLiteral("Log/") + QLatin1String(c.name), "x\r\n");
    // A folder whose name looks like an old log must survive: only files are purged.
    QDir().mkpath(path(QStringLiteral("Log/19990101.Log")));

    // The purge is not called directly; it comes with the first write of the day.
    write({QStringLiteral("line")});
    for (const auto& c : cases)
        EXPECT_EQ(QFile::exists(path(QStringLiteral("Log/") + QLatin1String(c.name))), c.stays)
            << c.name;
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("Log/19990101.Log"))).isDir());
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("Log/20241211.Log"))));

    // Once a day: an old file that turns up later waits for the next day.
    writeFile(QStringLiteral("Log/20241001.Log"), "x\r\n");
    write({QStringLiteral("again")});
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("Log/20241001.Log"))));
    // The change of date allows the next purge, and the old file made above goes with this write.
    at(QDateTime(QDate(2024, 12, 12), QTime(0, 0, 5)));
    write({QStringLiteral("next day")});
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("Log/20241001.Log"))));
}

TEST_F(LogFileTest, RebootNoticesAtTheLimitAndBeyondOncePerRun) {
    loadOptions();
    // With a limit of 35 days, the first notice is due at 35 itself and the second two days later,
    // at 37. Days 36 and 38 must stay silent, so neither notice is repeated.
    rebootLimitIndex(4);  // "035 J"
    OptionsWindow().TexteEmailsAdresses->setText(QStringLiteral("regie@radio.test"));
    // These two boxes allow the mails counted at the end. The next test ticks none and expects the
    // notice in the log without a mail.
    OptionsWindow().CheckEmail[4]->setChecked(true);
    OptionsWindow().CheckEmail[5]->setChecked(true);
    const QString first =
        QStringLiteral("Reboot needed because computer started for more than 35 days");
    const QString second = QStringLiteral("Reboot needed because computer started since %1 days");

    // One header a day, each with one more day of uptime.
    const struct {
        qint64 days;
        const char* notice;  // nullptr: none
    } days[] = {
        {34, nullptr},  {35, "first"}, {36, nullptr},  // the first notice is given once
        {37, "second"}, {38, nullptr},
    };
    QDate day(2024, 3, 21);
    // The date moves on with the uptime because the notice is looked for when a header is written.
    // All five days belong to one run, as nothing resets the state between them.
    for (const auto& d : days) {
        at(QDateTime(day, QTime(9, 0)));
        // Five seconds over the whole number of days, so the count does not rest on the exact
        // boundary.
        uptime(d.days * kJour + 5000);
        write({QStringLiteral("line")});
        const QStringList lines =
            fileLines(QStringLiteral("Log/") + day.toString(QStringLiteral("yyyyMMdd")) +
                      QStringLiteral(".Log"));
        const QString expected = !d.notice                            ? QString()
                                 : QLatin1String(d.notice) == "first" ? first
                                                                      : second.arg(d.days);
        // Ten header lines and the logged line make 11; a notice adds a twelfth. An assertion is
        // needed here, since lines[11] is read next.
        ASSERT_EQ(lines.size(), expected.isEmpty() ? 11 : 12) << d.days;
        // The notice is logged into the buffer being written, after its lines.
        if (!expected.isEmpty()) {
            // Only the end is compared, because the notice carries its own time and columns in
            // front.
            EXPECT_TRUE(lines[11].endsWith(QLatin1Char(':') + expected));
        }
        day = day.addDays(1);
    }
    const QList<MailVu> mails = MailsVus();
    ASSERT_EQ(mails.size(), 2);
    EXPECT_EQ(mails[0].a, QStringLiteral("regie@radio.test"));
    EXPECT_EQ(mails[0].message, QStringLiteral("Reboot du poste"));
    EXPECT_EQ(mails[0].sujet,
              QStringLiteral("Reboot nécessaire du poste. Poste démarré depuis 35 jours"));
    EXPECT_EQ(mails[1].sujet,
              QStringLiteral("Reboot nécessaire du poste. Poste démarré depuis 37 jours"));
    // Both notices are incidents of zone 0.
    EXPECT_EQ(MainWindow().ListeIncidents[0]->count(), 2);
}

TEST_F(LogFileTest, NoRebootNoticeWithoutALimitOrAMailWithoutItsBox) {
    loadOptions();
    rebootLimitIndex(1);  // 14 days
    uptime(15 * kJour);
    write({QStringLiteral("line")});
    QStringList lines = fileLines(QStringLiteral("Log/20240321.Log"));
    EXPECT_TRUE(lines.last().endsWith(
        QStringLiteral(":Reboot needed because computer started for more than 14 days")))
        << Texte(lines);
    EXPECT_TRUE(MailsVus().isEmpty());

    // The uptime only grows; without a limit it never gives a notice.
    rebootLimitIndex(0);
    // The reset brings a new header, and with it a new look at the uptime. Without it the silence
    // would prove nothing, since the notice was already given in this run.
    ResetLogFileState();
    uptime(400 * kJour);
    write({QStringLiteral("last")});
    lines = fileLines(QStringLiteral("Log/20240321.Log"));
    EXPECT_EQ(lines.last(), QStringLiteral("last")) << Texte(lines);
}

TEST_F(LogFileTest, AMissingLogFolderIsMadeOnceAndAnUnmakeableOneKeepsTheLines) {
    // loadOptions is not used, because it would make the very folder that the program has to
    // create here.
    OptionsChargees = true;
    DossierLog = QStringLiteral("A:\\Missing\\Log\\");
    write({QStringLiteral("first")});
    const QStringList lines = fileLines(QStringLiteral("Missing/Log/20240321.Log"));
    // Ten header lines, "first", and the line that reports the folder's creation. That report is
    // logged while the buffer is being written, so it comes last.
    ASSERT_EQ(lines.size(), 12);
    EXPECT_EQ(lines[10], QStringLiteral("first"));
    EXPECT_TRUE(lines[11].endsWith(QStringLiteral(":Try to create Folder: A:\\Missing\\Log\\")));

    // Another folder later in the run cannot be made: no second try, and the
    // lines wait in the writer's memory, said once on standard error.
    StandardError erreurs;
    writeFile(QStringLiteral("Blocked"), "a file where a folder should be");
    DossierLog = QStringLiteral("A:\\Blocked\\Log\\");
    write({QStringLiteral("kept")});
    // False means that lines are still waiting. This second wait gives the result that write()
    // dropped.
    EXPECT_FALSE(AttendreLogEcrit(10000));
    write({QStringLiteral("kept too")});
    EXPECT_FALSE(AttendreLogEcrit(10000));
    EXPECT_EQ(buffer().ListCount(), 0);
    // Only "kept" and "kept too": the header was already given today, and no second try at the
    // folder adds a line. The list itself is empty, so the writer now holds the sole copy.
    EXPECT_EQ(LignesLogEnAttente(), 2);
    EXPECT_NE(DerniereSourceErreur, QStringLiteral("Lib_Public:TraceLogForce"));
    const QString dit = erreurs.text();
    // Two writes failed, but the outage is said once; it must not fill standard error with one
    // message per write.
    EXPECT_EQ(dit.count(QStringLiteral("the day's file cannot be written")), 1) << dit.toStdString();
    EXPECT_TRUE(dit.contains(path(QStringLiteral("Blocked/Log/20240321.Log")))) << dit.toStdString();
    EXPECT_EQ(fileLines(QStringLiteral("Missing/Log/20240321.Log")).filter(QStringLiteral("Try to create Folder")).size(),
              1);
}

TEST_F(LogFileTest, AFirstFolderThatCannotBeMadeIsTriedOnce) {
    OptionsChargees = true;
    writeFile(QStringLiteral("Blocked"), "a file where a folder should be");
    DossierLog = QStringLiteral("A:\\Blocked\\Log\\");
    write({QStringLiteral("kept")});
    EXPECT_FALSE(AttendreLogEcrit(10000));
    // The header, the line and the folder's try wait together.
    EXPECT_EQ(LignesLogEnAttente(), 12);

    // Once the folder can be made by someone else, the kept lines go out.
    QFile::remove(path(QStringLiteral("Blocked")));
    QDir().mkpath(path(QStringLiteral("Blocked/Log")));
    write({QStringLiteral("later")});
    const QStringList lines = fileLines(QStringLiteral("Blocked/Log/20240321.Log"));
    // The ten header lines, "kept", the folder's line and "later" make 13. It is a minimum because
    // the return to writing may add lines of its own before the last one.
    ASSERT_GE(lines.size(), 13);
    EXPECT_EQ(lines[10], QStringLiteral("kept"));
    EXPECT_TRUE(lines[11].endsWith(QStringLiteral(":Try to create Folder: A:\\Blocked\\Log\\")));
    EXPECT_EQ(lines.last(), QStringLiteral("later"));
    EXPECT_EQ(LignesLogEnAttente(), 0);
}

TEST_F(LogFileTest, AFailedWriteIsReportedAndKeepsTheLines) {
    if (!QFileInfo::exists(QStringLiteral("/dev/full"))) GTEST_SKIP() << "no /dev/full";
    loadOptions();
    // /dev/full opens normally and refuses each write with "No space left on device", so the
    // failure comes from the write itself and not from opening the file or making the folder.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), path(QStringLiteral("Log/20240321.Log"))));
    StandardError erreurs;
    write({QStringLiteral("not lost")});
    EXPECT_FALSE(AttendreLogEcrit(10000));
    EXPECT_EQ(LignesLogEnAttente(), 11);  // the header and the line
    const QString dit = erreurs.text();
    EXPECT_TRUE(dit.contains(QStringLiteral("Err: Log: the day's file cannot be written (No space left on device): ") +
                             path(QStringLiteral("Log/20240321.Log")) + QStringLiteral("; the lines wait in memory")))
        << dit.toStdString();
}

TEST_F(LogFileTest, OnAFullDiskNothingIsTornAndNoLineIsWrittenTwice) {
    SmallDisk disk(path(QStringLiteral("Log")));
    if (!disk.mounted()) GTEST_SKIP() << "a small disk needs root";
    loadOptions();
    // Written while there is room, so the header is already on the disk and the file has a known
    // content to compare with later.
    write({QStringLiteral("first")});
    const QByteArray before = readFile(QStringLiteral("Log/20240321.Log"));
    ASSERT_FALSE(before.isEmpty());
    StandardError erreurs;
    disk.fill();
    // Longer than what is left of the file's last page: a part would fit.
    write({QStringLiteral("Err: 2: ") + QString(6000, QLatin1Char('x')), QStringLiteral("second")});
    EXPECT_FALSE(AttendreLogEcrit(10000));
    write({QStringLiteral("more")});
    EXPECT_FALSE(AttendreLogEcrit(10000));
    // Byte for byte the same: the part of the long line that would have fitted must not stay in
    // the file, or the next attempt would write it twice.
    EXPECT_EQ(readFile(QStringLiteral("Log/20240321.Log")), before);
    // The long line, "second" and "more". No header waits, since it went out with "first".
    EXPECT_EQ(LignesLogEnAttente(), 3);

    disk.empty();
    // A new write makes the writer try again; the three kept lines must go out before "third",
    // each of them once.
    write({QStringLiteral("third")});
    ASSERT_TRUE(AttendreLogEcrit(10000));
    const QStringList lines = fileLines(QStringLiteral("Log/20240321.Log"));
    EXPECT_EQ(lines.filter(QStringLiteral("second")).size(), 1);
    EXPECT_EQ(lines.filter(QStringLiteral("xxxx")).size(), 1);
    EXPECT_EQ(lines.filter(QStringLiteral("more")).size(), 1);
    EXPECT_EQ(lines.last(), QStringLiteral("third"));
    // Once when it fails, naming the file and the system's reason; once when
    // it writes again; never the error handler's line.
    const QString dit = erreurs.text();
    const QString fichier = path(QStringLiteral("Log/20240321.Log"));
    EXPECT_EQ(dit.count(QStringLiteral("Err: Log: the day's file cannot be written (No space left on device): ") + fichier +
                        QStringLiteral("; the lines wait in memory")),
              1)
        << dit.toStdString();
    EXPECT_EQ(dit.count(QStringLiteral("Log: the day's file can be written again: ") + fichier), 1) << dit.toStdString();
    EXPECT_FALSE(dit.contains(QStringLiteral("Device I/O error"))) << dit.toStdString();
    EXPECT_FALSE(dit.contains(QStringLiteral("TraceLogForce"))) << dit.toStdString();
}

// An outage that spanned midnight leaves lines for two days' files: the
// count of those dropped is said once, in the first, and never again.
TEST_F(LogFileTest, TheDroppedCountIsSaidOnceWhenTheOutageSpannedMidnight) {
    OptionsChargees = true;
    writeFile(QStringLiteral("Blocked"), "a file where the folder should be");
    DossierLog = QStringLiteral("A:\\Blocked\\Log\\");
    at(QDateTime(QDate(2024, 12, 11), QTime(23, 59, 0)));
    QStringList nombreuses;
    // One hundred lines more than the writer may keep, so at least that many are dropped. The
    // header and the folder's line take room as well, so the count is tested as a minimum.
    for (qsizetype i = 0; i < kPlafondTamponLog + 100; ++i) nombreuses << QStringLiteral("l%1").arg(i);
    write(nombreuses);
    at(QDateTime(QDate(2024, 12, 12), QTime(0, 0, 30)));
    write({QStringLiteral("after midnight")});
    EXPECT_GT(LignesLogEnAttente(), 0);

    QFile::remove(path(QStringLiteral("Blocked")));
    QDir().mkpath(path(QStringLiteral("Blocked/Log")));
    write({QStringLiteral("back")});
    // A second successful write, so that a count not cleared after being said would show up again.
    write({QStringLiteral("later")});
    ASSERT_TRUE(AttendreLogEcrit(10000));
    // Both days are joined, so the filter finds the message in either file and a repeat in the
    // second one counts too.
    const QStringList lignes = fileLines(QStringLiteral("Blocked/Log/20241211.Log")) +
                               fileLines(QStringLiteral("Blocked/Log/20241212.Log"));
    const QStringList dites = lignes.filter(QStringLiteral("lines dropped"));
    ASSERT_EQ(dites.size(), 1) << Texte(dites);
    // Takes what follows "Log: " up to the next space, which is the number. Text that is not a
    // number converts to 0 and fails the check below.
    const qint64 n = dites[0].section(QStringLiteral("Log: "), 1).section(QLatin1Char(' '), 0, 0).toLongLong();
    EXPECT_GE(n, 100) << Texte(dites);
    EXPECT_EQ(lignes.last(), QStringLiteral("later"));
}

// At the end of the program, the lines a full or frozen folder kept from the
// day's file go to standard error after a line saying how many, in their
// order, once.
TEST_F(LogFileTest, AStopPutsTheLinesThatNeverReachedTheFileOnStandardError) {
    struct Cas {
        const char* nom;
        bool gele;
    };
    for (const Cas& c : {Cas{"full", false}, Cas{"frozen", true}}) {
        SCOPED_TRACE(c.nom);
        // Each case starts with nothing waiting; lines kept by the "full" case would otherwise be
        // counted in the "frozen" one. Each case also has its own folder.
        ResetLogWriterState();
        const QString dossier = QStringLiteral("Log_") + QString::fromLatin1(c.nom);
        // Filled only for the frozen case, and destroyed at the end of each turn of the loop.
        std::optional<FrozenDisk> disque;
        if (c.gele) {
            disque.emplace(path(dossier));
            if (!disque->mounted()) {
                // Printed by hand, because GTEST_SKIP would leave the whole test and mark it
                // skipped, even when the "full" case has run.
                std::printf("[ SKIPPED  ] frozen case: %s\n", qPrintable(disque->why()));
                continue;
            }
        } else {
            if (!QFileInfo::exists(QStringLiteral("/dev/full"))) continue;
            QDir().mkpath(path(dossier));
            ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), path(dossier + QStringLiteral("/20240321.Log"))));
        }
        loadOptions(dossier);
        if (c.gele) {
            // The file is opened and written before the freeze, so the header is already out and
            // only the two later lines wait. In the "full" case the header waits with them, which
            // is why the count is read and not fixed.
            write({QStringLiteral("written")});
            ASSERT_TRUE(disque->freeze());
        }
        StandardError erreurs;
        buffer().AddItem(QStringLiteral("first"));
        buffer().AddItem(QStringLiteral("second é"));
        TraceLogForce(buffer());
        // A short wait is enough, as neither a full device nor a frozen disk will let the lines
        // through.
        EXPECT_FALSE(AttendreLogEcrit(1000));
        const qsizetype attendues = LignesLogEnAttente();
        ASSERT_GE(attendues, 2);
        DireLignesNonEcrites();
        // The second call must add nothing: the lines are given once, and the checks on the header
        // and the total size would fail if they were repeated.
        DireLignesNonEcrites();
        if (disque) {
            // Thawed before anything else is checked, since a write to a frozen file system blocks
            // until then. The wait after it lets the log's thread finish before the disk goes
            // away.
            disque->thaw();
            AttendreLogEcrit(10000);
        }
        const QStringList dit = erreurs.text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        const QString entete = QStringLiteral("SX3_Dozeror: Err: Log: %1 lines could not reach the day's file (").arg(attendues);
        const QStringList entetes = dit.filter(entete);
        ASSERT_EQ(entetes.size(), 1) << Texte(dit);
        EXPECT_TRUE(entetes[0].endsWith(QStringLiteral(") before the end; they follow:"))) << Texte(dit);
        const qsizetype i = dit.indexOf(entetes[0]);
        // The announcing line at i is followed by exactly the announced number of lines and
        // nothing else. With 2 lines and i at 0, the size is 3 and the two lines are at 1 and 2.
        ASSERT_EQ(dit.size(), i + 1 + attendues) << Texte(dit);
        EXPECT_EQ(dit[i + attendues - 1], QStringLiteral("SX3_Dozeror: first"));
        EXPECT_EQ(dit[i + attendues], QStringLiteral("SX3_Dozeror: second é"));
    }
}

// No change of rights writes on a file system mounted read-only: the line
// says so, with where it is mounted.
TEST_F(LogFileTest, AReadOnlyFileSystemIsSaidWithItsMountPoint) {
    // The last argument asks for a read-only mount. The folder exists already as the mount point,
    // so loadOptions has nothing to create on it.
    SmallDisk disque(path(QStringLiteral("Log")), 256 * 1024, true);
    if (!disque.mounted()) GTEST_SKIP() << "a read-only disk needs root";
    loadOptions();
    StandardError erreurs;
    write({QStringLiteral("kept")});
    EXPECT_FALSE(AttendreLogEcrit(10000));
    const QString dit = erreurs.text();
    // The mount point is compared in its canonical form, with symbolic links resolved, while the
    // file keeps the path the test gave it.
    EXPECT_TRUE(dit.contains(QStringLiteral("Err: Log: the day's file cannot be written (Read-only file system): ") +
                             path(QStringLiteral("Log/20240321.Log")) +
                             QStringLiteral("; it is on a file system mounted read-only at ") +
                             QFileInfo(path(QStringLiteral("Log"))).canonicalFilePath() + QLatin1Char(':')))
        << dit.toStdString();
    EXPECT_FALSE(dit.contains(QStringLiteral("chmod"))) << dit.toStdString();
}

TEST_F(LogFileTest, BeforeTheBaseFoldersAreKnownTheDaysFileIsInTheProgramFolder) {
    // Uses the early buffer and leaves out loadOptions, so no log folder has been set. The file
    // then lands at the root of the test's disk, with the usual header.
    MainBis().ListeLogTemp.AddItem(QStringLiteral("*9:15:02:123 : : : :    :early"));
    TraceLogForce(MainBis().ListeLogTemp);
    const QStringList lines = fileLines(QStringLiteral("20240321.Log"));
    ASSERT_EQ(lines.size(), 11);
    EXPECT_EQ(lines[10], QStringLiteral("*9:15:02:123 : : : :    :early"));
    EXPECT_TRUE(DateDernierePurge.isEmpty());  // nothing of the program folder is purged
}

TEST_F(LogFileTest, LectureLogWritesTheBufferAndOpensTheChosenFile) {
    loadOptions();
    QWidget topmost;
    topmost.show();
    AfficherAuDessus(&topmost, true);
    buffer().AddItem(QStringLiteral("pending"));
    QString start, proposed, tagDuring;
    SetCMDialogForTests([&](const QString& s, const QString& p) {
        start = s;
        proposed = p;
        tagDuring = TagFenetre(&topmost);
        return path(QStringLiteral("Log/20240320.Log"));
    });
    LectureLog(DossierLog, QStringLiteral("SX_"));
    EXPECT_EQ(buffer().ListCount(), 0);
    EXPECT_EQ(fileLines(QStringLiteral("Log/20240321.Log")).last(), QStringLiteral("pending"));
    EXPECT_EQ(start, path(QStringLiteral("Log/")));
    // The proposed name is the prefix followed by today's date, in the log folder.
    EXPECT_EQ(proposed, path(QStringLiteral("Log/SX_20240321.Log")));
    EXPECT_EQ(tagDuring, QStringLiteral("-1"));  // lowered for the dialog
    EXPECT_EQ(TagFenetre(&topmost), QStringLiteral("1"));
    const QList<power::Call> calls = power::RecordedCalls();
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].action, QStringLiteral("OpenDocument"));
    EXPECT_EQ(calls[0].arguments, QStringList{path(QStringLiteral("Log/20240320.Log"))});

    // Cancelled: back on top, nothing opened.
    SetCMDialogForTests([](const QString&, const QString&) { return QString(); });
    LectureLog(DossierLog, QString());
    EXPECT_EQ(TagFenetre(&topmost), QStringLiteral("1"));
    // The recorded calls add up over the test, so a count still at 1 means the cancelled dialog
    // opened nothing.
    EXPECT_EQ(power::RecordedCalls().size(), 1);

    // Closing: not even the buffer is written.
    buffer().AddItem(QStringLiteral("late"));
    // Set only around this call and put back at once, so the rest of the test does not run as if
    // the program were closing.
    FermetureEnCours = true;
    LectureLog(DossierLog, QString());
    FermetureEnCours = false;
    // "late" is still in the list, so the call returned before handing the buffer over.
    EXPECT_EQ(buffer().ListCount(), 1);
}

// A station where nothing opens text files: the user hears why, with the file.
TEST_F(LogFileTest, ALogThatNoProgramOpensIsSaidWithItsPath) {
    loadOptions();
    // The open is made to fail with the result whose reason is checked below: no program opens
    // text files on this computer.
    power::InstallRecordingFenceForTests().openResult = 31;
    QStringList boxes;
    SetMsgBoxForTests([&](const QString& t, qint32, const QString&) {
        boxes << t;
        return vbOK;
    });
    SetCMDialogForTests([&](const QString&, const QString&) { return path(QStringLiteral("Log/20240320.Log")); });
    LectureLog(DossierLog, QString());
    const QString chemin = path(QStringLiteral("Log/20240320.Log"));
    ASSERT_EQ(boxes.size(), 1);
    // The user reads a French message with the path, while the log gets an English line with the
    // reason and the same path.
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("Le fichier log n'a pas pu être ouvert:\r\n\r\n") + chemin))
        << boxes[0].toStdString();
    EXPECT_TRUE(LignesRecentes().contains(
        QStringLiteral("Err: Log: the file could not be opened (no program opens text files on this computer): ") + chemin));
    // The replacement holds a reference to the local list of boxes, so it is removed before that
    // list goes out of scope.
    SetMsgBoxForTests(nullptr);
}

TEST_F(LogFileTest, CheckFreeFileGivesTheLowestFreeNumber) {
    // With no number taken the answer is 1, and although a line is asked for, none is logged for
    // so low a number.
    EXPECT_EQ(CheckFreeFile(QStringLiteral("Lib_DL:Test"), true), 1);
    for (qint16 n = 1; n <= 3; ++n) PrendreNumeroFichier(n);
    // Asking does not take the number: the same question below gives 4 again. The flag only
    // decides whether a line may be logged.
    EXPECT_EQ(CheckFreeFile(QStringLiteral("Lib_DL:Test"), false), 4);
    EXPECT_TRUE(LignesRecentes().isEmpty());
    EXPECT_EQ(CheckFreeFile(QStringLiteral("Lib_DL:Test"), true), 4);
    EXPECT_EQ(LignesRecentes(), QStringList{QStringLiteral("FreeFile #4 |Sub: Lib_DL:Test")});
    LibererNumeroFichier(2);
    // The gap left by 2 is used again although 3 is still taken, so the search starts from the
    // bottom and not after the highest number.
    EXPECT_EQ(CheckFreeFile(QStringLiteral("Lib_DL:Test"), true), 2);
    EXPECT_EQ(LignesRecentes().size(), 1);  // two open files or fewer: no line

    // Takes the whole range, including numbers already held. With none left the answer is 0, which
    // is not a valid number, and the error source is set.
    for (qint16 n = 1; n <= 255; ++n) PrendreNumeroFichier(n);
    EXPECT_EQ(CheckFreeFile(QStringLiteral("Lib_DL:Test"), true), 0);
    EXPECT_EQ(DerniereSourceErreur, QStringLiteral("Lib_Public:CheckFreeFile"));
}

}  // namespace
}  // namespace dz::test
