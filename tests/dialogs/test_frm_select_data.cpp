// The selection chooser on real title and typed-table files: its three lists,
// the category boxes, what each way of closing answers, a list that finds no
// category, a read that keeps failing, and an exclusion chosen in the
// download editor.
#include <QApplication>
#include <QKeyEvent>
#include <QElapsedTimer>
#include <QTimer>

#include "core/state.h"
#include "database/db_fixture.h"
#include "database/typed_table.h"
#include "dialogs/frm_select_data.h"
#include "dialogs/msgbox.h"
#include "editor/property_editor.h"
#include "options/frm_setup.h"
#include "platform/propertygrid/property_grid.h"
#include "system/clock.h"
#include "tasks/edit_records.h"
#include "tasks/task_menus.h"
#include "tasks/task_select.h"

namespace dz::test {
namespace {

// Decodes the literals as UTF-8, which the accented labels need.
QString L(const char* s) {
    return QString::fromUtf8(s);
}
// Puts a list on separate lines for the failure messages.
std::string S(const QStringList& l) {
    return l.join(QLatin1Char('\n')).toStdString();
}
// Sends the key press straight to the given widget and returns once it is handled. The focus plays
// no part, so the window itself sees Enter or Escape.
void Touche(QWidget& w, int touche) {
    QKeyEvent appui(QEvent::KeyPress, touche, Qt::NoModifier);
    QApplication::sendEvent(&w, &appui);
}

// Each test has the typed-table file 21 and the title file 22 open and three named stations.
// Message boxes are recorded and answered with OK, so none can block a test.
class SelectDataTest : public DatabaseTest {
  protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        // Named before a test first asks for the window, whose station box shows these labels.
        for (int s = 0; s < 3; ++s) BaseRecord[0].Stations[size_t(s)].Lib = QStringLiteral("Studio %1").arg(s + 1);
        CreerEtOuvrir(21);
        CreerEtOuvrir(22);
        SetMsgBoxForTests([this](const QString& texte, qint32 boutons, const QString& titre) {
            // The text is appended and not passed to arg, so a percent sign in it stays as it is.
            boites_ << QStringLiteral("%1|%2|").arg(boutons).arg(titre) + texte;
            return qint32(vbOK);
        });
    }
    void TearDown() override {
        // The window is shared and outlives its closing. It is let go before the base is taken
        // down, and the next test builds its own.
        DetruireSelectDataWindow();
        DatabaseTest::TearDown();
    }

    static void Type(const char* type, const char* code, const char* label) {
        TypedTableRecord r;
        r.Type = L(type);
        r.Code = L(code);
        r.Label = L(label);
        QByteArray img = r.ToImage();
        QString cle;
        // A failed assertion leaves only this helper, not the test that called it; the code in the
        // message tells which record was refused.
        ASSERT_EQ(BTRieve(0, qint16(btr::op::kInsert), cle, 0, 21, 1, QStringLiteral("T"), img), 0) << code;
    }
    static void Morceau(const char* code, const char* titre1, const char* titre2, const char* categorie,
                        const char* version1 = "", const char* version2 = "") {
        // Title and version are each stored in two parts that lie apart: the title at bytes 23 and
        // 289, the version at 805 and then 243. The list has to join them in that order, "Radio"
        // and " edit" giving "Radio edit".
        QByteArray img = Image(TailleTamponBTR(22), {{0, L(code)},
                                                     {23, L(titre1)},
                                                     {68, L(categorie)},
                                                     {243, L(version2)},
                                                     {289, L(titre2)},
                                                     {805, L(version1)}});
        QString cle;
        ASSERT_EQ(BTRieve(0, qint16(btr::op::kInsert), cle, 0, 22, 1, QStringLiteral("T"), img), 0) << code;
    }
    // The exclusions, with other types of the table on either side.
    static void Exclusions() {
        // CATEG sorts before EXCLU and VOIX after it, so a walk that starts too early or stops too
        // late shows a foreign row. EX004 has no label, to bring out the text that replaces it.
        Type("CATEG", "CAT01", "Avant tout");
        Type("EXCLU", "EX003", "Nuit");
        Type("EXCLU", "EX001", "week-end");
        Type("EXCLU", "EX002", "Matin");
        Type("EXCLU", "EX004", "");
        Type("VOIX ", "VO001", "Aaa");
    }

    // Every row, cells joined by "|".
    static QStringList Lignes(FrmSelectData& f) {
        QStringList out;
        FpSpread& g = *f.fpSpreadSelection;
        // Rows and columns count from 1; row 0 holds the headers.
        for (int r = 1; r <= g.MaxRows(); ++r) {
            QStringList cellules;
            for (int c = 1; c <= g.MaxCols(); ++c) cellules << g.GetText(c, r);
            out << cellules.join(QLatin1Char('|'));
        }
        return out;
    }
    // Header, width and shown ("+") or hidden ("-") of each column.
    static QStringList Colonnes(FrmSelectData& f) {
        QStringList out;
        FpSpread& g = *f.fpSpreadSelection;
        for (int c = 1; c <= g.MaxCols(); ++c) {
            // ColHidden answers for the current column, so it has to be set first; the width and
            // the text take the column as an argument.
            g.SetCol(c);
            out << QStringLiteral("%1 %2%3").arg(g.GetText(c, 0)).arg(g.ColWidth(c)).arg(g.ColHidden() ? "-" : "+");
        }
        return out;
    }
    static QStringList Items(QComboBox* c) {
        QStringList out;
        for (int i = 0; i < c->count(); ++i) out << c->itemText(i);
        return out;
    }

    // Shows the window modally as its callers do, and once it is up does
    // what the user does; a window left open is a failure, and closed.
    static void Montrer(FrmSelectData& f, const std::function<void(FrmSelectData&)>& geste,
                        const std::function<void()>& ouvrir = nullptr) {
        // Showing the window modally blocks until it closes, so the gesture is made by a timer
        // running inside that event loop. The optional ouvrir replaces the direct Show when the
        // window is to be opened by other code, such as a button of the editor.
        bool modale = false;
        QTimer t;
        t.setInterval(5);
        // Bounds the wait for the focus: after 30 seconds the gesture is made anyway, so the test
        // cannot hang there.
        QElapsedTimer depuis;
        depuis.start();
        QObject::connect(&t, &QTimer::timeout, [&] {
            // As a person would: once the window has put the typing in its
            // search box (until then the focus may rest on a button, which
            // Enter would press instead of the default one).
            if (f.focusWidget() != f.TexteRecherche && depuis.elapsed() < 30000) return;
            // Stopped before the gesture, which must be made once only even if it lets events run.
            t.stop();
            // Read before the gesture, since the gesture normally closes the window.
            modale = f.isVisible() && f.isModal();
            geste(f);
            if (f.isVisible()) {
                ADD_FAILURE() << "the window stayed open";
                // Without this the modal call would not return and the test would hang instead of
                // failing.
                f.hide();
            }
        });
        t.start();
        if (ouvrir)
            ouvrir();
        else
            f.Show(nullptr);
        EXPECT_TRUE(modale) << "not shown modally";
        EXPECT_FALSE(f.isVisible());
    }
    // CommandFermer[0] confirms and CommandFermer[1] abandons.
    static void Valider(FrmSelectData& f) {
        Montrer(f, [](FrmSelectData& w) { w.CommandFermer[0]->click(); });
    }
    // What "Valider" answers, with the id and label an earlier choice left.
    static QString Reponse(FrmSelectData& f) {
        // The word "avant" marks both fields beforehand. An answer "2|avant|avant" thus shows that
        // closing without a choice leaves them alone, while 1 comes with the id and label of the
        // chosen row.
        f.PbSIdSelectionne = QStringLiteral("avant");
        f.PbSLibSelectionne = QStringLiteral("avant");
        Valider(f);
        return QStringLiteral("%1|%2|%3").arg(f.PbIUserResponse).arg(f.PbSIdSelectionne, f.PbSLibSelectionne);
    }

    // The boxes shown so far, each as buttons, title and text joined by "|".
    QStringList boites_;
};

// The comparison is exact and starts at the first character: "jin01", " JIN1" and "XJIN0" are all
// 0, as is any code shorter than three letters.
TEST(NatureCategorieTest, TheFirstThreeLettersNameTheNatureExactly) {
    const struct {
        const char* code;
        int nature;
    } cas[] = {{"JIN01", 1}, {"LIN", 2},   {"RUB99", 3}, {"INFxx", 4}, {"EMI00", 5}, {"ANN01", 6},
               {"CHR01", 7}, {"SPE01", 8}, {"TTS01", 9}, {"jin01", 0}, {"Jin01", 0}, {"JI", 0},
               {"", 0},      {" JIN1", 0}, {"POP01", 0}, {"XJIN0", 0}};
    for (const auto& c : cas) EXPECT_EQ(NatureCategorie(L(c.code)), c.nature) << c.code;
    // The nature number is also the index of its name. 0 is both "Musique" and the answer for a
    // code that matches none, so an unknown prefix is listed as music.
    EXPECT_STREQ(kNaturesCategorie[0], "Musique");
    EXPECT_STREQ(kNaturesCategorie[9], "TTS");
}

TEST_F(SelectDataTest, TheExclusionsAreListedByLabelAndTheCallersOnePreselected) {
    Exclusions();
    FrmSelectData& f = SelectDataWindow();
    EXPECT_EQ(f.windowTitle(), L("Sélection d'un titre"));
    EXPECT_EQ(Items(f.ComboStation), (QStringList{"Studio 1", "Studio 2", "Studio 3"}));
    EXPECT_EQ(f.ComboStation->currentIndex(), 0);

    // An empty id fills the list without choosing a row.
    f.InitExclusion(QString());
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Liste des exclusions"));
    // The id column has no width and is hidden, yet it stays in the grid, as the id belongs to the
    // row.
    EXPECT_EQ(Colonnes(f), (QStringList{L("Libellé 98+"), "IdExclusion 0-"}));
    // EX004 has a blank label and is shown under a text made from its id; the same text is handed
    // back as its label when it is chosen.
    EXPECT_EQ(Lignes(f), (QStringList{"Exclusion: EX004|EX004", "Matin|EX002", "Nuit|EX003", "week-end|EX001"}))
        << S(Lignes(f));
    EXPECT_TRUE(f.ComboNature->isHidden());
    EXPECT_TRUE(f.ComboCategorie[0]->isHidden());
    EXPECT_TRUE(f.CommandAfficherMorceau->isHidden());
    EXPECT_FALSE(f.ComboStation->isHidden());

    // In this order: a row chosen by one list is never the answer of the next.
    const struct {
        const char* id;
        const char* reponse;
    } cas[] = {
        {"EX002", "1|EX002|Matin"},
        {" EX003  ", "1|EX003|Nuit"},
        {"ex002", "2|avant|avant"},
        {"EX004", "1|EX004|Exclusion: EX004"},
        {"", "2|avant|avant"},
        {"EX009", "2|avant|avant"},
    };
    // Blanks around the id are ignored, but its case counts: "ex002" finds nothing. Cases that
    // find no row follow ones that did, so a choice kept from the list before would answer 1 here.
    for (const auto& c : cas) {
        f.InitExclusion(L(c.id));
        EXPECT_EQ(Reponse(f), L(c.reponse)) << c.id;
    }
    EXPECT_TRUE(boites_.isEmpty()) << S(boites_);
}

TEST_F(SelectDataTest, TitlesFollowTheirCategoryAndTheBoxesFollowTheList) {
    Type("CATEG", "JIN01", "Jingles station");
    Type("CATEG", "JIN02", "Jingles pub");
    Type("CATEG", "POP01", "Pop");
    Type("CATEG", "jin03", "jingles minuscules");
    Type("CATEG", "LIN01", "Liners");
    // No title at all, so the list has to make up a text for it from its code.
    Morceau("JIN00001", "", "", "JIN01");
    Morceau("JIN00002", "Generique", " du matin", "JIN01", "Radio", " edit");
    Morceau("JIN00003", "Alpha", "", "JIN01", "Long");
    // The only title of JIN02, and the next code after the JIN00004 asked for below, which does
    // not exist.
    Morceau("JIN00009", "Autre", "", "JIN02");
    Morceau("MUS00001", "Musique 1", "", "POP01");
    FrmSelectData& f = SelectDataWindow();
    EXPECT_EQ(Items(f.ComboNature), (QStringList{"Musique", "Jingle", "Liner", "Rubrique", "Information", "Emission",
                                                 "Annonce", "Chronique", "Speak", "TTS"}));
    // Loaded with the "Musique" categories, a lower-case "jin" among them.
    EXPECT_EQ(Items(f.ComboCategorie[0]), (QStringList{"jingles minuscules", "Pop"}));
    // The second box stays hidden and holds the codes in the same order as the labels of the
    // first, so one index serves for both.
    EXPECT_EQ(Items(f.ComboCategorie[1]), (QStringList{"jin03", "POP01"}));
    EXPECT_EQ(f.ComboCategorie[0]->currentIndex(), -1);
    EXPECT_TRUE(f.ComboCategorie[1]->isHidden());

    // Rows are sorted by the text shown. The untitled JIN00001 has the lowest code but comes last,
    // because "Morceau" sorts after "Generique".
    const QStringList jin01{"Alpha|Long|JIN00003", "Generique du matin|Radio edit|JIN00002",
                            "Morceau: JIN00001||JIN00001"};
    // In this order: the boxes carry from one list to the next.
    const struct {
        const char* titre;
        const char* categorie;  // nullptr: "Afficher"
        int nature;             // -1: the user picks none, else the nature box's index
        const char* nature_;
        QStringList categories;
        // Empty when no category is left chosen, which is also when the message box is expected.
        const char* categorieChoisie;
        QStringList lignes;
        const char* reponse;
    } cas[] = {
        // The title's own category, and the title preselected.
        {"JIN00002", "", -1, "Jingle", {"Jingles pub", "Jingles station"}, "Jingles station", jin01,
         "1|JIN00002|Generique du matin"},
        // No such title: the category of the next one in code order.
        {"JIN00004", "", -1, "Jingle", {"Jingles pub", "Jingles station"}, "Jingles pub", {"Autre||JIN00009"},
         "2|avant|avant"},
        {"", "POP01", -1, "Musique", {"jingles minuscules", "Pop"}, "Pop", {"Musique 1||MUS00001"},
         "2|avant|avant"},
        // Nothing at or after the code: the category chosen in the box.
        {"ZZZ99999", "", -1, "Musique", {"jingles minuscules", "Pop"}, "Pop", {"Musique 1||MUS00001"},
         "2|avant|avant"},
        // "Afficher" with a category chosen in the box.
        {nullptr, nullptr, -1, "Musique", {"jingles minuscules", "Pop"}, "Pop", {"Musique 1||MUS00001"},
         "2|avant|avant"},
        // No category found nor chosen: said, and nothing left to confirm.
        {"ZZZ99999", "", 2, "Liner", {"Liners"}, "", {}, "2|avant|avant"},
        // "Afficher" with the box's categories but none chosen: the first.
        {nullptr, nullptr, 2, "Liner", {"Liners"}, "Liners", {}, "2|avant|avant"},
        // "Afficher" with no category in the box.
        {nullptr, nullptr, 8, "Speak", {}, "", {}, "2|avant|avant"},
    };
    for (const auto& c : cas) {
        const std::string quoi = c.titre ? std::string(c.titre) : std::string("Afficher");
        SCOPED_TRACE(quoi + " " + c.nature_);
        boites_.clear();
        // A row remembered from before must not survive the new list.
        f.InitExclusion(QString());
        // Stands for a click of the user on column 1 of row 1, which makes that row the choice of
        // the exclusion list.
        emit f.fpSpreadSelection->Click(1, 1);
        // Changing the nature refills the category box and leaves nothing chosen in it. That is
        // how the Liner cases lose the "Pop" carried over from the cases before.
        if (c.nature >= 0) f.ComboNature->setCurrentIndex(c.nature);
        if (c.titre)
            f.InitMorceau(L(c.titre), L(c.categorie));
        else
            f.CommandAfficherMorceau->click();
        EXPECT_EQ(f.windowTitle(), QStringLiteral("Liste des titres"));
        EXPECT_EQ(Colonnes(f), (QStringList{"Titre 68+", "Version 18+", "IdMorceau 8+"}));
        EXPECT_FALSE(f.ComboNature->isHidden());
        EXPECT_FALSE(f.ComboCategorie[0]->isHidden());
        EXPECT_FALSE(f.CommandAfficherMorceau->isHidden());
        EXPECT_EQ(f.ComboNature->currentText(), L(c.nature_));
        EXPECT_EQ(Items(f.ComboCategorie[0]), c.categories);
        EXPECT_EQ(f.ComboCategorie[0]->currentText(), L(c.categorieChoisie));
        EXPECT_EQ(Lignes(f), c.lignes) << S(Lignes(f));
        // An empty choice calls for exactly one box asking for a category; in the other cases none
        // may appear. The record was emptied at the top of the loop, so it covers this case alone.
        const bool sansCategorie = QByteArray(c.categorieChoisie).isEmpty();
        EXPECT_EQ(boites_, sansCategorie ? QStringList{QStringLiteral("64|") + CaptionPrincipale +
                                                       L("|Vous devez sélectionner une catégorie")}
                                         : QStringList{})
            << S(boites_);
        EXPECT_EQ(Reponse(f), L(c.reponse));
    }
}

TEST_F(SelectDataTest, TheFtpPresetsAreTheOptionRowsInTheirOrder) {
    FrmSetup& o = OptionsWindow();
    // Rows 0, 2 and 19 are filled, the first and the last among them, with names out of
    // alphabetical order so that any sorting would show.
    o.TexteFTPServeur[0]->setText(QStringLiteral("zeta.example"));
    o.TexteFTPUser[0]->setText(QStringLiteral("z"));
    o.TexteFTPServeur[2]->setText(QStringLiteral("alpha.example"));
    o.TexteFTPUser[2]->setText(QStringLiteral("radio"));
    o.TexteFTPServeur[19]->setText(QStringLiteral("last.example"));
    FrmSelectData& f = SelectDataWindow();
    f.InitServeurFTP(QString());
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Liste des serveurs FTP"));
    EXPECT_EQ(Colonnes(f), (QStringList{"Serveur 60+", "Utilisateur 38+", "Id 0-"}));
    QStringList attendu;
    // The twenty rows are listed even when empty, each with its option index as id. The id thus
    // leads straight back to the row of the options.
    for (int i = 0; i < 20; ++i) attendu << QStringLiteral("||%1").arg(i);
    attendu[0] = QStringLiteral("zeta.example|z|0");
    attendu[2] = QStringLiteral("alpha.example|radio|2");
    attendu[19] = QStringLiteral("last.example||19");
    EXPECT_EQ(Lignes(f), attendu) << S(Lignes(f));
    EXPECT_TRUE(f.ComboNature->isHidden());
    // The empty string is not taken for row 0: nothing is preselected.
    EXPECT_EQ(Reponse(f), QStringLiteral("2|avant|avant"));
    f.InitServeurFTP(QStringLiteral("2"));
    EXPECT_EQ(Reponse(f), QStringLiteral("1|2|alpha.example"));

    // While the program closes the list on show stays as it was.
    Exclusions();
    f.InitExclusion(QStringLiteral("EX002"));
    // Raised for this one call, which must then leave the title, the rows and the chosen EX002 of
    // the exclusion list untouched.
    FermetureEnCours = true;
    f.InitServeurFTP(QStringLiteral("2"));
    // Lowered before the checks, so that the answer is taken with the program running normally.
    FermetureEnCours = false;
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Liste des exclusions"));
    EXPECT_EQ(Lignes(f).size(), 4);
    EXPECT_EQ(Reponse(f), QStringLiteral("1|EX002|Matin"));
}

TEST_F(SelectDataTest, EachWayOfClosingAnswersAndTheWindowStaysForTheNextUse) {
    Exclusions();
    FrmSelectData& f = SelectDataWindow();
    // Rows: 1 "Exclusion: EX004", 2 "Matin" (preselected), 3 "Nuit", 4
    // "week-end". Each answer 2 follows an answer 1, which it must not repeat.
    const struct {
        const char* geste;
        std::function<void(FrmSelectData&)> faire;
        const char* reponse;
    } cas[] = {
        {"Valider", [](FrmSelectData& w) { w.CommandFermer[0]->click(); }, "1|EX002|Matin"},
        {"close box", [](FrmSelectData& w) { w.close(); }, "2|avant|avant"},
        {"Enter", [](FrmSelectData& w) { Touche(w, Qt::Key_Return); }, "1|EX002|Matin"},
        {"Escape", [](FrmSelectData& w) { Touche(w, Qt::Key_Escape); }, "2|avant|avant"},
        {"double click", [](FrmSelectData& w) { emit w.fpSpreadSelection->DblClick(1, 3); }, "1|EX003|Nuit"},
        {"Abandonner", [](FrmSelectData& w) { w.CommandFermer[1]->click(); }, "2|avant|avant"},
        {"click, Valider",
         [](FrmSelectData& w) {
             // The arguments are column then row: any column will do to choose the row, here 4, in
             // place of the preselected one.
             emit w.fpSpreadSelection->Click(2, 4);
             w.CommandFermer[0]->click();
         },
         "1|EX001|week-end"},
        {"header click, Valider",
         [](FrmSelectData& w) {
             // Row 0 is the header. Clicking it drops the preselected row, so confirming
             // afterwards answers 2.
             emit w.fpSpreadSelection->Click(1, 0);
             w.CommandFermer[0]->click();
         },
         "2|avant|avant"},
    };
    for (const auto& c : cas) {
        // Fills the list again and restores the EX002 preselection, which the gesture before may
        // have changed.
        f.InitExclusion(QStringLiteral("EX002"));
        f.PbSIdSelectionne = QStringLiteral("avant");
        f.PbSLibSelectionne = QStringLiteral("avant");
        Montrer(f, c.faire);
        EXPECT_EQ(QStringLiteral("%1|%2|%3").arg(f.PbIUserResponse).arg(f.PbSIdSelectionne, f.PbSLibSelectionne),
                  L(c.reponse))
            << c.geste;
        // Closing only hides the window: the same object must still be there for the next use.
        EXPECT_EQ(SelectDataWindowOuverte(), &f) << c.geste;
    }
}

TEST_F(SelectDataTest, ThePlaceIsSavedWhenTheProgramLetsTheWindowGo) {
    FrmSelectData& f = SelectDataWindow();
    f.move(30, 20);
    DetruireSelectDataWindow();
    EXPECT_EQ(SelectDataWindowOuverte(), nullptr);
    // SelectDataWindow builds a new window here, so the position can only come from what was saved
    // when the first was let go.
    EXPECT_EQ(SelectDataWindow().pos(), QPoint(30, 20));
}

TEST_F(SelectDataTest, TheSearchScrollsToItsLabelAndChoosesNothing) {
    for (int i = 0; i < 60; ++i) {
        // Kept in a named array, because the pointer passed to Type below must stay valid during
        // the call. The zeros make label order and number order agree.
        const QByteArray code = QStringLiteral("P%1").arg(i, 4, 10, QLatin1Char('0')).toLatin1();
        const QByteArray label = QStringLiteral("Plage %1").arg(i, 2, 10, QLatin1Char('0')).toLatin1();
        Type("EXCLU", code.constData(), label.constData());
    }
    FrmSelectData& f = SelectDataWindow();
    f.InitExclusion(QString());
    // In this order; rows are "Plage 00" to "Plage 59".
    const struct {
        const char* texte;
        int premiere;
    } cas[] = {{"plage 42", 43}, {"   ", 43}, {"Plage 4", 43}, {" Plage 07 ", 8}, {"zzz", 8}};
    // Row 1 is "Plage 00", so "Plage 42" is row 43. Case and outer blanks do not count, but the
    // whole label must match: "Plage 4" finds nothing. A search that is blank or finds nothing
    // leaves the list where it was, hence the repeated 43 and 8.
    for (const auto& c : cas) {
        f.TexteRecherche->setText(L(c.texte));
        EXPECT_EQ(f.fpSpreadSelection->TopRow(), c.premiere) << c.texte;
    }
    // Scrolling to a row is not choosing it, so confirming still answers 2.
    EXPECT_EQ(Reponse(f), QStringLiteral("2|avant|avant"));
}

TEST_F(SelectDataTest, AReadThatKeepsFailingEndsItsListInsteadOfAskingForever) {
    Exclusions();
    Type("CATEG", "JIN01", "Jingles");
    FrmSelectData& f = SelectDataWindow();
    // Filled with four rows and a choice first, so that the empty list at the end shows that old
    // rows were cleared.
    f.InitExclusion(QStringLiteral("EX002"));
    ASSERT_EQ(Lignes(f).size(), 4);
    // Closes file 21 behind the window's back, so the reads that follow fail at their first key
    // instead of ending normally.
    FichierPervasiveFermer(0, 1, 1, 21);

    const struct {
        const char* source;
        std::function<void()> lister;
        int rapports;  // the call layer's, and the category walk's own
    } cas[] = {
        {"InitExclusion", [&] { f.InitExclusion(QStringLiteral("EX002")); }, 2},
        {"ComboNature_Change", [&] { f.ComboNature->setCurrentIndex(1); }, 4},
    };
    // The second case acts through the nature box, where Qt signals only a real change of index.
    for (const auto& c : cas) {
        SCOPED_TRACE(c.source);
        // Emptied for each case, so that the reads counted below belong to this one.
        HistoriqueBTR[0].fill(QString());
        const qsizetype marque = Marque();
        c.lister();
        int lectures = 0;
        for (const QString& e : HistoriqueBTR[0])
            lectures += e.contains(QStringLiteral("[FrmelectData:") + L(c.source) + QLatin1Char(']')) ? 1 : 0;
        // The first read and one retry at the same key, then the walk gives up. Without that limit
        // a status that does not change would keep it looping.
        EXPECT_EQ(lectures, 2);
        EXPECT_EQ(LignesDepuis(marque).filter(QStringLiteral("read failed twice at the same key")).size(), 1);
        EXPECT_EQ(Rapports(LignesDepuis(marque)), c.rapports) << S(LignesDepuis(marque));
    }
    // The failed listing leaves no rows and no choice, and the answer below is therefore 2, not
    // the EX002 chosen earlier.
    EXPECT_TRUE(Lignes(f).isEmpty());
    EXPECT_EQ(f.ComboCategorie[0]->count(), 0);
    EXPECT_EQ(Reponse(f), QStringLiteral("2|avant|avant"));
    EXPECT_TRUE(boites_.isEmpty()) << S(boites_);
}

TEST_F(SelectDataTest, AnExclusionChosenInTheDownloadEditorReachesTheTask) {
    Exclusions();
    SetClockForTests([] { return QDateTime(QDate(2026, 3, 2), QTime(9, 0)); });
    SelectionMultiple = false;
    CurrentDownloadRecord = DownloadEditRecord{};
    InitStructureData(0, false);
    // Set after the record has been initialised and before the grid is built, because the grid
    // takes its first values from the record.
    CurrentDownloadRecord.IdExclusion = QStringLiteral("EX003");
    CurrentDownloadRecord.LibExclusion = QStringLiteral("Nuit");
    InitGeneralPropertyGridDL();
    PropertyGrid& g = PropertyGridDL();
    // Item 117 carries the button that opens the list; item 116 holds the id and is read back
    // below.
    PropertyGridItem* bouton = g.findItem(117);
    ASSERT_NE(bouton, nullptr);
    // Montrer watches this window, so the button has to open the same shared one and not another.
    FrmSelectData& f = SelectDataWindow();
    const struct {
        const char* geste;
        std::function<void(FrmSelectData&)> faire;
        const char* id;
        const char* libelle;
        qint16 modifie;
    } cas[] = {
        {"Abandonner", [](FrmSelectData& w) { w.CommandFermer[1]->click(); }, "EX003", "Nuit", 0},
        // The task's own exclusion comes preselected.
        {"Valider", [](FrmSelectData& w) { w.CommandFermer[0]->click(); }, "EX003", "Nuit", -1},
        {"double click", [](FrmSelectData& w) { emit w.fpSpreadSelection->DblClick(1, 2); }, "EX002", "Matin", -1},
    };
    // The record carries over from one case to the next: the double click on row 2, "Matin",
    // replaces the EX003 that the first two cases left in place.
    for (const auto& c : cas) {
        // Put back to 0 so that each case shows its own effect. Abandoning leaves 0, while
        // confirming sets -1 even when the same exclusion is chosen again.
        CurrentDownloadRecord.Modifie = 0;
        QString liste;
        Montrer(
            f,
            [&](FrmSelectData& w) {
                // Taken while the window is open, before the gesture closes it.
                liste = w.windowTitle();
                c.faire(w);
            },
            [&] { g.pressButtonForTests(bouton, 2); });
        EXPECT_EQ(liste, QStringLiteral("Liste des exclusions")) << c.geste;
        EXPECT_EQ(CurrentDownloadRecord.IdExclusion, L(c.id)) << c.geste;
        EXPECT_EQ(CurrentDownloadRecord.LibExclusion, L(c.libelle)) << c.geste;
        // The grid must follow the record, or the editor would go on showing the former exclusion.
        EXPECT_EQ(g.findItem(116)->value(), QVariant(L(c.id))) << c.geste;
        EXPECT_EQ(CurrentDownloadRecord.Modifie, c.modifie) << c.geste;
    }
    EXPECT_TRUE(boites_.isEmpty()) << S(boites_);
}

}  // namespace
}  // namespace dz::test
