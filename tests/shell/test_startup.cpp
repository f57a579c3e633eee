/*
 * Runs the program's start inside the test process under varied conditions (clock, command line,
 * ini files, registry users, a lock held by another copy) and checks what it leaves behind: log
 * lines, global flags, boxes and recorded process actions. A test usually calls seed() for the
 * demo files, changes the input it is about, then calls demarrer(). Whatever the start must see
 * has to be in place before that call. Box handlers and timers play the user while the start is
 * still running. Because much of the state is global, tests that start more than once reset it
 * between starts.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QApplication>
#include <QDirIterator>
#include <QRegularExpression>
#include <QGuiApplication>
#include <QScreen>
#include <QTabBar>
#include <QTableView>
#include <QTimer>
#include <string>

#include "core/options_state.h"
#include "core/previous_instance.h"
#include "core/settings_files.h"
#include "core/site.h"
#include "dialogs/frm_select_base.h"
#include "dialogs/lib_utilisateurs.h"
#include "dialogs/msgbox.h"
#include "options/frm_setup.h"
#include "platform/udp/udp_socket.h"
#include "platform/winapi/registry.h"
#include "options/frm_setup_ftp_test.h"
#include "editor/property_editor.h"
#include "shell/module_catalogue.h"
#include "shell_fixture.h"
#include "support/udp_receiver.h"
#include "tasks/task_create_delete.h"
#include "tasks/launch_queues.h"
#include "tasks/task_lists.h"
#include "tasks/task_select.h"
#include "system/version.h"
#include "tasks/edit_records.h"
#include "tasks/tableur.h"
#include "tasks/task_menus.h"
#include <QScopeGuard>

namespace dz::test {
namespace {

// Fixture for starts of the main window. It can also play a second copy of the program, by holding
// the application lock through a descriptor of its own. An flock lock belongs to the open file
// description, so one taken here conflicts with one tried through a separate open, even within the
// same process.
class StartupTest : public ShellTest {
  protected:
    // Closing the descriptor drops the lock, so a test that ends while still holding it, or that
    // stops at a failed assertion, does not block the next test's start. It is done before the
    // base class clears up.
    void TearDown() override {
        if (verrouAutre_ >= 0) ::close(verrouAutre_);
        ShellTest::TearDown();
    }
    // Another copy of the program holding the application folder's lock.
    void autreCopie() {
        // open() with O_CREAT makes a missing file but not a missing folder, so the folder is made
        // first.
        QDir().mkpath(path(QStringLiteral("Settings")));
        // O_CLOEXEC keeps the descriptor out of programs launched during the test. A child that
        // inherited it would keep the lock alive after lacherAutreCopie() had closed it here.
        verrouAutre_ = ::open(QFile::encodeName(FichierVerrouApplication()).constData(),
                              O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(verrouAutre_, 0);
        // LOCK_NB makes a lock that is already taken fail at once instead of hanging the test. A
        // failed ASSERT in this helper leaves the helper alone: the calling test goes on.
        ASSERT_EQ(::flock(verrouAutre_, LOCK_EX | LOCK_NB), 0);
    }
    // Plays the other copy ending: the close releases the lock. Going back to -1 stops TearDown()
    // from closing the same number again, which the system may have given to another file by then.
    void lacherAutreCopie() {
        ::close(verrouAutre_);
        verrouAutre_ = -1;
    }
    // The whole start, in the order it needs. Tests that look at the first half alone, or that
    // need something to happen between the halves, call the two methods themselves.
    void demarrer() {
        MainWindow().Form_Initialize();
        MainWindow().Form_Load();
    }
    // Descriptor that holds the lock, or -1 when this fixture holds none.
    int verrouAutre_ = -1;
};

// The peers' names are looked up from the start, whether a listener is
// open or not: a station that only sends has them ready at its first send.
TEST_F(StartupTest, ThePeersNamesAreLookedUpFromTheStartWithoutAListener) {
    seed();
    QByteArray ini = readFile(QStringLiteral("Settings/SX3_Installation.ini"));
    // The key is slipped in right under its section header. The match includes the CRLF, so the
    // header must stand in the file exactly like this; otherwise nothing is inserted and the final
    // check fails.
    ini.replace("[Installation]\r\n", "[Installation]\r\nPairsUDP=pair.studio2\r\n");
    writeFile(QStringLiteral("Settings/SX3_Installation.ini"), ini);
    QStringList demandes;
    platform::SetResolveurAsyncForTests(
        [&](const QString& nom, std::function<void(const QString&)>) { demandes << nom; });
    demarrer();
    platform::SetResolveurAsyncForTests(nullptr);
    EXPECT_TRUE(demandes.contains(QStringLiteral("pair.studio2"))) << demandes.join(' ').toStdString();
}

// The turning point is 04:00, not 04:05: a start at 03:59 plans the restart for 04:05 the same
// day, while one at 04:00 or 04:04 plans it for the next day, although 04:05 is still to come.
TEST_F(StartupTest, NightlyRestartIsPlannedForTheNext0405) {
    const struct {
        QTime heure;
        // Days to add to the start's date to reach the planned restart.
        int jours;
    } cas[] = {{QTime(3, 59), 0}, {QTime(0, 0), 0}, {QTime(4, 0), 1},
               {QTime(4, 4), 1},  {QTime(4, 6), 1}, {QTime(23, 0), 1}};
    const QDate jour(2026, 3, 10);
    for (const auto& c : cas) {
        // Six starts share one process, so what the previous hour left in the globals is cleared
        // before the clock is set for the next one.
        ResetShellState();
        fixedClock(QDateTime(jour, c.heure));
        // Both times checked below are set in this first half, so the window need not be loaded.
        MainWindow().Form_Initialize();
        EXPECT_EQ(HeureProchaineRelance, QDateTime(jour.addDays(c.jours), QTime(4, 5)))
            << c.heure.toString().toStdString();
        EXPECT_EQ(HeureDemarrage, QDateTime(jour, c.heure));
    }
}

TEST_F(StartupTest, AStartWritesItsStepsInOrderAndShowsTheWindow) {
    seed();
    // One minute before the 04:00 turning point, so the restart expected further down is on the
    // same day. The year 2026 also fixes the lengths of the module lists.
    fixedClock(QDateTime(QDate(2026, 3, 10), QTime(3, 59)));
    demarrer();
    QString manque;
    EXPECT_TRUE(inOrder(
        LignesRecentes(),
        {QStringLiteral("FrmMain: Init General: Start"),
         QStringLiteral("----- Dozeror Init: InitGeneralSite -----"),
         QStringLiteral("----- Dozeror Init: InitGeneralPath -----"),
         QStringLiteral("----- Dozeror Init: General -----"),
         QStringLiteral("----- Dozeror Setup: End -----"),
         QStringLiteral("----- Dozeror  Open DataBase -----"),
         QStringLiteral("----- Dozeror InitLookTabs -----"),
         QStringLiteral("FrmMain: Init General: End"), QStringLiteral("IdRadio: Radio Demo"),
         QStringLiteral("----- Dozeror : Init: Create Object -----"),
         QStringLiteral("----- Dozeror : Init: Tableur -----"),
         QStringLiteral("----- Dozeror : Init: Display -----"),
         QStringLiteral("----- Init: Duration: "),
         QStringLiteral("DL: Check to delete old downloaded files: Start"),
         QStringLiteral("DL: Check to delete old downloaded files: End")},
        &manque))
        << manque.toStdString();
    // A blank command line: no command-line lines at all.
    EXPECT_FALSE(LignesRecentes().contains(QStringLiteral("Instance: 0")));
    // The first "Init: General" step only repaints.
    EXPECT_EQ(LignesRecentes().count(QStringLiteral("----- Dozeror Init: General -----")), 1);

    Frm_Main& f = MainWindow();
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Vididav: Dozeror - ") + VersionApplication() +
                                   QStringLiteral(" - Radio Demo"));
    EXPECT_EQ(HeureProchaineRelance, QDateTime(QDate(2026, 3, 10), QTime(4, 5)));
    EXPECT_TRUE(f.isVisible());
    EXPECT_TRUE(f.isMaximized());  // no saved geometry
    EXPECT_TRUE(FrmMainChargee);
    EXPECT_TRUE(DemarrageTermine);
    EXPECT_FALSE(SplashActif);
    EXPECT_TRUE(OptionsChargees);
    // The 30-second timer runs after a normal start. The sleep timer does not, since the command
    // line asks for no sleep.
    EXPECT_TRUE(f.Timer30s.isActive());
    EXPECT_FALSE(f.TimerVeille.isActive());
    for (QPushButton* b : f.CommandDLFTPUp) {
        EXPECT_FALSE(b->isEnabled());
    }
    EXPECT_TRUE(power::RecordedCalls().isEmpty());
    // The start-up lines are in the day's file, not only in memory.
    EXPECT_TRUE(journalDesLogs().contains(QStringLiteral("FrmMain: Init General: End")));

    // The suite-modules tab: years from 2013, packages numbered across lists.
    ASSERT_EQ(f.ComboDLSX->count(), 2026 - 2013 + 1);
    // The list is filled up to the clock's year, yet its first entry stays the chosen one: 2026 -
    // 2013 + 1 = 14 entries, showing 2013.
    EXPECT_EQ(f.ComboDLSX->currentText(), QStringLiteral("2013"));
    EXPECT_EQ(f.ComboDLSX->itemText(f.ComboDLSX->count() - 1), QStringLiteral("2026"));
    ASSERT_EQ(f.ListeSX[0]->count(), 31);
    EXPECT_EQ(f.ListeSX[1]->item(f.ListeSX[1]->count() - 1)->text(),
              QStringLiteral("Package 2026"));
    // Rows 0 to 3 of list 1 come before the years, so 2009 is at index 4 and the clock's year is
    // the last row.
    EXPECT_EQ(f.ListeSX[1]->item(4)->text(), QStringLiteral("Package 2009"));
    // Index in the flat catalogue of the first row of list 2: 31 rows of list 0, then the 4 fixed
    // rows of list 1 and one per year from 2009 to 2026 (18), which gives 53.
    const int premiereDeListe2 = 31 + 4 + (2026 - 2008);
    EXPECT_EQ(ModuleCatalogue[31].Fichier, LignesListeModules(1, 2026)[0].Fichier);
    EXPECT_EQ(ModuleCatalogue[size_t(premiereDeListe2)].Fichier,
              LignesListeModules(2, 2026)[0].Fichier);
    EXPECT_TRUE(ModuleCatalogue[8].Fichier.isEmpty());  // the separator of list 0
    // The rows are asked for with 2026, but their folders must carry 2013, the year the combo box
    // shows. Rows without a file name are skipped.
    for (const LigneModule& l : LignesListeModules(4, 2026)) {
        if (!l.Fichier.isEmpty()) {
            EXPECT_TRUE(l.Dossier.contains(QStringLiteral("2013")));
        }
    }
}

// The demo's first task in the editor: a new label, saved, is in the table
// and in the base the table is read from again.
TEST_F(StartupTest, ADemoTaskEditedInTheEditorIsSavedForGood) {
    // The test follows one task through several windows in sequence, and each part relies on the
    // one before: the row selected in the table fills the grid, and the grid's edit is what the
    // save button writes.
    seed();
    demarrer();
    ASSERT_TRUE(DemarrageTermine);
    SelectLigneDL(1, 1);
    PropertyGrid& g = PropertyGridDL();
    ASSERT_NE(g.findItem(101), nullptr);
    EXPECT_EQ(g.findItem(100)->value(), QVariant(QStringLiteral("000001")));
    EXPECT_EQ(g.findItem(101)->value(), QVariant(QStringLiteral("Flash horaire")));
    EXPECT_TRUE(LignesRecentes().filter(QStringLiteral("InitPropertyGrid")).isEmpty());
    ASSERT_TRUE(g.commitForTests(g.findItem(101), QStringLiteral("Flash de la rédaction")));
    // -1 marks a pending edit and 0 none. The commit alone changes the record in memory; the save
    // on the next line brings the mark back to 0.
    EXPECT_EQ(CurrentDownloadRecord.Modifie, -1);
    CommandButtonDLCSSD_Click(2);
    EXPECT_EQ(CurrentDownloadRecord.Modifie, 0);
    EXPECT_EQ(fpSpreadDL().GetText(3, 1), QStringLiteral("Flash de la rédaction"));
    // The cell is blanked before the reload, so the label found afterwards can only have been read
    // back from the base, not left over from the save.
    fpSpreadDL().SetText(3, 1, QString());
    ChargerDL();
    EXPECT_EQ(fpSpreadDL().GetText(3, 1), QStringLiteral("Flash de la rédaction"));

    // "Immédiat" queues it ahead of everything waiting.
    SelectLigneDL(1, 1);
    // Log size before the press, so that the check looks at the lines written after it.
    const qsizetype m = LignesRecentes().size();
    g.pressButtonForTests(g.findItem(107), 1);
    EXPECT_TRUE(LignesRecentes().mid(m).contains(
        QStringLiteral("DL: Add to TODO List: 000001 |Auto: False |Priority: Hight")));
    EXPECT_TRUE(TacheEnFile(FileDL(), QStringLiteral("000001")));

    // The demo's upload task in its editor.
    SelectLigneUL(2, 1);
    ASSERT_NE(PropertyGridUL().findItem(101), nullptr);
    EXPECT_EQ(PropertyGridUL().findItem(101)->value(), QVariant(QStringLiteral("Titre en cours")));

    // "Options...": the demo's FTP preset, whose "..." opens the test window
    // on its settings (nothing listens there: the attempt fails and says so).
    QStringList boites;
    // Boxes are noted and answered at once, since a real one would wait for a user. The failed
    // connection below is recognised by the text collected here.
    SetMsgBoxForTests([&](const QString& texte, qint32, const QString&) {
        boites << texte;
        return vbOK;
    });
    MainWindow().Mnu01Options_Click();
    FrmSetup& o = OptionsWindow();
    EXPECT_TRUE(o.isVisible());
    EXPECT_EQ(o.TexteFTPServeur[0]->text(), QStringLiteral("127.0.0.1"));
    o.CommandFTPTester[0]->click();
    FrmSetupFTPTest* t = SetupFTPTestWindowOuverte();
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->isVisible());
    EXPECT_EQ(t->parentWidget(), &o);
    EXPECT_EQ(t->editRemoteFolder->text(), QStringLiteral("/depot"));
    EXPECT_EQ(t->cmdConnect->text(), QStringLiteral("Connecter"));
    // The task queued by "Immédiat" above may run while the test waits for
    // the server, and say its own box meanwhile.
    EXPECT_FALSE(boites.filter(QRegularExpression(QStringLiteral("^Echec de la connexion. Erreur: \r\n"))).isEmpty())
        << boites.join(QLatin1Char('|')).toStdString();
    t->CommandFermer_Click();
    EXPECT_EQ(SetupFTPTestWindowOuverte(), nullptr);
}

// Users required by the base: a refused user with no user program to ask
// for another ends the start; nobody at all lets the tasks run with the
// options shut.
class UsersStartupTest : public StartupTest {
  protected:
    // Starts with user rights switched on and the given user in the registry. The order matters:
    // seed() lays down the ini file that is then extended, and both the file and the registry
    // values must be there before the start reads them.
    void Demarrer(const QString& login, const QString& droits) {
        seed();
        QFile systeme(path(QStringLiteral("drives/C/Veltrane/Vididav/Config/SX3_Systeme.ini")));
        // Append mode keeps the seeded content. The leading line break closes a last line that may
        // lack one, so that the new section header begins a line of its own; closing the file
        // writes it out before the start.
        ASSERT_TRUE(systeme.open(QIODevice::Append));
        systeme.write("\r\n[DroitsUsers]\r\nActif=1\r\n");
        systeme.close();
        SetMsgBoxForTests([this](const QString& texte, qint32, const QString&) {
            boites_ << texte;
            return vbOK;
        });
        for (const auto& [nom, v] : {std::pair{QStringLiteral("SX_User"), login},
                                     std::pair{QStringLiteral("SX_User_Name"), QStringLiteral("Bob")},
                                     std::pair{QStringLiteral("SX_User_Droits"), droits}})
            reg::SetValue(reg::HKEY_LOCAL_MACHINE, kCleUtilisateur, nom, reg::REG_SZ, v);
        // Taken just before the start, so the tests look at the log lines of this start and not at
        // those of the preparation.
        m_ = LignesRecentes().size();
        demarrer();
    }
    // Texts of the boxes shown, in order. It is a member rather than a local so that it is still
    // there for the handler after Demarrer() returns.
    QStringList boites_;
    qsizetype m_ = 0;
};

TEST_F(UsersStartupTest, ARefusedUserWithNoUserProgramEndsTheStart) {
    Demarrer(QStringLiteral("bob"), QString(26, QLatin1Char('1')));
    // Unlike the starts stopped by a missing file or by a second copy, which do set this flag, a
    // refused user leaves it false.
    EXPECT_FALSE(DemarrageTermine);
    EXPECT_TRUE(QuitterConfirme);
    EXPECT_TRUE(MainWindow().EstDecharge());
    EXPECT_EQ(boites_, (QStringList{QStringLiteral("Utilisateur (Bob) non autorisé"),
                                    QStringLiteral("Programme non trouvé:\r\n\r\nA:\\SX3_Tesmond")}));
    // Each message is counted, not just looked for: a box or an exit reported twice would fail
    // here.
    const QStringList lignes = LignesRecentes().mid(m_);
    EXPECT_EQ(lignes.filter(QStringLiteral("MsgBox: Utilisateur (Bob) non autorisé")).size(), 1);
    EXPECT_EQ(lignes.filter(QStringLiteral("MsgBox: Programme non trouvé:")).size(), 1);
    EXPECT_EQ(lignes.filter(QStringLiteral("Users: No allowed user: the program ends")).size(), 1);
}

TEST_F(UsersStartupTest, NobodyLoggedInRunsTheTasksWithTheOptionsShut) {
    // Login and rights are empty, but Demarrer() still stores the name "Bob". A name without a
    // login therefore does not count as a user, and no box appears.
    Demarrer(QString(), QString());
    EXPECT_TRUE(DemarrageTermine);
    EXPECT_TRUE(boites_.isEmpty()) << boites_.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(MainWindow().Mnu01Options->isEnabled());
    EXPECT_FALSE(MainWindow().Mnu01UserEnCours->isVisible());
    EXPECT_EQ(LignesRecentes().mid(m_).filter(QStringLiteral("Users: No current user: Options disabled")).size(), 1);
    EXPECT_EQ(fpSpreadDL().GetText(1, 1), QStringLiteral("000001")) << "the tasks load";
}

TEST_F(StartupTest, TheDownloadAndUploadTabsShowTheBasesTasksBeforeTheIncidents) {
    seed();
    demarrer();
    ASSERT_TRUE(DemarrageTermine);
    Frm_Main& f = MainWindow();
    // Each tab has a shown text and a tag kept as its data. They may differ in spelling
    // ("Activité" against "Activite"), so the checks compare their positions as well as their
    // words.
    QStringList onglets, tags;
    for (int i = 0; i < f.SftTabsMain->count(); ++i) {
        onglets << f.SftTabsMain->tabText(i);
        tags << f.SftTabsMain->tabBar()->tabData(i).toString();
    }
    EXPECT_EQ(onglets.mid(0, 2),
              (QStringList{QStringLiteral("Download"), QStringLiteral("Upload")}));
    EXPECT_EQ(tags.mid(0, 2), onglets.mid(0, 2));
    EXPECT_EQ(tags.indexOf(QStringLiteral("Incidents")),
              onglets.indexOf(QStringLiteral("Incidents")));
    // Greater than 1 puts the tab after Download (0) and Upload (1), and also rules out -1, the
    // answer for a tab that is missing.
    EXPECT_GT(onglets.indexOf(QStringLiteral("Incidents")), 1);
    // The queues' tab comes just before the incidents.
    EXPECT_EQ(tags.indexOf(QStringLiteral("Activite")) + 1, tags.indexOf(QStringLiteral("Incidents")));
    EXPECT_EQ(onglets.indexOf(QStringLiteral("Activité")), tags.indexOf(QStringLiteral("Activite")));
    // The views show the laid-out tables and the demo base's tasks, in
    // number order; the history tables stay empty until a task is chosen.
    const struct {
        FpSpread* t;
        // Column as the table numbers it, from 1. The view's model counts from 0, hence the minus
        // one when the header is read: column 3 is section 2.
        int colonne;
        const char* entete;
        int lignes;
    } tables[] = {
        {&fpSpreadDL(), 3, "Libellé", 5},
        {&fpSpreadUL(), 3, "Libellé", 3},
        {&fpSpreadDLDetail(), 2, "Fichier", 0},
        {&fpSpreadULDetail(), 2, "Fichier", 0},
    };
    for (const auto& c : tables) {
        // Checked first with an ASSERT, because the view is dereferenced right after.
        ASSERT_TRUE(c.t->hasWidget());
        QTableView* v = c.t->view();
        EXPECT_EQ(v->model()->rowCount(), c.lignes) << c.entete;
        EXPECT_EQ(v->model()->headerData(c.colonne - 1, Qt::Horizontal).toString(),
                  QString::fromUtf8(c.entete));
    }
    EXPECT_EQ(fpSpreadDL().GetText(1, 1), QStringLiteral("000001"));
    EXPECT_EQ(fpSpreadDL().GetText(3, 2), QStringLiteral("Météo"));
    // The demo's hourly task has its next run, within the hour to come.
    const QDateTime prochain =
        QDateTime::fromString(fpSpreadDL().GetText(21, 1), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // The two bounds together hold the next run of an hourly task to the hour ahead: later than
    // now, and at most 3600 seconds away.
    EXPECT_GT(prochain, Maintenant());
    EXPECT_LE(prochain, Maintenant().addSecs(3600));
    EXPECT_EQ(fpSpreadUL().GetText(9, 1), QStringLiteral("UDP"));
    // Row 1 of each table is the task of its editor.
    EXPECT_EQ(CurrentDownloadRecord.Id, QStringLiteral("000001"));
    EXPECT_EQ(CurrentUploadRecord.Id, QStringLiteral("000001"));
    // The slots' remote-file lists have their seven columns, hidden for now.
    QTreeView* liste = f.ListeULFTPFiles[4];
    EXPECT_EQ(liste->model()->columnCount(), 7);
    EXPECT_EQ(liste->model()->headerData(5, Qt::Horizontal).toString(), QStringLiteral("Groupe"));
    EXPECT_FALSE(liste->isVisible());
}

// No seed and no start: the window's construction alone must provide the actions and buttons. The
// first trigger turns the mode on and the second turns it off, which also leaves the global flag
// as it was found.
TEST_F(StartupTest, TheTaskListCommandsAreActionsOfTheMainWindow) {
    Frm_Main& f = MainWindow();
    EXPECT_EQ(f.Mnu01Load[1]->text(), QStringLiteral("Charger la liste des uploads"));
    EXPECT_EQ(f.CommandButtonDLCSSD[3]->text(), QStringLiteral("Dupliquer"));
    f.Mnu02SelectionMultiple->trigger();
    EXPECT_TRUE(SelectionMultiple);
    EXPECT_TRUE(f.Mnu02SelectionMultiple->isChecked());
    // isEnabledTo() asks about the button itself, up to its parent. isEnabled() would also answer
    // false when some ancestor is disabled, and so could not show that the mode did it.
    for (auto* b : {f.CommandButtonDLCSSD[0], f.CommandButtonDLCSSD[3], f.CommandButtonULCSSD[0],
                    f.CommandButtonULCSSD[3]})
        EXPECT_FALSE(b->isEnabledTo(b->parentWidget())) << b->objectName().toStdString();
    EXPECT_TRUE(f.CommandButtonULCSSD[1]->isEnabledTo(f.PictureButtonsULCSSD));
    f.Mnu02SelectionMultiple->trigger();
    EXPECT_TRUE(f.CommandButtonDLCSSD[0]->isEnabledTo(f.PictureButtonsDLCSSD));
    EXPECT_FALSE(SelectionMultiple);
    EXPECT_FALSE(f.Mnu02SelectionMultiple->isChecked());
}

TEST_F(StartupTest, TheCatalogueGrowsWithTheYears) {
    seed();
    // 109 fixed rows and one per year from 2009: the year 2051 needs 152.
    fixedClock(QDateTime(QDate(2051, 6, 1), QTime(12, 0)));
    demarrer();
    EXPECT_TRUE(DemarrageTermine);
    // The start is expected to survive an index error and merely log it, so reaching the end is
    // not proof enough: the log is searched as well.
    for (const QString& l : LignesRecentes())
        EXPECT_FALSE(l.contains(QStringLiteral("Subscript out of range"))) << l.toStdString();
    ASSERT_EQ(ModuleCatalogue.size(), 152u);
    // With 152 rows the last index is 151. List 4 has 31 rows, so this is its row 30 and the list
    // begins at 121.
    EXPECT_EQ(ModuleCatalogue[151].Fichier, LignesListeModules(4, 2051)[30].Fichier);
    EXPECT_EQ(MainWindow().ListeSX[4]->count(), 31);
}

TEST_F(StartupTest, SavedGeometryIsRestoredAndATallHeightIsCut) {
    seed();
    const QRect ecran = QGuiApplication::primaryScreen()->geometry();
    // Sizes are stored in twips, 15 to a pixel. The width 9000 comes back as 600 pixels. The
    // height is written as 100 pixels more than the screen: on a 1080-pixel screen, 1180 * 15 =
    // 17700, which is then cut to 1080. WindowState=0 asks for a window that is not maximized.
    writeFile(
        QStringLiteral("Settings/SX3_Dozeror/SX3_Dozeror_Positions.Ini"),
        QStringLiteral("[FrmPos]\r\nFrm_Main_Left=150\r\nFrm_Main_Top=300\r\n"
                       "Frm_Main_Width=%1\r\nFrm_Main_Height=%2\r\nFrm_Main_WindowState=0\r\n")
            .arg(9000)
            .arg((ecran.height() + 100) * 15)
            .toLatin1());
    demarrer();
    Frm_Main& f = MainWindow();
    EXPECT_FALSE(f.isMaximized());
    EXPECT_EQ(f.width(), 600);
    EXPECT_EQ(f.height(), ecran.height());
}

TEST_F(StartupTest, MissingInstallationFileShowsTwoBoxesAndStopsBeforeAnyConfiguration) {
    // The program's own folder is pointed at one that does not hold the launcher, which is what
    // makes the start stop.
    SetDossierExecutableForTests(path(QStringLiteral("vide")));
    writeInstallation("[Installation]\r\nAdresseInstallateur=https://paquets.example/dz.deb\r\n");
    // The same start is played twice, with the download question answered "No" and then "Yes". The
    // boxes are the same; what differs is whether the installer's address is opened.
    for (const qint32 reponse : {qint32(vbNo), qint32(vbYes)}) {
        // A start needs fresh state, a fresh record of actions and a new window. Without these the
        // second round would meet the unloaded window and the recorded exit of the first.
        ResetShellState();
        power::InstallRecordingFenceForTests();
        DetruireMainWindow();
        QStringList boites;
        SetMsgBoxForTests([&](const QString& texte, qint32 boutons, const QString& titre) {
            EXPECT_EQ(titre, QStringLiteral("Installation des composants Vididav"));
            boites << texte;
            // The low four bits of the flags give the set of buttons; icon and default button sit
            // above them. For example 4 + 32 (yes/no with a question mark) masked by 0x0F gives 4,
            // vbYesNo. A box with other buttons gets OK.
            return (boutons & 0x0F) == vbYesNo ? reponse : qint32(vbOK);
        });
        // The handler refers to locals of this round, and a failed ASSERT below leaves the test
        // early. Declared after the list, the guard runs before it is destroyed, so no handler is
        // left pointing at it.
        const auto remiseMsgBoxForTests = qScopeGuard([] { SetMsgBoxForTests(nullptr); });
        const qsizetype m = mark();
        demarrer();
        ASSERT_EQ(boites.size(), 2);
        EXPECT_TRUE(boites[0].startsWith(
            QStringLiteral("Cette mise-à-jour nécessite l'installation de la version 3.47.030 des "
                           "composants Vididav\r\n\r\n")));
        EXPECT_TRUE(boites[0].endsWith(
            QStringLiteral("\r\n\r\n      https://paquets.example/dz.deb\r\n\r\n")));
        EXPECT_EQ(boites[1],
                  QStringLiteral("Voulez-vous télécharger le fichier et faire l'installation ?"));
        EXPECT_TRUE(ComposantManquant);
        EXPECT_TRUE(DemarrageTermine);
        EXPECT_TRUE(MainWindow().EstDecharge());
        EXPECT_FALSE(linesSince(m).contains(QStringLiteral("FrmMain: Init General: Start")));
        EXPECT_TRUE(linesSince(m).contains(QStringLiteral("Form closed by code action")));
        const QStringList a = actions();
        // The address is opened if, and only if, the answer was "Yes". In both cases ending the
        // process is the last action recorded.
        EXPECT_EQ(a.contains(QStringLiteral("OpenDocument")), reponse == vbYes);
        EXPECT_EQ(a.last(), QStringLiteral("EndOwnProcess"));
        // What is missing and where it was looked for, before the box.
        EXPECT_TRUE(linesSince(m).contains(QStringLiteral("Err: Start: SX3_Dozeror_Launcher not found; looked in: ") +
                                           path(QStringLiteral("vide")) +
                                           QStringLiteral(" (the program's own folder): install the program's "
                                                          "package again, or put SX3_Dozeror_Launcher beside "
                                                          "SX3_Dozeror")))
            << linesSince(m).join('\n').toStdString();
    }
    // Without an installer's address, the box names the missing file
    // instead of ending on nothing.
    writeInstallation("[Installation]\r\n");
    ResetShellState();
    power::InstallRecordingFenceForTests();
    DetruireMainWindow();
    QStringList boites;
    SetMsgBoxForTests([&](const QString& texte, qint32, const QString&) {
        boites << texte;
        return qint32(vbNo);
    });
    demarrer();
    ASSERT_FALSE(boites.isEmpty());
    EXPECT_TRUE(boites[0].endsWith(QStringLiteral("Fichier manquant:\r\n\r\n      ") +
                                   path(QStringLiteral("vide/SX3_Dozeror_Launcher")) + QStringLiteral("\r\n\r\n")))
        << boites[0].toStdString();
}

TEST_F(StartupTest, ASecondCopyIsRefusedAndLeavesTheFirstAlone) {
    seed();
    // The lock is taken before the start and held to the end of the test. With no command line a
    // held lock means refusal; the next two tests hold it too, but pass "/Base=Current", which
    // makes the start wait.
    autreCopie();
    fastTicks();
    QStringList boites;
    SetMsgBoxForTests([&](const QString& texte, qint32, const QString&) {
        boites << texte;
        return qint32(vbOK);
    });
    const qsizetype m = mark();
    demarrer();
    // Exactly one box, asserted before its text is read by index.
    ASSERT_EQ(boites.size(), 1);
    EXPECT_TRUE(boites[0].startsWith(QStringLiteral("Application encore chargée en mémoire.")));
    EXPECT_TRUE(AutreInstance);
    EXPECT_TRUE(DemarrageTermine);
    EXPECT_TRUE(MainWindow().EstDecharge());
    EXPECT_FALSE(linesSince(m).contains(QStringLiteral("FrmMain: Init General: Start")));
    // The shut-down ends nothing: not the other copy, not even this process
    // by force (it leaves its event loop instead).
    EXPECT_FALSE(actions().contains(QStringLiteral("EndOwnProcess")));
}

TEST_F(StartupTest, ARestartWaitsForTheOldCopyToLetGoBeforeOpeningTheBase) {
    seed();
    autreCopie();
    LigneDeCommande = QStringLiteral("/Base=Current");
    bool basePasEncore = false;
    // The timer can fire because the waiting start lets events run. It first notes whether the
    // base was still unopened, then frees the lock, in that order: the start may go on as soon as
    // the lock is free, and the note would then prove nothing.
    QTimer::singleShot(300, [&] {
        basePasEncore = !LignesRecentes().contains(QStringLiteral("FrmMain: Init General: Start"));
        lacherAutreCopie();
    });
    demarrer();
    EXPECT_TRUE(basePasEncore);
    // The program has now taken the lock for itself, so a further copy would be refused in turn.
    EXPECT_TRUE(VerrouApplicationTenu());
    EXPECT_TRUE(DemarrageTermine);
    EXPECT_FALSE(AutreInstance);
    EXPECT_TRUE(LignesRecentes().contains(QStringLiteral("FrmMain: Init General: End")));
    // After a restart only "/Base=Current" is there.
    EXPECT_EQ(NoInstance, 0);
    EXPECT_EQ(PbIDefaultNoBase, -1);
    EXPECT_FALSE(MainWindow().VeilleDemandee);
}

TEST_F(StartupTest, ARestartGivesUpWhenTheOldCopyNeverEnds) {
    seed();
    autreCopie();
    fastTicks();
    LigneDeCommande = QStringLiteral("/Base=Current");
    demarrer();
    // The lock is not released before TearDown(), so the wait runs to its limit. Giving up is told
    // in the log, and the base stays unopened.
    EXPECT_TRUE(LignesRecentes().contains(
        QStringLiteral("Err: PrevInstance still running after 60000 ms: start abandoned")));
    EXPECT_FALSE(LignesRecentes().contains(QStringLiteral("FrmMain: Init General: Start")));
    EXPECT_TRUE(AutreInstance);
    EXPECT_FALSE(actions().contains(QStringLiteral("EndOwnProcess")));
}

TEST_F(StartupTest, LeavingTheBaseChoiceEndsTheProgramAtOnce) {
    seed();
    // Two bases make the start ask which one to use. Both name the same folder, because the choice
    // is left without picking either.
    writeFile(QStringLiteral("Settings/SX3_Config.ini"),
              "[Site]\r\nNbBase=2\r\n[Base_01]\r\nDossier_Config_Global=C:\\Veltrane\\Vididav\\"
              "Config\\\r\n[Base_02]\r\nDossier_Config_Global=C:\\Veltrane\\Vididav\\Config\\\r\n");
    // The chooser shows after the start has already let events run.
    QTimer operateur;
    // The chooser is modal and keeps demarrer() from returning, so the click has to come from a
    // timer that looks for the dialog every 20 ms. The timer is stopped before the click, so that
    // a later tick cannot click again while the dialog closes.
    QObject::connect(&operateur, &QTimer::timeout, [&] {
        if (auto* choix = qobject_cast<FrmSelectBase*>(QApplication::activeModalWidget())) {
            operateur.stop();
            choix->CommandFermer[1]->click();
        }
    });
    operateur.start(20);
    demarrer();
    // The whole list is compared: ending the process is the one action recorded, with nothing
    // before or after it.
    EXPECT_EQ(actions(), QStringList{QStringLiteral("EndOwnProcess")});
    EXPECT_FALSE(LignesRecentes().contains(QStringLiteral("FrmMain: Init General: End")));
    EXPECT_FALSE(FrmMainChargee);
    // Its lines reach the day's file before the end.
    EXPECT_TRUE(journalDesLogs().contains(QStringLiteral("Open Modal Form: FrmSelectBase")));
}

TEST_F(StartupTest, VeilleAnywhereInAnyCaseArmsTheSleepTimer) {
    seed();
    // The switch follows another word and mixes upper and lower case, so the test fails if the
    // match is tied to the beginning of the line or to one spelling.
    LigneDeCommande = QStringLiteral("x /veille=TRUE");
    demarrer();
    Frm_Main& f = MainWindow();
    // The timer's 100 ms may already have passed inside the start's own waits on a slow machine:
    // what the timer does is what counts, and only the timer sends the program to sleep.
    EXPECT_TRUE(EnVeille || f.TimerVeille.isActive());
    EXPECT_TRUE(AttendreQue([&] { return EnVeille && !f.TimerVeille.isActive(); }, 30000));
    // The request is used up once the program sleeps.
    EXPECT_FALSE(f.VeilleDemandee);
    EXPECT_TRUE(TrayActif);
}

TEST_F(StartupTest, AnIncidentBeforeTheWindowIsReadyIsSignalledOnceItIs) {
    seed();
    // The start is split so that the incident falls between its halves, when the window exists but
    // is not loaded. The incident is kept pending, and Form_Load() clears the mark when it takes
    // it up.
    MainWindow().Form_Initialize();
    TraceLog(0, -1, -1, QStringLiteral("Err: early"), true);
    EXPECT_TRUE(MainWindow().IncidentEnAttente);
    MainWindow().Form_Load();
    EXPECT_FALSE(MainWindow().IncidentEnAttente);
    // The caption flashes from the incident on: each tick of its timer puts
    // its mark before it or takes it off, and a start slowed by a busy
    // machine lets ticks run. Both phases say the incident.
    const QString marque = QStringLiteral("* ");
    QStringList vus;
    // Called again and again by the wait. It adds the caption to the list when it differs from the
    // last one seen, then answers true once the list holds both a caption with the mark and one
    // without, for example "* Err: Vididav: Dozeror..." and "Err: Vididav: Dozeror...".
    const auto phases = [&] {
        const QString titre = MainWindow().windowTitle();
        if (vus.isEmpty() || vus.last() != titre) vus << titre;
        bool avec = false, sans = false;
        // The conditional yields one of the two flags itself, so the assignment sets whichever
        // fits this caption.
        for (const QString& t : vus) (t.startsWith(marque) ? avec : sans) = true;
        return avec && sans;
    };
    EXPECT_TRUE(AttendreQue(phases, 30000)) << "the caption did not flash: " << vus.join(QStringLiteral(" | ")).toStdString();
    // Every caption seen is checked, not just the last. The two-character mark is cut off where
    // present, so both phases must begin with the same text.
    for (const QString& t : vus)
        EXPECT_TRUE((t.startsWith(marque) ? t.mid(marque.size()) : t).startsWith(QStringLiteral("Err: Vididav: Dozeror")))
            << "the title: \"" << t.toStdString() << "\"";
}

}  // namespace
}  // namespace dz::test
