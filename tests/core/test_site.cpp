#include <fcntl.h>
#include <sys/stat.h>

#include <QApplication>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QtCore/qtestsupport_core.h>
#include <QTimer>
#include <functional>

#include "core/folders.h"
#include "core/log.h"
#include "core/site.h"
#include "dialogs/frm_select_base.h"
#include "dialogs/msgbox.h"
#include "shell/state.h"
#include "support/fixture.h"
#include "system/folders.h"
#include <QScopeGuard>

namespace dz::test {
namespace {

class SiteTest : public DozerorTest {
  protected:
    void SetUp() override {
        DozerorTest::SetUp();
        QDir().mkpath(path(QStringLiteral("drives/C")));  // the station's C: drive
    }
    // Three bases; base 2 has no configuration folder of its own.
    void troisBases(const QByteArray& siteExtra = QByteArray()) {
        writeFile(QStringLiteral("Settings/SX3_Config.ini"),
                  "[Site]\r\nNbBase=3\r\n" + siteExtra +
                      "[Base_01]\r\nDossier_Config_Global=C:\\Cfg1\r\n"
                      "[Base_02]\r\nDossier_Config_Global=\r\n"
                      "[Base_03]\r\nDossier_Config_Global=C:\\Cfg3\\\r\n");
        systeme(QStringLiteral("Cfg1"), "Base_01", "Studio Un", "C:\\Data1\\");
        systeme(QStringLiteral("Cfg3"), "Base_03", "Studio Trois", "C:\\Data3\\");
    }
    // The system file of a base: the base in use reads its own as "Base_01";
    // the chooser's list reads the base's own number first.
    void systeme(const QString& cfg, const QByteArray& section, const QByteArray& lib,
                 const QByteArray& data) {
        const QByteArray own =
            section == "Base_01" ? QByteArray() : "[" + section + "]\r\nLib=" + lib + "\r\n";
        writeFile(QStringLiteral("drives/C/") + cfg + QStringLiteral("/SX3_Systeme.ini"),
                  own + "[Base_01]\r\nLib=" + lib + "\r\nNbStation=2\r\nDossier_Data=" + data +
                      "\r\n[Base_01_Station_02]\r\nLib=Deux\r\n");
        // The database must be there for the set-up to go on without asking.
        QString folder = QString::fromLatin1(data).mid(3);
        folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
        writeFile(QStringLiteral("drives/C/") + folder + QStringLiteral("VUVE000.bt6"), "db");
    }
    QByteArray site() { return readFile(QStringLiteral("Settings/SX3_Config.ini")); }
    bool logged(const QString& line) { return LignesRecentes().contains(line); }
    // Answers the base chooser when it shows: picks the entry naming `name`, or quits.
    void repondreChoix(const QString& name, QStringList* entries = nullptr) {
        QTimer::singleShot(0, [name, entries] {
            auto* w = qobject_cast<FrmSelectBase*>(QApplication::activeModalWidget());
            ASSERT_NE(w, nullptr);
            if (entries)
                for (int i = 0; i < w->ComboBase->count(); ++i)
                    *entries << w->ComboBase->itemText(i);
            if (name.isEmpty()) {
                w->CommandFermer[1]->click();
                return;
            }
            w->ComboBase->setCurrentIndex(w->ComboBase->findText(name));
            w->CommandFermer[0]->click();
        });
    }
};

TEST_F(SiteTest, ConfigurationFoldersFollowEachReadersOwnOrder) {
    // No site file: defaults everywhere, and the folder of slot 0 is made.
    InitGeneralPath(0);
    EXPECT_EQ(DossierConfigSite[0], QStringLiteral("C:\\Veltrane\\Vididav\\Config\\"));
    EXPECT_TRUE(QDir(path(QStringLiteral("drives/C/Veltrane/Vididav/Config"))).exists());
    EXPECT_EQ(DetermineDossierConfig_Fichier(FichierConfigSite, 1), QStringLiteral("A:\\Config\\"));
    EXPECT_TRUE(logged(QStringLiteral("Dossier_Config_Global: A:\\Config\\ /B")));

    // A blank base key gives way to the site key; a missing one keeps its default.
    ResetSiteState();
    writeFile(QStringLiteral("Settings/SX3_Config.ini"),
              "[Site]\r\nDossier_Config_Global=D:\\Cfg\r\nNbBase=3\r\n[Base_01]\r\nDossier_Config_"
              "Global= \r\n");
    InitGeneralPath(-1);
    EXPECT_EQ(DossierConfigSite[0], QStringLiteral("D:\\Cfg\\"));
    EXPECT_EQ(DossierConfigSite[1], QStringLiteral("C:\\Veltrane\\Vididav\\Config\\"));
    EXPECT_EQ(DossierConfigSite[2], QStringLiteral("C:\\Veltrane\\Vididav\\Config\\"));
    EXPECT_EQ(DossierConfigSite[3], QString());
    EXPECT_EQ(DetermineDossierConfig_Fichier(FichierConfigSite, 2), QStringLiteral("D:\\Cfg\\"));
    EXPECT_TRUE(logged(QStringLiteral("Dossier_Config_Global: D:\\Cfg /A")));
    EXPECT_EQ(DetermineFichierSysteme(0), QStringLiteral("D:\\Cfg\\SX3_Systeme.ini"));
}

TEST_F(SiteTest, OneBaseAsksNothingAndWritesNothing) {
    writeFile(QStringLiteral("Settings/SX3_Config.ini"),
              "[Site]\r\nNbBase=1\r\n[Base_01]\r\nDossier_Config_Global=C:\\Cfg1\r\n");
    systeme(QStringLiteral("Cfg1"), "Base_01", "Studio Un", "C:\\Data1\\");
    const QByteArray before = site();
    ASSERT_TRUE(InitGeneralSite());
    EXPECT_EQ(site(), before);
    EXPECT_EQ(BaseRecord[0].Lib, QStringLiteral("Studio Un"));
    EXPECT_EQ(BaseRecord[0].NbStation, 2);
    EXPECT_EQ(BaseRecord[0].Data, QStringLiteral("C:\\Data1\\"));
    EXPECT_EQ(BaseRecord[0].Stations[0].Lib, QStringLiteral("Station 1"));
    EXPECT_EQ(BaseRecord[0].Stations[1].Lib, QStringLiteral("Deux"));
    EXPECT_TRUE(QDir(path(QStringLiteral("drives/C/AudioLog/Histo_SX3_Dozeror"))).exists());
}

TEST_F(SiteTest, MoreStationsThanABaseHoldsAreCutWithOneLine) {
    writeFile(QStringLiteral("Settings/SX3_Config.ini"),
              "[Site]\r\nNbBase=1\r\n[Base_01]\r\nDossier_Config_Global=C:\\Cfg1\r\n");
    writeFile(QStringLiteral("drives/C/Cfg1/SX3_Systeme.ini"),
              "[Base_01]\r\nNbStation=25\r\nDossier_Data=C:\\Data1\\\r\n"
              "[Base_01_Station_20]\r\nLib=Vingt\r\n");
    writeFile(QStringLiteral("drives/C/Data1/VUVE000.bt6"), "db");
    ASSERT_TRUE(InitGeneralSite());
    EXPECT_EQ(BaseRecord[0].NbStation, 20);
    EXPECT_EQ(BaseRecord[0].Stations[19].Lib, QStringLiteral("Vingt"));
    EXPECT_EQ(LignesRecentes().filter(QStringLiteral("NbStation=25")).size(), 1);
    EXPECT_TRUE(LignesRecentes().filter(QStringLiteral("out of range")).isEmpty())
        << LignesRecentes().join(QLatin1Char('\n')).toStdString();
}

TEST_F(SiteTest, BaseCurrentKeepsTheLastChoiceWithoutWriting) {
    troisBases("Dossier_Config_Global=C:\\Cfg3\\\r\n");
    LigneDeCommande = QStringLiteral("SX3_Dozeror /base=current");
    const QByteArray before = site();
    ASSERT_TRUE(InitGeneralSite());
    EXPECT_EQ(site(), before);
    EXPECT_EQ(DossierConfigSite[0], QStringLiteral("C:\\Cfg3\\"));
    EXPECT_EQ(BaseRecord[0].Lib, QStringLiteral("Studio Trois"));
    EXPECT_EQ(NbBases, 1);
    // Resolving the folders again afterwards keeps the chosen base in slot 0.
    InitGeneralPath(-1);
    EXPECT_EQ(DossierConfigSite[0], QStringLiteral("C:\\Cfg3\\"));
}

TEST_F(SiteTest, NoBaseNamesTheBaseAndIsWrittenBack) {
    troisBases();
    PbIDefaultNoBase = 2;
    ASSERT_TRUE(InitGeneralSite());
    EXPECT_EQ(DossierConfigSite[0], QStringLiteral("C:\\Cfg3\\"));
    EXPECT_EQ(BaseRecord[0].Lib, QStringLiteral("Studio Trois"));
    EXPECT_TRUE(site().contains("Dossier_Config_Global=C:\\Cfg3\\\r\n"));
    EXPECT_TRUE(site().contains("NoBase=3\r\n"));
}

TEST_F(SiteTest, TheChooserListsBasesWithAFolderAndAnswersWithTheBaseNotThePosition) {
    troisBases();
    PbIDefaultNoBase = 7;  // no such base: the chooser decides
    QStringList entries;
    repondreChoix(QStringLiteral("Studio Trois"), &entries);
    ASSERT_TRUE(InitGeneralSite());
    EXPECT_EQ(entries, (QStringList{QStringLiteral("Studio Un"), QStringLiteral("Studio Trois")}));
    EXPECT_EQ(DossierConfigSite[0], QStringLiteral("C:\\Cfg3\\"));
    EXPECT_EQ(BaseRecord[0].Lib, QStringLiteral("Studio Trois"));
    EXPECT_TRUE(site().contains("NoBase=3\r\n"));
    EXPECT_TRUE(logged(QStringLiteral("Open Modal Form: FrmSelectBase")));
    EXPECT_TRUE(logged(QStringLiteral(
        "Warning: /NoBase=7 names no base of this site (3 bases): the base chooser decides")));
}

TEST_F(SiteTest, LeavingTheChooserEndsTheProgramAndWritesNothing) {
    troisBases();
    const QByteArray before = site();
    repondreChoix(QString());
    EXPECT_FALSE(InitGeneralSite());
    EXPECT_EQ(site(), before);
}

TEST_F(SiteTest, AMissingDatabaseIsAskedForUntilFoundNoOrCancel) {
    writeFile(QStringLiteral("Settings/SX3_Config.ini"),
              "[Site]\r\nNbBase=1\r\n[Base_01]\r\nDossier_Config_Global=C:\\Cfg1\r\n");
    writeFile(QStringLiteral("drives/C/Cfg1/SX3_Systeme.ini"),
              "[Base_01]\r\nDossier_Data=C:\\Vide\\\r\n");
    writeFile(QStringLiteral("drives/C/Vide/VUVE000.bt6"), "");  // empty counts as missing
    writeFile(QStringLiteral("drives/C/Ailleurs/VUVE000.bt6"), "db");

    QStringList asked;
    SetMsgBoxForTests([&](const QString& prompt, qint32, const QString&) {
        asked << prompt;
        return asked.size() == 1 ? vbYes : vbCancel;
    });
    const QString ailleurs =
        path(QStringLiteral("drives/C/Ailleurs"));  // the dialog answers in Linux form
    SetFolderBrowserForTests([&](QWidget*, const QString&, const QString&) { return ailleurs; });
    ASSERT_TRUE(InitGeneralSite());
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].contains(QStringLiteral("Fichier 'C:\\Vide\\VUVE000.bt6' non trouvé")));
    EXPECT_EQ(BaseRecord[0].Data, QStringLiteral("C:\\Ailleurs\\"));
    EXPECT_TRUE(readFile(QStringLiteral("drives/C/Cfg1/SX3_Systeme.ini"))
                    .contains("Dossier_Data=C:\\Ailleurs\\"));
    SetFolderBrowserForTests(nullptr);

    // Cancel ends the program; No goes on with the folder as it is.
    writeFile(QStringLiteral("drives/C/Cfg1/SX3_Systeme.ini"),
              "[Base_01]\r\nDossier_Data=C:\\Vide\\\r\n");
    ResetSiteState();
    EXPECT_FALSE(InitGeneralSite());
    ResetSiteState();
    SetMsgBoxForTests([](const QString&, qint32, const QString&) { return vbNo; });
    EXPECT_TRUE(InitGeneralSite());
    EXPECT_EQ(BaseRecord[0].Data, QStringLiteral("C:\\Vide\\"));
}

// A data folder with nothing in it (missing, or an empty mount point before
// its mount) is said in one line and not asked about, with somebody at the
// screen too: the start goes on and takes the base up once it is there. One
// that holds other files than its base's, were it only a hidden one, is
// asked about: it may well be the wrong folder.
TEST_F(SiteTest, ADataFolderWithNothingInItIsSaidNotAskedAndOneWithOtherFilesIsAsked) {
    writeFile(QStringLiteral("Settings/SX3_Config.ini"),
              "[Site]\r\nNbBase=1\r\n[Base_01]\r\nDossier_Config_Global=C:\\Cfg1\r\n");
    writeFile(QStringLiteral("drives/C/Cfg1/SX3_Systeme.ini"), "[Base_01]\r\nDossier_Data=C:\\Montage\\\r\n");
    const QString dossier = path(QStringLiteral("drives/C/Montage"));
    const struct {
        const char* nom;
        std::function<void()> preparer;
        bool demande;
    } cas[] = {
        {"missing", [] {}, false},
        {"empty", [&] { QDir().mkpath(dossier); }, false},
        {"a hidden file", [&] { writeFile(QStringLiteral("drives/C/Montage/.montage"), "x"); }, true},
        {"other files", [&] { writeFile(QStringLiteral("drives/C/Montage/notes.txt"), "x"); }, true},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        QDir(dossier).removeRecursively();
        c.preparer();
        ResetSiteState();
        ResetFoldersState();
        const qsizetype debut = LignesRecentes().size();
        QStringList demandes;
        SetMsgBoxForTests([&](const QString& prompt, qint32, const QString&) {
            demandes << prompt;
            return vbNo;
        });
        const auto remiseMsgBoxForTests = qScopeGuard([] { SetMsgBoxForTests(nullptr); });
        EXPECT_TRUE(InitGeneralSite());
        EXPECT_EQ(demandes.size(), c.demande ? 1 : 0) << demandes.join(QStringLiteral(" | ")).toStdString();
        EXPECT_EQ(BaseRecord[0].Data, QStringLiteral("C:\\Montage\\"));
        const QStringList lignes = LignesRecentes().mid(debut);
        EXPECT_EQ(lignes.filter(QStringLiteral("Err: Database: the data folder of base 1 ")).size(), 1)
            << lignes.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(QFileInfo::exists(dossier), std::string(c.nom) != "missing") << "made";
    }
    SetMsgBoxForTests(nullptr);
}

// A data folder awaited since the start comes back in pieces: its base's
// own file first. It stays awaited (its failures are not reported) until
// every file of the base is there and stands still; standing still without
// some is said once, as no error. A take-up that then cannot read the base
// says so once, and the folder is awaited again: the same files are not
// taken up again, changed ones are.
TEST_F(SiteTest, AnAwaitedBaseIsTakenUpOnlyWholeAndAFailedTakeUpWaitsForAChange) {
    ResetFoldersState();
    DossierConfigBase[0] = QStringLiteral("C:\\Cfg1\\");
    DossierData[0] = QStringLiteral("C:\\Donnees\\");
    const QString dossier = path(QStringLiteral("drives/C/Donnees"));
    const QStringList base{QStringLiteral("VUVE000.bt6"), QStringLiteral("VUVE038.bt6"), QStringLiteral("VUVEA20.bt6")};
    const qsizetype debut = LignesRecentes().size();
    auto lignes = [&](const QString& texte) { return LignesRecentes().mid(debut).filter(texte); };
    auto repris = [&](int delaiMs) {
        return QTest::qWaitFor([&] { return DossierDonneesRetrouve(0, base); }, delaiMs);
    };
    EXPECT_TRUE(DossierDonneesManquant(0));
    ASSERT_EQ(lignes(QStringLiteral("Err: Database: the data folder of base 1 does not exist")).size(), 1);

    writeFile(QStringLiteral("drives/C/Donnees/VUVE000.bt6"), "db");
    EXPECT_TRUE(DossierDonneesManquant(0)) << "awaited until taken up";
    const QString incomplet = QStringLiteral("Database: the data folder of base 1 holds VUVE000.bt6 but not yet the "
                                             "whole base: C:\\Donnees\\ (") +
                              dossier + QStringLiteral("/, drive C: ");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            EXPECT_FALSE(DossierDonneesRetrouve(0, base));
            return !lignes(incomplet).isEmpty();
        },
        30000));
    EXPECT_TRUE(lignes(incomplet).value(0).endsWith(
        QStringLiteral(" lacks VUVE038.bt6, VUVEA20.bt6; the base is opened once they are there and have stopped "
                       "changing")))
        << lignes(incomplet).value(0).toStdString();
    EXPECT_FALSE(DossierDonneesRetrouve(0, base));
    EXPECT_EQ(lignes(incomplet).size(), 1);
    EXPECT_EQ(lignes(QStringLiteral("Err: ")).size(), 1);
    EXPECT_FALSE(DossierDonneesEnReprise(0));

    writeFile(QStringLiteral("drives/C/Donnees/VUVE038.bt6"), "db");
    writeFile(QStringLiteral("drives/C/Donnees/VUVEA20.bt6"), "db");
    ASSERT_TRUE(repris(30000));
    EXPECT_TRUE(DossierDonneesEnReprise(0));
    EXPECT_FALSE(DossierDonneesManquant(0));
    // The take-up cannot read it: said once, with the first failure.
    DossierDonneesEchecReprise(0, QStringLiteral("VUVE038: Err: 30: not a database file"));
    DossierDonneesEchecReprise(0, QStringLiteral("VUVEA20: Err: 30: not a database file"));
    EXPECT_TRUE(DossierDonneesRepriseEchouee(0));
    EXPECT_FALSE(DossierDonneesRepris(0));
    const QStringList echec = lignes(QStringLiteral("Err: Database: the base of the data folder of base 1 could not "
                                                    "be read: C:\\Donnees\\ (") +
                                     dossier + QStringLiteral("/, drive C: "));
    ASSERT_EQ(echec.size(), 1) << lignes(QStringLiteral("Err: ")).join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(echec[0].contains(QStringLiteral(": VUVE038: Err: 30: not a database file (2 failed call(s)); the base "
                                                 "is closed and awaited again")))
        << echec[0].toStdString();
    EXPECT_FALSE(DossierDonneesEnReprise(0));
    EXPECT_TRUE(DossierDonneesManquant(0)) << "awaited again";
    // As it was: not taken up again, however long it stands.
    EXPECT_FALSE(repris(6000));
    EXPECT_EQ(lignes(QStringLiteral("Err: ")).size(), 2) << lignes(QStringLiteral("Err: ")).join(QLatin1Char('\n')).toStdString();

    // The copy brings a whole file: taken up again, and this time read.
    writeFile(QStringLiteral("drives/C/Donnees/VUVE038.bt6"), "database");
    ASSERT_TRUE(repris(30000));
    EXPECT_FALSE(DossierDonneesRepriseEchouee(0));
    EXPECT_TRUE(DossierDonneesRepris(0));
    EXPECT_FALSE(DossierDonneesManquant(0));
    EXPECT_FALSE(DossierDonneesRetrouve(0, base)) << "once";
    EXPECT_EQ(lignes(QStringLiteral("Err: ")).size(), 2);
    EXPECT_EQ(QDir(dossier).entryList(QDir::Files, QDir::Name), base);
}

// A folder that holds the whole base but a file the opening makes: a copy
// may still bring it, so the base is taken up without it only once the
// folder has held still for a minute and a half, said once.
TEST_F(SiteTest, ABaseLackingOnlyAFileTheOpeningMakesIsTakenUpAfterNinetySecondsStill) {
    ResetFoldersState();
    DossierConfigBase[0] = QStringLiteral("C:\\Cfg1\\");
    DossierData[0] = QStringLiteral("C:\\Donnees\\");
    const QStringList base{QStringLiteral("VUVE000.bt6"), QStringLiteral("VUVE038.bt6")};
    const QStringList facultatifs{QStringLiteral("VUVE037.bt6"), QStringLiteral("VUVE050.bt6")};
    const qsizetype debut = LignesRecentes().size();
    auto lignes = [&](const QString& texte) { return LignesRecentes().mid(debut).filter(texte); };
    EXPECT_TRUE(DossierDonneesManquant(0));
    writeFile(QStringLiteral("drives/C/Donnees/VUVE000.bt6"), "db");
    writeFile(QStringLiteral("drives/C/Donnees/VUVE038.bt6"), "db");
    writeFile(QStringLiteral("drives/C/Donnees/VUVE050.bt6"), "db");
    QElapsedTimer calme;
    calme.start();
    const QString attente = QStringLiteral("Database: the data folder of base 1 holds the whole base but VUVE037.bt6: "
                                           "C:\\Donnees\\ (") +
                            path(QStringLiteral("drives/C/Donnees")) + QStringLiteral("/, drive C: ");
    ASSERT_TRUE(QTest::qWaitFor([&] { return DossierDonneesRetrouve(0, base, facultatifs) || !lignes(attente).isEmpty(); },
                                30000));
    EXPECT_TRUE(lignes(attente).value(0).endsWith(
        QStringLiteral("; a copy may still bring them: the base is opened once they are there and have stopped "
                       "changing, or once the folder has held still for 90 s without them (the opening then makes "
                       "what it needs of them)")))
        << lignes(attente).value(0).toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return DossierDonneesRetrouve(0, base, facultatifs); }, 120000));
    EXPECT_GE(calme.elapsed(), 90000);
    EXPECT_TRUE(DossierDonneesEnReprise(0));
    EXPECT_EQ(lignes(attente).size(), 1);
    EXPECT_EQ(lignes(QStringLiteral("Err: ")).size(), 1) << "only the missing folder's";
    EXPECT_TRUE(DossierDonneesRepris(0));
}

// Another program of the suite appends to a file of its own in the data
// folder all the while: the base's files standing still is what counts, and
// the base is taken up. A copy that begins between that look and the
// opening (a temporary name of one of the base's files growing) holds the
// opening back, said once; the base is opened once the copy has ended.
TEST_F(SiteTest, AnAwaitedBaseStandsStillOnItsOwnFilesAndIsNotOpenedUnderACopyBegunSince) {
    ResetFoldersState();
    DossierConfigBase[0] = QStringLiteral("C:\\Cfg1\\");
    DossierData[0] = QStringLiteral("C:\\Donnees\\");
    const QStringList base{QStringLiteral("VUVE000.bt6"), QStringLiteral("VUVE038.bt6")};
    const qsizetype debut = LignesRecentes().size();
    auto lignes = [&](const QString& texte) { return LignesRecentes().mid(debut).filter(texte); };
    auto repris = [&](int delaiMs) {
        return QTest::qWaitFor([&] { return DossierDonneesRetrouve(0, base); }, delaiMs);
    };
    EXPECT_TRUE(DossierDonneesManquant(0));
    writeFile(QStringLiteral("drives/C/Donnees/VUVE000.bt6"), "db");
    writeFile(QStringLiteral("drives/C/Donnees/VUVE038.bt6"), "db");
    QFile autre(path(QStringLiteral("drives/C/Donnees/Planning.log")));
    ASSERT_TRUE(autre.open(QIODevice::Append));
    QTimer ecrivain;
    QObject::connect(&ecrivain, &QTimer::timeout, [&] {
        autre.write("ligne\n");
        autre.flush();
    });
    ecrivain.start(300);
    ASSERT_TRUE(repris(30000));
    EXPECT_TRUE(DossierDonneesEnReprise(0));

    writeFile(QStringLiteral("drives/C/Donnees/.VUVE038.bt6.Xq3r1z"), "data");
    EXPECT_FALSE(DossierDonneesToujoursImmobile(0));
    EXPECT_FALSE(DossierDonneesEnReprise(0));
    EXPECT_TRUE(DossierDonneesManquant(0)) << "awaited again";
    const QString change = QStringLiteral("Database: the base's files in the data folder of base 1 changed as it was "
                                          "to be opened (a copy under way): C:\\Donnees\\ (") +
                           path(QStringLiteral("drives/C/Donnees")) + QStringLiteral("/, drive C: ");
    EXPECT_EQ(lignes(change).size(), 1);
    // The copy ends: its file takes its name.
    ASSERT_TRUE(QFile::remove(path(QStringLiteral("drives/C/Donnees/VUVE038.bt6"))));
    ASSERT_TRUE(QFile::rename(path(QStringLiteral("drives/C/Donnees/.VUVE038.bt6.Xq3r1z")),
                              path(QStringLiteral("drives/C/Donnees/VUVE038.bt6"))));
    ASSERT_TRUE(repris(30000));
    EXPECT_TRUE(DossierDonneesToujoursImmobile(0));
    EXPECT_TRUE(DossierDonneesRepris(0));
    EXPECT_EQ(lignes(change).size(), 1);
    EXPECT_EQ(lignes(QStringLiteral("Err: ")).size(), 1) << "only the missing folder's";
}

// The base's files change while the take-up opens them (a copy that began
// as it opened them): looked at again once opened, the change gives the
// take-up up, said once, whatever the opening made itself (its side files,
// a file it lacked); and a take-up that failed on files that changed during
// it is tried again once they stand still, with no further change awaited.
TEST_F(SiteTest, ACopyDuringTheOpeningGivesTheTakeUpUpOrHasItTriedAgainOnceStill) {
    ResetFoldersState();
    DossierConfigBase[0] = QStringLiteral("C:\\Cfg1\\");
    DossierData[0] = QStringLiteral("C:\\Donnees\\");
    const QStringList base{QStringLiteral("VUVE000.bt6"), QStringLiteral("VUVE038.bt6")};
    const qsizetype debut = LignesRecentes().size();
    auto lignes = [&](const QString& texte) { return LignesRecentes().mid(debut).filter(texte); };
    auto repris = [&](int delaiMs) {
        return QTest::qWaitFor([&] { return DossierDonneesRetrouve(0, base); }, delaiMs);
    };
    const QString change = QStringLiteral("changed as it was to be opened (a copy under way)");
    EXPECT_TRUE(DossierDonneesManquant(0));
    writeFile(QStringLiteral("drives/C/Donnees/VUVE000.bt6"), "db");
    writeFile(QStringLiteral("drives/C/Donnees/VUVE038.bt6"), "db");
    ASSERT_TRUE(repris(30000));
    ASSERT_TRUE(DossierDonneesToujoursImmobile(0));
    // What the opening makes: its side files, a file it lacked.
    writeFile(QStringLiteral("drives/C/Donnees/VUVE038.bt6-wal"), "wal");
    writeFile(QStringLiteral("drives/C/Donnees/VUVE037.bt6"), "new");
    EXPECT_TRUE(DossierDonneesImmobileApresOuverture(0));
    EXPECT_TRUE(DossierDonneesRepris(0));
    ASSERT_TRUE(QFile::remove(path(QStringLiteral("drives/C/Donnees/VUVE038.bt6-wal"))));

    // Awaited again (the folder went a moment), then a copy replaces a file
    // as the base is opened: the look after the opening sees it.
    ASSERT_TRUE(QDir(path(QStringLiteral("drives/C/Donnees"))).removeRecursively());
    EXPECT_TRUE(DossierDonneesManquant(0));
    writeFile(QStringLiteral("drives/C/Donnees/VUVE000.bt6"), "db");
    writeFile(QStringLiteral("drives/C/Donnees/VUVE038.bt6"), "db");
    ASSERT_TRUE(repris(30000));
    ASSERT_TRUE(DossierDonneesToujoursImmobile(0));
    writeFile(QStringLiteral("drives/C/Donnees/.VUVE038.bt6.Xq3r1z"), "a bigger database");
    ASSERT_TRUE(QFile::remove(path(QStringLiteral("drives/C/Donnees/VUVE038.bt6"))));
    ASSERT_TRUE(QFile::rename(path(QStringLiteral("drives/C/Donnees/.VUVE038.bt6.Xq3r1z")),
                              path(QStringLiteral("drives/C/Donnees/VUVE038.bt6"))));
    EXPECT_FALSE(DossierDonneesImmobileApresOuverture(0));
    EXPECT_FALSE(DossierDonneesEnReprise(0));
    EXPECT_TRUE(DossierDonneesManquant(0)) << "awaited again";
    EXPECT_EQ(lignes(change).size(), 1);
    // Taken up again once still, nothing more changed.
    ASSERT_TRUE(repris(30000));
    ASSERT_TRUE(DossierDonneesToujoursImmobile(0));
    ASSERT_TRUE(DossierDonneesImmobileApresOuverture(0));

    // The copy's end comes after that look but before the opening's
    // failure: the failed take-up keeps the folder as the opening found it,
    // so the files as the copy left them are tried once they stand still.
    writeFile(QStringLiteral("drives/C/Donnees/VUVE038.bt6"), "the whole database");
    DossierDonneesEchecReprise(0, QStringLiteral("VUVE038.bt6: not opened"));
    EXPECT_FALSE(DossierDonneesRepris(0));
    EXPECT_TRUE(DossierDonneesManquant(0));
    QElapsedTimer depuis;
    depuis.start();
    ASSERT_TRUE(repris(30000)) << "never tried again";
    EXPECT_GE(depuis.elapsed(), 2500) << "tried before the files stood still";
    EXPECT_TRUE(DossierDonneesRepris(0));
    EXPECT_EQ(lignes(change).size(), 1);
    EXPECT_EQ(lignes(QStringLiteral("could not be read")).size(), 1);
}

// A copy that writes a file of the base over again in place as the base is
// opened (same name, size and inode, bytes written anew): the look after the
// opening sees it by the file's times, says it once, and the base is taken
// up again once still.
TEST_F(SiteTest, AFileRewrittenInPlaceDuringTheOpeningGivesTheTakeUpUp) {
    ResetFoldersState();
    DossierConfigBase[0] = QStringLiteral("C:\\Cfg1\\");
    DossierData[0] = QStringLiteral("C:\\Donnees\\");
    const QStringList base{QStringLiteral("VUVE000.bt6"), QStringLiteral("VUVE038.bt6")};
    const qsizetype debut = LignesRecentes().size();
    auto repris = [&](int delaiMs) {
        return QTest::qWaitFor([&] { return DossierDonneesRetrouve(0, base); }, delaiMs);
    };
    EXPECT_TRUE(DossierDonneesManquant(0));
    writeFile(QStringLiteral("drives/C/Donnees/VUVE000.bt6"), "db");
    writeFile(QStringLiteral("drives/C/Donnees/VUVE038.bt6"), "db");
    const QString cible = path(QStringLiteral("drives/C/Donnees/VUVE038.bt6"));
    // Last written long ago, so that the rewrite shows in its times
    // whatever their grain.
    const timespec anciennes[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(cible).constData(), anciennes, 0), 0);
    ASSERT_TRUE(repris(30000));
    ASSERT_TRUE(DossierDonneesToujoursImmobile(0));
    struct stat avant {};
    ASSERT_EQ(::stat(QFile::encodeName(cible).constData(), &avant), 0);
    QFile f(cible);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_EQ(f.write("DB"), 2);
    f.close();
    struct stat apres {};
    ASSERT_EQ(::stat(QFile::encodeName(cible).constData(), &apres), 0);
    ASSERT_EQ(apres.st_ino, avant.st_ino);
    ASSERT_EQ(apres.st_size, avant.st_size);
    EXPECT_FALSE(DossierDonneesImmobileApresOuverture(0));
    EXPECT_TRUE(DossierDonneesManquant(0)) << "awaited again";
    EXPECT_EQ(LignesRecentes().mid(debut).filter(QStringLiteral("changed as it was to be opened (a copy under way)")).size(), 1);
    ASSERT_TRUE(repris(30000));
    ASSERT_TRUE(DossierDonneesToujoursImmobile(0));
    EXPECT_TRUE(DossierDonneesImmobileApresOuverture(0));
    EXPECT_TRUE(DossierDonneesRepris(0));
}

// A file of the base that the opening does not read (another station's
// table, a file of an option not used) still being copied holds the take-up
// back: the copy of the whole base has not ended.
TEST_F(SiteTest, AnAwaitedBaseIsNotTakenUpWhileAnyOfItsFilesGrows) {
    ResetFoldersState();
    DossierConfigBase[0] = QStringLiteral("C:\\Cfg1\\");
    DossierData[0] = QStringLiteral("C:\\Donnees\\");
    const QStringList base{QStringLiteral("VUVE000.bt6"), QStringLiteral("VUVE038.bt6")};
    EXPECT_TRUE(DossierDonneesManquant(0));
    writeFile(QStringLiteral("drives/C/Donnees/VUVE000.bt6"), "db");
    writeFile(QStringLiteral("drives/C/Donnees/VUVE038.bt6"), "db");
    QFile copie(path(QStringLiteral("drives/C/Donnees/VUVEA40.bt6")));
    ASSERT_TRUE(copie.open(QIODevice::WriteOnly));
    QTimer ecrivain;
    QObject::connect(&ecrivain, &QTimer::timeout, [&] {
        copie.write(QByteArray(64 * 1024, 'x'));
        copie.flush();
    });
    ecrivain.start(300);
    EXPECT_FALSE(QTest::qWaitFor([&] { return DossierDonneesRetrouve(0, base); }, 8000))
        << "taken up while VUVEA40.bt6 grew";
    ecrivain.stop();
    copie.close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return DossierDonneesRetrouve(0, base); }, 30000));
    EXPECT_TRUE(DossierDonneesRepris(0));
}

TEST_F(SiteTest, FoldersOfTheBaseInUseZonesAndSoundKinds) {
    writeFile(QStringLiteral("Settings/SX3_Config.ini"),
              "[Site]\r\nDossier_Config_Global=C:\\Cfg1\\\r\n");
    writeFile(QStringLiteral("drives/C/Cfg1/SX3_Systeme.ini"),
              "[Base_01]\r\nDossier_Log=C:\\Log1\r\n[Base_02]\r\nDossier_Log=C:\\Log2\r\n"
              "[Dossiers_Sons_Jin]\r\n00=S:\\Jingles\\\r\n03=S:\\Jingles3\\\r\n");
    writeFile(QStringLiteral("Settings/SX3_Dozeror/SX3_Dozeror.Ini"),
              "[General_Out]\r\nNbZones=3\r\n");
    InitGeneral();
    EXPECT_EQ(NbZones, 3);
    EXPECT_EQ(DossierLog, QStringLiteral("C:\\Log1\\Histo_SX3_Dozeror\\"));  // the base in use
    EXPECT_EQ(DossierData[0], QStringLiteral("C:\\SX_Data\\"));
    EXPECT_EQ(DossiersSons[0][0], QStringLiteral("C:\\SX_Sons\\Sons\\"));
    EXPECT_EQ(DossiersSons[1][0], QStringLiteral("S:\\Jingles\\"));
    EXPECT_EQ(DossiersSons[1][3], QStringLiteral("S:\\Jingles3\\"));
    EXPECT_EQ(DossiersSons[2][0], QStringLiteral("S:\\Jingles\\"));  // falls back kind by kind
    EXPECT_EQ(DossiersSons[12][0], QStringLiteral("S:\\Jingles\\"));
    EXPECT_EQ(DossiersSons[2][3], QString());
    EXPECT_EQ(DossiersSons[13][0], QString());
    EXPECT_EQ(LignesRecentes().filter(QStringLiteral("Sound Folder: ")).size(), 14);

    const struct {
        const char* value;
        qint16 zones;
    } cases[] = {{"0", 1}, {"abc", 1}, {"25", 20}, {"7", 7}};
    for (const auto& c : cases) {
        writeFile(QStringLiteral("Settings/SX3_Dozeror/SX3_Dozeror.Ini"),
                  QByteArray("[General_Out]\r\nNbZones=") + c.value + "\r\n");
        InitGeneral();
        EXPECT_EQ(NbZones, c.zones) << c.value;
    }
}

// Without its site file the start goes on with the default folders, and the
// file it looked for is named.
TEST_F(SiteTest, AMissingSiteFileIsNamedAsLinuxSeesIt) {
    DetermineDossierConfig();
    EXPECT_TRUE(LignesRecentes().contains(QStringLiteral("Err: Site file not found: ") +
                                          path(QStringLiteral("Settings/SX3_Config.ini")) +
                                          QStringLiteral(": the bases take their default folders")))
        << LignesRecentes().join('\n').toStdString();
}

}  // namespace
}  // namespace dz::test
