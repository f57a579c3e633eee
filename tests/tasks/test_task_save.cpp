// Saving the edited task: numbering, the record written, the row refreshed,
// the title mode, the upload server types, failures, several rows at once.
#include <QTimer>

#include "database/db_fixture.h"
#include "database/synchro_journal.h"
#include "dialogs/msgbox.h"
#include "system/clock.h"
#include "tasks/edit_records.h"
#include "tasks/tableur.h"
#include "tasks/task_create_delete.h"
#include "tasks/task_lists.h"
#include "tasks/task_menus.h"
#include "tasks/task_record.h"
#include "tasks/task_save.h"
#include "tasks/task_select.h"

namespace dz::test {
namespace {

// Runs the save commands of the download and upload editors against a task file opened for the
// test, then compares what was stored, what the grid shows and what the message box said. A test
// fills one of the global edit records, calls SauverDL or SauverUL, and reads the result back by
// key through Lire. SetUp must empty those records before InitStructureData puts in the starting
// values, and fix the clock before that. The edit records, the grids and SelectionMultiple are
// globals shared with the code under test, so a value left by one save is still there for the
// next.
class TaskSaveTest : public DatabaseTest {
  protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        CreerEtOuvrir(kFichierTaches);
        CreerEtOuvrir(39);
        SetClockForTests([this] { return now_; });
        InitGeneralTableur(true, true);
        // The answer is read from reponse_ when the box opens, so a test can change it between two
        // saves without installing a new box.
        SetMsgBoxForTests([this](const QString& texte, qint32, const QString&) {
            boites_ << texte;
            return reponse_;
        });
        CurrentDownloadRecord = DownloadEditRecord{};
        CurrentUploadRecord = UploadEditRecord{};
        // 0 prepares the download record and 1 the upload record. This comes after the clock is
        // fixed, so that a starting date taken from the clock is the same on each run.
        InitStructureData(0, false);
        InitStructureData(1, false);
    }
    // The key is the kind followed by the six-digit number, such as "DL000001". The buffer starts
    // as blanks of the full record length, so a failed read still yields a TaskRecord; pass statut
    // wherever a missing task is a possible outcome.
    TaskRecord Lire(const QString& cleTache, qint16* statut = nullptr) {
        QByteArray enreg(kLongueurTache, ' ');
        QString cle = cleTache;
        const qint16 s =
            BTRieve(0, btr::op::kGetEqual, cle, 0, kFichierTaches, 1, QStringLiteral("T:L"), enreg);
        if (statut) *statut = s;
        return TaskRecord::FromImage(enreg);
    }
    // Returns the command's cancel flag: 0 when the save went through, -1 when it was refused or
    // failed. The flag starts at 0, so a 0 alone does not prove a write; the tests also read the
    // record or the grid.
    qint16 SauverDL() {
        qint16 cancel = 0;
        CommandButton_SauvegarderDL(0, 1, cancel);
        return cancel;
    }
    qint16 SauverUL() {
        qint16 cancel = 0;
        CommandButton_SauvegarderUL(0, 1, cancel);
        return cancel;
    }
    QDateTime now_{QDate(2024, 6, 15), QTime(14, 30)};
    QStringList boites_;
    qint32 reponse_ = vbYes;
};

// Three spaces count as no label. The save stops after one box, and Modifie stays -1 so the editor
// still knows it holds unsaved edits.
TEST_F(TaskSaveTest, ABlankLabelStoresNothing) {
    CurrentDownloadRecord.Libelle = QStringLiteral("   ");
    CurrentDownloadRecord.Modifie = -1;
    EXPECT_EQ(SauverDL(), -1);
    EXPECT_EQ(boites_, QStringList{QStringLiteral("Vous devez saisir un libellé")});
    qint16 st = 0;
    Lire(QStringLiteral("DL000001"), &st);
    // Status 4 is Btrieve's "key value not found": no record was created for the refused task.
    EXPECT_EQ(st, 4);
    EXPECT_EQ(CurrentDownloadRecord.Modifie, -1);
}

// Follows one record through refusals, a first save, a rewrite and a second creation. The steps
// build on one another: r.Id, filled by the first save, is what turns the next save into a
// rewrite.
TEST_F(TaskSaveTest, ANewTaskIsNumberedStoredAndAddedThenRewrittenInPlace) {
    DownloadEditRecord& r = CurrentDownloadRecord;
    r.Libelle = QString(45, QLatin1Char('L'));
    r.Nature = 1;
    r.FicheMorceau = 1;
    // Padded to 200 characters, the fixed width at which the editor holds this field, hence the
    // trimmed() in the check after the save.
    r.FichierSon = TexteFixe(QStringLiteral("D:\\Depot"), 200);
    r.IdMorceauEcraser = QStringLiteral("MUS00001");
    r.Utilisateur = QStringLiteral("u").repeated(60);
    r.MotDePasse = QStringLiteral("secret");
    r.Modifie = -1;
    // A text longer than its field, or with a character the file cannot
    // hold, is refused with the row's name: nothing is cut, nothing stored.
    const struct {
        // Points into the live edit record, so the loop can put a bad value in the field and then
        // the good one, which stays for the saves that follow.
        QString* champ;
        QString refuse, garde;
        const char* boite;
    } refus[] = {
        {&r.Libelle, QString(45, QLatin1Char('L')), QString(40, QLatin1Char('L')),
         "La tâche n'est pas enregistrée : « Libellé » : 45 caractères, le champ en prend 40 au plus."},
        {&r.Utilisateur, QStringLiteral("u").repeated(60), QStringLiteral("u").repeated(50),
         "La tâche n'est pas enregistrée : « Utilisateur » : 60 caractères, le champ en prend 50 au plus."},
        {&r.Dossier, QStringLiteral("Flash → 😀"), QStringLiteral("/flash"),
         "La tâche n'est pas enregistrée : « Dossier » : le caractère « → » (U+2192) ne peut pas être "
         "enregistré : les tâches ne prennent que les caractères Windows-1252."},
    };
    // In the first pass the label (45) and the user (60) are both too long, yet the one box names
    // the label: the check stops at the first bad field. The folder text likewise holds two
    // characters outside Windows-1252, and the box names the first, the arrow.
    for (const auto& k : refus) {
        *k.champ = k.refuse;
        boites_.clear();
        EXPECT_EQ(SauverDL(), -1) << k.boite;
        EXPECT_EQ(boites_, QStringList{QString::fromUtf8(k.boite)});
        qint16 st = 0;
        Lire(QStringLiteral("DL000001"), &st);
        EXPECT_EQ(st, 4);
        // The edits remain marked as unsaved after a refusal, so the user can correct the field
        // and save again.
        EXPECT_EQ(r.Modifie, -1);
        *k.champ = k.garde;
    }
    // The fields now hold the good values left by the loop. The number given is 000001, which
    // shows that the three refused saves used up none.
    ASSERT_EQ(SauverDL(), 0);
    EXPECT_EQ(r.Id, QStringLiteral("000001"));
    EXPECT_EQ(r.Modifie, 0);
    EXPECT_TRUE(r.FichierSon.trimmed().isEmpty()) << "overwriting a title needs no folder";
    TaskRecord t = Lire(QStringLiteral("DL000001"));
    EXPECT_EQ(t.Libelle, QString(40, QLatin1Char('L')));
    // The stored byte fits the editor's choice minus 2, kept unsigned: choice 1 gives -1, held as
    // 255, and choice 3, further down, gives 1.
    EXPECT_EQ(t.ModeMorceau[0], 255);
    EXPECT_EQ(t.MorceauAEcraser, QStringLiteral("MUS00001"));
    EXPECT_TRUE(t.DossierDownload.isEmpty());
    // Exactly 50 characters, the most the field takes, come back whole.
    EXPECT_EQ(t.UserComplet(), QString(50, QLatin1Char('u')));
    EXPECT_EQ(t.PWComplet(), QStringLiteral("secret"));
    EXPECT_EQ(t.DateDebut, QStringLiteral("20240615"));
    ASSERT_EQ(fpSpreadDL().MaxRows(), 1);
    EXPECT_EQ(fpSpreadDL().GetText(1, 1), QStringLiteral("000001"));

    // Download only: the folder stays, the title codes go.
    r.FicheMorceau = 3;
    // The folder has to be filled in again, because the first save emptied it in the edit record
    // as well as in the file.
    r.FichierSon = TexteFixe(QStringLiteral("D:\\Depot"), 200);
    r.Libelle = QStringLiteral("Renamed");
    r.Modifie = -1;
    // r.Id still holds 000001, so this save updates that record and its row instead of adding a
    // task.
    ASSERT_EQ(SauverDL(), 0);
    t = Lire(QStringLiteral("DL000001"));
    EXPECT_EQ(t.ModeMorceau[0], 1);
    EXPECT_EQ(t.DossierDownload, QStringLiteral("D:\\Depot"));
    EXPECT_TRUE(t.MorceauAEcraser.trimmed().isEmpty());
    EXPECT_EQ(fpSpreadDL().MaxRows(), 1) << "rewritten in place";
    EXPECT_EQ(fpSpreadDL().GetText(3, 1), QStringLiteral("Renamed"));

    // A second task of the kind takes the next number.
    r.Id = TexteFixe(QString(), 6);
    // Six blanks as Id mean a task not stored yet. The other fields are unchanged, so this stores
    // the same content under the next number.
    ASSERT_EQ(SauverDL(), 0);
    EXPECT_EQ(r.Id, QStringLiteral("000002"));
    EXPECT_EQ(fpSpreadDL().MaxRows(), 2);
}

// The record has one server, port, user and password, while the editor keeps separate fields for
// the server types. Both sets are filled at once here, so a save that took the wrong set would
// show in the values read back.
TEST_F(TaskSaveTest, UploadServerTypesShareTheFieldsOfTheRecord) {
    UploadEditRecord& r = CurrentUploadRecord;
    r.Libelle = QStringLiteral("Titrage");
    r.TypeServeur = 3;
    r.IcecastServeur = QStringLiteral("ice.test");
    r.IcecastPort = 8000;
    r.IcecastUtilisateur = QStringLiteral("source");
    r.IcecastMotDePasse = QStringLiteral("hackme");
    r.IcecastMountPoint = QStringLiteral("/live");
    r.IcecastFichier = QStringLiteral("titre.txt");
    r.Serveur = QStringLiteral("ftp.test");
    r.Port = 21;
    ASSERT_EQ(SauverUL(), 0);
    TaskRecord t = Lire(QStringLiteral("UL000001"));
    EXPECT_EQ(t.Serveur, QStringLiteral("ice.test"));
    EXPECT_EQ(t.NoPort, 8000);
    EXPECT_EQ(t.UserComplet(), QStringLiteral("source"));
    EXPECT_EQ(t.PWComplet(), QStringLiteral("hackme"));
    EXPECT_EQ(t.PointMontage, QStringLiteral("/live"));
    EXPECT_EQ(t.FichierFTP, QStringLiteral("titre.txt"));
    EXPECT_EQ(t.S48, QStringLiteral("N"));
    // The edit record kept its number from the first save, so the same UL000001 is rewritten, now
    // from Serveur and Port instead of the Icecast fields.
    r.TypeServeur = 1;
    ASSERT_EQ(SauverUL(), 0);
    t = Lire(QStringLiteral("UL000001"));
    EXPECT_EQ(t.Serveur, QStringLiteral("ftp.test"));
    EXPECT_EQ(t.NoPort, 21);
}

// A new record's numbers start at zero, never as blanks read as numbers.
TEST_F(TaskSaveTest, ANewRecordHoldsZerosWhereItsKindFillsNoNumber) {
    for (qint16 type : {qint16(5), qint16(6)}) {
        // Starting from an empty record blanks the Id, so the second type creates its own task
        // instead of rewriting the first one.
        CurrentUploadRecord = UploadEditRecord{};
        InitStructureData(1, false);
        CurrentUploadRecord.Libelle = QStringLiteral("Commande");
        CurrentUploadRecord.TypeServeur = type;
        ASSERT_EQ(SauverUL(), 0);
        const TaskRecord t = Lire(QStringLiteral("UL") + CurrentUploadRecord.Id);
        EXPECT_EQ(t.NoPort, 0) << type;
        EXPECT_EQ(t.Retry, 0) << type;
        EXPECT_EQ(t.TimeOut, 0) << type;
        EXPECT_EQ(t.Reserve1, 0) << type;
    }
}

// The last number taken: the box says why the task was not saved.
TEST_F(TaskSaveTest, WithoutAFreeNumberTheBoxSaysSo) {
    // Numbers follow the highest one in the file and gaps are not searched: 000001 is free here,
    // but after 999999 the next value would need a seventh digit, so the save is refused.
    TaskRecord dernier;
    dernier.TypeTache = QStringLiteral("DL");
    dernier.No = QStringLiteral("999999");
    dernier.Libelle = QStringLiteral("La dernière");
    QByteArray enreg = dernier.ToImage();
    QString cle(8, QLatin1Char(' '));
    // Inserted straight into the file, since a save picks the number itself and could not be made
    // to take 999999.
    ASSERT_EQ(BTRieve(0, btr::op::kInsert, cle, 0, kFichierTaches, 1, QStringLiteral("T"), enreg), 0);
    CurrentDownloadRecord.Libelle = QStringLiteral("Une de trop");
    CurrentDownloadRecord.Modifie = -1;
    EXPECT_EQ(SauverDL(), -1);
    EXPECT_TRUE(boites_.contains(
        QStringLiteral("La tâche n'a pas pu être enregistrée.\r\n\r\nPlus aucun numéro de tâche libre.")))
        << boites_.join('|').toStdString();
}

// The write is made to fail by closing the task file beforehand. The editor and the grid must then
// look as if the save had not been tried, with one log line as the trace.
TEST_F(TaskSaveTest, AWriteThatFailsKeepsTheEditsAndAddsNoRow) {
    FichierPervasiveFermer(0, 1, 1, kFichierTaches);
    CurrentDownloadRecord.Libelle = QStringLiteral("Journal");
    CurrentDownloadRecord.Modifie = -1;
    EXPECT_EQ(SauverDL(), -1);
    EXPECT_EQ(CurrentDownloadRecord.Modifie, -1);
    // The Id must stay blank: were a number left here, the next save would look for a task that
    // was not stored instead of creating it.
    EXPECT_TRUE(CurrentDownloadRecord.Id.trimmed().isEmpty());
    EXPECT_EQ(fpSpreadDL().MaxRows(), 0);
    EXPECT_EQ(LignesRecentes().filter(QStringLiteral("not saved")).size(), 1);
}

// A zero-delay timer fires as soon as events are processed, which happens inside the outer save.
// The inner call therefore arrives while the first save is still under way, as a second click
// would.
TEST_F(TaskSaveTest, ASaveStartedDuringASaveOfTheSameDirectionIsRefused) {
    CurrentDownloadRecord.Libelle = QStringLiteral("Journal");
    qint16 interne = 0;
    // The outer save lets events run once it shows its wait window.
    QTimer::singleShot(0, [&] { CommandButton_SauvegarderActionDL(0, 1, interne); });
    EXPECT_EQ(SauverDL(), 0);
    // Proves two things: the timer did fire during the save, since interne would otherwise still
    // be 0, and the inner save was turned away.
    EXPECT_EQ(interne, -1);
    // A single row shows that the task was not created twice.
    EXPECT_EQ(fpSpreadDL().MaxRows(), 1);
}

// With several rows selected, a setting is copied only if its property row is reported as changed.
// Port and server are both altered in the edit record, but the hook reports the port row alone.
TEST_F(TaskSaveTest, SeveralRowsTakeOnlyTheChangedConnectionSettings) {
    for (const char* no : {"000001", "000002", "000003"}) {
        // A blank Id makes each pass create a task. The text in no goes into the label only; the
        // numbers 000001 to 000003 come from the save itself.
        CurrentDownloadRecord.Id = TexteFixe(QString(), 6);
        CurrentDownloadRecord.Libelle = QStringLiteral("Tâche ") + QString::fromLatin1(no);
        CurrentDownloadRecord.Serveur = QStringLiteral("old.test");
        ASSERT_EQ(SauverDL(), 0);
    }
    Mnu02SelectionMultiple_Click();
    // The rows picked, and the grid built for them, as a user's pick does.
    fpSpreadDL().SetSelection(-1, 1, -1, 2);
    InitGeneralPropertyGridDL();
    CurrentDownloadRecord.Port = 2121;
    CurrentDownloadRecord.Serveur = QStringLiteral("new.test");
    // The hook stands in for the property grid's own record of what the user touched. 133 is the
    // port's row, so 2121 is copied, while "new.test" stays in the editor and the tasks keep
    // "old.test".
    SetDataChangedHooks([](qint32 id) { return id == 133; }, nullptr);
    ASSERT_EQ(SauverDL(), 0);
    EXPECT_EQ(Lire(QStringLiteral("DL000001")).NoPort, 2121);
    EXPECT_EQ(Lire(QStringLiteral("DL000002")).NoPort, 2121);
    // Row 3 lies outside the selection of rows 1 to 2, so its port is still the 21 it was created
    // with.
    EXPECT_EQ(Lire(QStringLiteral("DL000003")).NoPort, 21);
    EXPECT_EQ(Lire(QStringLiteral("DL000001")).Serveur, QStringLiteral("old.test"));
    EXPECT_EQ(fpSpreadDL().MaxRows(), 3) << "the list is loaded again";

    // A save over several rows asks for confirmation first, and No comes back to the caller as a
    // cancel.
    reponse_ = vbNo;
    EXPECT_EQ(SauverDL(), -1);
}

// Several uploads of different servers: the FTP rows go into the FTP task
// only, the computer's name into every one; a task that takes nothing keeps
// every byte, and one line says how many did not take the FTP settings.
TEST_F(TaskSaveTest, SeveralUploadsTakeOnlyTheRowsTheirKindKeeps) {
    UploadEditRecord& r = CurrentUploadRecord;
    const struct {
        qint16 type;
        const char* serveur;
    } taches[] = {{1, "ftp.un.test"}, {3, "ice.test"}, {8, "127.0.0.2"}};
    for (const auto& t : taches) {
        // Restores the starting values, Id included, so that each type gets its own task: 000001
        // for FTP, 000002 for Icecast and 000003 for the podcast.
        InitStructureData(1, false);
        r.Libelle = QStringLiteral("Envoi %1").arg(t.type);
        r.TypeServeur = t.type;
        // The same address goes into the three server fields, and the type decides which of them
        // is stored.
        r.Serveur = r.IcecastServeur = r.PodcastServeur = QString::fromLatin1(t.serveur);
        r.IcecastUtilisateur = QStringLiteral("source");
        r.PodcastIdEmission = QStringLiteral("EM01");
        r.PodcastForcerDate = 1;
        r.PodcastDate = QDateTime(QDate(2026, 3, 4), QTime(0, 0));
        ASSERT_EQ(SauverUL(), 0);
    }
    // Returns the record's raw bytes, not a TaskRecord, so the comparison also covers bytes that
    // decoding might hide. The status is checked with EXPECT because ASSERT cannot be used in a
    // lambda that returns a value.
    auto brut = [this](const char* no) {
        QByteArray enreg(kLongueurTache, ' ');
        QString cle = QStringLiteral("UL") + QString::fromLatin1(no);
        EXPECT_EQ(BTRieve(0, btr::op::kGetEqual, cle, 0, kFichierTaches, 1, QStringLiteral("T"), enreg), 0);
        return enreg;
    };
    // Taken before the save over several rows, as the reference for the two tasks that must not
    // change by a single byte.
    const QByteArray icecast = brut("000002"), podcast = brut("000003");
    Mnu02SelectionMultiple_Click();
    fpSpreadUL().SetSelection(-1, 1, -1, 3);
    InitGeneralPropertyGridUL();
    // The last task clicked is the Icecast one; its record is the editor's.
    r.Id = QStringLiteral("000002");
    r.TypeServeur = 3;
    // These are the FTP fields, filled although the editor's own type is 3. What gets copied
    // depends on the type of each selected task, not on the type in the editor.
    r.Serveur = QStringLiteral("ftp.neuf.test");
    r.Utilisateur = QStringLiteral("neuf");
    SetDataChangedHooks(nullptr, [](qint32 id) { return id == 142 || id == 144; });
    boites_.clear();
    ASSERT_EQ(SauverUL(), 0);
    // Hex text with spaces lets a failed comparison show which byte differs.
    EXPECT_EQ(brut("000002").toHex(' ').toStdString(), icecast.toHex(' ').toStdString());
    EXPECT_EQ(brut("000003").toHex(' ').toStdString(), podcast.toHex(' ').toStdString());
    const TaskRecord ftp = Lire(QStringLiteral("UL000001"));
    EXPECT_EQ(ftp.Serveur.trimmed(), QStringLiteral("ftp.neuf.test"));
    EXPECT_EQ(ftp.UserComplet(), QStringLiteral("neuf"));
    // The confirmation question comes first, so the report is the last box. It counts 2 of 3: the
    // Icecast and the podcast task.
    EXPECT_EQ(boites_.last(), QStringLiteral("Les réglages du serveur FTP n'ont pas été copiés dans 2 des 3 tâches "
                                             "sélectionnées : elles ne les enregistrent pas."));

    // The computer's name goes into every kind.
    fpSpreadUL().SetSelection(-1, 1, -1, 3);
    r.NomPoste = QStringLiteral("REGIE-2");
    // The FTP server and user are still in the edit record, but with 106 alone reported as changed
    // they are not copied this time.
    SetDataChangedHooks(nullptr, [](qint32 id) { return id == 106; });
    boites_.clear();
    ASSERT_EQ(SauverUL(), 0);
    for (const char* no : {"000001", "000002", "000003"})
        EXPECT_EQ(Lire(QStringLiteral("UL") + QString::fromLatin1(no)).Poste.trimmed(), QStringLiteral("REGIE-2")) << no;
    EXPECT_EQ(Lire(QStringLiteral("UL000003")).Serveur.trimmed(), QStringLiteral("127.0.0.2"));
    // The whole list is compared: the question is the one box shown, since no task was left out
    // and there is nothing to report.
    EXPECT_EQ(boites_, QStringList{QStringLiteral("Voulez-vous sauvegarder les modifications sur les lignes "
                                                  "sélectionnées ?")});
    // The mode is a global and would otherwise carry over into the next test.
    SelectionMultiple = false;
}

// Checks both sides of two limits, 30 characters for a password and 170 for a path: one more is
// refused, the exact length is stored whole.
TEST_F(TaskSaveTest, APasswordOrASoundPathTooLongIsRefusedNotCut) {
    CurrentDownloadRecord.Libelle = QStringLiteral("Tâche");
    ASSERT_EQ(SauverDL(), 0);
    const QString motDePasse = QString(31, QLatin1Char('p'));
    // "C:\" counts 3 characters, and 3 + 168 = 171, one over the limit. The editor's field is 200
    // wide, so it can hold a path that the record cannot.
    const QString chemin = QStringLiteral("C:\\") + QString(168, QLatin1Char('c'));
    ASSERT_EQ(chemin.size(), 171);
    const struct {
        QString mdp, son, boite;
    } cas[] = {
        {motDePasse, QString(), kTexteMotDePasseTropLong},
        {QString(), chemin, kTexteCheminTropLong},
    };
    // The same two cases run through the save of one task, then through the save over selected
    // rows, as both ways must refuse.
    for (bool plusieurs : {false, true}) {
        if (plusieurs) {
            Mnu02SelectionMultiple_Click();
            fpSpreadDL().SetSelection(-1, 1, -1, 1);
            // Reports every property row as changed, so that the password and the path both take
            // part in the save over several rows.
            SetDataChangedHooks([](qint32) { return true; }, nullptr);
        }
        for (const auto& c : cas) {
            CurrentDownloadRecord.MotDePasse = c.mdp;
            CurrentDownloadRecord.FichierSon = TexteFixe(c.son, 200);
            CurrentDownloadRecord.Modifie = -1;
            boites_.clear();
            EXPECT_EQ(SauverDL(), -1) << plusieurs;
            // Compares the last box only, because a save over several rows may put its question
            // first.
            EXPECT_EQ(boites_.last(), c.boite) << plusieurs;
            EXPECT_EQ(CurrentDownloadRecord.Modifie, -1);
            const TaskRecord t = Lire(QStringLiteral("DL000001"));
            EXPECT_EQ(t.PWComplet(), QString()) << "nothing written";
            EXPECT_EQ(t.DossierDownload.trimmed(), QString());
        }
    }
    // Exactly 30 and 170 characters are saved whole.
    SelectionMultiple = false;
    // Names the existing task again, so that the save rewrites DL000001 and the checks below read
    // what was just written.
    CurrentDownloadRecord.Id = QStringLiteral("000001");
    CurrentDownloadRecord.FicheMorceau = 3;  // the folder of a download-only task
    CurrentDownloadRecord.MotDePasse = QString(30, QLatin1Char('p'));
    CurrentDownloadRecord.FichierSon = TexteFixe(chemin.left(170), 200);
    ASSERT_EQ(SauverDL(), 0);
    EXPECT_EQ(Lire(QStringLiteral("DL000001")).PWComplet(), QString(30, QLatin1Char('p')));
    EXPECT_EQ(Lire(QStringLiteral("DL000001")).DossierDownload.trimmed(), chemin.left(170));
    // Upload passwords of every server kind.
    CurrentUploadRecord.Libelle = QStringLiteral("Envoi");
    // No server type is chosen here: a password that is too long is refused in the Icecast field
    // whatever the type was left at.
    CurrentUploadRecord.IcecastMotDePasse = motDePasse;
    boites_.clear();
    EXPECT_EQ(SauverUL(), -1);
    EXPECT_EQ(boites_, QStringList{kTexteMotDePasseTropLong});
    // Cleared so that the path is the only fault left and the second box can come from nothing
    // else.
    CurrentUploadRecord.IcecastMotDePasse.clear();
    CurrentUploadRecord.DossierSource = chemin;
    boites_.clear();
    EXPECT_EQ(SauverUL(), -1);
    EXPECT_EQ(boites_, QStringList{kTexteCheminTropLong});
}

TEST_F(TaskSaveTest, TheSynchronisationJournalHearsOfSavesAndDeletionsOnlyWhenOn) {
    ASSERT_EQ(Creer(65), 0);
    Ouvrir(65, 1, 1);
    // The button state and the peer are set up once, so that SynchroActive alone decides whether a
    // save reaches the journal.
    SetSftButtonSynchroEnabled(true);
    SetSftButtonSynchroPressed(true);
    SynchroPeer = PeerSynchro{QStringLiteral("127.0.0.2"), 6010};
    auto journal = [] {
        QStringList r;
        QByteArray enr(kLongueurJournalSynchro, ' ');
        QString cle;
        // Operation 12 is Btrieve's Get First and 6 its Get Next. The loop ends on the first
        // status other than 0, so an empty journal gives an empty list.
        for (qint16 st = BTRieve(0, 12, cle, 0, 65, 1, QStringLiteral("T"), enr); st == 0;
             st = BTRieve(0, 6, cle, 0, 65, 1, QStringLiteral("T"), enr))
            r << QString::fromLatin1(enr.mid(kOffsetMessageSynchro, kLongueurMessageSynchro))
                     .trimmed();
        return r;
    };
    CurrentDownloadRecord.Libelle = QStringLiteral("Journal");
    SynchroActive = false;
    ASSERT_EQ(SauverDL(), 0);
    EXPECT_TRUE(journal().isEmpty());
    SynchroActive = true;
    // Blank again, so that this save creates 000002; the first one, made with synchronisation off,
    // took 000001 and left no entry.
    CurrentDownloadRecord.Id = TexteFixe(QString(), 6);
    ASSERT_EQ(SauverDL(), 0);
    const QStringList apres = journal();
    ASSERT_EQ(apres.size(), 1);
    EXPECT_TRUE(apres[0].contains(QStringLiteral("DL000002"))) << apres[0].toStdString();
    EXPECT_TRUE(apres[0].contains(QStringLiteral("FTPId"))) << apres[0].toStdString();
    // A deletion is told once, after the record is gone; a task already gone
    // tells nothing.
    EXPECT_TRUE(SupprimerDL(0, 1, QStringLiteral("000002")));
    EXPECT_TRUE(SupprimerDL(0, 1, QStringLiteral("000002")));
    // One entry for the save and one for the deletion. The second SupprimerDL also returned true,
    // but added nothing.
    EXPECT_EQ(journal().size(), 2);
    SynchroActive = false;
}

}  // namespace
}  // namespace dz::test
