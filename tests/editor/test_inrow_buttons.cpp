// The buttons inside the editors' rows: running a task now, the exclusion,
// the choosers, the server presets, the connection test, folders and files.
#include <gtest/gtest.h>

#include <QDir>

#include "core/log.h"
#include "core/state.h"
#include "dialogs/cm_dialog.h"
#include "dialogs/frm_select_data.h"
#include "dialogs/msgbox.h"
#include "editor/property_editor.h"
#include "options/frm_setup_ftp_test.h"
#include "options/options_store.h"
#include "support/fixture.h"
#include "system/clock.h"
#include "system/folders.h"
#include "tasks/edit_records.h"
#include "tasks/launch_queues.h"
#include "tasks/task_menus.h"
#include "tasks/task_save.h"
#include "tasks/task_select.h"

namespace dz::test {
namespace {

std::string S(const QStringList& l) {
    return l.join('\n').toStdString();
}

class InrowButtonsTest : public DozerorTest {
  protected:
    void SetUp() override {
        DozerorTest::SetUp();
        SetClockForTests([] { return QDateTime(QDate(2026, 3, 2), QTime(9, 0)); });
        SelectionMultiple = false;
        CurrentDownloadRecord = DownloadEditRecord{};
        CurrentUploadRecord = UploadEditRecord{};
        InitStructureData(0, false);
        InitStructureData(1, false);
        // Each box is kept as its button code, a bar, then its text, so an expected string checks
        // both. The answer is read from reponse_ when the box is shown, which lets a test change
        // it between two presses.
        SetMsgBoxForTests([this](const QString& texte, qint32 boutons, const QString&) {
            boites_ << QStringLiteral("%1|").arg(boutons) + texte;
            return reponse_;
        });
    }
    void TearDown() override {
        // The hooks installed by tests hold references to the fixture or to locals of a test that
        // has ended. All are removed here, including those a given test never set.
        SetMsgBoxForTests(nullptr);
        SetFrmSelectDataForTests(nullptr);
        SetTesterCnxForTests(nullptr);
        SetCMDialogForTests(nullptr);
        SetFolderBrowserForTests(nullptr);
        DozerorTest::TearDown();
    }
    static PropertyGrid& G(bool dl) { return dl ? PropertyGridDL() : PropertyGridUL(); }
    static void Construire(bool dl) { dl ? InitGeneralPropertyGridDL() : InitGeneralPropertyGridUL(); }
    // Presses a button of a row that must exist in the grid as last built. The ASSERT leaves this
    // helper only, not the calling test, but it still marks the test as failed.
    static void Appuyer(bool dl, qint32 ligne, qint32 bouton = 1) {
        PropertyGridItem* i = G(dl).findItem(ligne);
        ASSERT_NE(i, nullptr) << ligne;
        G(dl).pressButtonForTests(i, bouton);
    }
    static QVariant Ligne(bool dl, qint32 id) { return G(dl).findItem(id)->value(); }
    // Sets the chooser's answer for the presses that follow, until the next call. A reponse of 1
    // confirms the choice and 2 declines it. What the button asked for is noted as kind, colon,
    // initial value; the answer is captured by value since the arguments are gone by then.
    void Choix(qint32 reponse, const QString& id, const QString& libelle) {
        SetFrmSelectDataForTests([=, this](const QString& sorte, const QString& initial) {
            prepares_ << sorte + QLatin1Char(':') + initial;
            return ReponseChoix{reponse, id, libelle};
        });
    }
    QStringList boites_;
    QStringList prepares_;
    qint32 reponse_ = vbYes;
};

// Row 107 puts the edited task in a launch queue at once. The table covers the refusals first,
// then the accepted launches with the list and the log line they must give.
TEST_F(InrowButtonsTest, LaunchNowQueuesTheTaskAheadOnceAndSaysWhyNot) {
    // The third case has both a blank Id and the batch running, and the batch message wins. The
    // last one shows that the batch doesn't stop a task of priority 2.
    const struct {
        bool dl;
        const char* id;
        int priorite;
        bool batch;
        int dejaDans;  // list already holding the task, -1 none
        const char* boite;
        int liste;
        const char* ligne;
    } cas[] = {
        {true, "", 1, false, -1, "16|Vous devez d'abord sélectionner un Download dans la liste", -1, nullptr},
        {false, "", 1, false, -1, "16|Vous devez d'abord sélectionner un Upload dans la liste", -1, nullptr},
        {true, "", 1, true, -1, "48|Veuillez patienter : Mode Batch immédiat en cours", -1, nullptr},
        {true, "000123", 2, false, 2,
         "16|Il y a déjà un transfert FTP en cours ou en attente pour cet Id, demande abandonnée", -1, nullptr},
        {false, "000123", 2, false, 0,
         "16|Il y a déjà un transfert FTP en cours ou en attente pour cet Id, demande abandonnée", -1, nullptr},
        {true, "000123", 2, false, -1, nullptr, 1, "DL: Add to TODO List: 000123 |Auto: False |Priority: Low"},
        {true, "000123", 1, false, -1, nullptr, 0, "DL: Add to TODO List: 000123 |Auto: False |Priority: Hight"},
        {false, "000123", 2, true, -1, nullptr, 1, "UL: Add to TODO List: 000123 |Auto: False |Priority: Low"},
    };
    for (const auto& c : cas) {
        // Each case needs empty queues, or the entry added by an earlier one would count as
        // already waiting.
        ResetLaunchQueuesState();
        FileLancement& file = c.dl ? FileDL() : FileUL();
        // Waiting entries that the manual one goes ahead of.
        file.Ajouter(0, QStringLiteral("000900O"));
        // One entry waits in each of lists 0 and 1, so the first place in either must be gained.
        // These end in O, whereas the one the button adds ends in N, which tells them apart.
        file.Ajouter(1, QStringLiteral("000901O"));
        // The task may already be in any list: the cases use list 2 for a download and list 0 for
        // an upload, and both block a second entry.
        if (c.dejaDans >= 0) file.Ajouter(c.dejaDans, QStringLiteral("000123O"));
        PbBInModeBatchImmediat = c.batch;
        if (c.dl) {
            // Padded to the six characters of the field, so the cases with an empty id give the
            // record six blanks.
            CurrentDownloadRecord.Id = TexteFixe(QString::fromLatin1(c.id), 6);
            CurrentDownloadRecord.Priorite = qint16(c.priorite);
        } else {
            CurrentUploadRecord.Id = TexteFixe(QString::fromLatin1(c.id), 6);
            CurrentUploadRecord.Priorite = qint16(c.priorite);
        }
        Construire(c.dl);
        boites_.clear();
        const qsizetype m = LignesRecentes().size();
        Appuyer(c.dl, 107);
        if (c.boite) {
            EXPECT_EQ(boites_, QStringList{QString::fromUtf8(c.boite)}) << c.id;
            // Two waiting entries, plus one when the task was already there: a refusal must leave
            // the total at that.
            EXPECT_EQ(file.Nombre(0) + file.Nombre(1) + file.Nombre(2), c.dejaDans >= 0 ? 3 : 2);
        } else {
            EXPECT_TRUE(boites_.isEmpty()) << S(boites_);
            // Priority 1 goes to list 0 and priority 2 to list 1. Index 0 means the entry was put
            // ahead of the one already waiting.
            EXPECT_EQ(file.Ligne(c.liste, 0), QStringLiteral("000123N")) << S(file.Lignes(c.liste));
            EXPECT_TRUE(LignesRecentes().mid(m).contains(QString::fromLatin1(c.ligne))) << S(LignesRecentes().mid(m));
            EXPECT_TRUE(file.TimerActif());
        }
    }
    // A flag of the whole program: left set, it would change the launches of whatever runs next.
    PbBInModeBatchImmediat = false;
    // While the program closes, nothing at all.
    ResetLaunchQueuesState();
    CurrentDownloadRecord.Id = QStringLiteral("000123");
    Construire(true);
    // The Id is filled, so the launch would have gone through but for this flag. It is lowered
    // right after the press, before the check, so that a failure can't leave it set.
    FermetureEnCours = true;
    Appuyer(true, 107);
    FermetureEnCours = false;
    EXPECT_EQ(FileDL().Nombre(0) + FileDL().Nombre(1), 0);
}

// On the exclusion's label row, button 1 clears and button 2 chooses. Each is tried with a refusal
// before an acceptance, so that the refusal is checked against a known state.
TEST_F(InrowButtonsTest, TheExclusionIsClearedOnYesAndChosenOnConfirmation) {
    for (bool dl : {true, false}) {
        const qint32 idLigne = dl ? 116 : 130, libLigne = dl ? 117 : 131;
        // These references are bound to the fields of the side under test, so the rest of the loop
        // reads the same for both editors.
        QString& id = dl ? CurrentDownloadRecord.IdExclusion : CurrentUploadRecord.IdExclusion;
        QString& lib = dl ? CurrentDownloadRecord.LibExclusion : CurrentUploadRecord.LibExclusion;
        qint16& modifie = dl ? CurrentDownloadRecord.Modifie : CurrentUploadRecord.Modifie;
        id = QStringLiteral("EX001");
        lib = QStringLiteral("Nuit");
        Construire(dl);
        modifie = 0;
        // Answering No must leave the exclusion and the modified mark alone; only then is Yes
        // tried on the same row.
        reponse_ = vbNo;
        boites_.clear();
        Appuyer(dl, libLigne, 1);
        EXPECT_EQ(boites_, QStringList{dl ? QStringLiteral("292|Voulez-vous supprimer l'exclusion pour ce download ?")
                                          : QStringLiteral("292|Voulez-vous supprimer l'exclusion pour cet Upload ?")})
            << S(boites_);
        EXPECT_EQ(id, QStringLiteral("EX001"));
        EXPECT_EQ(modifie, 0);
        reponse_ = vbYes;
        Appuyer(dl, libLigne, 1);
        // The code is cleared to five blanks, the width of a code such as EX001, while the label
        // becomes truly empty.
        EXPECT_EQ(id, QStringLiteral("     "));
        EXPECT_TRUE(lib.isEmpty());
        EXPECT_EQ(Ligne(dl, libLigne), QVariant(QString()));
        EXPECT_EQ(modifie, -1);

        // Chosen: confirmed or not.
        modifie = 0;
        // A declined choice still carries a code and a label. They must be ignored, so the row
        // stays cleared.
        Choix(2, QStringLiteral("EX002"), QStringLiteral("Week-end"));
        Appuyer(dl, libLigne, 2);
        EXPECT_TRUE(lib.isEmpty());
        EXPECT_EQ(modifie, 0);
        Choix(1, QStringLiteral("EX002"), QStringLiteral("Week-end"));
        Appuyer(dl, libLigne, 2);
        EXPECT_EQ(id, QStringLiteral("EX002"));
        EXPECT_EQ(lib, QStringLiteral("Week-end"));
        // The code's own row follows too, though it is the label row that was pressed.
        EXPECT_EQ(Ligne(dl, idLigne), QVariant(QStringLiteral("EX002")));
        EXPECT_EQ(modifie, -1);
        // The text ends at the colon: with the exclusion cleared, the chooser is opened without an
        // initial value.
        EXPECT_EQ(prepares_.last(), QStringLiteral("Exclusion:"));
    }
}

TEST_F(InrowButtonsTest, TitlesKeepFortyCharactersInTheirFieldAndTheWholeTitleInTheRow) {
    // Five characters longer than the field keeps, so the cut in the record and the full text in
    // the row can't be confused; the size is checked because the rest depends on it.
    const QString long45 = QStringLiteral("Titre de quarante-cinq caractères tout juste!");
    ASSERT_EQ(long45.size(), 45);
    // Each case pairs the row that takes the code with the row that shows the title, and reads
    // both fields through functions so that they are looked up after the press.
    const struct {
        bool dl;
        qint32 code, titre;
        std::function<QString()> champCode, champTitre;
    } cas[] = {
        {true, 152, 153, [] { return CurrentDownloadRecord.IdMorceauEcraser; },
         [] { return CurrentDownloadRecord.TitreEcraser; }},
        {true, 154, 155, [] { return CurrentDownloadRecord.IdMorceauDupliquer; },
         [] { return CurrentDownloadRecord.TitreDupliquer; }},
        {true, 197, 198, [] { return CurrentDownloadRecord.IdMorceauRemplacement; },
         [] { return CurrentDownloadRecord.TitreRemplacement; }},
        {false, 171, 172, [] { return CurrentUploadRecord.IdMorceau; }, [] { return CurrentUploadRecord.TitreMorceau; }},
    };
    for (const auto& c : cas) {
        Construire(c.dl);
        qint16& modifie = c.dl ? CurrentDownloadRecord.Modifie : CurrentUploadRecord.Modifie;
        modifie = 0;
        // The declined choice comes first, while Modifie is 0, to prove that opening the chooser
        // alone changes nothing.
        Choix(2, QStringLiteral("MUS00042"), long45);
        Appuyer(c.dl, c.titre, PropertyGridItem::kIdBoutonIntegre);
        EXPECT_EQ(modifie, 0) << c.titre;
        Choix(1, QStringLiteral("MUS00042"), long45);
        Appuyer(c.dl, c.titre, PropertyGridItem::kIdBoutonIntegre);
        EXPECT_EQ(c.champCode(), QStringLiteral("MUS00042"));
        EXPECT_EQ(c.champTitre(), long45.left(40)) << c.titre;
        // The row keeps all 45 characters although the record holds 40, so the two differ on
        // purpose after a choice.
        EXPECT_EQ(Ligne(c.dl, c.titre), QVariant(long45));
        EXPECT_EQ(modifie, -1);
    }
}

// Choosing a preset fills the server rows as if each had been set by hand. The preset's own
// conventions differ from the record's, so most checks here are about conversion.
TEST_F(InrowButtonsTest, AServerPresetIsCopiedIntoTheRowsThatExist) {
    // The chooser returns the preset's number as text, and the "3" given below leads to this
    // entry.
    ModeleServeurFTP& p = StockOptions.ServeursFTP[3];
    p = ModeleServeurFTP{};
    p.Serveur = QStringLiteral("ftp.partenaire.test");
    p.NoPort = QStringLiteral("2121");
    p.User = QStringLiteral("radio");
    // One character over the limit of 30. It must be copied whole and reported, not cut.
    p.PW = QString(31, QLatin1Char('s'));
    // The sense is reversed on the way: a Cnx of 1 gives ConnexionActive 0, and further down 0
    // gives -1.
    p.Cnx = 1;
    p.Dossier = QStringLiteral("/depot");
    // A tick and not a count: 1 gives three tries, and 0 gives one.
    p.Retry = 1;
    p.SSL = 1;
    p.SSH = 0;
    // Set away from what the preset will give, so that 60 and 0 afterwards prove that both fields
    // were written.
    CurrentDownloadRecord.TimeOut = 200;
    CurrentDownloadRecord.ConnexionActive = -1;
    Construire(true);
    Choix(1, QStringLiteral("3"), QStringLiteral("Partenaire"));
    const qsizetype m = LignesRecentes().size();
    Appuyer(true, 131);
    const DownloadEditRecord& r = CurrentDownloadRecord;
    EXPECT_EQ(prepares_, QStringList{QStringLiteral("ServeurFTP:")});
    EXPECT_EQ(r.Serveur, QStringLiteral("ftp.partenaire.test"));
    EXPECT_EQ(r.Port, 2121);
    EXPECT_EQ(r.Utilisateur, QStringLiteral("radio"));
    EXPECT_EQ(r.MotDePasse, p.PW) << "copied whole";
    EXPECT_EQ(boites_, QStringList{QStringLiteral("16|") + kTexteMotDePasseTropLong});
    EXPECT_EQ(r.ConnexionActive, 0);
    EXPECT_EQ(r.NbEssais, 3);
    EXPECT_EQ(r.TimeOut, 60);
    EXPECT_EQ(r.Dossier, QStringLiteral("/depot"));
    EXPECT_EQ(r.SecuriteSSL, -1);
    EXPECT_EQ(r.SecuriteSSH, 0);
    EXPECT_EQ(Ligne(true, 133), QVariant(2121));
    EXPECT_EQ(r.Modifie, -1);
    EXPECT_TRUE(LignesRecentes().mid(m).filter(p.PW).isEmpty());
    // Retry unticked, active: one try; and the save refuses the long password.
    p.Retry = 0;
    // The preset is read at each press, so changing it and pressing again is enough; neither the
    // chooser's answer nor the grid has to be set anew.
    p.Cnx = 0;
    Appuyer(true, 131);
    EXPECT_EQ(r.NbEssais, 1);
    EXPECT_EQ(r.ConnexionActive, -1);
    CurrentDownloadRecord.Libelle = QStringLiteral("Partenaire");
    boites_.clear();
    qint16 cancel = 0;
    CommandButton_SauvegarderDL(0, 1, cancel);
    // A password over the limit may sit in the record, but the save refuses it and sets cancel to
    // -1.
    EXPECT_EQ(cancel, -1);
    EXPECT_EQ(boites_.last(), QStringLiteral("16|") + kTexteMotDePasseTropLong);

    // Several rows: only the rows of the grid, the rest untouched.
    SelectionMultiple = true;
    CurrentUploadRecord.TypeServeur = 1;
    CurrentUploadRecord.TypeFichier = 1;
    CurrentUploadRecord.DossierFTP = QStringLiteral("/ici");
    // Built with SelectionMultiple set, this grid has no folder row. The server is copied because
    // its row exists, and the preset's "/depot" has nowhere to go, so "/ici" stays.
    Construire(false);
    Appuyer(false, 141);
    EXPECT_EQ(CurrentUploadRecord.Serveur, QStringLiteral("ftp.partenaire.test"));
    EXPECT_EQ(CurrentUploadRecord.DossierFTP, QStringLiteral("/ici")) << "row 161 is not in that grid";
}

// A value handed in by a preset or by the test window's "Récupérer" is
// taken as a typed one: out of its row's range it is refused with the row's
// box, and the row and the task keep what they had.
TEST_F(InrowButtonsTest, HandedValuesOutOfTheirRowsRangeAreRefusedWithTheRowsBox) {
    // The texts expected from the refusals; %1 takes the value as it was handed over. The bounds
    // named are the ones the rows apply.
    const QString port = QStringLiteral("16|« %1 » n'est pas accepté : « Numéro de port » prend un nombre entier de 1 à 65535.");
    const QString delai = QStringLiteral("16|« %1 » n'est pas accepté : « Time Out » prend un nombre entier de 60 à 240.");
    for (const bool dl : {true, false}) {
        SCOPED_TRACE(dl ? "DL" : "UL");
        CurrentUploadRecord.TypeServeur = 1;
        CurrentUploadRecord.TypeFichier = 1;
        qint32& champPort = dl ? CurrentDownloadRecord.Port : CurrentUploadRecord.Port;
        qint16& champDelai = dl ? CurrentDownloadRecord.TimeOut : CurrentUploadRecord.TimeOut;
        QString& champServeur = dl ? CurrentDownloadRecord.Serveur : CurrentUploadRecord.Serveur;
        // 2100 and 90 are valid and unlike anything handed over, so finding them afterwards means
        // that the refused value left no trace.
        champPort = 2100;
        champDelai = 90;
        Construire(dl);
        const qint32 lignePort = dl ? 133 : 143;
        const qint32 ligneDelai = dl ? 139 : 149;

        ModeleServeurFTP& p = StockOptions.ServeursFTP[2];
        p = ModeleServeurFTP{};
        p.Serveur = QStringLiteral("ftp.preset.test");
        p.NoPort = QStringLiteral("70000");
        Choix(1, QStringLiteral("2"), QStringLiteral("Preset"));
        boites_.clear();
        Appuyer(dl, dl ? 131 : 141);
        EXPECT_EQ(boites_, QStringList{port.arg(QStringLiteral("70000"))});
        EXPECT_EQ(champPort, 2100);
        EXPECT_EQ(Ligne(dl, lignePort), QVariant(2100));
        EXPECT_EQ(champServeur, QStringLiteral("ftp.preset.test")) << "the rows that take their value do";
        // The time-out row accepts the preset's 60. One refused value doesn't stop the others from
        // being copied.
        EXPECT_EQ(champDelai, 60);

        // The preset moved the time-out to 60, so it is put back and the grid rebuilt to make the
        // row and the record agree before the second source is tried.
        champDelai = 90;
        Construire(dl);
        boites_.clear();
        ParametresFtpRecuperes v;
        v.Serveur = QStringLiteral("ftp.recupere.test");
        v.Port = QStringLiteral("99999");
        v.TimeOut = QStringLiteral("5");
        RecupererParametresFtp(dl, v);
        // Two refused values give two boxes, the port's first. The server, which is acceptable, is
        // still taken.
        EXPECT_EQ(boites_, (QStringList{port.arg(QStringLiteral("99999")), delai.arg(QStringLiteral("5"))}));
        EXPECT_EQ(champPort, 2100);
        EXPECT_EQ(champDelai, 90);
        EXPECT_EQ(Ligne(dl, lignePort), QVariant(2100));
        EXPECT_EQ(Ligne(dl, ligneDelai), QVariant(90));
        EXPECT_EQ(champServeur, QStringLiteral("ftp.recupere.test"));
        // Within range, both are taken.
        boites_.clear();
        // The same structure with two values inside the bounds: no box this time, and both replace
        // the old ones.
        v.Port = QStringLiteral("2121");
        v.TimeOut = QStringLiteral("120");
        RecupererParametresFtp(dl, v);
        EXPECT_TRUE(boites_.isEmpty());
        EXPECT_EQ(champPort, 2121);
        EXPECT_EQ(champDelai, 120);
    }
}

// A blank port handed by a preset or by the test window's "Récupérer" is the
// port the test window connects to: 22 with "Sécurité SSH" ticked, else 21.
TEST_F(InrowButtonsTest, ABlankHandedPortIsTheTestWindowsOwnTwentyTwoForSshAndTwentyOneElse) {
    // Both sources with SSH on and off. The loop below runs the four on each editor, which makes
    // eight passes.
    const struct {
        const char* quoi;
        bool preset;  // else the test window's "Récupérer"
        bool ssh;
        qint32 port;
    } cas[] = {
        {"preset, SSH", true, true, 22},
        {"preset, FTP", true, false, 21},
        {"test window, SSH", false, true, 22},
        {"test window, FTP", false, false, 21},
    };
    CurrentUploadRecord.TypeServeur = 1;
    CurrentUploadRecord.TypeFichier = 1;
    for (const bool dl : {true, false}) {
        for (const auto& c : cas) {
            SCOPED_TRACE(std::string(dl ? "DL, " : "UL, ") + c.quoi);
            qint32& champPort = dl ? CurrentDownloadRecord.Port : CurrentUploadRecord.Port;
            const qint16& champSsh = dl ? CurrentDownloadRecord.SecuriteSSH : CurrentUploadRecord.SecuriteSSH;
            // Neither 21 nor 22, so the port found afterwards must have come from the press and is
            // not a leftover.
            champPort = 2100;
            Construire(dl);
            boites_.clear();
            if (c.preset) {
                ModeleServeurFTP& p = StockOptions.ServeursFTP[4];
                p = ModeleServeurFTP{};
                p.Serveur = QStringLiteral("sftp.preset.test");
                // Blank here means two spaces, while the test window's box further down is left
                // empty: both must count as no port.
                p.NoPort = QStringLiteral("  ");
                p.SSH = c.ssh ? 1 : 0;
                Choix(1, QStringLiteral("4"), QStringLiteral("Preset"));
                Appuyer(dl, dl ? 131 : 141);
            } else {
                FrmSetupFTPTest& f = SetupFTPTestWindow();
                ParametresTestFtp p;
                p.Serveur = QStringLiteral("  ");  // fills the window, connects nowhere
                // The index tells the window who opened it: -2 is the download editor and -3 the
                // upload editor, and the values go back there.
                p.Index = dl ? -2 : -3;
                f.TesterCnx(p);
                f.editServerName->setText(QStringLiteral("sftp.teste.test"));
                f.editPort->setText(QString());
                f.editTimeout->setText(QStringLiteral("60"));
                // The first box is SSL and the second SSH. Both are set in each pass because the
                // window keeps its state from one to the next.
                f.chkSecure[0]->setChecked(false);
                f.chkSecure[1]->setChecked(c.ssh);
                f.CommandTransferer_Click();
            }
            EXPECT_TRUE(boites_.isEmpty()) << S(boites_);
            EXPECT_EQ(champPort, c.port);
            EXPECT_EQ(Ligne(dl, dl ? 133 : 143), QVariant(c.port));
            EXPECT_EQ(champSsh, c.ssh ? -1 : 0);
        }
    }
    // One window serves all the passes. It is deleted at the end so that the next test doesn't
    // find it open with these values.
    delete SetupFTPTestWindowOuverte();
}

TEST_F(InrowButtonsTest, TheConnectionTestGetsTheRowsAndNoLogLineHasThePassword) {
    QList<ParametresTestFtp> tests;
    // Takes the place of the connection itself: the parameters are collected, and the checks are
    // on what would have been tried.
    SetTesterCnxForTests([&](const ParametresTestFtp& p) { tests << p; });
    CurrentDownloadRecord.Serveur = QStringLiteral("ftp.dl.test");
    CurrentDownloadRecord.Port = 2100;
    CurrentDownloadRecord.MotDePasse = QStringLiteral("m0t-secret");
    CurrentDownloadRecord.SecuriteSSL = -1;
    CurrentUploadRecord.Serveur = QStringLiteral("ftp.ul.test");
    CurrentUploadRecord.DossierFTP = QStringLiteral("/sortie");
    // Marked before the grids are built, so the search for the password covers the lines written
    // by the builds as well as by the presses.
    const qsizetype m = LignesRecentes().size();
    Construire(true);
    Construire(false);
    Appuyer(true, 137);
    Appuyer(false, 147);
    ASSERT_EQ(tests.size(), 2);
    EXPECT_EQ(tests[0].Index, -2);
    EXPECT_EQ(tests[0].Serveur, QStringLiteral("ftp.dl.test"));
    EXPECT_EQ(tests[0].NoPort, 2100);
    EXPECT_EQ(tests[0].PW, QStringLiteral("m0t-secret"));
    EXPECT_TRUE(tests[0].SecuriteSSL);
    EXPECT_EQ(tests[1].Index, -3);
    // The upload keeps its remote folder in DossierFTP, and it must arrive in the same parameter
    // that a download would use.
    EXPECT_EQ(tests[1].Dossier, QStringLiteral("/sortie"));
    EXPECT_TRUE(LignesRecentes().mid(m).filter(QStringLiteral("m0t-secret")).isEmpty());
    EXPECT_EQ(CurrentDownloadRecord.Modifie, 0) << "a test changes nothing";
}

// "Récupérer" of the test window: the boxes go to the rows of the editor
// that opened it (the last opener decides) and to the record being edited.
TEST_F(InrowButtonsTest, TheTestWindowHandsItsBoxesBackToTheEditorThatOpenedIt) {
    // Starts ticked, so that the unticked box of the window has something to change: 0 at the end
    // is then a result and not the initial state.
    CurrentDownloadRecord.SecuriteSSL = -1;
    CurrentUploadRecord.TypeServeur = 1;
    CurrentUploadRecord.TypeFichier = 1;
    Construire(true);
    Construire(false);
    FrmSetupFTPTest& f = SetupFTPTestWindow();
    for (const bool dl : {true, false}) {
        SCOPED_TRACE(dl);
        ParametresTestFtp p;
        p.Serveur = QStringLiteral("  ");  // fills the window, connects nowhere
        // The window is first opened for 3, which is neither editor, then for the editor under
        // test. The values must follow the second opening.
        p.Index = 3;
        f.TesterCnx(p);
        p.Index = dl ? -2 : -3;
        f.TesterCnx(p);
        // The leading blank is there on purpose: it must reach both the row and the record
        // untouched.
        f.editServerName->setText(QStringLiteral(" ftp.teste.test"));
        f.editPort->setText(QStringLiteral("2121"));
        f.editUserName->setText(QStringLiteral("radio"));
        f.editPassword->setText(QStringLiteral("pw-essai"));
        f.editRemoteFolder->setText(QStringLiteral("/depot/jour"));
        f.editTimeout->setText(QStringLiteral("150"));
        f.chkSecure[0]->setChecked(false);
        f.chkSecure[1]->setChecked(true);
        f.CommandTransferer_Click();
        // The server rows of both editors have the same layout ten apart, so one base serves for
        // both: the time-out is 132 + 7 = 139 for a download and 142 + 7 = 149 for an upload. The
        // remote folder is outside this run and has its own ids.
        const qint32 base = dl ? 132 : 142;
        EXPECT_EQ(Ligne(dl, base), QVariant(QStringLiteral(" ftp.teste.test")));
        EXPECT_EQ(Ligne(dl, base + 1), QVariant(2121));
        EXPECT_EQ(Ligne(dl, base + 2), QVariant(QStringLiteral("radio")));
        EXPECT_EQ(Ligne(dl, base + 3), QVariant(QStringLiteral("pw-essai")));
        EXPECT_EQ(Ligne(dl, dl ? 158 : 161), QVariant(QStringLiteral("/depot/jour")));
        EXPECT_EQ(Ligne(dl, base + 7), QVariant(150));
        EXPECT_EQ(Ligne(dl, base + 8), QVariant(false));
        EXPECT_EQ(Ligne(dl, base + 9), QVariant(true));
    }
    // Read after both passes: handing values to the upload editor must not have disturbed what the
    // download received.
    const DownloadEditRecord& d = CurrentDownloadRecord;
    EXPECT_EQ(d.Serveur, QStringLiteral(" ftp.teste.test"));
    EXPECT_EQ(d.Port, 2121);
    EXPECT_EQ(d.MotDePasse, QStringLiteral("pw-essai"));
    EXPECT_EQ(d.Dossier, QStringLiteral("/depot/jour"));
    EXPECT_EQ(d.TimeOut, 150);
    EXPECT_EQ(d.SecuriteSSL, 0);
    EXPECT_EQ(d.SecuriteSSH, -1);
    EXPECT_EQ(d.Modifie, -1);
    const UploadEditRecord& u = CurrentUploadRecord;
    EXPECT_EQ(u.Utilisateur, QStringLiteral("radio"));
    EXPECT_EQ(u.DossierFTP, QStringLiteral("/depot/jour"));
    EXPECT_EQ(u.SecuriteSSH, -1);
    EXPECT_EQ(u.Modifie, -1);
    // An origin no editor holds and no preset is: nothing moves.
    CurrentDownloadRecord.Modifie = 0;
    ParametresTestFtp p;
    // The boxes of the window still hold the last values, so a hand-back sent to the wrong place
    // would raise the modified mark.
    p.Index = -1;
    f.TesterCnx(p);
    f.CommandTransferer_Click();
    EXPECT_EQ(CurrentDownloadRecord.Modifie, 0);
    delete SetupFTPTestWindowOuverte();
}

// The dialogs return paths of the host's file system, while the records hold paths on a drive such
// as A:. Each step checks that translation, what the dialog was offered, and that a cancelled or
// refused choice changes nothing.
TEST_F(InrowButtonsTest, FoldersAndFilesAreChosenThroughTheDialogs) {
    // Download "Fichier son" whose folder is gone: no name, no folder proposed.
    CurrentDownloadRecord.FichierSon = TexteFixe(QStringLiteral("A:\\Parti\\son.wav"), 200);
    Construire(true);
    // The question marks can't come from the button. Finding empty texts afterwards proves that
    // the dialog was called and was given nothing.
    QString dossierVu = QStringLiteral("?"), proposeVu = QStringLiteral("?");
    SetCMDialogForTests([&](const QString& d, const QString& p) {
        dossierVu = d;
        proposeVu = p;
        return path(QStringLiteral("Sons/flash.wav"));
    });
    Appuyer(true, 125);
    EXPECT_TRUE(dossierVu.isEmpty());
    EXPECT_TRUE(proposeVu.isEmpty());
    // Trimmed because the field is padded to its fixed width; the row, checked next, shows the
    // path without the padding.
    EXPECT_EQ(CurrentDownloadRecord.FichierSon.trimmed(), QStringLiteral("A:\\Sons\\flash.wav"));
    EXPECT_EQ(Ligne(true, 125), QVariant(QStringLiteral("A:\\Sons\\flash.wav")));

    // Upload "Fichier": "Upload" proposed in row 181's folder; the choice split.
    QDir().mkpath(path(QStringLiteral("Export")));
    CurrentUploadRecord.TypeFichier = 2;
    CurrentUploadRecord.FiltreLocal = 1;
    CurrentUploadRecord.DossierSource = QStringLiteral("A:\\Export");
    Construire(false);
    SetCMDialogForTests([&](const QString& d, const QString& p) {
        dossierVu = d;
        proposeVu = p;
        return path(QStringLiteral("Export/now.xml"));
    });
    // One press on row 183 fills two fields: the folder goes to DossierSource and its row 181,
    // with a final backslash it lacked before, and the name alone goes to FichierLocal.
    Appuyer(false, 183);
    EXPECT_EQ(proposeVu, path(QStringLiteral("Export/Upload")));
    EXPECT_EQ(CurrentUploadRecord.DossierSource, QStringLiteral("A:\\Export\\"));
    EXPECT_EQ(CurrentUploadRecord.FichierLocal, QStringLiteral("now.xml"));
    EXPECT_EQ(Ligne(false, 181), QVariant(QStringLiteral("A:\\Export\\")));

    // Cancelled, and a file that no drive reaches.
    CurrentUploadRecord.Modifie = 0;
    // An empty path is how the dialog says it was cancelled.
    SetCMDialogForTests([](const QString&, const QString&) { return QString(); });
    Appuyer(false, 183);
    EXPECT_EQ(CurrentUploadRecord.Modifie, 0);
    // A path outside the folders that stand for drives has no form the record could hold. It is
    // refused with a log line and a box, and the previous file name stays.
    SetCMDialogForTests([](const QString&, const QString&) { return QStringLiteral("/proc/version"); });
    const qsizetype m = LignesRecentes().size();
    boites_.clear();
    Appuyer(false, 183);
    EXPECT_TRUE(LignesRecentes().mid(m).contains(QStringLiteral("Invalid FileName: /proc/version")));
    EXPECT_EQ(boites_, QStringList{QStringLiteral("16|Nom de fichier non valide:\r\n\r\n/proc/version")});
    EXPECT_EQ(CurrentUploadRecord.FichierLocal, QStringLiteral("now.xml"));
    EXPECT_EQ(CurrentUploadRecord.Modifie, 0);

    // Folders: cancelled changes nothing; chosen with its final "\".
    CurrentDownloadRecord.FicheMorceau = 3;
    // With FicheMorceau at 3, row 156 is the one that shows for the sound, and it takes a folder
    // here instead of a file.
    Construire(true);
    CurrentDownloadRecord.Modifie = 0;
    SetFolderBrowserForTests([](QWidget*, const QString&, const QString&) { return QString(); });
    Appuyer(true, 156);
    EXPECT_EQ(CurrentDownloadRecord.Modifie, 0);
    SetFolderBrowserForTests([this](QWidget*, const QString&, const QString&) { return path(QStringLiteral("Export")); });
    // The folder was created earlier in this test. It is stored with a final backslash, and in the
    // same field that row 125 filled with a file.
    Appuyer(true, 156);
    EXPECT_EQ(CurrentDownloadRecord.FichierSon.trimmed(), QStringLiteral("A:\\Export\\"));
    Appuyer(false, 181);
    EXPECT_EQ(CurrentUploadRecord.DossierSource, QStringLiteral("A:\\Export\\"));
}

}  // namespace
}  // namespace dz::test
