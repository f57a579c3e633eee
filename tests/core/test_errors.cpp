/*
 * Follows a failure from the error globals to the places where it is reported. GestionDesErreurs
 * takes the number, description, line and source from ErrNumero, ErrDescription, ErrLigne and
 * ErrSource, writes a framed line to the log, adds an incident and mails the text if there are
 * recipients. GestErr turns known numbers into French messages, and Guarded runs a step and
 * reports what it throws. The globals must be set before the handler is called, and the flags
 * RapportEnCours and FermetureEnCours make it ignore the call.
 */
#include <QTimer>

#include "core/errors.h"
#include "core/log.h"
#include "core/options_state.h"
#include "messaging/frm_mainbis.h"
#include "options/frm_setup.h"
#include "platform/power/power.h"
#include "shell/frm_main.h"
#include "shell/state.h"
#include "support/fixture.h"

namespace dz::test {
namespace {

// Helpers that put the program in the state a failing step leaves behind, so that a test needs one
// call per failure.
class ErrorsTest : public DozerorTest {
  protected:
    // GestionDesErreurs receives just the tag, so the globals are filled first. An omitted source
    // clears ErrSource, which keeps the source of an earlier failure out of the next report.
    void fail(qint32 number, const QString& description, qint32 line, const QString& tag,
              const QString& source = QString()) {
        ErrNumero = number;
        ErrDescription = description;
        ErrLigne = line;
        ErrSource = source;
        GestionDesErreurs(tag);
    }
    QStringList early() { return MainBis().ListeLogTemp.Items(); }
    // Mails need both the loaded options and an address. Setting OptionsChargees also moves
    // logging from the early buffer, which early() reads, to the main one.
    void recipients(const QString& to) {
        OptionsChargees = true;
        OptionsWindow().TexteEmailsAdresses->setText(to);
    }
};

TEST_F(ErrorsTest, ReportTextForms) {
    // TexteRapport takes the source and line from these globals, not from its arguments: every row
    // with a tag ends it with ":12", and the row with automation set adds "(Source: MyComponent)".
    ErrSource = QStringLiteral("MyComponent");
    ErrLigne = 12;
    // "Two sentences. " is 15 characters, so 85 more make exactly 100, the longest description
    // left as it is. At 101 the full stop inside it becomes a blank, while the length stays the
    // same.
    const QString desc100 = QStringLiteral("Two sentences. ") + QString(85, QLatin1Char('x'));
    const QString desc101 = desc100 + QLatin1Char('y');
    // Guards the boundary itself: with another length the two rows below would no longer stand on
    // either side of it.
    ASSERT_EQ(desc100.size(), 100);
    const struct {
        qint32 n;
        QString desc;
        QString tag;
        bool automation;
        QString expected;
    } cases[] = {
        {53, "File not found", "Lib_DL:LaunchDownload", false,
         "Err: 53 (File not found)  Source:Lib_DL:LaunchDownload:12"},
        {5, "Oops", "Lib_DL:LaunchDownload", true,
         "Err: 5 (Oops)  Source:Lib_DL:LaunchDownload:12 (Source: MyComponent)"},
        {53, "File not found", "  ", false, "Err: 53 (File not found)"},
        {1, desc100, "", false, "Err: 1 (" + desc100 + ")"},
        {1, desc101, "", false, "Err: 1 (Two sentences  " + QString(85, QLatin1Char('x')) + "y)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TexteRapport(c.n, c.desc, c.tag, c.automation), c.expected);
}

TEST_F(ErrorsTest, AReportIsAFramedIncidentAndAMail) {
    recipients(QStringLiteral("tech@radio.test"));
    // 0x80040005 is 0x80040000 plus 5, so the report shows the number 5 and names the automation
    // source.
    fail(0x80040005, QStringLiteral("Automation"), 12, QStringLiteral("Lib_DL:LaunchDownload"),
         QStringLiteral("Comp"));
    const QString line =
        QStringLiteral("Err: 5 (Automation)  Source:Lib_DL:LaunchDownload:12 (Source: Comp)");
    // The frame lines are as long as the text between them.
    EXPECT_EQ(LignesRecentes(), (QStringList{QString(line.size(), QLatin1Char('=')), line,
                                             QString(line.size(), QLatin1Char('='))}));
    EXPECT_EQ(MainWindow().ListeIncidents[0]->count(), 1);
    ASSERT_EQ(MailsVus().size(), 1);
    EXPECT_EQ(MailsVus()[0].message, line);
    // No title: the subject is the caption without the product's prefix.
    EXPECT_EQ(MailsVus()[0].sujet, CaptionPrincipale.mid(QStringLiteral("Vididav: ").size()));
    // The adjusted number is the one kept, not the one that came in.
    EXPECT_EQ(DernierNoErreur, 5);
    EXPECT_EQ(DerniereSourceErreur, QStringLiteral("Lib_DL:LaunchDownload"));

    // Numbers at the ends of the application range are not adjusted.
    fail(qint32(0x80040000u), QStringLiteral("x"), 1, QStringLiteral("T:a"));
    EXPECT_TRUE(LignesRecentes().contains(QStringLiteral("Err: -2147221504 (x)  Source:T:a:1")));
    fail(qint32(0x8004FFFFu), QStringLiteral("x"), 1, QStringLiteral("T:b"));
    EXPECT_TRUE(LignesRecentes().contains(QStringLiteral("Err: -2147155969 (x)  Source:T:b:1")));
}

TEST_F(ErrorsTest, AnAutomationObjectLettingGoRebootsAfterTheReportAndComesBack) {
    recipients(QStringLiteral("tech@radio.test"));
    // This number means that an automation object has disconnected. The report and its mail must
    // be out before the reboot, since nothing can be sent after it.
    fail(qint32(0x80010108u), QStringLiteral("Disconnected"), 3, QStringLiteral("Lib_X:Y"));
    ASSERT_EQ(MailsVus().size(), 1);
    EXPECT_EQ(LignesRecentes().last(),
              QStringLiteral("Reboot the Computer because of Automation Error"));
    QStringList actions;
    for (const power::Call& c : power::RecordedCalls()) actions << c.action;
    // The order matters: the autostart entry has to be written before the reboot is asked for, or
    // the program would not come back.
    EXPECT_EQ(actions,
              (QStringList{QStringLiteral("WriteAutostartEntry"), QStringLiteral("Reboot")}));
    const power::Call entry = power::RecordedCalls().first();
    // The entry carries a wait of 10000 for the restarted program.
    EXPECT_TRUE(entry.content.contains("/Wait=10000")) << entry.content.toStdString();
}

TEST_F(ErrorsTest, NumberZeroNoRecipientsAndReentry) {
    // Number 0 is no error and logs nothing, yet the tag is still remembered as the last source.
    // The options are not loaded here, so an entry would show in early().
    fail(0, QStringLiteral("nothing"), 1, QStringLiteral("T:zero"));
    EXPECT_TRUE(early().isEmpty());
    EXPECT_EQ(DerniereSourceErreur, QStringLiteral("T:zero"));

    // An address made of blanks counts as none: the failure is logged as three lines, frame, text
    // and frame, but not mailed.
    recipients(QStringLiteral("   "));
    fail(53, QStringLiteral("File not found"), 2, QStringLiteral("T:nomail"));
    EXPECT_EQ(LignesRecentes().size(), 3);
    EXPECT_TRUE(MailsVus().isEmpty());

    // Stands for a report already under way. The nested failure must leave no trace, so the log
    // keeps its three lines and the last source stays T:nomail.
    RapportEnCours = true;
    fail(54, QStringLiteral("inside"), 3, QStringLiteral("T:inside"));
    EXPECT_EQ(LignesRecentes().size(), 3);
    EXPECT_EQ(DerniereSourceErreur, QStringLiteral("T:nomail"));
    RapportEnCours = false;

    // A closing program ignores failures in the same way.
    FermetureEnCours = true;
    fail(55, QStringLiteral("closing"), 3, QStringLiteral("T:closing"));
    // Put back before the check, so the flag does not stay set for later code.
    FermetureEnCours = false;
    EXPECT_EQ(DerniereSourceErreur, QStringLiteral("T:nomail"));
}

TEST_F(ErrorsTest, TheSameFailureRepeatedIsMailedOnceAndCounted) {
    recipients(QStringLiteral("tech@radio.test"));
    for (int i = 0; i < 3; ++i)
        fail(53, QStringLiteral("File not found"), 7, QStringLiteral("Lib_DL:Loop"));
    // Same number and text but another tag, so it is a failure of its own and gets the second
    // mail.
    fail(53, QStringLiteral("File not found"), 7, QStringLiteral("Lib_UL:Other"));
    EXPECT_EQ(MailsVus().size(), 2);
    // The count includes the first occurrence: three calls give "3 times", of which one was
    // mailed.
    EXPECT_TRUE(LignesRecentes().contains(QStringLiteral(
        "Err: Same error repeated (3 times), not mailed again: Err: 53 (File not found)  "
        "Source:Lib_DL:Loop:7")));
    // Repeats add no incident either: one for the loop and one for the other place.
    EXPECT_EQ(MainWindow().ListeIncidents[0]->count(), 2);
}

// Two programs that could not start, reported from the one place within a
// second: two failures, each mailed; only the same text again is a repeat.
TEST_F(ErrorsTest, OnlyTheSameTextFromTheSamePlaceIsARepeat) {
    recipients(QStringLiteral("tech@radio.test"));
    const QString ici = QStringLiteral("Lib_Systeme:LancerProgrammeExterne");
    const QString pasExecutable = QStringLiteral("execve: Permission denied: /conv/SX3_Dozeror_Converter");
    const QString sansInterprete = QStringLiteral("execve: No such file or directory (its interpreter /usr/bin/absent, "
                                                  "named on its first line, is not there): /conv/SX3_Dozeror_Converter");
    // Number, line and tag are the same in all three calls, so the description alone tells the
    // failures apart.
    fail(53, pasExecutable, 1, ici);
    fail(53, sansInterprete, 1, ici);
    fail(53, sansInterprete, 1, ici);
    ASSERT_EQ(MailsVus().size(), 2);
    EXPECT_TRUE(MailsVus()[0].message.contains(pasExecutable)) << MailsVus()[0].message.toStdString();
    EXPECT_TRUE(MailsVus()[1].message.contains(sansInterprete)) << MailsVus()[1].message.toStdString();
    const QStringList repetes = LignesRecentes().filter(QStringLiteral("Same error repeated"));
    // The repeat is logged although no other failure follows it.
    ASSERT_EQ(repetes.size(), 1) << LignesRecentes().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(repetes[0].startsWith(QStringLiteral("Err: Same error repeated (2 times), not mailed again: Err: 53 (") +
                                      sansInterprete))
        << repetes[0].toStdString();
}

TEST_F(ErrorsTest, OtherCodeFailingDuringTheReportsPauseIsStillReported) {
    // A handler that runs once the report is done and fails there is reported
    // in its own right, not swallowed by the re-entry guard.
    QTimer::singleShot(0, [] {
        ErrNumero = 91;
        ErrDescription = QStringLiteral("Object variable not set");
        GestionDesErreurs(QStringLiteral("Frm_Main:Timer_Timer"));
    });
    // Nothing else here runs the event loop, so the timer can fire only while this call processes
    // events. The last source is then the timer's, which shows that its report was taken after the
    // one for T:first.
    fail(53, QStringLiteral("File not found"), 1, QStringLiteral("T:first"));
    EXPECT_EQ(DerniereSourceErreur, QStringLiteral("Frm_Main:Timer_Timer"));
}

TEST_F(ErrorsTest, AFailedStepIsReportedAndTheRestOfItDoesNotRun) {
    bool guarded = false;
    // The callback reads past the end of an empty vector, and at() throws std::out_of_range.
    // Guarded must catch it, report it under the given tag and line, and return false; the
    // assignment after the throw is never reached.
    const bool ok = Guarded(QStringLiteral("Lib_Test:Step"), 4, [&] {
        const std::vector<int> none;
        if (none.at(3) == 1) guarded = true;  // out of range
        guarded = true;
    });
    EXPECT_FALSE(ok);
    EXPECT_FALSE(guarded);
    EXPECT_EQ(DerniereSourceErreur, QStringLiteral("Lib_Test:Step"));
    // The line is the 4 handed to Guarded, not a position found from the exception.
    EXPECT_EQ(ErrLigne, 4);
}

TEST_F(ErrorsTest, GestErrMessagesAndWhereTheyGo) {
    // The name put into a message is trimmed, and characters such as a tab or an accented letter
    // become blanks, while the message's own accents stay. The source is added only if it starts
    // with "(Source:" in upper or lower case, so "BTrieve (Source:" is left out. A caller is named
    // on a line of its own, and an unknown number gives "inconnue".
    const struct {
        qint32 n;
        const char* texte;
        const char* source;
        const char* appelant;
        QString expected;
    } cases[] = {
        {9, "21", "", "", "N° station hors limite:21"},
        {2002, "VUVE038.bt6", "", "", "Fichier VUVE038.bt6 inconnu"},
        {2003, " VUVEA22.bt6 ", "(Source:Lib_DL:LaunchDownload)", "",
         "Fichier VUVEA22.bt6 non ouvert\r\n(Source:Lib_DL:LaunchDownload)"},
        {2003, "VUVEA22.bt6", "BTrieve (Source:Lib_DL:LaunchDownload)", "",
         "Fichier VUVEA22.bt6 non ouvert"},
        {2004, "", "", "Lib_Data:BTRieve",
         "Vous n'êtes pas connecté au serveur\n|Sub: Lib_Data:BTRieve"},
        {2005, "", "(SOURCE:x)", "",
         "Problème à l'ouverture des fichiers de la base de données\r\n(SOURCE:x)"},
        {7, "", "", "", "Err: 7 inconnue"},
        {2002, "Fiche\xC3\xBC\tX", "", "", "Fichier Fiche  X inconnu"},
    };
    for (const auto& c : cases) {
        GestErr(c.n, QString::fromUtf8(c.texte), QString::fromUtf8(c.source), true,
                QString::fromUtf8(c.appelant));
        EXPECT_EQ(LignesRecentes().last(), c.expected) << c.n;
    }
    // With the fourth argument true the messages were logged but made no incident.
    EXPECT_EQ(MainWindow().ListeIncidents[0]->count(), 0);

    TrayActif = true;
    // With TrayActif set and the fourth argument false, the same message gets an "Err: " prefix, a
    // frame and an incident.
    GestErr(2003, QStringLiteral("VUVEA22.bt6"), QString(), false, QString());
    const QStringList& log = LignesRecentes();
    EXPECT_EQ(log.last(),
              QString(QStringLiteral("Err: Fichier VUVEA22.bt6 non ouvert").size(), '='));
    // The last line is the lower frame, so the text is the one before it.
    EXPECT_EQ(log[log.size() - 2], QStringLiteral("Err: Fichier VUVEA22.bt6 non ouvert"));
    EXPECT_EQ(MainWindow().ListeIncidents[0]->count(), 1);
}

}  // namespace
}  // namespace dz::test
