// The FTP server presets of the "_Internet" settings file.
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>

#include "dialogs/msgbox.h"
#include "options/control_binding.h"
#include "options/frm_setup_ftp_test.h"
#include "options_fixture.h"
#include "platform/cp1252/cp1252.h"

namespace dz::test {
namespace {

// The tests write the settings file first and call load() after it, because the form takes its
// values from the file at that moment. The permission bits are read from the disk itself.
class FtpPresetsTest : public OptionsTest {
  protected:
    // The file's permission bits, -1 when it is missing.
    int mode(const QString& relative) {
        struct stat st {};
        if (::stat(QFile::encodeName(path(relative)).constData(), &st) != 0) return -1;
        // The mask drops the file type and keeps the permission, set-id and sticky bits: a regular
        // file of 0100600 gives 0600. No masked value can equal the -1 of a missing file.
        return int(st.st_mode & 07777);
    }
};

// The server name decides whether a row counts. Row 4 has nothing else, while row 7 has four other
// keys behind a server of two spaces, which counts as none.
TEST_F(FtpPresetsTest, RowsWithoutAServerComeUpEmptyAndActive) {
    writeSettings(kInternet,
                  "[ServeurFTP_4]\r\nServeur=ftp.radio.test\r\n"
                  "[ServeurFTP_7]\r\nServeur=  \r\nNoPort=2121\r\nUser=u\r\nPW=p\r\nRetry=1\r\n");
    FrmSetup& f = load();
    ASSERT_EQ(f.TexteFTPServeur.size(), 20u);
    for (size_t i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(f.ComboFTPCnx[i]->currentText(), QStringLiteral("Active"));
        EXPECT_EQ(ValeurCase(f.CheckFTPSSL[i]), 0);
        EXPECT_EQ(ValeurCase(f.CheckFTPSSH[i]), 0);
        // Row 4 has passed the checks common to all rows and leaves here, since its port of 21 and
        // its ticked retry box would fail the empty-row checks below.
        if (i == 4) {
            // A server alone takes the defaults of every other key.
            EXPECT_EQ(f.TexteFTPNoPort[i]->text(), QStringLiteral("21"));
            EXPECT_EQ(ValeurCase(f.CheckFTPRetry[i]), 1);
            continue;
        }
        EXPECT_EQ(f.TexteFTPNoPort[i]->text(), QString());
        EXPECT_EQ(f.TexteFTPUser[i]->text(), QString());
        EXPECT_EQ(f.TexteFTPPW[i]->text(), QString());
        EXPECT_EQ(ValeurCase(f.CheckFTPRetry[i]), 0);
    }
    // Filling the controls must not look like an edit by the user.
    EXPECT_FALSE(ModifOptionsFTP);

    // A save writes 20 whole sections; the unused row 7 loses its leftovers.
    f.SaveSettingsInternet();
    // The names are compared in alphabetical order, so one string serves every row. In file order
    // row 7 could differ, as some of its keys were there before the save.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(keys(kInternet, QStringLiteral("ServeurFTP_%1").arg(i), true),
                  "Cnx,Dossier,NoPort,PW,Retry,SecuriteSSH,SecuriteSSL,Serveur,User")
            << i;
    const QString row7 = QStringLiteral("ServeurFTP_7");
    // An empty string means that the key is there with nothing after the equals sign. A key that
    // is absent would read as "<missing>".
    EXPECT_EQ(value(kInternet, row7, QStringLiteral("NoPort")), QString());
    EXPECT_EQ(value(kInternet, row7, QStringLiteral("PW")), QString());
    EXPECT_EQ(value(kInternet, row7, QStringLiteral("Cnx")), QStringLiteral("0"));
    EXPECT_EQ(value(kInternet, row7, QStringLiteral("Retry")), QStringLiteral("0"));
}

TEST_F(FtpPresetsTest, ThePasswordIsStoredExactlyAsTyped) {
    FrmSetup& f = load();
    // The outer spaces could be trimmed, the semicolon taken for a comment, %41 decoded to "A" and
    // the quote stripped. The accented letter depends on the code page.
    const QString pw = QStringLiteral(" é;x=%41\"y ");
    f.TexteFTPServeur[2]->setText(QStringLiteral("ftp.radio.test"));
    f.TexteFTPPW[2]->setText(pw);
    f.SaveSettingsInternet();
    // The raw bytes are searched, because reading through value() could hide a change made alike
    // on both ways. The line breaks at each end leave no room for added quotes or lost spaces.
    EXPECT_TRUE(readFile(kInternet).contains(QByteArray("\r\nPW=") + cp1252::Encode(pw) + "\r\n"));
}

TEST_F(FtpPresetsTest, TheFileIsOnlyEverReadableByItsOwner) {
    const struct {
        const char* what;
        int before;  // -1: no file yet
        bool save;
    } cases[] = {
        {"made by a save", -1, true},
        {"widened, then saved", 0644, true},
        {"widened, then loaded", 0666, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        freshRun();
        // The first case needs a start without any file, so that the save itself has to create it
        // with the right bits.
        QFile::remove(path(kInternet));
        if (c.before >= 0) {
            writeSettings(kInternet, "[ServeurFTP_0]\r\nServeur=a.test\r\nPW=secret\r\n");
            // The bits are set after the file is written, so the wide mode is really what the load
            // finds.
            ASSERT_EQ(::chmod(QFile::encodeName(path(kInternet)).constData(), mode_t(c.before)), 0);
        }
        FrmSetup& f = load();
        if (c.save) {
            f.TexteFTPPW[0]->setText(QStringLiteral("secret2"));
            f.SaveSettingsInternet();
            EXPECT_EQ(value(kInternet, QStringLiteral("ServeurFTP_0"), QStringLiteral("PW")),
                      QStringLiteral("secret2"));
        }
        // The third case gets here without a save, so loading alone must bring 0666 down to 0600.
        EXPECT_EQ(mode(kInternet), 0600);
    }
    // Made read-only on purpose by its owner: only the others' rights go.
    for (int before : {0444, 0400}) {
        freshRun();
        writeSettings(kInternet, "[ServeurFTP_0]\r\nServeur=a.test\r\n");
        ASSERT_EQ(::chmod(QFile::encodeName(path(kInternet)).constData(), mode_t(before)), 0);
        load();
        // 0444 loses the read bits of the group and the others and becomes 0400; 0400 has nothing
        // to lose. The owner's write bit is not added back.
        EXPECT_EQ(mode(kInternet), 0400) << before;
    }
}

TEST_F(FtpPresetsTest, NoPasswordReachesALogLine) {
    const QString pw = QStringLiteral("Zq7-secret-pw");
    // Cnx=9 and SecuriteSSL=5 are values their controls refuse, so the load has something to
    // report about the very section that holds the password.
    writeSettings(kInternet, QByteArray("[ServeurFTP_3]\r\nServeur=a.test\r\nPW=") + pw.toLatin1() +
                                 "\r\nCnx=9\r\nSecuriteSSL=5\r\n");
    FrmSetup& f = load();
    ASSERT_EQ(f.TexteFTPPW[3]->text(), pw);
    // Without at least one report, the search for the password at the end would prove nothing.
    ASSERT_GT(reports(QStringLiteral("FrmSetup:InitSettingsInternet")), 0);

    // A save that cannot write the file reports every key it could not write.
    ASSERT_TRUE(QFile::remove(path(kInternet)));
    // A folder in the file's place makes every write fail, whatever the rights of the user running
    // the test.
    ASSERT_TRUE(QDir().mkpath(path(kInternet)));
    // The edit marks the FTP group; SauverOptions would skip it otherwise.
    f.TexteFTPUser[3]->setText(QStringLiteral("u"));
    f.SauverOptions();
    EXPECT_GT(reports(QStringLiteral("FrmSetup:SaveSettingsInternet")), 0);
    EXPECT_TRUE(ModifOptionsFTP);

    // Reports are looked for in two places, the recent log lines and the form's own list.
    for (const QString& l : LignesRecentes()) EXPECT_FALSE(l.contains(pw)) << l.toStdString();
    for (const QString& l : f.ListeLog.Items()) EXPECT_FALSE(l.contains(pw)) << l.toStdString();
}

// A preset's port takes 1 to 65535 only, typed or handed back by the test
// window: anything else is refused with a box naming it and the range, and
// the preset keeps the port it had.
TEST_F(FtpPresetsTest, APresetsPortTakesOnlyAPort) {
    writeSettings(kInternet, "[ServeurFTP_2]\r\nServeur=ftp.radio.test\r\nNoPort=2121\r\n");
    FrmSetup& f = load();
    QStringList boites;
    // The replacement answers at once and keeps the text, so no box waits for a click.
    SetMsgBoxForTests([&](const QString& texte, qint32, const QString&) {
        boites << texte;
        return vbOK;
    });
    QLineEdit* port = f.TexteFTPNoPort[2];
    ASSERT_EQ(port->text(), QStringLiteral("2121"));
    // The four refused entries come first, so each must bring back 2121. Then 65535, the upper
    // bound, is taken, and 990 replaces it.
    const struct {
        const char* tape;
        bool pris;
    } cas[] = {{"70000", false}, {"0", false}, {"-21", false}, {"21a", false}, {"65535", true}, {"990", true}};
    QString attendu = QStringLiteral("2121");
    for (const auto& c : cas) {
        SCOPED_TRACE(c.tape);
        boites.clear();
        // As typed: the text changes, then the box is left.
        port->selectAll();
        // insert() replaces the selection and sets the modified mark as typing does, whereas
        // setText() would clear that mark.
        port->insert(QString::fromLatin1(c.tape));
        ASSERT_TRUE(port->isModified());
        emit port->editingFinished();
        if (c.pris) {
            attendu = QString::fromLatin1(c.tape);
            EXPECT_TRUE(boites.isEmpty());
        } else {
            EXPECT_EQ(boites, QStringList{QStringLiteral("« %1 » n'est pas accepté : « Port » prend un nombre entier "
                                                         "de 1 à 65535.")
                                              .arg(QString::fromLatin1(c.tape))});
        }
        EXPECT_EQ(port->text(), attendu);
    }
    f.SaveSettingsInternet();
    // The last accepted port is the one saved; no refused text has reached the file.
    EXPECT_EQ(value(kInternet, QStringLiteral("ServeurFTP_2"), QStringLiteral("NoPort")), QStringLiteral("990"));
    EXPECT_TRUE(RefusPortFTP(QStringLiteral("99999")).contains(QStringLiteral("de 1 à 65535")));
    EXPECT_TRUE(RefusPortFTP(QString()).isEmpty()) << "blank: the default port";
    SetMsgBoxForTests(nullptr);
}

}  // namespace
}  // namespace dz::test
