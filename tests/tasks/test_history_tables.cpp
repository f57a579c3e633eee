// The history tables on real history, song and typed-table files: what a row
// shows, where a task's listing stops, the title lookups, a listing whose
// reads keep failing, and what a right-click keeps and pops up.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QTimer>
#include <QUdpSocket>
#include <functional>
#include <QHeaderView>
#include <QLocale>
#include <QStyle>
#include <QTableView>
#include <QWidget>

#include "core/system_stop.h"
#include "database/db_fixture.h"
#include "database/typed_table.h"
#include "platform/grid/grid.h"
#include "shell/frm_main.h"
#include "shell/pending.h"
#include "tasks/history_tables.h"
#include "tasks/tableur.h"
#include "tasks/task_history.h"
#include "views/frm_menu.h"

namespace dz::test {
namespace {

// Bundles one direction's entry points and globals so that a single test body runs over downloads
// and uploads alike. The members are pointers to the live globals, not copies, so a test reads the
// state as it stands after each call.
struct Side {
    const char* type;
    // Starts a listing for the task number given. A handful of records is walked before it
    // returns; a longer listing goes on from the event loop, so its rows can't be read straight
    // after the call.
    void (*lister)(const QString&);
    // A call through a function pointer can't use a default argument, so the tests write table(0)
    // where they call fpSpreadDLDetail() directly without one.
    FpSpread& (*table)(int);
    QString* noAffiche;
    HistorySelection* selection;
    void (*clicDroit)(int, int);
    // The group text the menu hook is expected to receive after a right-click on this side's
    // table.
    const char* groupe;
};

// The type text is also the start of the file key: a read for task 000001 on this side carries a
// key beginning DL000001.
const Side kDL{"DL",         AfficherDetailDL,    fpSpreadDLDetail,
               &NoDLAffiche, &HistorySelectionDL, fpSpreadDLDetail_RightClick,
               "03"};
const Side kUL{"UL",         AfficherDetailUL,    fpSpreadULDetail,
               &NoULAffiche, &HistorySelectionUL, fpSpreadULDetail_RightClick,
               "07"};

// The literals hold accented letters in UTF-8, so a Latin-1 conversion would break comparisons
// such as the one on "Non trouvé".
QString L(const char* s) {
    return QString::fromUtf8(s);
}

// Readable in a failure message: one table row a line.
std::string S(const QStringList& lignes) {
    return lignes.join(QLatin1Char('\n')).toStdString();
}
// With a std::string on one side, EXPECT_EQ against a const char* compares the characters and not
// the pointers.
std::string S(const QString& texte) {
    return texte.toStdString();
}

// Gives each test open history, song and typed-table files and two initialised tables, and
// collects in menus_ what the menu hook receives. The static helpers write records and read the
// tables back as text.
class HistoryTablesTest : public DatabaseTest {
  protected:
    // The base fixture comes first, since the files are created on what it sets up, and the tables
    // are initialised last, once the three files are open.
    void SetUp() override {
        DatabaseTest::SetUp();
        ResetHistoryTablesState();
        // Keeps the default locale as it is before the test, because some tests replace it for the
        // whole process; TearDown puts it back.
        localeAvant_ = QLocale();
        CreerEtOuvrir(kFichierHistoriques);
        // File 22 takes the records EcrireMorceau inserts, file 21 those of EcrireCategorie.
        CreerEtOuvrir(22);
        CreerEtOuvrir(21);
        InitGeneralTableurDLDetail(1, true, false);
        InitGeneralTableurULDetail(1, true, false);
        // The lambda holds this, so it must not be called once the fixture is gone.
        SetHistoryMenuHook([this](const QString& groupe) { menus_ << groupe; });
    }
    // Runs in the reverse order of SetUp: the tables' state is reset while the base fixture is
    // still up.
    void TearDown() override {
        ResetHistoryTablesState();
        QLocale::setDefault(localeAvant_);
        DatabaseTest::TearDown();
    }

    // Builds a plain record of which a test changes just the fields it is about. Dates are
    // yyyymmdd and times hhmmss, the duration is in seconds and the size in bytes. CodeMorceau and
    // Status are left at their defaults, which the table shows as eight blanks and 0.
    static TaskHistoryRecord Historique(const QString& type, const QString& no,
                                        const QString& fichier) {
        TaskHistoryRecord h;
        h.TypeTache = type;
        h.No = no;
        h.Fichier = fichier;
        h.DateFichier = QStringLiteral("20240320");
        h.HeureFichier = QStringLiteral("080501");
        h.DateTransfert = QStringLiteral("20240321");
        h.HeureTransfert = QStringLiteral("235959");
        h.Duree = 12;
        h.Taille = 1000;
        h.Mode = QStringLiteral("O");
        h.Message = QStringLiteral("Ok");
        return h;
    }
    // ASSERT_EQ returns from this helper alone: after a failed insert the calling test goes on,
    // with the failure recorded against the file name.
    static void Ecrire(const TaskHistoryRecord& h) {
        ASSERT_EQ(EcrireHistorique(0, h, QStringLiteral("T")), 0) << h.Fichier.toStdString();
    }
    // Inserts one song record, placing the texts at fixed offsets. The image isn't filled in
    // argument order: version2 lies at 243 and version1 at 805, yet the table shows version1
    // first.
    static void EcrireMorceau(const QString& code, const QString& titre1, const QString& titre2,
                              const QString& categorie, const QString& version1,
                              const QString& version2) {
        QByteArray img = Image(TailleTamponBTR(22), {{0, code},
                                                     {23, titre1},
                                                     {68, categorie},
                                                     {243, version2},
                                                     {289, titre2},
                                                     {805, version1}});
        // The key argument stays empty for the insert; the code is in the image itself, at offset
        // 0.
        QString cle;
        ASSERT_EQ(BTRieve(0, qint16(btr::op::kInsert), cle, 0, 22, 1, QStringLiteral("T"), img), 0);
    }
    // Inserts a record of type CATEG, under which the listing looks for the label of a song's
    // category code.
    static void EcrireCategorie(const QString& code, const QString& label) {
        TypedTableRecord r;
        r.Type = QStringLiteral("CATEG");
        r.Code = code;
        r.Label = label;
        QByteArray img = r.ToImage();
        QString cle;
        ASSERT_EQ(BTRieve(0, qint16(btr::op::kInsert), cle, 0, 21, 1, QStringLiteral("T"), img), 0);
    }

    // Every row of the table, columns de..a joined by "|".
    static QStringList Lignes(FpSpread& t, int de = 1, int a = kNbColonnesDetail) {
        // Rows and columns count from 1. Reading columns 10 to 13 is not passive: the first read
        // of a row sets off its title lookup, so a test must change the song file before it calls
        // this.
        QStringList out;
        for (int r = 1; r <= t.MaxRows(); ++r) {
            QStringList cellules;
            for (int c = de; c <= a; ++c) cellules << t.GetText(c, r);
            out << cellules.join(QLatin1Char('|'));
        }
        return out;
    }

    // Groups received by the hook, in the order of the clicks.
    QStringList menus_;
    QLocale localeAvant_;
};

TEST_F(HistoryTablesTest, EachRowShowsTheRecordAsItsSideConvertsIt) {
    // en_US groups thousands with ",".
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The file names f1 to f5 rise in key order, so the listing returns the rows in the order of
    // this array and the expected text can be built by walking it.
    const struct {
        const char* fichier;
        // The size is divided by 1024 and a half goes to the even neighbour: 1536 is 1.5 and shows
        // 2, 2560 is 2.5 and shows 2, 3584 is 3.5 and shows 4. 1234567890 gives about 1205632.7,
        // shown as 1,205,633.
        qint32 taille;
        // Minutes are padded to two places and don't turn into hours: 65 shows " 1:05" and 6000
        // shows "100:00". A negative duration is shown as the bare number.
        qint32 duree;
        const char* mode;
        qint16 status;
        const char* ko;
        const char* minSec;
        // The two sides read the mode differently: a lower-case "o" counts as Auto for downloads
        // but as Manuel for uploads. An empty mode is Manuel on both.
        const char* modeDL;
        const char* modeUL;
    } cas[] = {
        {"f1.mp3", 0, 65, "O", 0, "0 Ko", " 1:05", "Auto", "Auto"},
        {"f2.mp3", 1536, 6000, "o", -3, "2 Ko", "100:00", "Auto", "Manuel"},
        {"f3.mp3", 2560, 0, "N", 550, "2 Ko", " 0:00", "Manuel", "Manuel"},
        {"f4.mp3", 3584, 599, "", 12002, "4 Ko", " 9:59", "Manuel", "Manuel"},
        {"f5.mp3", 1234567890, -5, "O", -32768, "1,205,633 Ko", "-5", "Auto", "Auto"},
    };
    for (const Side* side : {&kDL, &kUL})
        for (const auto& c : cas) {
            TaskHistoryRecord h = Historique(L(side->type), QStringLiteral("000001"), L(c.fichier));
            h.Taille = c.taille;
            h.Duree = c.duree;
            h.Mode = L(c.mode);
            h.Status = c.status;
            Ecrire(h);
        }
    // Parts out of range carry into the next day, as the calendar does.
    TaskHistoryRecord minuit = Historique(QStringLiteral("DL"), QStringLiteral("000001"),
                                          QStringLiteral("  f6 minuit.mp3  "));
    // Hour 24 of 31 December becomes 2025-01-01 00:00:00, so the carry runs through day, month and
    // year. The file date, 29 February 2024, is a real leap day and must stay as it is.
    minuit.DateTransfert = QStringLiteral("20241231");
    minuit.HeureTransfert = QStringLiteral("240000");
    minuit.DateFichier = QStringLiteral("20240229");
    minuit.HeureFichier = QStringLiteral("000000");
    // The blanks around the message, like those around the file name above, are gone in the
    // expected row.
    minuit.Message = QStringLiteral("  Err: Connexion refusée ");
    Ecrire(minuit);

    for (const Side* side : {&kDL, &kUL}) {
        SCOPED_TRACE(side->type);
        side->lister(QStringLiteral("000001"));
        // Thirteen cells a row, in table order. The tenth is the empty song code filled to eight
        // blanks, and the three after it stay empty because there is no code to look up.
        QStringList attendu;
        for (const auto& c : cas)
            attendu << QStringList{QStringLiteral("000001"),
                                   L(c.fichier),
                                   QStringLiteral("2024-03-20 08:05:01"),
                                   L(c.ko),
                                   QStringLiteral("2024-03-21 23:59:59"),
                                   L(c.minSec),
                                   L(side == &kDL ? c.modeDL : c.modeUL),
                                   QString::number(c.status),
                                   QStringLiteral("Ok"),
                                   QStringLiteral("        "),
                                   QString(),
                                   QString(),
                                   QString()}
                           .join(QLatin1Char('|'));
        if (side == &kDL)
            // A name with leading blanks sorts first.
            attendu.prepend(
                L("000001|f6 minuit.mp3|2024-02-29 00:00:00|1 Ko|"
                  "2025-01-01 00:00:00| 0:12|Auto|0|Err: Connexion refusée|        |||"));
        EXPECT_EQ(S(Lignes(side->table(0))), S(attendu));
    }

    // The separator is the locale's: German groups with ".".
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Lists again after the change of locale. Row 5 is f5.mp3 here because the midnight record was
    // written for downloads only; on the download table it would be row 6.
    AfficherDetailUL(QStringLiteral("000001"));
    EXPECT_EQ(S(fpSpreadULDetail().GetText(4, 5)), "1.205.633 Ko");
}

TEST_F(HistoryTablesTest, AListingStopsBeforeTheNextTaskAndTheOtherKind) {
    // Written out of key order on purpose: b.mp3 goes in before a.mp3, but the listing has to show
    // a.mp3 first. DL 000000 lies just before the first task listed and must not show up in it.
    const struct {
        const char* type;
        const char* no;
        const char* fichier;
    } enregistrements[] = {
        {"DL", "000001", "b.mp3"}, {"DL", "000001", "a.mp3"}, {"DL", "000002", "a.mp3"},
        {"UL", "000001", "c.mp3"}, {"DL", "000000", "z.mp3"}, {"DL", "a00001", "m.mp3"},
        {"UL", "a00001", "m.mp3"}, {"UL", "000002", "d.mp3"},
    };
    for (const auto& e : enregistrements) Ecrire(Historique(L(e.type), L(e.no), L(e.fichier)));
    const struct {
        // The empty cases end on a neighbour: DL 000003 has no record and the next key is DL
        // a00001, while the last file of DL a00001 is followed by the first UL record.
        const Side* side;
        const char* no;
        QStringList lignes;
    } cas[] = {
        {&kDL, "000001", {L("000001|a.mp3"), L("000001|b.mp3")}},
        {&kDL, "000002", {L("000002|a.mp3")}},
        {&kDL, "000003", {}},
        {&kUL, "000001", {L("000001|c.mp3")}},
        {&kUL, "000002", {L("000002|d.mp3")}},
        // The download side's stop test ignores case, so a number differing
        // only in case shows that task's rows; the upload side's does not.
        {&kDL, "A00001", {L("a00001|m.mp3")}},
        {&kUL, "A00001", {}},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(std::string(c.side->type) + c.no);
        // "A" sorts before "a", so a search for A00001 lands on a00001 and the stop test alone
        // decides whether that row is shown.
        c.side->lister(L(c.no));
        EXPECT_EQ(S(Lignes(c.side->table(0), 1, 2)), S(c.lignes));
    }
}

TEST_F(HistoryTablesTest, TheSongGivesTitleVersionAndCategory) {
    EcrireMorceau(QStringLiteral("MUS00001"), QStringLiteral("Le titre"), QStringLiteral("suite"),
                  QStringLiteral("ROCK"), QStringLiteral("Radio edit"), QStringLiteral("2024"));
    // JAZZ gets no category record, so this song shows its title and version with an empty
    // category, unlike MUS00009, which has no song record at all and shows "Non trouvé".
    EcrireMorceau(QStringLiteral("MUS00002"), QStringLiteral("Sans rayon"), QString(),
                  QStringLiteral("JAZZ"), QStringLiteral("Live"), QString());
    EcrireCategorie(QStringLiteral("ROCK"), L("  Rock français"));
    // MUS00 is the start of the song codes used here. Its label must appear in no row, which would
    // fail if the song code were taken for the category.
    EcrireCategorie(QStringLiteral("MUS00"), QStringLiteral("not a category"));
    const struct {
        const char* fichier;
        const char* code;
        // Code, title, version and category. The title joins titre1, padded to its full width,
        // with titre2, and the version joins version1 and version2 likewise; trailing blanks are
        // dropped, hence the bare "Sans rayon".
        const char* colonnes;  // 10 to 13
    } cas[] = {
        {"a.mp3", "MUS00001",
         "MUS00001|Le titre                                suite|"
         "Radio edit          2024|Rock français"},
        {"b.mp3", "MUS00002", "MUS00002|Sans rayon|Live|"},
        {"c.mp3", "MUS00009", "MUS00009|Non trouvé||"},
        {"d.mp3", "", "        |||"},
        // A code met again in the same listing shows the same.
        {"e.mp3", "MUS00001",
         "MUS00001|Le titre                                suite|"
         "Radio edit          2024|Rock français"},
        {"f.mp3", "MUS00009", "MUS00009|Non trouvé||"},
    };
    for (const auto& c : cas) {
        TaskHistoryRecord h =
            Historique(QStringLiteral("DL"), QStringLiteral("000005"), L(c.fichier));
        h.CodeMorceau = L(c.code);
        Ecrire(h);
    }
    // Taken before the listing, so that the count of reports below covers both the walk and the
    // lookups made when Lignes reads the cells. The check must therefore stay after the comparison
    // of the rows.
    const qsizetype marque = Marque();
    AfficherDetailDL(QStringLiteral("000005"));
    QStringList attendu;
    for (const auto& c : cas) attendu << L(c.colonnes);
    EXPECT_EQ(S(Lignes(fpSpreadDLDetail(), 10, 13)), S(attendu));
    EXPECT_EQ(Rapports(LignesDepuis(marque)), 0) << "a missing title or category is no fault";
}

// A row's title is looked up when the row is first read, not by the listing
// (a year of an hourly task names 8,760 titles); rows naming one title share
// what the first of them found.
TEST_F(HistoryTablesTest, ATitleIsLookedUpWhenItsRowIsFirstRead) {
    // Three songs start with the same title, so a row that still shows "Avant" was looked up too
    // early.
    for (const char* code : {"JIN00001", "JIN00002", "JIN00003"})
        EcrireMorceau(L(code), QStringLiteral("Avant"), QString(), QStringLiteral("JING"),
                      QString(), QString());
    const struct {
        const char* fichier;
        const char* code;
    } lignes[] = {{"a.wav", "JIN00001"}, {"b.wav", "JIN00002"}, {"c.wav", "JIN00003"},
                  {"d.wav", "JIN00001"}};
    for (const auto& l : lignes) {
        TaskHistoryRecord h = Historique(QStringLiteral("DL"), QStringLiteral("000001"), L(l.fichier));
        h.CodeMorceau = L(l.code);
        Ecrire(h);
    }
    // The title file as the rows will find it: a title renamed, one deleted.
    auto changer = [](const char* code, const char* titre) {
        QByteArray img(TailleTamponBTR(22), ' ');
        QString cle = L(code);
        // The read comes first because a Btrieve update or delete works on the current record, the
        // one this call positions on. It also fills img, so the update keeps the fields it doesn't
        // touch.
        ASSERT_EQ(BTRieve(0, qint16(btr::op::kGetEqual), cle, 0, 22, 1, QStringLiteral("T"), img), 0);
        // A null title asks for the record to be deleted.
        if (!titre) {
            ASSERT_EQ(BTRieve(0, qint16(btr::op::kDelete), cle, 0, 22, 1, QStringLiteral("T"), img), 0);
            return;
        }
        // Replaces exactly 40 bytes by 40, so the fields behind the title stay at their offsets.
        // leftJustified pads but doesn't cut: a title longer than 40 bytes would push them along.
        img.replace(23, 40, QByteArray(titre).leftJustified(40, ' '));
        ASSERT_EQ(BTRieve(0, qint16(btr::op::kUpdate), cle, 0, 22, 1, QStringLiteral("T"), img), 0);
    };

    AfficherDetailDL(QStringLiteral("000001"));
    FpSpread& t = fpSpreadDLDetail();
    // Renamed after the listing but before row 1 is read; "Premier" below shows that the lookup
    // waited for that read.
    changer("JIN00001", "Premier");
    EXPECT_EQ(S(t.GetText(11, 1)), "Premier");
    // JIN00001 is renamed again after row 1 has been read. Row 4 names the same code and must
    // still say "Premier", while rows 2 and 3 are read for the first time and find the file as it
    // now is.
    changer("JIN00001", "Plus tard");
    changer("JIN00002", "Deuxieme");
    changer("JIN00003", nullptr);
    EXPECT_EQ(S(t.GetText(11, 2)), "Deuxieme");
    EXPECT_EQ(S(t.GetText(11, 3)), "Non trouvé");
    EXPECT_EQ(S(t.GetText(11, 4)), "Premier") << "the rows of one title share its lookup";
    EXPECT_EQ(S(t.GetText(2, 4)), "d.wav");
}

// The pane's row header shows every row's number whole: "100000", not the
// first figures of it at the width the first rows needed.
TEST_F(HistoryTablesTest, TheRowHeaderIsAsWideAsTheLargestRowNumber) {
    FpSpread& t = fpSpreadDLDetail();
    QWidget* pane = t.widget();
    pane->resize(900, 300);
    pane->show();
    const QHeaderView* entetes = t.view()->verticalHeader();
    // The bound is measured in bold with the header margin on both sides, so a row number drawn in
    // bold has to fit too.
    QFont gras = entetes->font();
    gras.setBold(true);
    const int marge = 2 * entetes->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, entetes);
    // Adds no cell text. The rows exist only to be counted, which keeps 100000 of them cheap.
    auto rien = std::make_shared<const GridModel::RowFiller>(
        [](int, std::vector<std::pair<int, QString>>&) {});
    t.AppendDeferredRows(rien, 9);
    // Lets the pending layout happen; a width read before the events have run could still be the
    // earlier one.
    QCoreApplication::processEvents();
    const int etroit = t.view()->verticalHeader()->width();
    EXPECT_GE(etroit, QFontMetrics(gras).horizontalAdvance(QStringLiteral("9")) + marge);
    for (const int lignes : {10000, 100000}) {
        // The call appends, so only the difference is asked for: 9991 rows to reach 10000, then
        // 90000 more to reach 100000.
        t.AppendDeferredRows(rien, lignes - t.MaxRows());
        QCoreApplication::processEvents();
        entetes = t.view()->verticalHeader();
        EXPECT_GE(entetes->width(),
                  QFontMetrics(gras).horizontalAdvance(QString::number(lignes)) + marge)
            << lignes;
    }
    // Back to the nine rows of the first measure, so the header has to return to exactly the width
    // kept in etroit.
    t.SetMaxRows(9);
    QCoreApplication::processEvents();
    EXPECT_EQ(t.view()->verticalHeader()->width(), etroit) << "fewer rows, the width given";
}

TEST_F(HistoryTablesTest, EveryListingEmptiesTheTableAndRemembersItsNumber) {
    for (const Side* side : {&kDL, &kUL}) {
        SCOPED_TRACE(side->type);
        Ecrire(Historique(L(side->type), QStringLiteral("000001"), QStringLiteral("a.mp3")));
        // The other side's number is set to a marker no listing here uses; finding it unchanged at
        // the end shows that this side's listings didn't write to it.
        const Side* autre = side == &kDL ? &kUL : &kDL;
        *autre->noAffiche = QStringLiteral("000042");

        side->lister(QStringLiteral("000001"));
        EXPECT_EQ(side->table(0).MaxRows(), 1);
        // A number without records and an empty number behave alike: the table drops the row just
        // listed, and the number is remembered even though nothing was found.
        for (const char* no : {"000009", ""}) {
            side->lister(L(no));
            EXPECT_EQ(side->table(0).MaxRows(), 0) << no;
            EXPECT_EQ(S(*side->noAffiche), no);
        }
        EXPECT_EQ(S(*autre->noAffiche), "000042") << "each side keeps its own";
    }
}

TEST_F(HistoryTablesTest, AListingWhoseReadsKeepFailingEndsAndSaysSo) {
    for (const Side* side : {&kDL, &kUL})
        Ecrire(Historique(L(side->type), QStringLiteral("000001"), QStringLiteral("a.mp3")));
    // Fills both tables first, so that finding 0 rows later proves the failed listing emptied
    // them.
    for (const Side* side : {&kDL, &kUL}) side->lister(QStringLiteral("000001"));
    // With the file closed under it, the listing fails on each try, not just on the first.
    FichierPervasiveFermer(0, 1, 1, kFichierHistoriques);

    for (const Side* side : {&kDL, &kUL}) {
        SCOPED_TRACE(side->type);
        const qsizetype marque = Marque();
        side->lister(QStringLiteral("000001"));
        EXPECT_EQ(side->table(0).MaxRows(), 0);
        EXPECT_EQ(S(*side->noAffiche), "000001");
        const QStringList arret =
            LignesDepuis(marque).filter(QStringLiteral("listing stopped after 3 failed reads"));
        ASSERT_EQ(arret.size(), 1);
        // Each try is one call, reported by the call layer, with the same
        // operation and key.
        EXPECT_EQ(Rapports(LignesDepuis(marque)), kEssaisLectureHistorique);
        // The call history puts the latest calls first: on the upload pass the first slots hold UL
        // keys although the download tries were recorded before them. The blank after the number
        // is where an empty file name begins.
        for (int i = 0; i < kEssaisLectureHistorique; ++i)
            EXPECT_TRUE(HistoriqueBTR[0][size_t(i)].contains(
                QStringLiteral("OP:09 K:00 [") + L(side->type) + QStringLiteral("000001 ")))
                << S(HistoriqueBTR[0][size_t(i)]);
        EXPECT_TRUE(arret[0].contains(QStringLiteral("AfficherDetail"))) << arret[0].toStdString();
    }
}

// On a shown pane, a listing of many files lays the view out once, when
// control returns to the event loop; the listing again after a run (the
// engines list the shown task again) keeps the place the user scrolled to.
TEST_F(HistoryTablesTest, AShownPaneIsLaidOutOnceAListingAndKeepsItsPlace) {
    constexpr int kFichiers = 150;
    // Zero-padded numbers make key order the same as numeric order, so the last row is f0149.mp3.
    for (int i = 0; i < kFichiers; ++i)
        Ecrire(Historique(QStringLiteral("DL"), QStringLiteral("000001"),
                          QStringLiteral("f%1.mp3").arg(i, 4, 10, QLatin1Char('0'))));
    FpSpread& t = fpSpreadDLDetail();
    QWidget* pane = t.widget();
    pane->resize(900, 300);
    pane->show();
    QCoreApplication::processEvents();

    int layouts = t.LayoutCount();
    AfficherDetailDL(QStringLiteral("000001"));
    QCoreApplication::processEvents();
    // The bound allows for a second layout but is far below one for each of the 150 rows.
    EXPECT_LE(t.LayoutCount() - layouts, 2);
    EXPECT_EQ(t.view()->model()->rowCount(), kFichiers);
    // The Qt model counts from 0, so index column 1 is table column 2, the file name.
    EXPECT_EQ(t.view()->model()->index(kFichiers - 1, 1).data().toString(), QStringLiteral("f0149.mp3"));

    t.SetTopRow(100);
    // "g" sorts after all the "f" names, so the new row goes to the end and row 100 still holds
    // the same file.
    Ecrire(Historique(QStringLiteral("DL"), QStringLiteral("000001"), QStringLiteral("g.mp3")));
    layouts = t.LayoutCount();
    AfficherDetailDL(QStringLiteral("000001"));
    QCoreApplication::processEvents();
    EXPECT_LE(t.LayoutCount() - layouts, 2);
    EXPECT_EQ(t.view()->model()->rowCount(), kFichiers + 1);
    EXPECT_EQ(t.TopRow(), 100);
    // rowAt counts from 0: 99 is the row that TopRow calls 100.
    EXPECT_EQ(t.view()->rowAt(0), 99) << "the first row shown stays where the user left it";
}

// The system asking the program to end (the signal handler's flag, before the
// event loop hears of it) or a close under way stops a listing: a year of
// history must not keep the close waiting.
TEST_F(HistoryTablesTest, AListingStopsWhenTheProgramIsAskedToEnd) {
    for (const char* f : {"a.mp3", "b.mp3", "c.mp3"})
        Ecrire(Historique(QStringLiteral("DL"), QStringLiteral("000001"), L(f)));
    const struct {
        const char* quoi;
        // Lambdas without captures convert to plain function pointers, which is also what lets the
        // test tell the cases apart by comparing regler.
        void (*regler)(bool);
    } cas[] = {
        {"signal", [](bool oui) { ArretSystemeRecu = oui; }},
        {"close under way", [](bool oui) { FermetureEnCours = oui; }},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.quoi);
        // A normal listing first, so the three rows must go when the stopped one begins.
        AfficherDetailDL(QStringLiteral("000001"));
        EXPECT_EQ(fpSpreadDLDetail().MaxRows(), 3);
        const qsizetype marque = Marque();
        c.regler(true);
        AfficherDetailDL(QStringLiteral("000001"));
        // The flag is global and is lowered before the checks, so neither the next case nor a
        // later test starts while the program seems to be closing.
        c.regler(false);
        EXPECT_EQ(fpSpreadDLDetail().MaxRows(), 0);
        EXPECT_EQ(S(NoDLAffiche), "000001");
        // Only the signal case is checked for its line, since the log is silent while a close is
        // under way.
        if (c.regler == cas[0].regler) {
            EXPECT_EQ(LignesDepuis(marque)
                          .filter(QStringLiteral("listing stopped after 0 rows: the program is closing"))
                          .size(),
                      1);
        }
    }
}

// Waits, events running, until `fait` holds (the listing's own state), at most
// `ms`; whether it holds.
bool Attendre(const std::function<bool()>& fait, int ms = 30000) {
    QElapsedTimer t;
    t.start();
    while (!fait() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Asks once more instead of reporting a timeout, so a condition met during the last round of
    // events still counts.
    return fait();
}

// A long listing is walked in slices from the event loop: a timer and a
// datagram are handled while it walks, the table shows no row until the walk
// has ended, then every row at once, in key order.
TEST_F(HistoryTablesTest, ALongListingLetsTheLoopTurnAndShowsEveryRowAtTheEnd) {
    constexpr int kFichiers = 60;
    // Five records a slice make the 60 files take about a dozen slices, which leaves turns for the
    // timer and the datagram.
    SetHistoryFillSliceForTests(5);
    QUdpSocket recepteur;
    // Port 0 lets the system pick a free port; the sender reads it back with localPort.
    ASSERT_TRUE(recepteur.bind(QHostAddress(QStringLiteral("127.0.0.2")), 0));
    QUdpSocket emetteur;
    for (const Side* side : {&kDL, &kUL}) {
        SCOPED_TRACE(side->type);
        for (int i = 0; i < kFichiers; ++i)
            Ecrire(Historique(L(side->type), QStringLiteral("000001"),
                              QStringLiteral("f%1.mp3").arg(i, 3, 10, QLatin1Char('0'))));
        // The walk must stop before this record, so the final count is 60 and not 61.
        Ecrire(Historique(L(side->type), QStringLiteral("000002"), QStringLiteral("autre.mp3")));
        const QString type = L(side->type);
        // -1 means the handler never ran, which 0 rows couldn't be told from.
        int lignesAuTic = -1, lignesAuDatagramme = -1;
        bool enCoursAuTic = false, enCoursAuDatagramme = false;
        // Queued before the listing starts but run only once events are processed, so it fires
        // between slices.
        QTimer::singleShot(0, [&] {
            enCoursAuTic = RemplissageHistoriqueEnCours(type);
            lignesAuTic = side->table(0).MaxRows();
        });
        const QMetaObject::Connection c = QObject::connect(&recepteur, &QUdpSocket::readyRead, [&] {
            while (recepteur.hasPendingDatagrams()) recepteur.receiveDatagram();
            // Read after the socket has been drained: with a datagram left pending, readyRead
            // would not be emitted again for the upload pass.
            enCoursAuDatagramme = RemplissageHistoriqueEnCours(type);
            lignesAuDatagramme = side->table(0).MaxRows();
        });

        side->lister(QStringLiteral("000001"));
        // The call has returned with the walk unfinished and the rows gathered so far kept out of
        // the table.
        EXPECT_TRUE(RemplissageHistoriqueEnCours(type));
        EXPECT_EQ(side->table(0).MaxRows(), 0);
        emetteur.writeDatagram(QByteArray("<Do:Check>"), QHostAddress(QStringLiteral("127.0.0.2")),
                               recepteur.localPort());
        ASSERT_TRUE(Attendre([&] { return !RemplissageHistoriqueEnCours(type); }));
        // The receiver outlives this pass of the loop but the captured locals don't, so the
        // handler must go before they do.
        QObject::disconnect(c);

        EXPECT_TRUE(enCoursAuTic) << "the timer ran while the listing walked";
        EXPECT_TRUE(enCoursAuDatagramme) << "the datagram was handled while the listing walked";
        EXPECT_EQ(lignesAuTic, 0);
        EXPECT_EQ(lignesAuDatagramme, 0);
        const QStringList fichiers = Lignes(side->table(0), 2, 2);
        ASSERT_EQ(fichiers.size(), kFichiers);
        for (int i = 0; i < kFichiers; ++i)
            EXPECT_EQ(S(fichiers[i]), S(QStringLiteral("f%1.mp3").arg(i, 3, 10, QLatin1Char('0'))));
        EXPECT_EQ(S(*side->noAffiche), "000001");
    }
}

// A listing begun while another walks (the user picks another task, a run
// ends) replaces it: the table ends with the second task's rows only, and the
// first one's remaining slices put nothing in it.
TEST_F(HistoryTablesTest, ASecondListingDuringTheFirstShowsOnlyItsOwnRows) {
    SetHistoryFillSliceForTests(5);
    for (int i = 0; i < 40; ++i)
        Ecrire(Historique(QStringLiteral("DL"), QStringLiteral("000001"),
                          QStringLiteral("a%1.mp3").arg(i, 2, 10, QLatin1Char('0'))));
    for (int i = 0; i < 12; ++i)
        Ecrire(Historique(QStringLiteral("DL"), QStringLiteral("000002"),
                          QStringLiteral("b%1.mp3").arg(i, 2, 10, QLatin1Char('0'))));
    // The same second listing, begun after the first's first slice and after
    // several of them; and one that finds nothing.
    const struct {
        const char* no;
        // The timer tick on which the second listing begins, counted from 0.
        int apresTics;
        int lignes;
    } cas[] = {{"000002", 0, 12}, {"000002", 3, 12}, {"000009", 1, 0}};
    for (const auto& c : cas) {
        SCOPED_TRACE(c.no);
        SCOPED_TRACE(c.apresTics);
        AfficherDetailDL(QStringLiteral("000001"));
        ASSERT_TRUE(RemplissageHistoriqueEnCours(QStringLiteral("DL")));
        int tics = 0;
        bool encorePremier = false;
        QTimer tic;
        tic.setInterval(0);
        QObject::connect(&tic, &QTimer::timeout, [&] {
            // The counter rises on each tick but matches once, so the second listing is started a
            // single time: with apresTics 3, on the fourth tick.
            if (tics++ != c.apresTics) return;
            // Sampled just before the replacement; if the first listing had already ended, the
            // case would prove nothing.
            encorePremier = RemplissageHistoriqueEnCours(QStringLiteral("DL")) &&
                            NoDLAffiche == QStringLiteral("000001");
            AfficherDetailDL(L(c.no));
        });
        tic.start();
        ASSERT_TRUE(Attendre([&] {
            // Without the test on tics the wait could end in the moment before the second listing
            // has begun.
            return tics > c.apresTics && !RemplissageHistoriqueEnCours(QStringLiteral("DL"));
        }));
        // Slices of the first listing still queued have had their turn.
        const int vu = tics;
        // Three more ticks of the timer, enough turns of the loop for a leftover slice to do its
        // damage if it still could.
        ASSERT_TRUE(Attendre([&] { return tics > vu + 2; }));
        tic.stop();
        EXPECT_TRUE(encorePremier) << "the second listing began while the first walked";
        const QStringList lignes = Lignes(fpSpreadDLDetail(), 1, 2);
        EXPECT_EQ(lignes.size(), c.lignes) << S(lignes);
        for (const QString& l : lignes) EXPECT_TRUE(l.startsWith(L(c.no))) << S(l);
        EXPECT_EQ(S(NoDLAffiche), c.no);
    }
}

// A close or a system stop during a long listing ends it at its next slice,
// and so does the history file being closed (the base closed for a restart):
// no read reaches a closed file, nothing is reported, the table stays empty.
TEST_F(HistoryTablesTest, ALongListingEndsQuietlyWhenTheProgramClosesOrTheFileIsClosed) {
    SetHistoryFillSliceForTests(5);
    for (int i = 0; i < 30; ++i)
        Ecrire(Historique(QStringLiteral("DL"), QStringLiteral("000001"),
                          QStringLiteral("f%1.mp3").arg(i, 2, 10, QLatin1Char('0'))));
    const struct {
        const char* quoi;
        void (*regler)(bool);
        // The end of the expected log line, or null where no line can be expected.
        const char* ligne;
    } cas[] = {
        // The log writes nothing more once the close is under way.
        {"close under way", [](bool oui) { FermetureEnCours = oui; }, nullptr},
        {"signal", [](bool oui) { ArretSystemeRecu = oui; }, "the program is closing"},
        {"file closed",
         [](bool oui) {
             // Does nothing when called with false, so the file stays closed and this case has to
             // remain the last.
             if (oui) FichierPervasiveFermer(0, 1, 1, kFichierHistoriques);
         },
         "the history file was closed"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.quoi);
        AfficherDetailDL(QStringLiteral("000001"));
        ASSERT_TRUE(RemplissageHistoriqueEnCours(QStringLiteral("DL")));
        const qsizetype marque = Marque();
        c.regler(true);
        // The condition is kept on until the walk has ended; lowering it earlier could let the
        // next slice carry on.
        ASSERT_TRUE(Attendre([] { return !RemplissageHistoriqueEnCours(QStringLiteral("DL")); }));
        c.regler(false);
        EXPECT_EQ(fpSpreadDLDetail().MaxRows(), 0);
        const QStringList lignes = LignesDepuis(marque);
        EXPECT_EQ(Rapports(lignes), 0) << S(lignes);
        if (c.ligne) {
            // Five rows is exactly one slice: it is read inside the call, before regler runs, and
            // the next slice stops without reading. Those five rows never reach the table.
            const QString attendue =
                QStringLiteral("History table of DL000001: listing stopped after 5 rows: ") +
                L(c.ligne);
            EXPECT_EQ(lignes.filter(attendue).size(), 1) << S(lignes);
        }
    }
}

TEST_F(HistoryTablesTest, ARightClickKeepsTheRowAndPopsTheSidesMenu) {
    for (const Side* side : {&kDL, &kUL}) {
        SCOPED_TRACE(side->type);
        menus_.clear();
        for (const char* f : {"a.mp3", "b.mp3"})
            Ecrire(Historique(L(side->type), QStringLiteral("000001"), L(f)));
        side->lister(QStringLiteral("000001"));

        // Column first, then row: row 2 is b.mp3.
        side->clicDroit(4, 2);
        // A reference to the live selection, so the checks after the later clicks see what those
        // clicks wrote.
        const HistorySelection& s = *side->selection;
        EXPECT_EQ(s.Feuille, 1);
        EXPECT_EQ(s.Colonne, 4);
        EXPECT_EQ(s.Ligne, 2);
        EXPECT_EQ(S(s.No), "000001");
        EXPECT_EQ(S(s.Fichier), "b.mp3");
        EXPECT_EQ(S(menus_), side->groupe);

        // Column 1 is kept on exactly six characters.
        for (const auto& [cellule, no] : {std::pair{"12", "12    "}, {"1234567", "123456"}}) {
            // The cell is changed in the table and not in the file, which shows that the selection
            // takes its number from the cell: "12" is padded to six characters and "1234567" loses
            // its last.
            side->table(0).SetText(1, 1, L(cellule));
            side->clicDroit(1, 1);
            EXPECT_EQ(S(s.No), no);
            EXPECT_EQ(S(s.Fichier), "a.mp3");
        }
        // One menu for the first click and one for each of the two cell texts.
        EXPECT_EQ(menus_.size(), 3);

        // The header row and the space below the rows name no record.
        for (int ligne : {0, -1, 3}) {
            // The table has two rows, so 0, -1 and 3 all fall outside them. The selection must
            // still be that of the last valid click, column 1 of row 1, and no further menu pops.
            side->clicDroit(2, ligne);
            EXPECT_EQ(s.Ligne, 1) << ligne;
            EXPECT_EQ(s.Colonne, 1) << ligne;
            EXPECT_EQ(S(s.No), "123456") << ligne;
        }
        EXPECT_EQ(menus_.size(), 3);
    }
    // Nothing on the upload table reaches the download selection.
    EXPECT_EQ(S(HistorySelectionDL.Fichier), "a.mp3");
}

TEST_F(HistoryTablesTest, TheMainWindowPopsTheMenuOfTheTableClicked) {
    // Called for its effect: creating the window puts its own menu hook in place of the one from
    // SetUp, which is why menus_ stays empty to the end.
    Frm_Main& fenetre = MainWindow();
    (void)fenetre;
    for (const Side* side : {&kDL, &kUL}) {
        Ecrire(Historique(L(side->type), QStringLiteral("000001"), QStringLiteral("a.mp3")));
        side->lister(QStringLiteral("000001"));
    }
    FrmMenu& m = MenuWindow();
    // Emits the table's signal directly, so the window's connection is tested without a mouse
    // event. The arguments are column, then row.
    emit fpSpreadULDetail().RightClick(2, 1);
    EXPECT_TRUE(m.Mnu07->isVisible());
    EXPECT_FALSE(m.Mnu03->isVisible());
    // Hidden by hand so that the next visibility check tells only of the next click.
    m.Mnu07->hide();
    emit fpSpreadDLDetail().RightClick(2, 1);
    EXPECT_TRUE(m.Mnu03->isVisible());
    m.Mnu03->hide();
    emit fpSpreadDLDetail().RightClick(2, 0);
    EXPECT_FALSE(m.Mnu03->isVisible()) << "a click outside the rows pops nothing";
    EXPECT_EQ(S(HistorySelectionUL.Fichier), "a.mp3");
    EXPECT_EQ(S(menus_), "") << "the window's hook replaced the test's";
}

}  // namespace
}  // namespace dz::test
