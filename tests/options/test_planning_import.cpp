// The cart player's planning imported as download tasks into a real task
// file: which sections are read, how each tag becomes a field, the station
// question, and what a cancel, the several-row mode and a long password do.
#include <QApplication>
#include <QFile>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QListView>
#include <QThread>
#include <QTimer>

#include "core/log.h"
#include "core/state.h"
#include "database/btrieve_call.h"
#include "database/db_fixture.h"
#include "dialogs/cm_dialog.h"
#include "dialogs/msgbox.h"
#include "options/frm_setup.h"
#include "system/clock.h"
#include "tasks/edit_records.h"
#include "tasks/history_tables.h"
#include "tasks/tableur.h"
#include "tasks/task_menus.h"
#include "tasks/task_record.h"
#include "tasks/task_save.h"
#include "tasks/task_select.h"

namespace dz::test {
namespace {

// Runs the planning import from the options window's tool menu on task files set up for each test,
// then checks the task list, the editor's record, the raw task bytes and the log. MnuTool_Click(0)
// imports the downloads and MnuTool_Click(1) the conversions. The import runs to its end inside
// that call, so a test must prepare the planning, the answers and the editor's state beforehand.
// The fixture answers the dialogs through hooks and records the message boxes and station prompts.
// S joins lines into one text for failure messages.
std::string S(const QStringList& l) {
    return l.join(QLatin1Char('\n')).toStdString();
}

// Sections 000, 005 and 511 are downloads, 002 a conversion, 512 is never read.
const QByteArray kPlanning =
    "[000]\r\n"
    "01=<Nature:Download FTP><Frequence:Jour><Heure:08><Minute:30.6><Actif:non>"
    "<CodeMorceau:MUS0000123><Exclusion:EX1><Semaine:LUNDI>\r\n"
    "02=<Fichier:C:\\ignored.mp3>\r\n"
    "03=<serveur:ftp.radio.test><NoPort:2121><User:radio><PW:secret><Passive:1><Folder:/depot>"
    "<File:flash*.mp3><Convert:><Retry:O>\r\n"
    "[002]\r\n01=<Nature:Conversion de sons><Fichier:x>\r\n02=<Fichier:C:\\sons\\a.wav>\r\n"
    "[003]\r\n01=<Nature:download ftp>\r\n"
    "[005]\r\n01=<Nature:Download FTP><Frequence:jour><Semaine:Dimanche><Actif:Non><Annee:70000>"
    "<CodeMorceau:ABC>\r\n"
    "[511]\r\n01=<Nature:Download FTP><Frequence:Heure>\r\n03=<Passive:0>\r\n"
    "[512]\r\n01=<Nature:Download FTP>\r\n";

// Holds the answers given to the dialogs and the record of what was asked. The hooks capture this
// object, so they must not outlive it.
class PlanningImportTest : public DatabaseTest {
  protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        CreerEtOuvrir(kFichierTaches);
        CreerEtOuvrir(39);
        // The frozen clock makes date defaults predictable: the year is 2026 and the minimum date
        // comes out one year back, 2 March 2025.
        SetClockForTests([] { return QDateTime(QDate(2026, 3, 2), QTime(9, 0)); });
        InitGeneralTableur(true, true);
        // The editor's record is global, so it is reset here; a pending edit left by one test
        // would raise a question in the next.
        CurrentDownloadRecord = DownloadEditRecord{};
        InitStructureData(0, false);
        SelectionMultiple = false;
        writeFile(QStringLiteral("SX3_Cartoucheur_Planning_Studio.ini"), kPlanning);
        SetCMDialogForTests([this](const QString&, const QString&) {
            return path(QStringLiteral("SX3_Cartoucheur_Planning_Studio.ini"));
        });
        // The first entry of reponses_ whose text begins the message gives the answer, so order
        // matters if two could match. A message with no entry is answered OK, and every message is
        // recorded.
        SetMsgBoxForTests([this](const QString& texte, qint32, const QString&) {
            boites_ << texte;
            for (const auto& [debut, reponse] : reponses_)
                if (texte.startsWith(debut)) return reponse;
            return qint32(vbOK);
        });
        // The title is recorded at each prompt, so an empty saisies_ proves that no station was
        // asked for.
        SetInputBoxForTests([this](const QString&, const QString& titre) {
            saisies_ << titre;
            return poste_;
        });
    }
    void TearDown() override {
        SetCMDialogForTests(nullptr);
        SetInputBoxForTests(nullptr);
        SetMsgBoxForTests(nullptr);
        // One test ends with this mode still on by design, so it is switched off here.
        SelectionMultiple = false;
        DatabaseTest::TearDown();
    }
    TaskRecord Tache(const QString& no, qint16* statut = nullptr) {
        QByteArray enreg(kLongueurTache, ' ');
        QString cle = QStringLiteral("DL") + no;
        const qint16 s = BTRieve(0, btr::op::kGetEqual, cle, 0, kFichierTaches, 1, QStringLiteral("T"), enreg);
        if (statut) *statut = s;
        return TaskRecord::FromImage(enreg);
    }
    // Rows count from 1, and column 3 holds the label, such as "Import: 000".
    QStringList Libelles() {
        QStringList l;
        for (int r = 1; r <= fpSpreadDL().MaxRows(); ++r) l << fpSpreadDL().GetText(3, r);
        return l;
    }

    QStringList boites_;
    QStringList saisies_;
    QString poste_ = QStringLiteral("STUDIO2");
    std::vector<std::pair<QString, qint32>> reponses_{{QStringLiteral("Voulez-vous intégrer"), vbYes},
                                                      {QStringLiteral("Voulez-vous affecter"), vbYes}};
};

// The real file dialog: its file type reads as the pattern, and a planning
// whose name has other letter cases is listed and taken.
TEST_F(PlanningImportTest, TheFileDialogShowsThePatternAndListsNamesOfAnyCase) {
    // Without the hook the real file dialog opens.
    SetCMDialogForTests(nullptr);
    QFile::remove(path(QStringLiteral("SX3_Cartoucheur_Planning_Studio.ini")));
    writeFile(QStringLiteral("plannings/sx3_cartoucheur_planning_studio.INI"), kPlanning);
    // This file has the same content as the planning, so only its name can keep it out of the
    // listing.
    writeFile(QStringLiteral("plannings/autre.ini"), kPlanning);
    // Answering No stops before any task is made; the test needs only the path shown in that
    // question.
    reponses_ = {{QStringLiteral("Voulez-vous intégrer"), vbNo}};
    QStringList filtres, montres;
    QTimer attente;
    attente.setInterval(50);
    // MnuTool_Click does not return while the dialog is open, so a timer started beforehand drives
    // the dialog from inside its event loop. A tick that finds no visible dialog leaves the work
    // to the next one.
    QObject::connect(&attente, &QTimer::timeout, [&] {
        QFileDialog* d = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* f = qobject_cast<QFileDialog*>(w); f && f->isVisible()) d = f;
        if (!d) return;
        // The timer stops before events are processed below, or it would fire again inside this
        // same handler.
        attente.stop();
        filtres = d->nameFilters();
        d->setDirectory(path(QStringLiteral("plannings")));
        // The listing fills in from a thread: wait for it.
        auto* vue = d->findChild<QListView*>(QStringLiteral("listView"));
        // The wait is bounded: 100 turns of 20 ms, about two seconds, then the checks run on
        // whatever is listed.
        for (int i = 0; i < 100 && vue->model()->rowCount(vue->rootIndex()) == 0; ++i) {
            QApplication::processEvents();
            QThread::msleep(20);
        }
        for (int i = 0; i < vue->model()->rowCount(vue->rootIndex()); ++i)
            montres << vue->model()->index(i, 0, vue->rootIndex()).data().toString();
        // As a user does: the name typed, then "Ouvrir".
        auto* nom = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(nom, nullptr);
        nom->setText(QStringLiteral("sx3_cartoucheur_planning_studio.INI"));
        auto* boutons = d->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        ASSERT_NE(boutons, nullptr);
        boutons->button(QDialogButtonBox::Open)->click();
        // If the typed name was not accepted, the dialog is closed anyway, so that MnuTool_Click
        // can return and the test fails instead of hanging.
        if (d->isVisible()) d->reject();
    });
    attente.start();
    OptionsWindow().MnuTool_Click(0);
    EXPECT_EQ(filtres, QStringList{QStringLiteral("Paramétrage du Planning du Cartoucheur (SX3_Cartoucheur_Planning*.Ini)")});
    EXPECT_EQ(montres, QStringList{QStringLiteral("sx3_cartoucheur_planning_studio.INI")});
    ASSERT_FALSE(boites_.isEmpty());
    EXPECT_TRUE(boites_.first().endsWith(QStringLiteral("sx3_cartoucheur_planning_studio.INI")))
        << boites_.first().toStdString();
}

TEST_F(PlanningImportTest, EachEntryOfTheKindBecomesASavedTaskWithItsTags) {
    const qsizetype m = LignesRecentes().size();
    OptionsWindow().MnuTool_Click(0);
    // Section 002 belongs to the other menu entry, 512 lies past the last one read, and 003 is
    // left out because its "download ftp" in small letters does not match.
    EXPECT_EQ(Libelles(), (QStringList{QStringLiteral("Import: 000"), QStringLiteral("Import: 005"),
                                       QStringLiteral("Import: 511")}));
    ASSERT_GE(boites_.size(), 3);
    EXPECT_TRUE(boites_.first().startsWith(
        QStringLiteral("Voulez-vous intégrer les ''Imports FTP'' de ce fichier ?\r\n\r\nA:\\")));
    EXPECT_TRUE(boites_.first().endsWith(QStringLiteral("SX3_Cartoucheur_Planning_Studio.ini")));
    EXPECT_TRUE(boites_.last().startsWith(QStringLiteral("Import du Planning du cartoucheur terminé\r\n\r\n")));
    // One prompt serves all three tasks.
    EXPECT_EQ(saisies_, QStringList{QStringLiteral("Saisie du nom du poste")});
    const QStringList lignes = LignesRecentes().mid(m);
    EXPECT_EQ(lignes.filter(QStringLiteral("Import Planning: <")).size(), 3) << S(lignes);
    EXPECT_EQ(lignes.filter(QStringLiteral("Import Planning: Start")).size(), 1);
    EXPECT_EQ(lignes.filter(QStringLiteral("Import Planning: End")).size(), 1);

    // Each saved task read back as the editor shows it.
    auto tache = [](int ligne) {
        // Selecting a row loads the saved task into the global record. A copy is returned because
        // the next selection overwrites it.
        SelectLigneDL(ligne, 1);
        return CurrentDownloadRecord;
    };
    const DownloadEditRecord a = tache(1);
    EXPECT_EQ(a.NomPoste.trimmed(), QStringLiteral("STUDIO2"));
    // "Jour" gives 5 and "Heure" gives 6, as the third task shows; a word that is not matched
    // leaves 1.
    EXPECT_EQ(a.Frequence, 5);
    EXPECT_EQ(a.Heure, 8);
    // The 30.6 of the planning is rounded, not cut, to 31.
    EXPECT_EQ(a.Minute, 31);
    EXPECT_EQ(a.JourSemaine, 1) << "LUNDI in capitals";
    EXPECT_EQ(a.Actif, -1) << "only \"Non\" makes it inactive";
    // The field holds eight characters: MUS0000123 is cut to MUS00001, while the ABC of the second
    // task is padded to eight.
    EXPECT_EQ(a.IdMorceauEcraser, QStringLiteral("MUS00001"));
    EXPECT_EQ(a.IdExclusion, QStringLiteral("EX1  "));
    EXPECT_TRUE(a.FichierSon.trimmed().isEmpty()) << "a download takes no sound file";
    EXPECT_EQ(a.Serveur, QStringLiteral("ftp.radio.test"));
    EXPECT_EQ(a.Port, 2121);
    EXPECT_EQ(a.Utilisateur, QStringLiteral("radio"));
    EXPECT_EQ(a.MotDePasse, QStringLiteral("secret"));
    // The tag and the field have opposite senses: <Passive:1> gives 0 here, and <Passive:0> gives
    // -1 in the third task.
    EXPECT_EQ(a.ConnexionActive, 0) << "<Passive:1> is passive";
    EXPECT_EQ(a.Dossier, QStringLiteral("/depot"));
    EXPECT_EQ(a.Fichier, QStringLiteral("flash*.mp3"));
    EXPECT_EQ(a.Convertir, 0) << "an empty <Convert:> is no";
    // <Retry:O> gives three tries; the second task, without the tag, gets 0.
    EXPECT_EQ(a.NbEssais, 3);
    EXPECT_EQ(a.Nature, 1);
    EXPECT_EQ(a.Priorite, 1);
    EXPECT_EQ(a.FicheMorceau, 1);
    EXPECT_EQ(a.DateMinimale.date(), QDate(2025, 3, 2));

    const DownloadEditRecord b = tache(2);
    EXPECT_EQ(b.Frequence, 1) << "\"jour\" in small letters is no frequency";
    // Days are numbered from Monday as 1 to Sunday as 7, and their letter case does not matter,
    // unlike that of the frequency.
    EXPECT_EQ(b.JourSemaine, 7);
    EXPECT_EQ(b.Actif, 0);
    EXPECT_EQ(b.Annee, 2026) << "beyond its field: the default stays";
    EXPECT_EQ(b.IdMorceauEcraser, QStringLiteral("ABC     "));
    EXPECT_EQ(b.Convertir, -1) << "no <Convert:> is yes";
    EXPECT_EQ(b.NbEssais, 0);
    EXPECT_EQ(b.Port, 0);
    EXPECT_TRUE(b.IdExclusion.trimmed().isEmpty());

    const DownloadEditRecord c = tache(3);
    EXPECT_EQ(c.Frequence, 6);
    EXPECT_EQ(c.ConnexionActive, -1) << "<Passive:0> is active";
}

// A conversion entry takes its sound file; no station asked gives none.
TEST_F(PlanningImportTest, ConversionsTakeTheirSoundFileAndNoStationMeansAny) {
    reponses_ = {{QStringLiteral("Voulez-vous intégrer"), vbYes}, {QStringLiteral("Voulez-vous affecter"), vbNo}};
    OptionsWindow().MnuTool_Click(1);
    EXPECT_EQ(Libelles(), QStringList{QStringLiteral("Import: 002")});
    EXPECT_TRUE(saisies_.isEmpty());
    SelectLigneDL(1, 1);
    EXPECT_EQ(CurrentDownloadRecord.Nature, 2);
    // The path comes from the section's 02 line; the <Fichier:x> on its 01 line is not used.
    EXPECT_EQ(CurrentDownloadRecord.FichierSon.trimmed(), QStringLiteral("C:\\sons\\a.wav"));
    EXPECT_TRUE(CurrentDownloadRecord.NomPoste.trimmed().isEmpty());
    // No at the first question: nothing at all.
    reponses_ = {{QStringLiteral("Voulez-vous intégrer"), vbNo}};
    const qsizetype m = LignesRecentes().size();
    OptionsWindow().MnuTool_Click(0);
    // The one row is the conversion imported above, so the refused import added nothing.
    EXPECT_EQ(fpSpreadDL().MaxRows(), 1);
    EXPECT_TRUE(LignesRecentes().mid(m).filter(QStringLiteral("Import Planning")).isEmpty());
}

// Unsaved changes in the editor: a Cancel at its question ends the import;
// a password too long for the task skips its entry without showing it.
TEST_F(PlanningImportTest, ACancelEndsTheImportAndALongPasswordSkipsItsEntry) {
    QByteArray planning = kPlanning;
    // This is 31 characters, one more than the limit of 30. Only section 000 has a password, so
    // the other entries are unaffected.
    planning.replace("<PW:secret>", "<PW:" + QByteArray(31, 'p') + ">");
    writeFile(QStringLiteral("SX3_Cartoucheur_Planning_Studio.ini"), planning);
    const qsizetype m = LignesRecentes().size();
    // The value -1 marks an edit as pending, which makes the editor ask before the import can use
    // it.
    CurrentDownloadRecord.Modifie = -1;
    reponses_.push_back({QStringLiteral("Voulez-vous enregistrer les modifications ?"), vbCancel});
    OptionsWindow().MnuTool_Click(0);
    const QStringList lignes = LignesRecentes().mid(m);
    EXPECT_EQ(lignes.filter(QStringLiteral("Import Planning: 000: password longer than 30 characters: entry skipped"))
                  .size(),
              1)
        << S(lignes);
    EXPECT_TRUE(lignes.filter(QString(31, QLatin1Char('p'))).isEmpty());
    // Section 000 is skipped for its password, then the editor's question is cancelled for the
    // next entry. That ends the whole import, so 511 is not tried and the count is 0.
    EXPECT_EQ(lignes.filter(QStringLiteral("cancelled at the editor's question, 0 task(s) created")).size(), 1)
        << S(lignes);
    EXPECT_EQ(fpSpreadDL().MaxRows(), 0);
    EXPECT_EQ(boites_.filter(QStringLiteral("Voulez-vous enregistrer")).size(), 1) << "asked once, not per entry";
}

// Several rows selected: the import leaves that mode first and the selected
// tasks keep every byte.
TEST_F(PlanningImportTest, SelectedTasksKeepEveryByteInSeveralRowMode) {
    CurrentDownloadRecord.Libelle = QStringLiteral("Existante");
    CurrentDownloadRecord.Serveur = QStringLiteral("ftp.ancien.test");
    CurrentDownloadRecord.Modifie = -1;
    qint16 cancel = 0;
    // Saving from the editor creates the first task, read back below under the key DL000001.
    CommandButton_SauvegarderDL(0, 1, cancel);
    ASSERT_EQ(cancel, 0);
    // The buffer has the full length of a task, so the later comparison covers fields that the
    // editor does not show.
    QByteArray avant(kLongueurTache, ' ');
    QString cle = QStringLiteral("DL000001");
    ASSERT_EQ(BTRieve(0, btr::op::kGetEqual, cle, 0, kFichierTaches, 1, QStringLiteral("T"), avant), 0);
    // The existing task is the selected row when the mode is switched on, so an import still
    // working in that mode could write into it.
    SelectLigneDL(1, 1);
    Mnu02SelectionMultiple_Click();
    ASSERT_TRUE(SelectionMultiple);
    OptionsWindow().MnuTool_Click(0);
    EXPECT_FALSE(SelectionMultiple);
    QByteArray apres(kLongueurTache, ' ');
    cle = QStringLiteral("DL000001");
    ASSERT_EQ(BTRieve(0, btr::op::kGetEqual, cle, 0, kFichierTaches, 1, QStringLiteral("T"), apres), 0);
    EXPECT_EQ(apres, avant);
    // The existing task and the three downloads make four rows.
    EXPECT_EQ(Libelles().size(), 4);
}

// Several rows and an edit pending: leaving that mode asks about the edit;
// kept ("Annuler"), the mode stays, nothing is imported, nothing more is
// asked and the box says so, and why, instead of a finished import.
TEST_F(PlanningImportTest, AnEditKeptAsSeveralRowsAreLeftImportsNothingAndSaysSo) {
    Mnu02SelectionMultiple_Click();
    ASSERT_TRUE(SelectionMultiple);
    CurrentDownloadRecord.Modifie = -1;
    // Cancel at this question keeps the edit, so the several-row mode cannot be left and the
    // import has to give up.
    reponses_.push_back({kQuestionQuitterDL, vbCancel});
    const qsizetype m = LignesRecentes().size();
    OptionsWindow().MnuTool_Click(0);
    const QStringList lignes = LignesRecentes().mid(m);
    EXPECT_TRUE(SelectionMultiple);
    // The refusal must leave the pending edit marked, or it could later be lost without a
    // question.
    EXPECT_EQ(CurrentDownloadRecord.Modifie, -1);
    EXPECT_EQ(lignes.filter(QStringLiteral("Import Planning: cancelled: the task lists keep several rows and their "
                                           "edits, no task created"))
                  .size(),
              1)
        << S(lignes);
    // The closing line is logged for a cancelled import too, so each start in the log has its end.
    EXPECT_EQ(lignes.filter(QStringLiteral("Import Planning: End")).size(), 1) << S(lignes);
    EXPECT_EQ(fpSpreadDL().MaxRows(), 0);
    // Three boxes only: the import question, the one about the edit and the final notice. The
    // station question must not appear once the import is given up.
    ASSERT_EQ(boites_.size(), 3) << S(boites_);
    EXPECT_TRUE(boites_[0].startsWith(QStringLiteral("Voulez-vous intégrer"))) << S(boites_);
    EXPECT_EQ(boites_[1], kQuestionQuitterDL);
    EXPECT_EQ(boites_[2], QStringLiteral("Import du Planning du cartoucheur annulé\r\n\r\nAucune tâche n'a été "
                                         "importée : les modifications en cours des listes de tâches ont été "
                                         "conservées et la sélection multiple des lignes est restée active."));
    EXPECT_TRUE(saisies_.isEmpty()) << S(saisies_);
}

}  // namespace
}  // namespace dz::test
