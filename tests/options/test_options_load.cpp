// The start-up load of the options window and the change flags of its groups.
#include <QDir>
#include <QFile>
#include <functional>

#include "core/identity.h"
#include "core/text.h"
#include "dialogs/frm_msg.h"
#include "options/control_binding.h"
#include "options_fixture.h"
#include "platform/winapi/paths.h"
#include "shell/state.h"
#include "system/version.h"

namespace dz::test {
namespace {

using OptionsLoadTest = OptionsTest;

// With no file to read, what the controls show is each key's own default. An empty state and a
// default are different things here: a sound card box nobody set is clear, but its default is
// ticked.
TEST_F(OptionsLoadTest, WithoutSettingsFilesEveryGroupComesUpWithItsDefaults) {
    FrmSetup& f = load();

    EXPECT_EQ(f.windowTitle(),
              QStringLiteral("Options: Vididav: Dozeror - ") + VersionApplication());
    EXPECT_TRUE(OptionsChargees);
    // The loading flag must be down again by now and no group may be marked, or a later save would
    // write groups nobody touched.
    EXPECT_FALSE(ChargementOptions);
    EXPECT_FALSE(anyFlag());
    EXPECT_FALSE(f.isVisible());

    // General.
    EXPECT_EQ(ValeurCase(f.CheckSoundCard), 1);
    EXPECT_EQ(ValeurCase(f.CheckLaunch), 0);
    // One entry for each box, in index order: only boxes 2 and 5 are off by default.
    const int versions[] = {1, 1, 0, 1, 1, 0, 1, 1};
    for (size_t i = 0; i < f.CheckMAJVersion.size(); ++i)
        EXPECT_EQ(ValeurCase(f.CheckMAJVersion[i]), versions[i]) << i;
    EXPECT_TRUE(f.OptionErrReseau[0]->isChecked());
    EXPECT_EQ(f.ComboFormatVersion->currentText(), QStringLiteral("dd/MM/yyyy hh:mm:ss"));
    // The sixth entry of the list: 7 × 6 = 42 days.
    EXPECT_EQ(f.ComboNbJourPoste->currentText(), QStringLiteral("042 J"));
    EXPECT_EQ(f.TexteEmailsAdresses->text(), QString());
    for (QCheckBox* c : f.CheckEmail) EXPECT_EQ(ValeurCase(c), 0);
    const QString modules = MainWindow().TexteDossierSX->text();
    // The default is built from the first local folder, with CheckRep applied before the subfolder
    // is added.
    EXPECT_EQ(modules, CheckRep(DossierLocal[0]) + QStringLiteral("Downloads\\"));
    // Loading the folder box makes the folder.
    EXPECT_TRUE(QDir(platform::MapPath(modules)).exists()) << modules.toStdString();

    // Loading reads: no settings file is written.
    EXPECT_FALSE(QFile::exists(path(kMain)));
    EXPECT_FALSE(QFile::exists(path(kInternet)));
}

TEST_F(OptionsLoadTest, TheSplashShowsTheStepsAndLogsTwoLinesOnlyWhileItIsShown) {
    const QStringList frames{QStringLiteral("----- Dozeror Options: Init: UDP -----"),
                             QStringLiteral("----- Dozeror Setup: End -----")};
    for (const bool splash : {true, false}) {
        SCOPED_TRACE(splash);
        freshRun();
        // The flag and the window are set up before load(), which reports its steps while it runs.
        SplashActif = splash;
        if (splash) WaitWindow().show();
        load();
        QStringList lines;
        // The log may hold other lines, so only those with the prefix of these two are kept, in
        // the order they were logged.
        for (const QString& l : LignesRecentes())
            if (l.startsWith(QStringLiteral("----- Dozeror"))) lines << l;
        // The comparison is on the whole list: a third line, a missing one or a swapped pair
        // fails, and without the splash the list must be empty.
        EXPECT_EQ(lines, splash ? frames : QStringList());
        if (splash)
            EXPECT_EQ(WaitWindow().Status(), QStringLiteral("Dozeror Setup: End"));
        else
            EXPECT_FALSE(WaitWindowExiste());
    }
}

// Every group holds stored values that differ from the defaults, and
// controls whose change handlers do more than mark their group.
const QByteArray kEveryGroup =
    "[SoundCard]\r\nActive=2\r\n[Windows]\r\nLaunch=1\r\nNbJoursReboot=3\r\n"
    "[Comportement]\r\nTraceLogFTP=1\r\nErrReseau=1\r\n[MAJ_Version]\r\nFormat=4\r\nMusique=1\r\n"
    "[Emails]\r\nAdresses=regie@radio.test\r\nErr_4=1\r\n[DL_SX]\r\nDossier=A:\\Modules\\\r\n"
    "[UDP_IN]\r\nIP_2=127.0.0.2\r\nPort_2=5002\r\nActif_2=1\r\n"
    "[UDP_OUT]\r\nIP_0=127.0.0.3\r\nActif_0=1\r\nPortB_0=7000\r\n"
    "[Effet_Cut]\r\nActive=1\r\nDebut=1\r\nFin=1\r\nSilence=1\r\n"
    "[Effet_Normalisation]\r\nActive=1\r\nNature=3\r\nValeurFixe=-6\r\nValeurDesiree=-3\r\n";

// The first half shows that filling the controls leaves the flags down; the second half makes the
// same kind of change by hand and expects the flag of that group alone.
TEST_F(OptionsLoadTest, LoadedValuesMarkNothingAndTheSameChangesAfterTheLoadMarkTheirGroup) {
    writeSettings(kMain, kEveryGroup);
    writeSettings(kInternet,
                  "[ServeurFTP_0]\r\nServeur=ftp.radio.test\r\nUser=u\r\nSecuriteSSL=1\r\n");
    ForcerErrReseauReouverture = true;  // the load also writes a key
    FrmSetup& f = load();
    EXPECT_FALSE(anyFlag());
    // This check and the next make sure the stored values really reached the controls. Flags left
    // down by a load that did nothing would mean little.
    ASSERT_EQ(f.TexteFTPServeur[0]->text(), QStringLiteral("ftp.radio.test"));
    ASSERT_EQ(ValeurCase(f.CheckEffectActif[1]), 1);

    // Each change must differ from the loaded state, because a control set to the value it already
    // has emits no change signal. Listening box 2 and the start cut were loaded ticked, so they
    // are cleared; the uptime list goes from 3 to 9; the forced network choice goes from 2 to 3.
    const struct {
        const char* what;
        std::function<void()> change;
        bool* flag;
    } cases[] = {
        {"e-mail box", [&] { f.CheckEmail[2]->setChecked(true); }, &ModifOptionsGeneral},
        {"network error", [&] { f.OptionErrReseau[3]->setChecked(true); }, &ModifOptionsGeneral},
        {"uptime list", [&] { f.ComboNbJourPoste->setCurrentIndex(9); }, &ModifOptionsGeneral},
        {"digital level", [&] { f.SliderDigitalLevelOut[0]->setValue(40); }, &ModifOptionsGeneral},
        {"addresses", [&] { f.TexteEmailsAdresses->setText(QStringLiteral("x@y.test")); },
         &ModifOptionsGeneral},
        {"modules folder",
         [&] { MainWindow().TexteDossierSX->setText(QStringLiteral("A:\\Autre\\")); },
         &ModifOptionsGeneral},
        {"listening port", [&] { f.TexteUDPPortSource[5]->setText(QStringLiteral("6000")); },
         &ModifOptionsUDP},
        {"listening box", [&] { f.CheckUDPInActif[2]->setChecked(false); }, &ModifOptionsUDP},
        {"sending box", [&] { f.CheckUDPOutActif[8]->setChecked(true); }, &ModifOptionsUDP},
        {"sending port 4", [&] { f.TexteUDPPortDCible[1]->setText(QStringLiteral("9")); },
         &ModifOptionsUDP},
        {"start cut", [&] { f.CheckEffetCutDebut->setChecked(false); }, &ModifOptionsEffets},
        {"trim choice", [&] { f.OptionEffetTrim[0]->setChecked(true); }, &ModifOptionsEffets},
        {"fixed gain", [&] { f.SliderEffetNormalisation[1]->setValue(2); }, &ModifOptionsEffets},
        {"threshold", [&] { f.TexteEffetCutSeuil[1]->setText(QStringLiteral("250")); },
         &ModifOptionsEffets},
        {"password", [&] { f.TexteFTPPW[4]->setText(QStringLiteral("pw")); }, &ModifOptionsFTP},
        {"passive", [&] { f.ComboFTPCnx[0]->setCurrentIndex(1); }, &ModifOptionsFTP},
        {"SSH", [&] { f.CheckFTPSSH[19]->setChecked(true); }, &ModifOptionsFTP},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Nothing is saved between the cases, so each mark would stay up and spoil the next count.
        ModifOptionsGeneral = ModifOptionsUDP = ModifOptionsEffets = ModifOptionsFTP = false;
        c.change();
        EXPECT_TRUE(*c.flag);
        // The sum counts the marked groups. Together with the check above it, 1 means the expected
        // flag and no other, so a handler that marks a second group is caught.
        EXPECT_EQ(int(ModifOptionsGeneral) + int(ModifOptionsUDP) + int(ModifOptionsEffets) +
                      int(ModifOptionsFTP),
                  1);
    }
}

// A refusal is reported and passed over, and must not stop the keys after it from being read. That
// is why good values follow the bad ones in each group.
TEST_F(OptionsLoadTest, ARefusedValueCostsOnlyItsOwnControl) {
    // One value each group's controls refuse, between values they take.
    writeSettings(kMain,
                  "[SoundCard]\r\nActive=7\r\n[Windows]\r\nLaunch=1\r\n"
                  "[MAJ_Version]\r\nFormat=9\r\nTTS=0\r\n"
                  "[UDP_IN]\r\nActif_1=3\r\nPort_1=4001\r\nPort_8=4008\r\n"
                  "[Effet_Cut]\r\nSilence=2\r\nSeuildB=-40\r\n"
                  "[Effet_Normalisation]\r\nValeurFixe=15\r\nValeurMax=6\r\n");
    writeSettings(kInternet,
                  "[ServeurFTP_0]\r\nServeur=a.test\r\nCnx=5\r\nDossier=/in\r\n"
                  "[ServeurFTP_19]\r\nServeur=z.test\r\nSecuriteSSH=-1\r\nRetry=0\r\n");
    FrmSetup& f = load();

    // The two general refusals are Active=7 and Format=9.
    EXPECT_EQ(reports(QStringLiteral("FrmSetup:InitSettings")), 2);
    // Cnx=5 on row 0 and SecuriteSSH=-1 on row 19, the first and the last preset.
    EXPECT_EQ(reports(QStringLiteral("FrmSetup:InitSettingsInternet")), 2);
    // Actif_1=3, as a check box takes 0 to 2.
    EXPECT_EQ(reports(QStringLiteral("FrmSetup:InitSettingsPeripheriques")), 1);
    // Silence=2 has no button of its own, and ValeurFixe=15 is more than the slider takes.
    EXPECT_EQ(reports(QStringLiteral("FrmSetup:InitSettingsConvert")), 2);

    // The refused controls keep their state...
    EXPECT_EQ(ValeurCase(f.CheckSoundCard), 0);
    // A list that refuses its index is left with no entry selected.
    EXPECT_EQ(f.ComboFormatVersion->currentIndex(), -1);
    EXPECT_EQ(ValeurCase(f.CheckUDPInActif[1]), 0);
    EXPECT_TRUE(f.OptionEffetTrim[0]->isChecked());
    EXPECT_EQ(f.SliderEffetNormalisation[1]->value(), 0);
    EXPECT_EQ(f.ComboFTPCnx[0]->currentIndex(), -1);
    EXPECT_EQ(ValeurCase(f.CheckFTPSSH[19]), 0);
    // ...and everything else is loaded.
    EXPECT_EQ(ValeurCase(f.CheckLaunch), 1);
    // The default of this box is 1, so a 0 can only have come from the file. The same goes for the
    // retry box of row 19 below.
    EXPECT_EQ(ValeurCase(f.CheckMAJVersion[7]), 0);
    EXPECT_EQ(f.TexteUDPPortSource[1]->text(), QStringLiteral("4001"));
    EXPECT_EQ(f.TexteUDPPortSource[8]->text(), QStringLiteral("4008"));
    EXPECT_EQ(f.TexteEffetCutSeuil[0]->text(), QStringLiteral("-40"));
    EXPECT_EQ(f.TexteEffetNormalisationMax->text(), QStringLiteral("6"));
    // Dossier belongs to the same row as the refused Cnx, so the rest of a preset is not dropped
    // with one bad key.
    EXPECT_EQ(f.TexteFTPDossier[0]->text(), QStringLiteral("/in"));
    EXPECT_EQ(ValeurCase(f.CheckFTPRetry[19]), 0);

    EXPECT_TRUE(OptionsChargees);
    EXPECT_FALSE(ChargementOptions);
    EXPECT_FALSE(anyFlag());
}

// Two saves are compared, with a full load between them. A key that is written but not read back,
// or read in another form than it was written, changes the bytes of the second file.
TEST_F(OptionsLoadTest, EveryGroupWrittenBySaveReadsBackAndSavesToTheSameBytes) {
    FrmSetup& f = load();
    // Values other than the defaults in every kind of control of every group.
    f.CheckLaunch->setChecked(true);
    // setChecked() knows only on and off, so the greyed third state goes through FixerCase.
    FixerCase(f.CheckSoundCard, 2);
    f.CheckQuestions[3]->setChecked(true);
    f.OptionErrReseau[2]->setChecked(true);
    f.CheckMAJVersion[0]->setChecked(false);
    FixerCase(f.CheckMAJVersion[2], 2);
    f.ComboFormatVersion->setCurrentIndex(5);
    f.TexteEmailsAdresses->setText(QStringLiteral("a@radio.test;b@radio.test"));
    f.CheckSMTPS->setChecked(true);
    f.CheckEmail[5]->setChecked(true);
    // The last index of the long list of 142 entries, which tests the upper end.
    f.ComboNbJourPoste->setCurrentIndex(141);
    MainWindow().TexteDossierSX->setText(QStringLiteral("A:\\Paquets\\SX\\"));
    f.TexteUDPIPSource[0]->setText(QStringLiteral("127.0.0.2"));
    // A port emptied by hand must come back empty. If the load put a default in its place, the
    // second save would write that default and the bytes would differ.
    f.TexteUDPPortSource[3]->setText(QString());
    FixerCase(f.CheckUDPInActif[4], 2);
    f.TexteUDPIPCible[6]->setText(QStringLiteral("10.0.0.6"));
    f.TexteUDPPortCCible[6]->setText(QStringLiteral("8006"));
    f.CheckUDPOutActif[6]->setChecked(true);
    f.CheckEffectActif[0]->setChecked(true);
    f.CheckEffetCutFin->setChecked(true);
    f.TexteEffetCutSeuil[0]->setText(QStringLiteral("-62"));
    f.OptionEffetTrim[1]->setChecked(true);
    f.OptionEffetNormalise[2]->setChecked(true);
    f.SliderEffetNormalisation[0]->setValue(-40);
    f.SliderEffetNormalisation[1]->setValue(12);
    f.TexteEffetNormalisationMax->setText(QStringLiteral("10"));
    f.TexteFTPServeur[0]->setText(QStringLiteral("ftp.radio.test"));
    f.TexteFTPNoPort[0]->setText(QStringLiteral("2121"));
    f.TexteFTPUser[0]->setText(QStringLiteral("régie"));
    // The semicolon, the equals sign and the accented letter are the characters a settings file is
    // most likely to alter.
    f.TexteFTPPW[0]->setText(QStringLiteral("mot de passe;=é"));
    f.ComboFTPCnx[0]->setCurrentIndex(1);
    f.TexteFTPDossier[0]->setText(QStringLiteral("/depot"));
    f.CheckFTPSSL[0]->setChecked(true);
    f.TexteFTPServeur[19]->setText(QStringLiteral("sftp.radio.test"));
    f.CheckFTPRetry[19]->setChecked(false);
    f.CheckFTPSSH[19]->setChecked(true);
    // SauverOptions passes over a group that is not marked, so one flag left down here would leave
    // that group out of the whole comparison.
    ASSERT_TRUE(ModifOptionsGeneral && ModifOptionsUDP && ModifOptionsEffets && ModifOptionsFTP);

    f.SauverOptions();
    EXPECT_FALSE(anyFlag());
    const QByteArray main = readFile(kMain);
    const QByteArray internet = readFile(kInternet);
    // Two empty files would also be equal, so both must hold something before they are compared.
    ASSERT_FALSE(main.isEmpty());
    ASSERT_FALSE(internet.isEmpty());

    FrmSetup& g = load();
    EXPECT_FALSE(anyFlag());
    // The load left every flag down. Without this the second save would write nothing, and the
    // unchanged files would prove nothing.
    markAll();
    g.SauverOptions();
    EXPECT_EQ(readFile(kMain), main);
    EXPECT_EQ(readFile(kInternet), internet);
}

// The flags decide what is written, not the state of the controls; three saves show it, with no
// mark, with four and with one.
TEST_F(OptionsLoadTest, SaveWritesOnlyTheMarkedGroupsInTheirOrder) {
    FrmSetup& f = load();
    // With nothing marked, no file is even created.
    f.SauverOptions();
    EXPECT_FALSE(QFile::exists(path(kMain)));
    EXPECT_FALSE(QFile::exists(path(kInternet)));

    // Marked in the reverse order of the save: the fresh file shows the
    // order the groups were written in.
    f.TexteEffetNormalisationMax->setText(QStringLiteral("5"));
    f.TexteUDPIPCible[0]->setText(QStringLiteral("127.0.0.2"));
    f.CheckLaunch->setChecked(true);
    f.TexteFTPUser[0]->setText(QStringLiteral("u"));
    f.SauverOptions();
    EXPECT_FALSE(anyFlag());
    const QByteArray main = readFile(kMain);
    const qsizetype general = main.indexOf("[Windows]");
    const qsizetype udp = main.indexOf("[UDP_IN]");
    const qsizetype effets = main.indexOf("[Effet_Cut]");
    // indexOf() gives -1 for a missing section. The first must be checked by itself, since -1
    // would pass the comparison with the second; a missing second or third section fails the
    // comparisons on its own.
    EXPECT_GE(general, 0);
    EXPECT_LT(general, udp);
    EXPECT_LT(udp, effets);
    // Only row 0 was edited, yet the last row is there as well: a marked FTP group writes all its
    // presets. A fresh section shows its keys in the order they are written.
    EXPECT_EQ(keys(kInternet, QStringLiteral("ServeurFTP_19")),
              "Serveur,NoPort,User,PW,Cnx,Dossier,Retry,SecuriteSSL,SecuriteSSH");

    // Only the UDP group marked: the other sections are not rewritten.
    const QByteArray internet = readFile(kInternet);
    f.TexteUDPPortBCible[0]->setText(QStringLiteral("1234"));
    // With its signals blocked the box changes without marking its group. The form now says 0
    // while the file says 1, so a save that wrote the general group too would be seen.
    f.CheckLaunch->blockSignals(true);
    f.CheckLaunch->setChecked(false);
    f.CheckLaunch->blockSignals(false);
    f.SauverOptions();
    EXPECT_EQ(value(kMain, QStringLiteral("UDP_OUT"), QStringLiteral("PortB_0")),
              QStringLiteral("1234"));
    EXPECT_EQ(value(kMain, QStringLiteral("Windows"), QStringLiteral("Launch")),
              QStringLiteral("1"));
    // The presets have their own file, which must keep every byte when only the UDP group is
    // saved.
    EXPECT_EQ(readFile(kInternet), internet);
}

}  // namespace
}  // namespace dz::test
