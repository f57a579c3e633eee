// The suite-modules tab against a real release server on loopback, the
// archiver in the test's program folder, the lists' clicks, and the "?"
// menu with its registry keys and its addresses.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QCoreApplication>
#include <QTimer>

#include "core/state.h"
#include "dialogs/dialog_msg.h"
#include "dialogs/frm_msg.h"
#include "dialogs/msgbox.h"
#include "dialogs/task_dialog.h"
#include "messaging/frm_mainbis.h"
#include "platform/ftp/ftp_client.h"
#include "platform/winapi/installation.h"
#include "shell/module_catalogue.h"
#include "shell_fixture.h"
#include "support/test_servers.h"
#include "system/folders.h"
#include "system/ini.h"
#include "views/frm_menu.h"

namespace dz::test {
namespace {

// Drives the main window as a user would and judges the result by its traces: files on disk,
// boxes, log lines and recorded desktop calls. The fixture swaps the message box for a recorder,
// so boites_ collects the prompts and reponse_ is the answer given to them. A download test calls
// Serveur first, because Release writes that server's port and certificate folder into the
// installation file, then Catalogue and Telecharger. Clicks that open the task dialog return once
// it is closed, so a QuandAffiche must be waiting before such a click.
std::string S(const QStringList& l) {
    return l.join('\n').toStdString();
}

// The server receives it through its environment and Release writes it by default. The first test
// also searches the log for it, so it must stay a text the log could not hold for another reason.
const char kMotDePasse[] = "Rel3ase-9x";

class ModulesTabTest : public ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        // The recorder captures this fixture, so it must not outlive it: TearDown takes it out
        // again before the base class cleans up.
        SetMsgBoxForTests([this](const QString& prompt, qint32 boutons, const QString&) {
            // Buttons first, then the prompt, as in "64|Téléchargement terminé."; the title is
            // dropped. The prompt is appended after arg() has run, so a percent sign in it is left
            // alone.
            boites_ << QStringLiteral("%1|").arg(boutons) + prompt;
            return reponse_;
        });
        CaptionPrincipale = QStringLiteral("Vididav: Dozeror");
    }
    void TearDown() override {
        SetMsgBoxForTests(nullptr);
        ShellTest::TearDown();
    }
    // The five lists and the catalogue: per list, rows of label, package, folder.
    void Catalogue(const std::vector<std::vector<LigneModule>>& listes) {
        Frm_Main& f = MainWindow();
        ModuleCatalogue.clear();
        // Goes through all the window's lists, not just those given, so rows from an earlier call
        // or from start-up never linger. A list without data stays empty.
        for (size_t i = 0; i < f.ListeSX.size(); ++i) {
            f.ListeSX[i]->clear();
            if (i >= listes.size()) continue;
            for (const LigneModule& l : listes[i]) {
                auto* item = new QListWidgetItem(l.Libelle, f.ListeSX[i]);
                // A row with a package starts ticked, a separator unticked. Tests that need
                // another state change it after this call.
                item->setCheckState(l.Fichier.isEmpty() ? Qt::Unchecked : Qt::Checked);
                // One flat catalogue serves all the lists, one entry per row, separators included.
                // With lists of 4, 0 and 2 rows, the first row of the third list is entry 4;
                // skipping a separator would shift all the entries behind it.
                ModuleCatalogue.push_back({l.Fichier, l.Dossier});
            }
        }
    }
    // The ASSERT lines leave this helper alone, not the test that called it: after a failed start
    // the test still goes on, with its failure recorded.
    void Serveur(const QString& mode) {
        dir_ = std::make_unique<QTemporaryDir>();
        // Every command the server receives, for the tests that look at them.
        QFile extra(dir_->path() + QStringLiteral("/extra.conf"));
        // Written and closed before the start, so the file is whole when the server script is
        // given the folder.
        ASSERT_TRUE(extra.open(QIODevice::WriteOnly));
        extra.write(("ExtendedLog " + dir_->path() + "/commands.log ALL\n").toUtf8());
        extra.close();
        ASSERT_TRUE(serveur_.Start(QStringLiteral("ftp_start"), dir_->path(), {mode},
                                   {QStringLiteral("FTP_PASSWORD=") + QLatin1String(kMotDePasse)}))
            << serveur_.erreurs.toStdString();
        const QString racine = dir_->path() + QStringLiteral("/root/");
        // Each package has its own content, and H.zip differs by year, so a downloaded file tells
        // which folder it came from.
        for (const auto& [chemin, contenu] : std::vector<std::pair<QString, QByteArray>>{
                 {QStringLiteral("Vididav/SX3/A.zip"), "paquet A"},
                 {QStringLiteral("Vididav/SX3/B.zip"), "paquet B"},
                 {QStringLiteral("Vididav/SX3/Archives/2021/H.zip"), "paquet H 2021"},
                 {QStringLiteral("Vididav/SX3/Archives/2013/H.zip"), "paquet H 2013"}}) {
            QDir().mkpath(QFileInfo(racine + chemin).absolutePath());
            QFile f(racine + chemin);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(contenu);
            f.close();
            // The server's copies are made executable on purpose: the first test then checks that
            // the downloaded ones carry no execute bit.
            f.setPermissions(f.permissions() | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
        }
        // Comes last so that it covers the folders and files just made. Its exit code is not
        // looked at.
        QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("2121:2121"), racine});
    }
    // Needs Serveur to have run, since it reads dir_ and the port. Password and FTPS value go in
    // through one arg() call, so a "%4" inside a password would not be taken for a placeholder.
    void Release(const QString& ftps, const QString& motDePasse = QLatin1String(kMotDePasse)) {
        writeInstallation(QStringLiteral("[Installation]\r\nCertificatsFtp=%1/cert.pem\r\n[Release]\r\nServeur=127.0.0.1\r\n"
                                         "PortFTP=%2\r\nUtilisateur=tester\r\nMotDePasse=%3\r\nFTPS=%4\r\n")
                              .arg(dir_->path())
                              .arg(serveur_.port)
                              .arg(motDePasse, ftps)
                              .toUtf8());
    }
    // Boxes are cleared and the log position is taken before the click, so boites_ and the
    // returned lines belong to this run alone.
    QStringList Telecharger() {
        boites_.clear();
        const qsizetype m = mark();
        MainWindow().CommandDLSX_Click(1);
        return LignesRecentes().mid(m);
    }
    // The place on disk that the tests type into the window as A:\Downloads\.
    QString Local(const QString& nom) { return path(QStringLiteral("Downloads/") + nom); }

    // Declared before serveur_, hence destroyed after it: the server object goes first, then the
    // folder it was started on.
    std::unique_ptr<QTemporaryDir> dir_;
    TestServer serveur_;
    QStringList boites_;
    qint32 reponse_ = vbOK;
};

// Acts once on the task dialog as soon as it shows, however long the work
// before it takes on a loaded machine.
class QuandAffiche {
  public:
    // Looks every 20 ms from a timer, which keeps firing inside the dialog's own event loop while
    // the click is blocked there. Must be a named local that lives through the click; a temporary
    // would die before the dialog shows.
    explicit QuandAffiche(std::function<void(TaskDialog&)> action) : action_(std::move(action)) {
        QObject::connect(&espion_, &QTimer::timeout, [this] {
            TaskDialog& d = MainBis().taskDialog();
            if (fait_ || !d.IsShown()) return;
            // Set before the action, so that a tick arriving while the action handles events
            // cannot run it a second time.
            fait_ = true;
            action_(d);
        });
        espion_.start(20);
    }

  private:
    QTimer espion_;
    std::function<void(TaskDialog&)> action_;
    bool fait_ = false;
};

const QString kCourant = QStringLiteral("/Vididav/SX3/");

// sendEvent delivers straight to the widget, so the handlers have run when this returns. The
// release names its button but reports none still held, as Qt does for a real click.
void Appuyer(QWidget* cible, Qt::MouseButton bouton) {
    const QPointF ici(10, 5);
    QMouseEvent e(QEvent::MouseButtonPress, ici, cible->mapToGlobal(ici), bouton, bouton, Qt::NoModifier);
    QCoreApplication::sendEvent(cible, &e);
    QMouseEvent r(QEvent::MouseButtonRelease, ici, cible->mapToGlobal(ici), bouton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(cible, &r);
}

// Keeps handling events for the whole time, so zero-delay timers and menus opened by a click get
// their turn; a plain sleep would hold them back.
void Attendre(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

TEST_F(ModulesTabTest, TickedPackagesComeFromTheirFoldersOverTlsAndARunAlwaysEndsWithItsMessage) {
    Serveur(QStringLiteral("explicit"));
    Release(QStringLiteral("1"));
    Frm_Main& f = MainWindow();
    f.TexteDossierSX->setText(QStringLiteral("A:\\Downloads\\"));
    Catalogue({{{"A", "A.zip", kCourant}, {kSeparateurModules, "", ""}, {"B", "B.zip", kCourant},
                {"Absent", "Absent.zip", kCourant}},
               {},
               {{"N1", "N1.zip", "/Nulle/Part/"}, {"N2", "N2.zip", "/Nulle/Part/"}},
               {},
               {{"H", "H.zip", "/Vididav/SX3/Archives/2013/"}, {"A again", "A.zip", kCourant}}});
    // The separator is ticked too: it still takes its row.
    f.ListeSX[0]->item(1)->setCheckState(Qt::Checked);
    // H's catalogue row points at Archives/2013, but the year chosen here is 2021. The run must
    // take the chosen year, which the content "paquet H 2021" proves.
    f.ComboDLSX->clear();
    f.ComboDLSX->addItems({QStringLiteral("2013"), QStringLiteral("2021")});
    f.ComboDLSX->setCurrentIndex(1);
    QStringList etiquettes;
    QObject contexte;
    // The lambda refers to locals of this test. contexte is declared after etiquettes and so dies
    // first, which cuts the connection while the list still exists.
    QObject::connect(f.FtpClientSX, &FtpClient::TransferStarted, &contexte, [&] {
        etiquettes << WaitWindow().Status();
        EXPECT_FALSE(f.CommandDLSX[1]->isEnabled());
    });
    const QStringList l = Telecharger();

    EXPECT_EQ(readFile(QStringLiteral("Downloads/A.zip")), QByteArray("paquet A"));
    EXPECT_EQ(readFile(QStringLiteral("Downloads/B.zip")), QByteArray("paquet B"));
    EXPECT_EQ(readFile(QStringLiteral("Downloads/H.zip")), QByteArray("paquet H 2021"));
    for (const char* nom : {"A.zip", "B.zip", "H.zip"})
        EXPECT_EQ(ModeOf(Local(QString::fromLatin1(nom))) & 0111, 0u) << nom;
    // A failed transfer leaves no empty or partial file behind.
    EXPECT_FALSE(QFile::exists(Local(QStringLiteral("Absent.zip"))));
    // Five transfers out of seven ticked packages: N1 and N2 are never started because their
    // folder cannot be reached. A.zip comes twice because two lists tick it.
    EXPECT_EQ(etiquettes, (QStringList{"A.zip", "B.zip", "Absent.zip", "H.zip", "A.zip"}));
    // The folder changes only when it changes; the unreachable one is said once.
    EXPECT_EQ(l.filter(QRegularExpression("^SX: Folder: ")),
              (QStringList{"SX: Folder: /Vididav/SX3/", "SX: Folder: /Nulle/Part/",
                           "SX: Folder: /Vididav/SX3/Archives/2021/", "SX: Folder: /Vididav/SX3/"}))
        << S(l);
    // N1 and N2 share the folder, yet it is tried and reported once.
    EXPECT_EQ(l.filter("Warning: SX: Folder not reachable on the release server, its packages are skipped: /Nulle/Part/")
                  .size(),
              1)
        << S(l);
    // The failed Absent.zip counts as well: a transfer logs its start and its end whatever its
    // outcome.
    EXPECT_EQ(l.filter("SX: GetFile: Start").size(), 5);
    EXPECT_EQ(l.filter(QRegularExpression("^SX: GetFile: End: Duration: \\d+ ms$")).size(), 5);
    // One box for the failed file, one to close the run. The unreachable folder shows in the log
    // and raises no box.
    ASSERT_EQ(boites_.size(), 2) << S(boites_);
    EXPECT_TRUE(boites_[0].startsWith(QStringLiteral("16|Echec du téléchargement de Absent.zip\r\n\r\n"))) << S(boites_);
    EXPECT_EQ(boites_[1], QStringLiteral("64|Téléchargement terminé."));
    EXPECT_TRUE(f.CommandDLSX[1]->isEnabled());
    EXPECT_FALSE(l.join('\n').contains(QLatin1String(kMotDePasse)));

    // Nothing ticked: connected, and the closing message all the same.
    Catalogue({{{"A", "A.zip", kCourant}}});
    // Catalogue has just ticked the row, so it must be unticked after that call.
    f.ListeSX[0]->item(0)->setCheckState(Qt::Unchecked);
    Telecharger();
    EXPECT_EQ(boites_, QStringList{QStringLiteral("64|Téléchargement terminé.")});

    // A refused login: only the connection box.
    Release(QStringLiteral("1"), QStringLiteral("faux"));
    // Ticks A again, so that the refused login and not an empty selection is what stops the run.
    Catalogue({{{"A", "A.zip", kCourant}}});
    Telecharger();
    ASSERT_EQ(boites_.size(), 1) << S(boites_);
    EXPECT_TRUE(boites_[0].startsWith(QStringLiteral("16|Echec de la connexion. Erreur: \r\n"))) << S(boites_);
    EXPECT_FALSE(WaitWindow().isVisible());
}

TEST_F(ModulesTabTest, PlainFtpOnlyWhenAskedAndNoLoginWithoutTls) {
    Serveur(QStringLiteral("plain"));
    MainWindow().TexteDossierSX->setText(QStringLiteral("A:\\Downloads\\"));
    Catalogue({{{"A", "A.zip", kCourant}}});
    // FTPS asked of a server without TLS: refused before any login.
    Release(QStringLiteral("1"));
    Telecharger();
    ASSERT_EQ(boites_.size(), 1) << S(boites_);
    EXPECT_TRUE(boites_[0].startsWith(QStringLiteral("16|Echec de la connexion. Erreur: \r\n")));
    // Reads the file afresh at each call. The log is not emptied between runs, so the check that
    // no USER was sent has to come before the plain run that sends one.
    auto commandes = [&] {
        QFile journal(dir_->path() + QStringLiteral("/commands.log"));
        journal.open(QIODevice::ReadOnly);
        return journal.readAll();
    };
    // AUTH TLS shows that the client did reach the server and asked for encryption, so the missing
    // USER below is a refusal and not a failed connection.
    EXPECT_TRUE(commandes().contains("AUTH TLS")) << commandes().toStdString();
    EXPECT_FALSE(commandes().contains("USER tester")) << "a login went out in clear";
    EXPECT_FALSE(QFile::exists(Local(QStringLiteral("A.zip"))));

    // Same server, same list: the FTPS setting is the one thing changed, and the download now goes
    // through.
    Release(QStringLiteral("0"));
    Telecharger();
    EXPECT_EQ(boites_, QStringList{QStringLiteral("64|Téléchargement terminé.")});
    EXPECT_EQ(readFile(QStringLiteral("Downloads/A.zip")), QByteArray("paquet A"));
    EXPECT_TRUE(commandes().contains("USER tester")) << commandes().toStdString();

    // No release server at all: the box says which setting is missing.
    writeInstallation("[Release]\r\n");
    Telecharger();
    ASSERT_EQ(boites_.size(), 1);
    EXPECT_TRUE(boites_[0].contains(QStringLiteral("no release server is configured ([Release] Serveur of ")))
        << S(boites_);
}

TEST_F(ModulesTabTest, TheArchiverCopiesTheProgramsOfTheTickedModulesOfTheFirstList) {
    // The backup folder is named after the current day, so the clock is fixed to make its name
    // predictable.
    fixedClock(QDateTime(QDate(2026, 12, 13), QTime(10, 0)));
    // Two files to copy and two to leave: the tool shares the ticked module's name and goes along,
    // the .log file does not, and Tesmond will be unticked.
    for (const char* f : {"SX3_Halvern", "SX3_Halvern_Outil", "SX3_Halvern.log", "SX3_Tesmond"})
        writeFile(QString::fromLatin1(f), "programme");
    // The second list ticks Tesmond's package too. If that list counted, SX3_Tesmond would turn up
    // among the copies.
    Catalogue({{{"Halvern", "SX3_Halvern.zip", kCourant}, {kSeparateurModules, "", ""},
                {"Tesmond", "SX3_Tesmond.zip", kCourant}, {"Absent", "SX3_Absent.zip", kCourant}},
               {{"Autre", "SX3_Tesmond.zip", kCourant}}});
    MainWindow().ListeSX[0]->item(2)->setCheckState(Qt::Unchecked);
    const QString dossier = QStringLiteral("_Bkp/2026-12-13/");

    reponse_ = vbNo;
    MainWindow().CommandDLSXArchiver_Click();
    EXPECT_FALSE(QFileInfo::exists(path(dossier)));
    EXPECT_EQ(boites_, QStringList{QStringLiteral("292|Voulez-vous archiver les modules sélectionnés ?")});

    // Answers both boxes of the next run, the question and the closing message.
    reponse_ = vbYes;
    boites_.clear();
    MainWindow().CommandDLSXArchiver_Click();
    QStringList copies = QDir(path(dossier)).entryList(QDir::Files);
    // Absent is ticked but has no program on disk: it adds no copy and, by the count of boxes
    // below, no complaint.
    EXPECT_EQ(copies, (QStringList{"SX3_Halvern", "SX3_Halvern_Outil"}));
    ASSERT_EQ(boites_.size(), 2);
    EXPECT_EQ(boites_[1], QStringLiteral("64|Fichiers archivés dans le dossier: A:\\_Bkp\\2026-12-13\\"));

    // Ticks outside the first list: nothing copied, the folder made anyway.
    QDir(path(QStringLiteral("_Bkp"))).removeRecursively();
    // Absent stays ticked in the first list; having no program, it still yields no copy.
    MainWindow().ListeSX[0]->item(0)->setCheckState(Qt::Unchecked);
    boites_.clear();
    MainWindow().CommandDLSXArchiver_Click();
    EXPECT_TRUE(QFileInfo(path(dossier)).isDir());
    EXPECT_TRUE(QDir(path(dossier)).entryList(QDir::Files).isEmpty());

    // The catalogue's first list names ".zip" packages like their programs.
    for (const LigneModule& l : LignesListeModules(0, 2026))
        if (!l.Fichier.isEmpty()) {
            // The archiver starts from package names, so a label and its package must differ by
            // the ending alone. Rows without a package, such as separators, are passed over.
            EXPECT_EQ(l.Fichier, l.Libelle + QStringLiteral(".zip"));
        }
}

TEST_F(ModulesTabTest, ARightClickNamesTheListForPopup04) {
    Frm_Main& f = MainWindow();
    f.show();
    Catalogue({{{"A", "A.zip", kCourant}}, {}, {{"C", "C.zip", kCourant}}});
    QString montre;
    QObject contexte;
    // aboutToShow comes before the menu is on screen, so closing is put off with a zero timer that
    // fires once events are handled again. Otherwise the open menu would stay up.
    QObject::connect(MenuWindow().Groupe(QStringLiteral("04")), &QMenu::aboutToShow, &contexte, [&] {
        montre = QStringLiteral("04");
        QTimer::singleShot(0, [] { MenuWindow().Groupe(QStringLiteral("04"))->close(); });
    });
    Appuyer(f.ListeSX[2]->viewport(), Qt::RightButton);
    EXPECT_EQ(f.IndexListeModules, 2);
    EXPECT_EQ(ListeModulesCourante(), f.ListeSX[2]);
    Attendre(50);
    EXPECT_EQ(montre, QStringLiteral("04"));
    montre.clear();
    // A left click must leave the remembered list at 2 and open no menu, although it lands on
    // another list.
    Appuyer(f.ListeSX[0]->viewport(), Qt::LeftButton);
    Attendre(50);
    EXPECT_EQ(f.IndexListeModules, 2);
    EXPECT_TRUE(montre.isEmpty());
}

TEST_F(ModulesTabTest, TheHelpMenuListsThePacksAndOpensOnlyWebAddresses) {
    fixedClock(QDateTime(QDate(2022, 6, 1), QTime(10, 0)));
    const QString cle = QStringLiteral("Software\\Veltrane\\Vididav\\Composants_");
    const auto lhm = quint32(0x80000002u);
    struct Pack {
        const char* cle;
        const char* date;
        const char* version;
    };
    // No pack, a single pack, then two where 2020 has a blank date and is dropped while 2021 has
    // an empty version and is kept. The lone Full entry is followed by an empty line, the year
    // entry is not.
    const struct {
        std::vector<Pack> packs;
        QString texte;
    } cas[] = {
        {{}, QStringLiteral("Aucune installation trouvée.")},
        {{{"Full", "01/02/2020", "3.1"}}, QStringLiteral("Full: Version: 3.1 installée le 01/02/2020\r\n\r\n")},
        {{{"2021", "05/03/2021", ""}, {"2020", "  ", "2.0"}},
         QStringLiteral("2021: Version:  installée le 05/03/2021\r\n")},
    };
    for (const auto& c : cas) {
        // Emptied for each case, or the packs of the case before would still be listed.
        writeFile(QStringLiteral("Settings/Registry.ini"), "");
        for (const Pack& p : c.packs) {
            Reg_SetValue(lhm, cle + QString::fromLatin1(p.cle), QStringLiteral("InstallDate"), QString::fromLatin1(p.date), 1);
            Reg_SetValue(lhm, cle + QString::fromLatin1(p.cle), QStringLiteral("InstallVersion"),
                         QString::fromLatin1(p.version), 1);
        }
        QString contenu;
        QStringList boutons;
        QuandAffiche lecture([&](TaskDialog& d) {
            // Read while the dialog is up, before the button closes it; the check follows once the
            // click has returned.
            contenu = d.ContentText();
            d.ClickButton(TaskDialog::kBoutonOK);
        });
        MainWindow().MnuWhatNews_Click(2);
        EXPECT_EQ(contenu, c.texte);
    }
    // Closing with OK in all three cases has opened nothing.
    EXPECT_TRUE(power::RecordedCalls().isEmpty());

    // A year's button opens that year's setup program; no web folder: nothing.
    writeInstallation("[Release]\r\nDossierWeb=https://release.radio.test/web\r\n");
    {
        // The year itself serves as the button's id. The braces end this watcher with its dialog.
        QuandAffiche annee([](TaskDialog& d) { d.ClickButton(2021); });
        MainWindow().MnuWhatNews_Click(2);
    }
    MainWindow().MnuWhatNews_Click(0);
    QStringList ouverts;
    for (const power::Call& c : power::RecordedCalls()) ouverts << c.arguments.join(' ');
    EXPECT_EQ(ouverts, (QStringList{"https://release.radio.test/web/Setup_SX3_Composants_2021.exe",
                                    "https://release.radio.test/web/Histo_Revisions/SX3_Dozeror_Revisions.htm"}));
    // Left alone, the dialog closes itself and opens nothing.
    QElapsedTimer t;
    t.start();
    MainWindow().MnuWhatNews_Click(2);
    // No watcher is active here, so the click is held until the dialog closes by itself, more than
    // five seconds later.
    EXPECT_GT(t.elapsed(), 5000);
    // Recorded calls add up over the whole test: still 2 means that nothing new was opened.
    EXPECT_EQ(power::RecordedCalls().size(), 2);
    // An empty setting and a file: address are treated alike, as no web folder. Each gives two
    // warnings, one from the menu entry and one from the tab's button.
    for (const QString& web : {QString(), QStringLiteral("file:///etc/passwd")}) {
        writeInstallation(("[Release]\r\nDossierWeb=" + web + "\r\n").toUtf8());
        const qsizetype m = mark();
        MainWindow().MnuWhatNews_Click(0);
        MainWindow().CommandDLSX_Click(0);
        EXPECT_EQ(LignesRecentes().mid(m).filter("Warning: SX: No release web folder is configured").size(), 2);
    }
    EXPECT_EQ(power::RecordedCalls().size(), 2);
}

TEST_F(ModulesTabTest, AfficherOpensOnlyAnExistingFolderAndDotDotDotChoosesOne) {
    Frm_Main& f = MainWindow();
    f.TexteDossierSX->setText(QStringLiteral("A:\\Paquets\\"));
    MainWindow().CommandDLSX_Click(2);
    ASSERT_EQ(power::RecordedCalls().size(), 1);
    EXPECT_EQ(power::RecordedCalls()[0].arguments, QStringList{path(QStringLiteral("Paquets/"))});
    // Text that is no folder is never handed to the desktop.
    writeFile(QStringLiteral("Paquets/setup.sh"), "#!/bin/sh\n");
    // The file exists, so a mere test for existence would let it through; it has to be a folder.
    f.TexteDossierSX->setText(QStringLiteral("A:\\Paquets\\setup.sh"));
    const qsizetype m = mark();
    MainWindow().CommandDLSX_Click(2);
    EXPECT_EQ(power::RecordedCalls().size(), 1);
    EXPECT_EQ(LignesRecentes().mid(m).filter("Warning: SX: The download folder is no existing folder: ").size(), 1);

    // "...": the chosen folder, or the old one when cancelled.
    f.TexteDossierSX->setText(QStringLiteral("A:\\Paquets\\"));
    // An empty path is how the folder browser reports a cancel.
    SetFolderBrowserForTests([](QWidget*, const QString&, const QString&) { return QString(); });
    MainWindow().CommandDLSX_Click(3);
    EXPECT_EQ(f.TexteDossierSX->text(), QStringLiteral("A:\\Paquets\\"));
    // The browser returns a host path without a closing slash; the field must show it in drive
    // form with its backslash, A:\Autres\.
    SetFolderBrowserForTests([this](QWidget*, const QString&, const QString&) { return path(QStringLiteral("Autres")); });
    QDir().mkpath(path(QStringLiteral("Autres")));
    MainWindow().CommandDLSX_Click(3);
    EXPECT_EQ(f.TexteDossierSX->text(), QStringLiteral("A:\\Autres\\"));
    // The replacement captures this fixture and must not stay installed after the test.
    SetFolderBrowserForTests(nullptr);
}

TEST_F(ModulesTabTest, TheVersionEntryRunsTheCheck) {
    QTemporaryDir d;
    TestServer http;
    ASSERT_TRUE(http.Start(QStringLiteral("http_start"), d.path(), {QStringLiteral("HTTP/1.1")}));
    // Placed after the start, which has to provide the www folder: opening the file does not
    // create it.
    QFile v(d.path() + QStringLiteral("/www/v.xml"));
    ASSERT_TRUE(v.open(QIODevice::WriteOnly));
    // This version can reach the dialog through the server's reply alone, so finding it there
    // proves the whole path from request to display.
    v.write("<r><code>0</code><items><item><Lib1>2999.1231</Lib1></item></items></r>");
    v.close();
    writeInstallation(QStringLiteral("[Release]\r\nScriptWeb=http://127.0.0.1:%1/v.xml\r\nIdLocal=x\r\n")
                          .arg(http.port)
                          .toUtf8());
    QString instruction;
    QuandAffiche lecture([&](TaskDialog& d) {
        instruction = d.MainInstructionText();
        d.ClickButton(TaskDialog::kBoutonOK);
    });
    MainWindow().MnuDerniereVersion->trigger();
    EXPECT_EQ(instruction, QStringLiteral("Dernière version disponible: 2999.1231"));
}

TEST_F(ModulesTabTest, TheYearButtonsGrowWithTheYears) {
    // The first year gives one button, 2020; the second gives four, 2020 to 2023. Both run in one
    // program, so the second dialog must not keep the first one's set.
    for (int annee : {2020, 2023}) {
        fixedClock(QDateTime(QDate(annee, 1, 1), QTime(10, 0)));
        QStringList vus;
        QuandAffiche lecture([&](TaskDialog& d) {
            // Year buttons are told from the rest by their four-character text, which leaves out
            // OK.
            for (QPushButton* b : d.findChildren<QPushButton*>())
                if (b->text().size() == 4) vus << b->text();
            d.ClickButton(TaskDialog::kBoutonOK);
        });
        MainWindow().MnuWhatNews_Click(2);
        // findChildren promises no order by year, so the texts are sorted before they are
        // compared.
        vus.sort();
        QStringList attendu;
        for (int y = 2020; y <= annee; ++y) attendu << QString::number(y);
        EXPECT_EQ(vus, attendu);
    }
}

}  // namespace
}  // namespace dz::test
