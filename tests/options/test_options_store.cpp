// The options store on its own: every group loads and saves with neither
// the options window nor the main window created.
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <functional>

#include "core/folders.h"
#include "options/options_store.h"
#include "options_fixture.h"
#include <QScopeGuard>

namespace dz::test {
namespace {

// The tests of this class work on StockOptions and the load and save functions directly. They
// never call load(), which would bring up a form, and set the group flags by hand because no
// control does it for them.
class OptionsStoreTest : public OptionsTest {
  protected:
    void SetUp() override {
        // The base class sets up its environment first, and InitGeneral runs on top of it. The
        // cache is emptied last, so the first read of a test goes to its own file.
        OptionsTest::SetUp();
        InitGeneral();
        ini::ClearCache();
    }
    void TearDown() override {
        // Nothing here may have needed a window.
        EXPECT_FALSE(OptionsWindowExiste());
        EXPECT_FALSE(MainWindowExiste());
        OptionsTest::TearDown();
    }
};

// The test follows one group through a load, an edit of the model, a save and a failed save. The
// checks after the load tell the model, which keeps each box's 0, 1 or 2, from the published copy,
// which holds ready answers.
TEST_F(OptionsStoreTest, TheGeneralGroupLoadsPublishesAndSavesWithoutAWindow) {
    writeSettings(kMain,
                  "[Windows]\r\nLaunch=1\r\nNbJoursReboot=9\r\n"
                  "[Comportement]\r\nErrReseau=7\r\nDLEventPoste=2\r\n"
                  "[MAJ_Version]\r\nTTS=0\r\nFormat=3\r\n"
                  "[Emails]\r\nAdresses=regie@radio.test\r\nErr_4=1\r\nErr_5=2\r\n"
                  "[DL_SX]\r\nDossier=A:\\Modules\\SX\\\r\n");
    int suivis = 0;
    QString dossierVu;
    // The folder is copied at the moment of the call, which shows that the model is already filled
    // when the hook runs, not only after the load returns.
    SetOptionsGeneralHook([&] {
        ++suivis;
        dossierVu = StockOptions.General.DossierSX;
    });
    // The hook refers to local variables. The guard takes it out on every way out of the test,
    // including the early return of a failed ASSERT.
    const auto remiseOptionsGeneralHook = qScopeGuard([] { SetOptionsGeneralHook(nullptr); });
    // Raised on purpose: the load has to bring it down, as the model then agrees with the file.
    ModifOptionsGeneral = true;
    ChargerOptionsGeneral();
    SetOptionsGeneralHook(nullptr);

    const ModeleGeneral& g = StockOptions.General;
    EXPECT_FALSE(ModifOptionsGeneral);
    EXPECT_EQ(g.Launch, 1);
    EXPECT_EQ(g.SoundCard, 1);  // default of a missing key
    // This is the stored DLEventPoste=2; the greyed state is kept as it is in the model.
    EXPECT_EQ(g.Questions[1], 2);
    EXPECT_EQ(g.ErrReseau, 3);  // pulled into the four choices
    EXPECT_EQ(g.MAJVersion[0], 1);
    EXPECT_EQ(g.MAJVersion[7], 0);
    EXPECT_EQ(g.FormatVersion, 3);
    EXPECT_EQ(g.NbJoursReboot, 9);
    EXPECT_EQ(g.DossierSX, QStringLiteral("A:\\Modules\\SX\\"));
    EXPECT_EQ(suivis, 1);
    EXPECT_EQ(dossierVu, g.DossierSX);
    EXPECT_TRUE(QDir(path(QStringLiteral("Modules/SX"))).exists());
    // What the log and the database recovery read; a greyed box mails nothing.
    EXPECT_EQ(OptionsGenerales.EmailsAdresses, QStringLiteral("regie@radio.test"));
    // Err_4=1 gives true and Err_5=2 gives false. The outer parentheses keep the macro from
    // splitting the braced list at its commas.
    EXPECT_EQ(OptionsGenerales.Email,
              (std::array<bool, 6>{false, false, false, false, true, false}));
    EXPECT_EQ(OptionsGenerales.IndexNbJourPoste, 9);
    EXPECT_EQ(OptionsGenerales.ErrReseau, 3);
    // Loading reads only.
    EXPECT_EQ(keys(kMain, QStringLiteral("Windows")), "Launch,NbJoursReboot");

    StockOptions.General.Launch = 0;
    StockOptions.General.Email[1] = 1;
    StockOptions.General.ErrReseau = -1;  // no choice: the key is left as it is
    StockOptions.General.SoundCard = 0;   // no sound card: no output keys
    // Editing the model marks nothing by itself, and the save needs the mark.
    ModifOptionsGeneral = true;
    SauverOptionsGeneral();
    EXPECT_FALSE(ModifOptionsGeneral);
    EXPECT_EQ(value(kMain, QStringLiteral("Windows"), QStringLiteral("Launch")),
              QStringLiteral("0"));
    EXPECT_EQ(value(kMain, QStringLiteral("Emails"), QStringLiteral("Err_1")), QStringLiteral("1"));
    EXPECT_EQ(value(kMain, QStringLiteral("Emails"), QStringLiteral("Err_5")), QStringLiteral("2"));
    // The file keeps its 7. The 3 it was pulled to during the load is not written either.
    EXPECT_EQ(value(kMain, QStringLiteral("Comportement"), QStringLiteral("ErrReseau")),
              QStringLiteral("7"));
    EXPECT_EQ(value(kMain, QStringLiteral("SoundCard"), QStringLiteral("Active")),
              QStringLiteral("0"));
    // This text is what value() gives for a key that is not there.
    EXPECT_EQ(value(kMain, QStringLiteral("General_Out"), QStringLiteral("Pipe_00_Nature")),
              QStringLiteral("<missing>"));
    // The keys already in the file keep their places, and the new ones follow in the order they
    // are written.
    EXPECT_EQ(keys(kMain, QStringLiteral("Emails")),
              "Adresses,Err_4,Err_5,SMTPS,Err_0,Err_1,Err_2,Err_3");
    EXPECT_EQ(value(kMain, QStringLiteral("DL_SX"), QStringLiteral("Dossier")),
              QStringLiteral("A:\\Modules\\SX\\"));

    // A file that cannot be written keeps the group marked.
    ASSERT_TRUE(QFile::remove(path(kMain)));
    ASSERT_TRUE(QDir().mkpath(path(kMain)));
    ModifOptionsGeneral = true;
    SauverOptionsGeneral();
    EXPECT_TRUE(ModifOptionsGeneral);
    EXPECT_GT(reports(QStringLiteral("FrmSetup:SaveSettings")), 0);
}

// Each case goes once through the disk: load the defaults, edit, save, wipe the memory, load again
// and compare. Values that were not edited are compared too, so a save that spoils its neighbours
// is noticed.
TEST_F(OptionsStoreTest, EachGroupSavedFromItsModelLoadsBackTheSame) {
    const struct {
        const char* group;
        bool* flag;
        std::function<void()> edit;
        std::function<void()> save;
        std::function<void()> load;
        std::function<bool()> sameAsEdited;
        const char* file;
    } cases[] = {
        {"FTP presets", &ModifOptionsFTP,
         [] {
             // The last preset, so a loop that stops one row early would lose the edit.
             ModeleServeurFTP& s = StockOptions.ServeursFTP[19];
             s.Serveur = QStringLiteral("sftp.radio.test");
             s.PW = QStringLiteral("mot de passe;=é");
             s.Cnx = 1;
             s.Retry = 0;
             s.SSH = 1;
         },
         SauverServeursFTP, ChargerServeursFTP,
         [] {
             const ModeleServeurFTP& s = StockOptions.ServeursFTP[19];
             return s.Serveur == QStringLiteral("sftp.radio.test") &&
                    s.PW == QStringLiteral("mot de passe;=é") && s.Cnx == 1 && s.Retry == 0 &&
                    s.SSH == 1 && StockOptions.ServeursFTP[0].Cnx == 0;
         },
         "Settings/SX3_Dozeror/SX3_Dozeror_Internet.Ini"},
        {"UDP channels", &ModifOptionsUDP,
         [] {
             // The empty second value is the port. It must come back empty and not as the default
             // of the channel.
             StockOptions.UDP.Ecoute[4] = {QStringLiteral("127.0.0.2"), QString(), 2, QString()};
             StockOptions.UDP.Envoi[6].PortC = QStringLiteral("8006");
             StockOptions.UDP.Envoi[6].Actif = 1;
         },
         SauverCanauxUDP, ChargerCanauxUDP,
         [] {
             const ModeleUDP& u = StockOptions.UDP;
             // Channel 8 was not edited: its 104 is the default, which has to survive the save and
             // the second load.
             return u.Ecoute[4].IP == QStringLiteral("127.0.0.2") && u.Ecoute[4].Port.isEmpty() &&
                    u.Ecoute[4].Actif == 2 && u.Envoi[6].PortC == QStringLiteral("8006") &&
                    u.Envoi[6].Actif == 1 && u.Envoi[8].Port == QStringLiteral("104");
         },
         "Settings/SX3_Dozeror/SX3_Dozeror.Ini"},
        {"conversion effects", &ModifOptionsEffets,
         [] {
             ModeleEffets& e = StockOptions.Effets;
             e.CutActif = 1;
             e.Silence = 1;
             e.Nature = 2;
             e.Niveaux = {-40, 12};
             e.ValeurMax = QStringLiteral("10");
         },
         SauverEffets, ChargerEffets,
         [] {
             const ModeleEffets& e = StockOptions.Effets;
             // The threshold of -50 was not edited either and comes from the defaults.
             return e.CutActif == 1 && e.Silence == 1 && e.Nature == 2 &&
                    e.Niveaux == std::array<qint32, 2>{-40, 12} &&
                    e.ValeurMax == QStringLiteral("10") && e.CutSeuil[0] == QStringLiteral("-50");
         },
         "Settings/SX3_Dozeror/SX3_Dozeror.Ini"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.group);
        freshRun();
        InitGeneral();
        ini::ClearCache();
        // The defaults of an empty file first, then the edit.
        c.load();
        c.edit();
        *c.flag = true;
        c.save();
        EXPECT_FALSE(*c.flag);
        ASSERT_FALSE(readFile(QString::fromLatin1(c.file)).isEmpty());

        // Both copies in memory have to go, the model and the cached file. If either stayed, the
        // comparison could pass without the file being read.
        ResetOptionsStore();
        ini::ClearCache();
        *c.flag = true;
        c.load();
        EXPECT_TRUE(c.sameAsEdited());
        // Only the effects' load leaves the mark to whoever set it.
        EXPECT_EQ(*c.flag, c.flag == &ModifOptionsEffets);
    }
    // The presets' passwords stay readable by the owner alone.
    struct stat st {};
    // A failed stat() ends the test here, as the zeroed structure would say nothing about the
    // file. The mask below keeps the nine read, write and execute bits.
    ASSERT_EQ(::stat(QFile::encodeName(path(kInternet)).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace dz::test
