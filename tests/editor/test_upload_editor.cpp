// The upload editor: its categories and rows, which show for the task's
// trigger, server, file, frequency and filter, and what a change stores.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "database/db_fixture.h"

#include "dialogs/msgbox.h"
#include "editor/property_editor.h"
#include "support/fixture.h"
#include "system/clock.h"
#include "tasks/edit_records.h"
#include "tasks/tableur.h"
#include "tasks/task_create_delete.h"
#include "tasks/task_history.h"
#include "tasks/task_lists.h"
#include "tasks/task_record.h"
#include "tasks/task_menus.h"
#include "tasks/task_save.h"
#include "tasks/task_select.h"
#include "editor/grid_views.h"

namespace dz::test {
namespace {

// Joins the ids with single spaces, so a whole row list compares with one literal and a failure
// prints it readably.
std::string S(const QStringList& l) {
    return l.join(' ').toStdString();
}

// The editor reads and writes globals, CurrentUploadRecord and SelectionMultiple, so each test
// starts from a fresh record with a fixed clock. A test fills the record, calls Construire(), then
// reads the grid; or it commits a value into a row and reads the record back. Message boxes are
// replaced by a stub that keeps their text.
class UploadEditorTest : public DozerorTest {
  protected:
    void SetUp() override {
        DozerorTest::SetUp();
        SetClockForTests([] { return QDateTime(QDate(2026, 3, 2), QTime(9, 0)); });
        // The flag is global and the first test leaves it true, so it has to be put back before a
        // grid is built for a single task.
        SelectionMultiple = false;
        CurrentUploadRecord = UploadEditRecord{};
        InitStructureData(1, false);
        // The stub answers at once, so no box waits for a user, and it keeps the texts in the
        // order they came up.
        SetMsgBoxForTests([this](const QString& texte, qint32, const QString&) {
            boites_ << texte;
            return vbOK;
        });
    }
    void TearDown() override {
        // The stub captures this fixture, so it has to be removed before the fixture is destroyed;
        // a later box would otherwise write into a dead boites_.
        SetMsgBoxForTests(nullptr);
        DozerorTest::TearDown();
    }
    static PropertyGrid& G() { return PropertyGridUL(); }
    // Builds the grid again from CurrentUploadRecord. A field written directly in the record is
    // checked in the grid only after this call.
    static void Construire() { InitGeneralPropertyGridUL(); }
    static QStringList Ordre() { return OrdreGrille(G()); }
    static QStringList Visibles(std::initializer_list<int> ids) { return VisiblesGrille(G(), ids); }
    static QStringList Etat() { return EtatGrille(G()); }
    // Shown categories by caption.
    static QStringList CategoriesVues() {
        QStringList l;
        // Looks at the category's own hidden flag, not at its rows, and keeps the grid's order, so
        // a comparison checks the order as well as the choice.
        for (const auto& c : G().categories())
            if (!c->hidden()) l << c->caption();
        return l;
    }
    // Texts of the boxes since the test began or since the last clear(), oldest first.
    QStringList boites_;
};

// The full list holds categories that do not show together, such as the three stream servers: the
// grid creates them all and hides those that do not apply. With several rows selected it is built
// with far fewer.
TEST_F(UploadEditorTest, SeventeenCategoriesAndTheirRowsInOrder) {
    Construire();
    // The order is that of creation, not of the ids: 147 comes after 151, 310 before 309 and 184
    // before 183.
    EXPECT_EQ(S(Ordre()),
              "[Upload] 100 101 102 103 104 105 106 107 [Type de déclenchement] 110 [Type de serveur] 111 "
              "[Type de fichier] 112 [Priorités] 128 [Calendrier] 121 122 123 124 125 126 127 [Restrictions] 130 131 "
              "[UDP] 136 [Serveur FTP] 141 142 143 144 145 146 148 149 150 151 147 [Fichier FTP] 161 162 163 "
              "[Serveur Shoutcast] 201 202 203 204 [Serveur Icecast] 221 222 223 224 225 226 [Serveur Creacast] 241 "
              "242 243 244 245 [Méta-données GIE ] 251 252 253 254 [Podcast] 301 302 303 304 305 306 307 308 310 "
              "309 311 312 [Fichier son à uploader] 171 172 173 174 [Fichier xml, html,... à uploader] 181 182 184 "
              "183");
    // Counts the rows from the categories themselves, apart from the helper that wrote the list
    // above: 8 for "Upload", 11 for "Serveur FTP", 12 for "Podcast" and so on up to 75.
    int lignes = 0;
    for (const auto& c : G().categories()) lignes += int(c->items().size());
    EXPECT_EQ(lignes, 75);
    // Captions and descriptions are compared exactly, so the three leading spaces here and the
    // double space in the next text are part of what is expected.
    EXPECT_EQ(G().findItem(310)->caption(), QStringLiteral("   Date du Podcast"));
    EXPECT_EQ(G().findItem(172)->description(), QStringLiteral("Titre sur lequel le  son downloadé sera affecté"));
    // One password row for each of the FTP, Shoutcast, Icecast and Creacast categories.
    for (int id : {145, 203, 224, 244}) EXPECT_TRUE(G().findItem(id)->password()) << id;

    // The podcast boxes are ticked at exactly 1.
    const struct {
        qint16 valeur;
        bool coche;
    } drapeaux[] = {{1, true}, {-1, false}, {0, false}, {2, false}};
    // The -1 case matters because other flags here, such as Modifie, use -1 for set: a plain
    // non-zero test would tick the box for -1 and 2.
    for (const auto& d : drapeaux) {
        CurrentUploadRecord.PodcastForcerDate = d.valeur;
        Construire();
        EXPECT_EQ(G().findItem(308)->value().toBool(), d.coche) << d.valeur;
    }

    // Several rows: "Nom du poste" and the FTP server.
    SelectionMultiple = true;
    // With several tasks selected, the FTP server rows need both an FTP server type and a file
    // type; the next step takes the file type away and the category goes with it.
    CurrentUploadRecord.TypeServeur = 1;
    CurrentUploadRecord.TypeFichier = 1;
    Construire();
    EXPECT_EQ(S(Ordre()), "[Upload] 106 [Serveur FTP] 141 142 143 144 145 146 148 149 150 151 147");
    CurrentUploadRecord.TypeFichier = 0;
    Construire();
    EXPECT_EQ(CategoriesVues(), QStringList{QStringLiteral("Upload")});
}

// Each choice is written straight into the record and the grid rebuilt, so this checks the build
// alone; the next test checks that a change made in a row gives the same picture.
TEST_F(UploadEditorTest, CategoriesAndRowsShowAsTheTaskChoices) {
    UploadEditRecord& r = CurrentUploadRecord;
    // These three show in each case below, whatever the choices.
    const QString base = QStringLiteral("Upload|Type de déclenchement|Type de serveur|");
    // Trigger 1 brings "UDP", trigger 2 brings "Calendrier" and "Restrictions". For example {2, 8,
    // 2} has the two calendar categories from its trigger, "Podcast" in place of "Type de fichier"
    // from server 8, and the xml file category from file type 2.
    const struct {
        int declenchement, serveur, fichier;
        const char* vues;
    } cas[] = {
        {1, 1, 1, "Type de fichier|Priorités|UDP|Serveur FTP|Fichier FTP|Fichier son à uploader"},
        {2, 1, 0, "Type de fichier|Priorités|Calendrier|Restrictions"},
        {2, 8, 2, "Priorités|Calendrier|Restrictions|Podcast|Fichier xml, html,... à uploader"},
        {1, 7, 1, "Type de fichier|Priorités|UDP|Serveur FTP|Fichier FTP"},
        // The FTP server shows only where it is stored: FTP and exchanges.
        {1, 6, 2, "Type de fichier|Priorités|UDP|Fichier FTP|Fichier xml, html,... à uploader"},
        {1, 3, 2, "Type de fichier|Priorités|UDP|Fichier FTP|Serveur Icecast|Fichier xml, html,... à "
                  "uploader"},
        {1, 2, 1, "Type de fichier|Priorités|UDP|Fichier FTP|Serveur Shoutcast|Fichier son à uploader"},
        {1, 5, 2, "Type de fichier|Priorités|UDP|Méta-données GIE |Fichier xml, html,... à uploader"},
        {1, 5, 0, "Type de fichier|Priorités|UDP|Méta-données GIE "},
    };
    for (const auto& c : cas) {
        r.Declenchement = qint16(c.declenchement);
        r.TypeServeur = qint16(c.serveur);
        r.TypeFichier = qint16(c.fichier);
        Construire();
        // The captions contain spaces, so they are joined with a bar to keep the limits between
        // them visible. The literals hold accents and are read as UTF-8.
        EXPECT_EQ(CategoriesVues().join('|'), base + QString::fromUtf8(c.vues))
            << c.declenchement << " " << c.serveur << " " << c.fichier;
    }
    // An exchange with a sound file: "Fichier FTP" shows for server 7, as the table above has it,
    // but without rows 162 and 163.
    r.Declenchement = 2;
    r.TypeServeur = 7;
    r.TypeFichier = 1;
    Construire();
    EXPECT_TRUE(Visibles({162, 163}).isEmpty());
    // The stream servers keep their own file in the FTP file name: only the
    // FTP folder is theirs to show.
    for (const qint16 type : {2, 3, 4}) {
        r.TypeServeur = type;
        Construire();
        EXPECT_EQ(S(Visibles({161, 162, 163})), "161") << type;
    }
    // The counterpart of the stream servers: types 1 and 6 show the folder and both of the other
    // rows.
    for (const qint16 type : {1, 6}) {
        r.TypeServeur = type;
        Construire();
        EXPECT_EQ(S(Visibles({161, 162, 163})), "161 162 163") << type;
    }
    // The trigger is still 2 from above, which keeps the calendar rows in play while the frequency
    // changes.
    r.TypeServeur = 7;
    // The rows thin out from frequency 1 to 3: 122 goes at 2, then 123 at 3. Frequency 4 is the
    // one that shows 124, and it hides 125; 8 leaves 126 and 127, and 6 leaves 127 alone.
    const struct {
        int frequence;
        const char* vus;
    } frequences[] = {{1, "122 123 125 126 127"}, {2, "123 125 126 127"}, {3, "125 126 127"},
                      {4, "124 126 127"},         {6, "127"},             {8, "126 127"}};
    for (const auto& f : frequences) {
        r.Frequence = qint16(f.frequence);
        Construire();
        EXPECT_EQ(S(Visibles({122, 123, 124, 125, 126, 127})), f.vus) << f.frequence;
    }
    // Rows 183 and 184 take each other's place: filter 1 shows the first, filters 2 and 3 the
    // second.
    r.TypeFichier = 2;
    for (int filtre : {1, 2, 3}) {
        r.FiltreLocal = qint16(filtre);
        Construire();
        EXPECT_EQ(S(Visibles({183, 184})), filtre == 1 ? "183" : "184") << filtre;
    }
}

// The cases run on one record, each starting from what the earlier ones left, so their order
// counts: row 309 forces the hour before row 311 sets it. Several commits reach rows whose
// category is hidden at that point, such as the podcast rows while the server is FTP, and are
// still stored.
TEST_F(UploadEditorTest, AChangeIsStoredAndShowsAsARebuildWould) {
    UploadEditRecord& r = CurrentUploadRecord;
    r.TypeFichier = 2;
    Construire();
    const struct {
        int id;
        // What the row hands over, which may differ from what is stored. The year row gives a
        // position: 1 is stored as 2012 and 39 as 2050, so 2011 is added. For the extension,
        // ".xml" is stored as "xml" and "..." as nothing, while the inner dot of "a.b" stays.
        QVariant valeur;
        // Called after the commit; it holds a reference to the global record, so it sees the new
        // value.
        std::function<bool()> stocke;
    } cas[] = {
        {122, 1, [&] { return r.Annee == 2012; }},
        {122, 39, [&] { return r.Annee == 2050; }},
        {110, 2, [&] { return r.Declenchement == 2; }},
        {111, 8, [&] { return r.TypeServeur == 8; }},
        {111, 1, [&] { return r.TypeServeur == 1; }},
        {112, 0, [&] { return r.TypeFichier == 0; }},
        {112, 1, [&] { return r.TypeFichier == 1; }},
        {121, 4, [&] { return r.Frequence == 4; }},
        {182, 2, [&] { return r.FiltreLocal == 2; }},
        {184, QStringLiteral(".xml"), [&] { return r.ExtensionLocale == QStringLiteral("xml"); }},
        {184, QStringLiteral("..."), [&] { return r.ExtensionLocale.isEmpty(); }},
        {184, QStringLiteral("a.b"), [&] { return r.ExtensionLocale == QStringLiteral("a.b"); }},
        {308, true, [&] { return r.PodcastForcerDate == 1; }},
        {308, false, [&] { return r.PodcastForcerDate == 0; }},
        {306, true, [&] { return r.PodcastRAZXml == 1; }},
        {302, QStringLiteral("8080"), [&] { return r.PodcastPort == 8080; }},
        // The hour takes a value once it is forced.
        {309, true, [&] { return r.PodcastForcerHeure == 1; }},
        {311, 23, [&] { return r.PodcastHeure == 23; }},
        {103, false, [&] { return r.ActifPermanent == 0; }},
    };
    for (const auto& c : cas) {
        // Cleared for each case, so that the -1 checked below can come only from this commit.
        r.Modifie = 0;
        // Looked up again in each pass, because the end of the previous one rebuilt the grid.
        PropertyGridItem* i = G().findItem(c.id);
        ASSERT_NE(i, nullptr) << c.id;
        ASSERT_TRUE(G().commitForTests(i, c.valeur)) << c.id;
        EXPECT_TRUE(c.stocke()) << c.id;
        EXPECT_EQ(r.Modifie, -1);
        // Taken before the rebuild: it is what the commit itself left on screen. If a change
        // failed to show or hide a dependent row, the rebuilt grid would differ from it.
        const QStringList apres = Etat();
        Construire();
        EXPECT_EQ(apres, Etat()) << c.id;
    }
}

TEST_F(UploadEditorTest, OnlyTheFtpPasswordWarnsAndEveryPasswordRouteIsRefusedAtSave) {
    Construire();
    // One length for all four rows: each accepts it and stores it uncut, and the refusal comes
    // later, at the save.
    const QString long31 = QString(31, QLatin1Char('z'));
    for (int id : {203, 224, 244, 145}) ASSERT_TRUE(G().commitForTests(G().findItem(id), long31)) << id;
    // Comparing the whole list shows that four commits gave a single box.
    EXPECT_EQ(boites_, QStringList{kTexteMotDePasseTropLong});
    EXPECT_EQ(CurrentUploadRecord.MotDePasse, long31);
    EXPECT_EQ(CurrentUploadRecord.IcecastMotDePasse, long31);
    // The save refuses it from each route and writes nothing.
    CurrentUploadRecord.Libelle = QStringLiteral("Envoi");
    for (int id : {145, 224}) {
        // All four are emptied so that the one committed below is the sole cause of the refusal;
        // without this, the FTP password of the first pass would still be there to refuse the
        // second.
        CurrentUploadRecord.MotDePasse.clear();
        CurrentUploadRecord.ShoutcastMotDePasse.clear();
        CurrentUploadRecord.IcecastMotDePasse.clear();
        CurrentUploadRecord.CreacastMotDePasse.clear();
        ASSERT_TRUE(G().commitForTests(G().findItem(id), QString(31, QLatin1Char('w'))));
        // Drops the warning the FTP row gives on commit, so that the last box is the one from the
        // save.
        boites_.clear();
        qint16 cancel = 0;
        // The result comes back through the last argument, which goes from 0 to -1 when the save
        // is refused.
        CommandButton_SauvegarderUL(0, 1, cancel);
        EXPECT_EQ(cancel, -1) << id;
        EXPECT_EQ(boites_.last(), kTexteMotDePasseTropLong) << id;
        // The record still counts as changed after the refusal, so the edit is not taken for
        // saved.
        EXPECT_EQ(CurrentUploadRecord.Modifie, -1);
    }
}


// The upload editor's duplicate: a number its shown row refuses is left out
// for what a new task shows there, even one a new task leaves blank (a
// stream server's port); the values at a bound are copied, and the box
// tells each refused value by its category. The rows of other kinds, hidden
// (the other streams, the podcast), keep what they hold and are not named.
TEST_F(UploadEditorTest, ADuplicateLeavesOutWhatItsRowsRefuseForWhatANewTaskShows) {
    // Replaces the stub of SetUp: the duplicate asks a question first and goes on only with a yes.
    SetMsgBoxForTests([this](const QString& texte, qint32, const QString&) {
        boites_ << texte;
        return vbYes;
    });
    UploadEditRecord& r = CurrentUploadRecord;
    r.Id = QStringLiteral("000004");
    r.Libelle = QStringLiteral("Flux");
    // Server 3 makes the Icecast port the shown one. Its 70000 is out of range and must be
    // replaced, whereas the Creacast port 65536 and the hour 24, also out of range, sit in hidden
    // rows and must survive.
    r.TypeServeur = 3;
    r.Port = 1;
    r.ShoutcastPort = 65535;
    r.IcecastPort = 70000;
    r.CreacastPort = 65536;
    r.PodcastHeure = 24;
    r.PodcastMinute = 59;
    Construire();
    qint16 cancel = 0;
    CommandButton_DupliquerUL(0, 1, cancel);
    // Trimmed, so an identifier made of spaces counts as empty too: the copy has no number until
    // it is saved.
    EXPECT_TRUE(r.Id.trimmed().isEmpty());
    EXPECT_EQ(r.Libelle, QStringLiteral("Flux"));
    EXPECT_EQ(r.TypeServeur, 3);
    EXPECT_EQ(r.Port, 1);
    EXPECT_EQ(r.ShoutcastPort, 65535);
    EXPECT_EQ(r.IcecastPort, 0);
    EXPECT_EQ(r.CreacastPort, 65536);
    EXPECT_EQ(r.PodcastHeure, 24);
    EXPECT_EQ(r.PodcastMinute, 59);
    // The corrected copy is not marked as changed, even though one of its values was replaced.
    EXPECT_EQ(r.Modifie, 0);
    // The grid has to follow the record, for hidden rows as well: 222 shows the replaced 0, while
    // 242 and 311 still show 65536 and 24.
    for (const auto& [ligne, valeur] : {std::pair{143, 1}, {202, 65535}, {222, 0}, {242, 65536}, {311, 24}, {312, 59}})
        EXPECT_EQ(G().findItem(ligne)->value(), QVariant(valeur)) << ligne;
    // The question, then the box that lists what was left out.
    ASSERT_EQ(boites_.size(), 2) << boites_.join(QStringLiteral(" | ")).toStdString();
    // The list is the last paragraph of the box, after a blank line, with one refused value on
    // each line.
    EXPECT_EQ(boites_[1].split(QStringLiteral("\r\n\r\n")).last().split(QStringLiteral("\r\n")),
              (QStringList{QStringLiteral("Serveur Icecast, « Numéro de port » : 70000 (de 1 à 65535), la copie prend 0")}));

    // The same task as a podcast: only its own hour is named.
    boites_.clear();
    // The first duplicate emptied the identifier, so the record is given one again to stand for a
    // stored task.
    r.Id = QStringLiteral("000004");
    r.TypeServeur = 8;
    // Forcing the hour makes its row count. The hour is still the 24 that the first duplicate left
    // alone, and now it is named and becomes 0.
    r.PodcastForcerHeure = 1;
    Construire();
    CommandButton_DupliquerUL(0, 1, cancel);
    EXPECT_EQ(r.PodcastHeure, 0);
    EXPECT_EQ(r.CreacastPort, 65536);
    ASSERT_EQ(boites_.size(), 2) << boites_.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(boites_[1].split(QStringLiteral("\r\n\r\n")).last().split(QStringLiteral("\r\n")),
              (QStringList{QStringLiteral("Podcast, « Heure du Podcast » : 24 (de 0 à 23), la copie prend 0")}));

    // A duplicate of a task whose numbers its rows all take says nothing more.
    boites_.clear();
    // The hour is now 0 and in range. The Creacast port is still 65536, but its row is hidden, so
    // the question is the only box.
    r.Id = QStringLiteral("000005");
    Construire();
    CommandButton_DupliquerUL(0, 1, cancel);
    EXPECT_EQ(boites_.size(), 1);
}

}  // namespace
}  // namespace dz::test

namespace dz::test {
namespace {

// "Dupliquer" on uploads loaded from a task file into the real upload table,
// as a user meets them: the box names only what the task's kind shows, each
// value once, with what the saved copy then holds; no box when every shown
// value is in range.
class UploadDuplicateTest : public DatabaseTest {
  protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        CreerEtOuvrir(kFichierTaches);
        CreerEtOuvrir(kFichierHistoriques);
        SetClockForTests([] { return QDateTime(QDate(2026, 3, 2), QTime(9, 0)); });
        SelectionMultiple = false;
        InitGeneralTableur(true, true);
        CurrentUploadRecord = UploadEditRecord{};
        InitStructureData(1, false);
        // Answers yes, which accepts the question that the duplicate asks.
        SetMsgBoxForTests([this](const QString& texte, qint32, const QString&) {
            boites_ << texte;
            return vbYes;
        });
    }
    void TearDown() override {
        SetMsgBoxForTests(nullptr);
        DatabaseTest::TearDown();
    }
    // A stored task with the fields the cases share; port, retries and time-out keep the defaults
    // of TaskRecord unless a case sets them. The Icecast case that sets no port expects 0 in its
    // copy and no line in the box, though 0 lies outside 1 to 65535.
    static TaskRecord Tache(const QString& no, qint16 serveur, qint16 fichier) {
        TaskRecord t;
        t.TypeTache = kTypeUpload;
        t.No = no;
        t.Libelle = QStringLiteral("Envoi ") + no;
        t.Actif = -1;
        t.Permanent = -1;
        t.Frequence = 5;
        t.Priorite = 2;
        t.Declenchement = 2;
        t.TypeServeur = serveur;
        t.TypeFichier = fichier;
        t.Filtre = QStringLiteral("01");
        t.StartNextPosition = QStringLiteral("0");
        t.Serveur = QStringLiteral("flux.exemple.test");
        return t;
    }
    // Writes the task straight into the file, past the editor's own checks, which is how an
    // out-of-range value gets in. A failed assertion leaves only this helper; the test then stops
    // at its own check of Ligne().
    void Stocker(const TaskRecord& t) {
        QByteArray enreg = t.ToImage();
        QString cle(8, QLatin1Char(' '));
        ASSERT_EQ(BTRieve(0, btr::op::kInsert, cle, 0, kFichierTaches, 1, QStringLiteral("T"), enreg), 0);
    }
    // Reads the task from the file rather than from the editor, so it shows what was really
    // stored. The key is the task type followed by the number, and any status other than 0 gives
    // no value.
    static std::optional<TaskRecord> Lue(const QString& no) {
        QByteArray enreg(kLongueurTache, ' ');
        QString cle = kTypeUpload + no;
        if (BTRieve(0, btr::op::kGetEqual, cle, 0, kFichierTaches, 1, QStringLiteral("T"), enreg) != 0)
            return std::nullopt;
        return TaskRecord::FromImage(enreg);
    }
    // Finds a task by the number in column 1 of the upload list. Rows count from 1, so 0 means
    // that it is not there.
    static int Ligne(const QString& no) {
        for (int r = 1; r <= fpSpreadUL().MaxRows(); ++r)
            if (fpSpreadUL().GetText(1, r) == no) return r;
        return 0;
    }
    // The lines of the box after the question, or none.
    QStringList Lignes() const {
        if (boites_.size() < 2) return {};
        return boites_[1].split(QStringLiteral("\r\n\r\n")).last().split(QStringLiteral("\r\n"));
    }
    // After a duplicate, the first text is the question and the second, if there is one, the list
    // of refused values.
    QStringList boites_;
};

// Each case goes the whole way: store a task, load and select it, duplicate it, check the box,
// save the copy, read it from the file, then duplicate the copy in turn.
TEST_F(UploadDuplicateTest, TheBoxNamesWhatTheKindShowsOnceWithWhatTheSavedCopyHolds) {
    // Hour 24 is one past the last valid hour, while minute 30 is valid: the copy must replace the
    // first and keep the second.
    PodcastPacking heure;
    heure.ForcerHeure = true;
    heure.Heure = 24;
    heure.Minute = 30;
    PodcastPacking bonneHeure = heure;
    bonneHeure.Heure = 7;
    // An empty list of lines means that the question must be the only box.
    const struct {
        const char* nom;
        std::function<TaskRecord(const QString&)> faire;
        QStringList lignes;
        // What the saved copy holds where the box said.
        std::function<void(const TaskRecord&)> copie;
    } cas[] = {
        {"Icecast in range",
         [](const QString& no) {
             TaskRecord t = Tache(no, 3, 2);
             t.NoPort = 8000;
             return t;
         },
         {},
         [](const TaskRecord& c) { EXPECT_EQ(c.NoPort, 8000); }},
        // The stream's port is the task's one port: the FTP rows and the
        // other streams' rows, hidden, are not named.
        {"Icecast out of range",
         [](const QString& no) {
             TaskRecord t = Tache(no, 3, 2);
             t.NoPort = 70000;
             return t;
         },
         {QStringLiteral("Serveur Icecast, « Numéro de port » : 70000 (de 1 à 65535), la copie prend 0")},
         [](const TaskRecord& c) { EXPECT_EQ(c.NoPort, 0); }},
        // Saved as the editor saves an Icecast task: its FTP rows' retries
        // and time-out are not stored.
        {"Icecast made blank",
         [](const QString& no) { return Tache(no, 3, 1); },
         {},
         [](const TaskRecord& c) { EXPECT_EQ(c.NoPort, 0); }},
        {"Podcast in range",
         [&](const QString& no) {
             // The port is set beside the packed podcast values to check that it comes through the
             // copy unchanged, whether or not the hour is replaced.
             TaskRecord t = Tache(no, 8, 2);
             t.NoPort = 96;
             PackPodcast(t, bonneHeure);
             return t;
         },
         {},
         [](const TaskRecord& c) {
             EXPECT_EQ(c.NoPort, 96);
             EXPECT_EQ(UnpackPodcast(c).Heure, 7);
         }},
        {"Podcast out of range",
         [&](const QString& no) {
             TaskRecord t = Tache(no, 8, 2);
             t.NoPort = 96;
             PackPodcast(t, heure);
             return t;
         },
         {QStringLiteral("Podcast, « Heure du Podcast » : 24 (de 0 à 23), la copie prend 0")},
         [](const TaskRecord& c) {
             EXPECT_EQ(c.NoPort, 96);
             EXPECT_EQ(UnpackPodcast(c).Heure, 0);
             EXPECT_EQ(UnpackPodcast(c).Minute, 30);
         }},
        {"FTP in range",
         [](const QString& no) {
             TaskRecord t = Tache(no, 1, 1);
             t.NoPort = 2121;
             // Retries and time-out are at their upper bounds, 10 and 240, which must be accepted.
             t.Retry = 10;
             t.TimeOut = 240;
             return t;
         },
         {},
         [](const TaskRecord& c) {
             EXPECT_EQ(c.NoPort, 2121);
             EXPECT_EQ(c.Retry, 10);
             EXPECT_EQ(c.TimeOut, 240);
         }},
        {"FTP out of range",
         [](const QString& no) {
             TaskRecord t = Tache(no, 1, 1);
             // Three refused values in one task, each named once. The copy takes 21, 1 and 60,
             // which are not the nearest bounds in each case: 70000 becomes 21, not 65535.
             t.NoPort = 70000;
             t.Retry = 0;
             t.TimeOut = 30;
             return t;
         },
         {QStringLiteral("Serveur FTP, « Numéro de port » : 70000 (de 1 à 65535), la copie prend 21"),
          QStringLiteral("Serveur FTP, « Nombre d'essais » : 0 (de 1 à 10), la copie prend 1"),
          QStringLiteral("Serveur FTP, « Time Out » : 30 (de 60 à 240), la copie prend 60")},
         [](const TaskRecord& c) {
             EXPECT_EQ(c.NoPort, 21);
             EXPECT_EQ(c.Retry, 1);
             EXPECT_EQ(c.TimeOut, 60);
         }},
    };
    int n = 0;
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        // Six digits padded with zeros: "000010" for the first case, "000020" for the second. The
        // numbers must differ because the tasks of earlier cases stay in the file.
        const QString no = QStringLiteral("%1").arg(++n * 10, 6, 10, QLatin1Char('0'));
        Stocker(c.faire(no));
        // The task was written behind the list's back, so the list has to be loaded again before
        // its row can be found.
        ChargerUL();
        ASSERT_GT(Ligne(no), 0);
        SelectLigneUL(Ligne(no), -1);
        ASSERT_EQ(CurrentUploadRecord.Id, no);
        boites_.clear();
        // Button 3 duplicates the selected task; button 2, further down, saves the copy.
        CommandButtonULCSSD_Click(3);
        // Stops here if the question never came, since the rest of the case relies on a copy
        // having been made.
        ASSERT_FALSE(boites_.isEmpty());
        EXPECT_EQ(boites_.size(), c.lignes.isEmpty() ? 1 : 2) << boites_.join(QStringLiteral(" | ")).toStdString();
        EXPECT_EQ(Lignes(), c.lignes) << boites_.join(QStringLiteral(" | ")).toStdString();
        boites_.clear();
        CommandButtonULCSSD_Click(2);
        // Read after the save, when the copy has its own number; it must differ from the source's,
        // or the check below would read the original task.
        const QString copie = CurrentUploadRecord.Id;
        ASSERT_NE(copie, no);
        const std::optional<TaskRecord> lue = Lue(copie);
        ASSERT_TRUE(lue) << copie.toStdString();
        c.copie(*lue);
        // The copy, loaded again as a user selects it, is in range: its own
        // duplicate says nothing more.
        ChargerUL();
        SelectLigneUL(Ligne(copie), -1);
        ASSERT_EQ(CurrentUploadRecord.Id, copie);
        // Forgets any box from the save, so that the count below covers the second duplicate
        // alone.
        boites_.clear();
        CommandButtonULCSSD_Click(3);
        EXPECT_EQ(boites_.size(), 1) << boites_.join(QStringLiteral(" | ")).toStdString();
    }
}

}  // namespace
}  // namespace dz::test
