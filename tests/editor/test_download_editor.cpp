// The download editor: what the grid shows of the task being edited, which
// rows show for which choices, what a change stores, and the saves of one
// task and of several rows on real database files.
#include <gtest/gtest.h>

#include "core/log.h"
#include "database/db_fixture.h"
#include "dialogs/msgbox.h"
#include "editor/grid_rows.h"
#include "editor/property_editor.h"
#include "system/clock.h"
#include "tasks/edit_records.h"
#include "tasks/tableur.h"
#include "tasks/task_create_delete.h"
#include "tasks/task_menus.h"
#include "tasks/task_record.h"
#include "tasks/task_save.h"
#include "tasks/task_select.h"
#include "editor/grid_views.h"

namespace dz::test {
namespace {

using Item = PropertyGridItem;

// Drives the download editor through its grid and the record behind it, then compares rows, fields
// and stored tasks. Most tests set fields of CurrentDownloadRecord, call Construire to build the
// rows from them, and read the grid by row id or as text; a commit or an edit goes the other way,
// from a row into the record. The save, select and duplicate commands carry that record to and
// from the database files, which a test opens first with CreerEtOuvrir. The record, the grid and
// SelectionMultiple outlive a test, so the fixture resets the record and the flag before each one.
// The last part checks duplicates through helpers that reach the same number in the record, the
// row and the stored task.
std::string S(const QStringList& l) {
    return l.join(' ').toStdString();
}

class DownloadEditorTest : public DatabaseTest {
  protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        // The date is pinned because the year row depends on it: its value counts from 2011, so
        // 2026 gives 15, and the expected value would move with the real clock.
        SetClockForTests([] { return QDateTime(QDate(2026, 1, 31), QTime(10, 0)); });
        SelectionMultiple = false;
        CurrentDownloadRecord = DownloadEditRecord{};
        InitStructureData(0, false);
        // The stub answers Yes, so the question a duplicate asks lets the command go on. The texts
        // pile up in boites_ in the order shown, and tests clear the list before the step whose
        // boxes they count.
        SetMsgBoxForTests([this](const QString& texte, qint32, const QString&) {
            boites_ << texte;
            return vbYes;
        });
    }
    void TearDown() override {
        // The stub holds this fixture's address, so it is taken out before the fixture goes; a box
        // shown later would otherwise write into a destroyed list.
        SetMsgBoxForTests(nullptr);
        DatabaseTest::TearDown();
    }
    static PropertyGrid& G() { return PropertyGridDL(); }
    static void Construire() { InitGeneralPropertyGridDL(); }
    static QStringList Ordre() { return OrdreGrille(G()); }
    static QStringList Visibles(std::initializer_list<int> ids) { return VisiblesGrille(G(), ids); }
    static QStringList Etat() { return EtatGrille(G()); }
    QStringList boites_;
};

// The full shape of a grid built for a blank task: order, counts, then a few rows picked for one
// property each. A row added, moved or dropped in the build must be carried into the text and both
// totals.
TEST_F(DownloadEditorTest, ANewTaskShowsItsCategoriesRowsEntriesAndHelpInOrder) {
    Construire();
    // OrdreGrille lists hidden rows too, so this compares the order of building and not what the
    // user sees. That order isn't numeric: 137 closes the FTP rows after 141, and 199 stands
    // between 147 and 148.
    EXPECT_EQ(S(Ordre()),
              "[Download] 100 101 102 103 104 105 106 107 [Calendrier] 108 109 110 111 112 113 114 [Priorités] 115 "
              "[Restrictions] 116 117 118 119 [Nature de l'import] 120 [Son local] 125 126 [FTP] 131 132 133 134 "
              "135 136 138 139 140 141 137 [Son FTP] 158 159 160 161 162 163 164 165 166 167 168 169 170 171 "
              "[Son Vididav] 151 152 153 154 155 157 156 142 143 144 145 146 147 199 148 149 150 "
              "[Règles de mise-à-jour des données] 180 181 [Règles en diffusion en cas de problème] 190 191 194 192 "
              "193 195 196 197 198");
    int lignes = 0, entrees = 0;
    for (const auto& c : G().categories())
        for (const auto& i : c->items()) {
            ++lignes;
            entrees += int(i->entries().size());
        }
    EXPECT_EQ(lignes, 76);
    EXPECT_EQ(entrees, 197);
    // A task not saved yet has six blanks for its Id, and the row shows them as they are instead
    // of an empty text.
    EXPECT_EQ(G().findItem(100)->value(), QVariant(QString(6, QLatin1Char(' '))));
    EXPECT_TRUE(G().findItem(100)->readOnly());
    // The ten part rows run from 162 to 171, so a part's number is its row id less 161: 162 is 01
    // / A and 171 is 10 / J.
    EXPECT_EQ(G().findItem(162)->caption(), QStringLiteral("     Partie 01 / A"));
    EXPECT_EQ(G().findItem(171)->caption(), QStringLiteral("     Partie 10 / J"));
    EXPECT_EQ(G().findItem(153)->description(), QStringLiteral("Titre sur lequel le  son downloadé sera affecté"));
    EXPECT_TRUE(G().findItem(101)->description().isEmpty());
    EXPECT_EQ(G().findItem(109)->entries().first().texte, QStringLiteral("2012"));
    EXPECT_EQ(G().findItem(109)->entries().last().texte, QStringLiteral("2050"));
    EXPECT_EQ(G().findItem(113)->entries().last().texte, QStringLiteral("23H"));
    // The row's value is the key of an entry, not the year itself. Key 1 is 2012, so the pinned
    // year 2026 has key 15 and the last entry, 2050, has key 39.
    EXPECT_EQ(G().findItem(109)->value(), QVariant(2026 - 2011));
    EXPECT_EQ(G().findItem(139)->maximum(), 240.0);
    EXPECT_TRUE(G().findItem(135)->password());
    EXPECT_EQ(G().findItem(117)->buttons().size(), 2);
    EXPECT_EQ(G().findItem(153)->flags(), Item::kFlagBouton);
    // The sound file: trimmed in row 125, the whole field in row 156.
    CurrentDownloadRecord.FichierSon = TexteFixe(QStringLiteral("C:\\Sons\\a.wav"), 200);
    // The field was set directly in the record, so the grid is built again before its rows are
    // read.
    Construire();
    EXPECT_EQ(G().findItem(125)->value(), QVariant(QStringLiteral("C:\\Sons\\a.wav")));
    EXPECT_EQ(G().findItem(156)->value().toString().size(), 200);
    // Read-only rows are greyed, the others not.
    EXPECT_EQ(G().findItem(100)->valueBackColor(), kCouleurGris);
    EXPECT_FALSE(G().findItem(101)->valueBackColor().isValid());
}

// Two properties of a build that no row value shows: the scroll position survives it, and the
// greying of read-only rows goes down a fixed number of levels.
TEST_F(DownloadEditorTest, ARebuildKeepsTheFirstVisibleRowAndGreyingStopsAtThreeLevels) {
    // The grid is given a small size and shown so that its rows overflow it and a first visible
    // row other than 0 can be held.
    G().resize(400, 200);
    G().show();
    Construire();
    G().setTopIndex(12);
    // Checked before the rebuild: had 12 been refused here, the comparison after the rebuild would
    // say nothing about keeping the position.
    ASSERT_EQ(G().topIndex(), 12);
    Construire();
    EXPECT_EQ(G().topIndex(), 12);

    // A separate grid, because the nesting needed here is built by hand and must not disturb the
    // editor's shared grid.
    PropertyGrid g;
    PropertyGridCategory* c = g.addCategory(QStringLiteral("C"));
    Item* niveau = c->addItem(Item::Texte, QStringLiteral("1"), QString());
    std::vector<Item*> niveaux{niveau};
    // Each pass adds a child to the item pushed last, which makes one chain four levels deep and
    // not three children of the same row.
    for (int n = 2; n <= 4; ++n) niveaux.push_back(niveaux.back()->addChild(Item::Texte, QString::number(n), QString()));
    for (Item* i : niveaux) i->setReadOnly(true);
    ReadOnly2Gris(g);
    // Indexes 0 to 2 are levels 1 to 3 and must be grey; index 3, the fourth level, must keep its
    // colour although it is read-only like the others.
    for (size_t n = 0; n < niveaux.size(); ++n)
        EXPECT_EQ(niveaux[n]->captionBackColor() == kCouleurGris, n < 3) << n + 1;
}

// Visibility is decided from the record at each build, so each case sets the fields, rebuilds, and
// compares the ids that show. The record is shared by all the cases: a choice made for one block
// stays in force until another replaces it.
TEST_F(DownloadEditorTest, RowsAndCategoriesShowAsTheTaskChoices) {
    DownloadEditRecord& r = CurrentDownloadRecord;
    const auto calendrier = {109, 110, 111, 112, 113, 114};
    // For each frequency, the date and time rows that must show. With 0, for instance, 109 and 111
    // are hidden; with 6 only the hour row, 114, is left.
    const struct {
        int frequence;
        const char* vus;
    } frequences[] = {{0, "110 112 113 114"}, {1, "109 110 112 113 114"}, {2, "110 112 113 114"},
                      {3, "112 113 114"},     {4, "111 113 114"},          {5, "113 114"},
                      {6, "114"},             {7, "113 114"},              {9, "113 114"}};
    for (const auto& f : frequences) {
        r.Frequence = qint16(f.frequence);
        Construire();
        EXPECT_EQ(S(Visibles(calendrier)), f.vus) << f.frequence;
    }
    // These ids are categories. VisiblesGrille looks for a row first and finds none, then for a
    // category. It keeps the order of this list, which is why 124 comes before 123 in the expected
    // texts.
    const auto categories = {121, 122, 124, 123, 127, 128};
    const struct {
        int nature;
        const char* vus;
    } natures[] = {{1, "121 122 123 127 128"}, {2, "124 123 127 128"}, {3, "121 128"}, {0, "121 122 124 123 127 128"}};
    for (const auto& n : natures) {
        r.Nature = qint16(n.nature);
        Construire();
        EXPECT_EQ(S(Visibles(categories)), n.vus) << n.nature;
    }
    r.Nature = 2;  // "Son Vididav" shown
    // VisiblesGrille drops a row whose category is hidden, so the nature set just above matters:
    // with this category hidden, each list below would come out empty whatever the rows' own
    // state.
    const auto morceau = {153, 155, 157, 156, 142, 143, 144, 145, 146, 147, 199, 148, 149, 150};
    // Yes is stored as -1. With Normaliser at -1, row 145 shows, and row 146, the fixed value,
    // joins it only when NormalisationAuto is 0. A FicheMorceau of 3 ignores both: it leaves 156,
    // 199, 149 and 150.
    const struct {
        int fiche, normaliser, automatique;
        const char* vus;
    } fiches[] = {
        {1, 0, 0, "153 142 143 144 147 199 148 149 150"},
        {2, -1, -1, "155 157 142 143 144 145 147 199 148 149 150"},
        {2, -1, 0, "155 157 142 143 144 145 146 147 199 148 149 150"},
        {3, -1, 0, "156 199 149 150"},
    };
    for (const auto& f : fiches) {
        r.FicheMorceau = qint16(f.fiche);
        r.Normaliser = qint16(f.normaliser);
        r.NormalisationAuto = qint16(f.automatique);
        Construire();
        EXPECT_EQ(S(Visibles(morceau)), f.vus) << f.fiche << f.normaliser << f.automatique;
    }
    r.Nature = 1;
    // One value drives both fields, whose rows don't overlap. At 0 the date rows 104 and 105 show
    // and the parts are hidden; at -1 it is the reverse. Row 161, the switch for the parts, shows
    // in both passes.
    for (qint16 v : {qint16(0), qint16(-1)}) {
        r.ActifPermanent = v;
        r.GererParties = v;
        Construire();
        EXPECT_EQ(S(Visibles({104, 105, 161, 162, 171})), v ? "161 162 171" : "104 105 161") << v;
    }
    // These rows are built but hidden. They hold the codes behind the readable rows 117, 153, 155
    // and 198, so the user reads a title or a label while the record keeps its code.
    EXPECT_TRUE(Visibles({116, 152, 154, 197}).isEmpty());

    // Several rows at once: their common settings only.
    SelectionMultiple = true;
    Construire();
    // Their nature is never copied: it is not offered, and the connection
    // settings show whatever the first task's nature.
    EXPECT_EQ(S(Ordre()), "[Download] 106 [FTP] 131 132 133 134 135 136 138 139 140 141 137");
    // For a single task, nature 2 hides category 121, as checked above. With several rows selected
    // the same nature must leave it shown.
    r.Nature = 2;
    Construire();
    EXPECT_FALSE(G().findCategory(121)->hidden());
}

// Follows values from the grid into the record: accepted commits, refused ones, then text still
// being typed. A commit converts and checks the value, while an edit stores what can be read so
// far and leaves the rest waiting.
TEST_F(DownloadEditorTest, AChangeIsStoredConvertedAndShowsAsARebuildWould) {
    DownloadEditRecord& r = CurrentDownloadRecord;
    Construire();
    // Each case gives a row, the value committed and a test of the field it must reach. They run
    // in order on one record, so 120 and 151 are set twice, the second time to bring back a choice
    // that shows more rows. Index examples: year key 39 gives 2011 + 39 = 2050, and row 165 is the
    // fourth part, Parties[3].
    const struct {
        int id;
        QVariant valeur;
        std::function<bool()> stocke;
    } cas[] = {
        {109, 1, [&] { return r.Annee == 2012; }},
        {109, 39, [&] { return r.Annee == 2050; }},
        // A label's leading blanks are not kept: the row shows what is stored.
        {101, QStringLiteral("  Flash  "), [&] { return r.Libelle == QStringLiteral("Flash  ") && G().findItem(101)->value() == QStringLiteral("Flash  "); }},
        {103, false, [&] { return r.ActifPermanent == 0; }},
        {108, 4, [&] { return r.Frequence == 4; }},
        {120, 3, [&] { return r.Nature == 3; }},
        {120, 1, [&] { return r.Nature == 1; }},
        {133, QStringLiteral("2121"), [&] { return r.Port == 2121; }},
        {125, QStringLiteral("C:\\a.wav"),
         [&] { return r.FichierSon == QStringLiteral("C:\\a.wav").leftJustified(200, QLatin1Char(' ')); }},
        {146, QStringLiteral("-3.5"), [&] { return r.NormalisationFixe == -3.5f; }},
        {151, 3, [&] { return r.FicheMorceau == 3; }},
        {151, 2, [&] { return r.FicheMorceau == 2; }},
        {144, true, [&] { return r.Normaliser == -1; }},
        {145, false, [&] { return r.NormalisationAuto == 0; }},
        {161, true, [&] { return r.GererParties == -1; }},
        {165, true, [&] { return r.Parties[3] == -1; }},
        {181, QStringLiteral("-12"), [&] { return r.Regles[1] == -12; }},
        {199, 1, [&] { return r.PositionStartNext == 1; }},
    };
    for (const auto& c : cas) {
        // Cleared for each case, so that -1 afterwards can come only from this commit and not from
        // an earlier one.
        r.Modifie = 0;
        ASSERT_TRUE(G().commitForTests(G().findItem(c.id), c.valeur)) << c.id;
        EXPECT_TRUE(c.stocke()) << c.id;
        EXPECT_EQ(r.Modifie, -1) << c.id;
        // What shows is what a build of the same task shows.
        const QStringList apres = Etat();
        // A commit updates visibility in place. The state taken before this rebuild must equal the
        // one after it, or the grid would change its look the next time the task is opened. Etat
        // compares captions and hidden flags, not row values.
        Construire();
        EXPECT_EQ(apres, Etat()) << c.id;
    }
    // A value of no entry or out of range is not taken.
    EXPECT_FALSE(G().commitForTests(G().findItem(109), 40));
    // One below the lower bound of 60. In the same way, key 40 above is one past 39, the key of
    // the last year.
    EXPECT_FALSE(G().commitForTests(G().findItem(139), 59));
    // Only finite numbers: "nan" reads as a number and passes any range test.
    for (const char* pas : {"nan", "NaN", "-nan", "inf", "-inf", "1e400"})
        EXPECT_FALSE(G().commitForTests(G().findItem(146), QString::fromLatin1(pas))) << pas;
    // Still the value committed in the table above: a refusal leaves the field as it was, it
    // doesn't clear it.
    EXPECT_EQ(r.NormalisationFixe, -3.5f);
    // The task keeps the day of its dates: the rows take no time.
    for (const qint32 id : {104, 105, 118}) {
        // The refusals are tried before the plain date, so a time cut off silently would be seen
        // as a wrongly accepted value.
        EXPECT_FALSE(G().commitForTests(G().findItem(id), QStringLiteral("02/03/2028 10:15:30"))) << id;
        EXPECT_FALSE(G().commitForTests(G().findItem(id), QStringLiteral("02/03/2028 10:15"))) << id;
        ASSERT_TRUE(G().commitForTests(G().findItem(id), QStringLiteral("02/03/2028"))) << id;
        EXPECT_EQ(G().findItem(id)->valueText(), QStringLiteral("02/03/2028")) << id;
    }
    // The text is read day first, so 02/03/2028 is 2 March, and the stored time is midnight.
    EXPECT_EQ(r.DateMinimale, QDateTime(QDate(2028, 3, 2), QTime(0, 0)));

    // Typed text is stored as it comes, when it is a value of the row; a
    // partial number waits, unreported.
    const qsizetype m = LignesRecentes().size();
    r.Modifie = 0;
    // A lone minus sign may be the start of a number such as -12. The field keeps its last full
    // value, yet the task is already marked as modified.
    G().editForTests(G().findItem(181), QStringLiteral("-"));
    EXPECT_EQ(r.Regles[1], -12);
    EXPECT_EQ(r.Modifie, -1);
    // An emptied port row is treated as unfinished typing: the record keeps 2121 and does not fall
    // to 0.
    G().editForTests(G().findItem(133), QString());
    EXPECT_EQ(r.Port, 2121);
    G().editForTests(G().findItem(132), QStringLiteral("ftp.radio.test"));
    EXPECT_EQ(r.Serveur, QStringLiteral("ftp.radio.test"));
    EXPECT_TRUE(LignesRecentes().mid(m).filter(QStringLiteral("Err")).isEmpty()) << S(LignesRecentes().mid(m));
    // Row 156 is given its folder by its button only.
    r.FicheMorceau = 3;
    Construire();
    const QString son = r.FichierSon;
    r.Modifie = 0;
    // The typed path must not reach FichierSon, but the edit still marks the task as modified.
    G().editForTests(G().findItem(156), QStringLiteral("D:\\Ailleurs"));
    EXPECT_EQ(r.FichierSon, son);
    EXPECT_EQ(r.Modifie, -1);
}

// Separates typing from committing. The limit is 30 characters, and passing it is reported at the
// commit, not at each key, while the record holds the full text throughout.
TEST_F(DownloadEditorTest, APasswordTooLongIsSaidOnceOnCommitAndKeptWhole) {
    Construire();
    Item* mdp = G().findItem(135);
    const QString long31 = QString(31, QLatin1Char('x'));
    // Feeds the prefixes of 1 to 31 characters, as keys pressed one after the other would; the
    // last step crosses the limit and must still stay silent.
    for (int k = 1; k <= 31; ++k) G().editForTests(mdp, long31.left(k));
    EXPECT_TRUE(boites_.isEmpty()) << "nothing at each key";
    EXPECT_EQ(CurrentDownloadRecord.MotDePasse, long31);
    // The commit succeeds in spite of the box: the message warns and the value stays in the record
    // uncut, instead of being shortened to one the user never typed.
    ASSERT_TRUE(G().commitForTests(mdp, long31));
    EXPECT_EQ(boites_, QStringList{kTexteMotDePasseTropLong});
    EXPECT_EQ(CurrentDownloadRecord.MotDePasse, long31);
    boites_.clear();
    ASSERT_TRUE(G().commitForTests(mdp, QString(30, QLatin1Char('y'))));
    EXPECT_TRUE(boites_.isEmpty());
    // The masked value is in no log line.
    EXPECT_TRUE(LignesRecentes().filter(long31).isEmpty());
}

// A row counts as changed once the user or a button set it, whatever the
// value: set back to what it showed, it is still the user's choice.
TEST_F(DownloadEditorTest, OnlyRowsTheUserOrAButtonSetCountAsChanged) {
    Construire();
    EXPECT_FALSE(DataChangedDL(132));
    EXPECT_FALSE(DataChangedDL(138));
    // An id that no row has gives false and not a failure.
    EXPECT_FALSE(DataChangedDL(999));
    ASSERT_TRUE(editeur::Proposer(false, 132, QStringLiteral("preset.test")));  // as a button does
    EXPECT_TRUE(DataChangedDL(132));
    ASSERT_TRUE(G().commitForTests(G().findItem(138), 3));
    EXPECT_TRUE(DataChangedDL(138));
    // First 3, then back to 1: comparing the value with the one shown at the build would miss
    // this, so the mark must come from the act of setting the row.
    ASSERT_TRUE(G().commitForTests(G().findItem(138), 1));
    EXPECT_TRUE(DataChangedDL(138)) << "set back to its build value by the user";
    Construire();
    EXPECT_FALSE(DataChangedDL(138)) << "a rebuild forgets what was set";
}

// A save over several tasks must write the rows the user set and leave each task its own values
// elsewhere. The three tasks therefore differ in server, port and user, so a value spread from one
// to another can be seen.
TEST_F(DownloadEditorTest, SeveralRowsSavedAfterOnlyTheServerChangedKeepTheirOtherSettings) {
    CreerEtOuvrir(kFichierTaches);
    CreerEtOuvrir(39);
    InitGeneralTableur(true, true);
    for (int k = 1; k <= 3; ++k) {
        // Starts each task from a blank record with no Id, so that each save creates one; the keys
        // read back below show the numbers 000001 to 000003.
        InitStructureData(0, false);
        CurrentDownloadRecord.Libelle = QStringLiteral("Tâche %1").arg(k);
        CurrentDownloadRecord.Serveur = QStringLiteral("old%1.test").arg(k);
        CurrentDownloadRecord.Port = 2100 + k;
        CurrentDownloadRecord.Utilisateur = QStringLiteral("u%1").arg(k);
        qint16 cancel = 0;
        // The save reports through cancel: 0 means it went through, and a refusal sets it to -1.
        CommandButton_SauvegarderDL(0, 1, cancel);
        ASSERT_EQ(cancel, 0);
    }
    Mnu02SelectionMultiple_Click();
    ASSERT_TRUE(SelectionMultiple);
    // The rows picked, and the grid built for them, as a user's pick does;
    // then the edit.
    fpSpreadDL().SetSelection(-1, 1, -1, 3);
    // The build wipes the marks of changed rows. Setting row 132 afterwards leaves it as the one
    // row changed by hand when the save runs.
    InitGeneralPropertyGridDL();
    ASSERT_NE(G().findItem(132), nullptr);
    ASSERT_TRUE(G().commitForTests(G().findItem(132), QStringLiteral("new.test")));
    qint16 cancel = 0;
    CommandButton_SauvegarderDL(0, 1, cancel);
    ASSERT_EQ(cancel, 0);
    for (int k = 1; k <= 3; ++k) {
        QByteArray enreg(kLongueurTache, ' ');
        QString cle = QStringLiteral("DL00000%1").arg(k);
        ASSERT_EQ(BTRieve(0, btr::op::kGetEqual, cle, 0, kFichierTaches, 1, QStringLiteral("T"), enreg), 0);
        const TaskRecord t = TaskRecord::FromImage(enreg);
        EXPECT_EQ(t.Serveur.trimmed(), QStringLiteral("new.test")) << k;
        // The ports were 2101, 2102 and 2103. Had the save written the whole grid, the three tasks
        // would now share one port.
        EXPECT_EQ(t.NoPort, 2100 + k);
        EXPECT_EQ(t.UserComplet(), QStringLiteral("u%1").arg(k));
    }

    // "Dupliquer" leaves the editor's Id row empty: the next save is a new task.
    Mnu02SelectionMultiple_Click();
    fpSpreadDL().SetSelection(-1, 1, -1, 1);
    // Selecting loads the first task into the editor. Its Id is checked next, so that the blank Id
    // after the duplicate is known to come from the command.
    SelectLigneDL(1, 1);
    ASSERT_EQ(G().findItem(100)->value(), QVariant(QStringLiteral("000001")));
    CommandButton_DupliquerDL(0, 1, cancel);
    EXPECT_TRUE(G().findItem(100)->value().toString().trimmed().isEmpty());
}


// The numbered rows of the download editor: the field each shows, in the
// editor record and in the stored task, handed to `f`.
template <class F>
void Champs(DownloadEditRecord& r, TaskRecord& t, int ligne, F&& f) {
    // The one table linking a row to its two fields, shared by the three helpers below. The fields
    // differ in type, so f receives them by reference and must be generic. A row without an entry
    // fails the test instead of giving a plausible 0.
    switch (ligne) {
        case 133: f(r.Port, t.NoPort); return;
        case 138: f(r.NbEssais, t.Retry); return;
        case 139: f(r.TimeOut, t.TimeOut); return;
        case 146: f(r.NormalisationFixe, t.ValeurNormalisation); return;
        case 147: f(r.FadeIn, t.FadeIn); return;
        case 148: f(r.StartNext, t.StartNext); return;
        case 181: f(r.Regles[1], t.Regles[1]); return;
        default: ADD_FAILURE() << ligne;
    }
}

// Reads the record's side. The record comes by value because Champs needs references it could
// write through; the blank task only fills the other place.
double Champ(DownloadEditRecord r, int ligne) {
    TaskRecord t;
    double v = 0;
    Champs(r, t, ligne, [&](auto& e, auto&) { v = double(e); });
    return v;
}

// Writes straight into the record, past the grid's checks, which is how a test plants a value such
// as 70000 that the row would refuse. The cast goes to the field's own type, so 16.5 survives in a
// float field.
void Poser(DownloadEditRecord& r, int ligne, double v) {
    TaskRecord t;
    Champs(r, t, ligne, [&](auto& e, auto&) { e = std::remove_reference_t<decltype(e)>(v); });
}

// The same reading on the stored task's side, with a blank editor record in the other place.
double Stocke(TaskRecord t, int ligne) {
    DownloadEditRecord r;
    double v = 0;
    Champs(r, t, ligne, [&](auto&, auto& s) { v = double(s); });
    return v;
}

// Reads a task back from the file by its key, DL followed by the six-digit number. EXPECT is used
// because the ASSERT macros return without a value, which a function with a result can't do.
TaskRecord LireTache(const QString& no) {
    QByteArray enreg(kLongueurTache, ' ');
    QString cle = QStringLiteral("DL") + no;
    EXPECT_EQ(BTRieve(0, btr::op::kGetEqual, cle, 0, kFichierTaches, 1, QStringLiteral("T"), enreg), 0) << no.toStdString();
    return TaskRecord::FromImage(enreg);
}

// A duplicate carries only the numbers its rows accept. One outside its
// row's range (a port or a time-out written by an older build) is left
// behind for the value a new task holds, and all of them are named in one
// box; a value at either bound, or inside, is copied, and the task copied
// from keeps what it had.
TEST_F(DownloadEditorTest, ADuplicateLeavesOutTheNumbersItsRowsRefuseAndNamesThemInOneBox) {
    CreerEtOuvrir(kFichierTaches);
    CreerEtOuvrir(39);
    InitGeneralTableur(true, true);
    // One number followed from end to end: its row, what the source task holds, and what the copy
    // must hold.
    struct Valeur {
        int ligne;
        double tache;
        double copie;
    };
    // The first case mixes accepted and refused numbers, the second takes values inside or on the
    // bounds, the third steps just outside them. For row 139, 5 and 241 both become 60 while 240
    // is copied. The expected lines follow the order of the grid, not of this table: 146 is listed
    // last here but named before 147.
    const struct {
        std::vector<Valeur> valeurs;
        QStringList nommees;
    } cas[] = {
        {{{133, 70000, 21}, {139, 5, 60}, {138, 10, 10}, {147, 20000, 20000}, {148, 0, 0}, {181, -365, -365},
          {146, 16, 16}},
         {QStringLiteral("FTP, « Numéro de port » : 70000 (de 1 à 65535), la copie prend 21"),
          QStringLiteral("FTP, « Time Out » : 5 (de 60 à 240), la copie prend 60")}},
        {{{133, 65535, 65535}, {139, 240, 240}, {138, 1, 1}, {147, 3000, 3000}, {148, 240000, 240000},
          {181, 365, 365}, {146, -16, -16}},
         {}},
        {{{133, 65536, 21}, {139, 241, 60}, {138, 0, 1}, {147, 20001, 0}, {148, -1, 0}, {181, 366, 0},
          {146, 16.5, 0}},
         {QStringLiteral("FTP, « Numéro de port » : 65536 (de 1 à 65535), la copie prend 21"),
          QStringLiteral("FTP, « Nombre d'essais » : 0 (de 1 à 10), la copie prend 1"),
          QStringLiteral("FTP, « Time Out » : 241 (de 60 à 240), la copie prend 60"),
          QStringLiteral("Son Vididav, « Normalisation fixe » : 16.5 (de -16 à 16), la copie prend 0"),
          QStringLiteral("Son Vididav, « Fade In » : 20001 (de 0 à 20000), la copie prend 0"),
          QStringLiteral("Son Vididav, « Start Next » : -1 (de 0 à 240000), la copie prend 0"),
          QStringLiteral("Règles de mise-à-jour des données, « Offset » : 366 (de -365 à 365), la copie prend 0")}},
    };
    int n = 0;
    for (const auto& c : cas) {
        ++n;
        SCOPED_TRACE(n);
        InitStructureData(0, false);
        CurrentDownloadRecord.Libelle = QStringLiteral("Tâche %1").arg(n);
        // A fixed normalisation: its value's row shows.
        CurrentDownloadRecord.Normaliser = -1;
        CurrentDownloadRecord.NormalisationAuto = 0;
        for (const Valeur& v : c.valeurs) Poser(CurrentDownloadRecord, v.ligne, v.tache);
        qint16 cancel = 0;
        CommandButton_SauvegarderDL(0, 1, cancel);
        ASSERT_EQ(cancel, 0);
        const QString original = CurrentDownloadRecord.Id;
        // The task just saved is the last line of the list. Loading it back makes the duplicate
        // start from stored values, and the Id check proves it is the right one.
        SelectLigneDL(fpSpreadDL().MaxRows(), 1);
        ASSERT_EQ(CurrentDownloadRecord.Id, original);
        for (const Valeur& v : c.valeurs)
            ASSERT_EQ(G().findItem(v.ligne)->value().toDouble(), v.tache) << v.ligne << ": the task as stored";

        boites_.clear();
        CommandButton_DupliquerDL(0, 1, cancel);
        EXPECT_TRUE(CurrentDownloadRecord.Id.trimmed().isEmpty());
        EXPECT_TRUE(G().findItem(100)->value().toString().trimmed().isEmpty());
        EXPECT_EQ(CurrentDownloadRecord.Modifie, 0) << "a duplicate is not an edit";
        for (const Valeur& v : c.valeurs) {
            EXPECT_FLOAT_EQ(Champ(CurrentDownloadRecord, v.ligne), v.copie) << v.ligne;
            EXPECT_FLOAT_EQ(G().findItem(v.ligne)->value().toDouble(), v.copie) << v.ligne << ": the row";
        }
        // The question, then one box for all the values left out, or none.
        ASSERT_EQ(boites_.size(), c.nommees.isEmpty() ? 1 : 2) << boites_.join(QStringLiteral(" | ")).toStdString();
        if (!c.nommees.isEmpty()) {
            // The box ends with its list, set apart by a blank line. The text after the last blank
            // line, cut at line ends, gives one entry for each value left out.
            EXPECT_EQ(boites_.last().split(QStringLiteral("\r\n\r\n")).last().split(QStringLiteral("\r\n")),
                      c.nommees);
        }

        // With its Id blank, the copy is saved as a new task. A different Id is required before
        // both are read, or the two readings would be of the same record.
        CommandButton_SauvegarderDL(0, 1, cancel);
        ASSERT_EQ(cancel, 0);
        ASSERT_NE(CurrentDownloadRecord.Id, original);
        const TaskRecord copie = LireTache(CurrentDownloadRecord.Id);
        const TaskRecord source = LireTache(original);
        for (const Valeur& v : c.valeurs) {
            EXPECT_FLOAT_EQ(Stocke(copie, v.ligne), v.copie) << v.ligne << ": the saved copy";
            EXPECT_FLOAT_EQ(Stocke(source, v.ligne), v.tache) << v.ligne << ": the task copied from";
        }
    }
    // A value its row hides (a fixed normalisation under the automatic one)
    // is no value the user reads: neither named nor changed.
    InitStructureData(0, false);
    CurrentDownloadRecord.Libelle = QStringLiteral("Tâche auto");
    CurrentDownloadRecord.Normaliser = -1;
    CurrentDownloadRecord.NormalisationAuto = -1;
    Poser(CurrentDownloadRecord, 146, 16.5);
    qint16 cancel = 0;
    CommandButton_SauvegarderDL(0, 1, cancel);
    ASSERT_EQ(cancel, 0);
    SelectLigneDL(fpSpreadDL().MaxRows(), 1);
    // The point of this case depends on the row being hidden, so it is checked before the command
    // runs.
    ASSERT_TRUE(G().findItem(146)->hidden());
    boites_.clear();
    CommandButton_DupliquerDL(0, 1, cancel);
    EXPECT_EQ(boites_.size(), 1) << boites_.join(QStringLiteral(" | ")).toStdString();
    // 16.5 is beyond the limit of 16 that replaced it in the third case above; here it is copied
    // unchanged because its row doesn't show.
    EXPECT_FLOAT_EQ(Champ(CurrentDownloadRecord, 146), 16.5);
}

}  // namespace
}  // namespace dz::test
