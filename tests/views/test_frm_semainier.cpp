// The weekly calendar on real exclusion and history files: the days and
// minutes of each frequency, the run length from the histories, the colours
// of overlapping runs, the station test, the hour list, an unload asked while
// it builds, and that it writes nothing.
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QHeaderView>
#include <QTableView>
#include <QTimer>
#include <map>

#include "database/db_fixture.h"
#include "database/typed_table.h"
#include "options/options_store.h"
#include "tasks/tableur.h"
#include "tasks/task_history.h"
#include "views/frm_semainier.h"

namespace dz::test {
namespace {

std::string S(const QStringList& l) {
    return l.join(QLatin1Char('\n')).toStdString();
}

// One download row as the task table holds it.
struct Ligne {
    const char* no;
    const char* libelle;
    const char* actif;
    const char* poste;
    const char* frequence;
    const char* semaine;
    const char* heure;
    const char* exclusion;
};

class SemainierTest : public DatabaseTest {
  protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        CreerEtOuvrir(21);
        CreerEtOuvrir(kFichierHistoriques);
        StockOptions.UDP.NomPoste = QStringLiteral("STUDIO1");
        InitGeneralTableur(true, true);
        SetSemainierDechargeHook([this] { ++decharges_; });
    }
    void TearDown() override {
        AfficherFrmSemainier(false);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SetSemainierDechargeHook(nullptr);
        DatabaseTest::TearDown();
    }

    static void Lignes(const std::vector<Ligne>& lignes) {
        FpSpread& t = fpSpreadDL();
        t.SetMaxRows(0);
        t.SetMaxRows(int(lignes.size()));
        for (int r = 1; r <= int(lignes.size()); ++r) {
            const Ligne& l = lignes[size_t(r - 1)];
            const std::pair<int, const char*> cellules[] = {
                {1, l.no},        {3, l.libelle},  {4, l.actif},  {8, l.poste},
                {9, l.frequence}, {14, l.semaine}, {17, l.heure}, {22, l.exclusion}};
            for (const auto& [c, texte] : cellules) t.SetText(c, r, QString::fromUtf8(texte));
        }
    }
    static void Historique(const QString& no, const QString& fichier, qint32 secondes,
                           const QString& type = QStringLiteral("DL")) {
        TaskHistoryRecord h;
        h.TypeTache = type;
        h.No = no;
        h.Fichier = fichier;
        h.Duree = secondes;
        h.Mode = QStringLiteral("O");
        ASSERT_EQ(EcrireHistorique(0, h, QStringLiteral("Test:Historique")), 0);
    }
    // Hours marked with `lettre` for (day, hour); a 168-character mask.
    static void Exclusion(const QString& code, const QString& masque) {
        TypedTableRecord r;
        r.Type = QStringLiteral("EXCLU");
        r.Code = code;
        r.Label = QStringLiteral("Exclusion");
        r.SetDataAt(1, masque);
        QByteArray enreg = r.ToImage();
        QString cle;
        ASSERT_EQ(
            BTRieve(0, btr::op::kInsert, cle, 0, 21, 1, QStringLiteral("Test:Exclusion"), enreg),
            0);
    }
    static QString Masque(std::initializer_list<std::tuple<int, int, int, QChar>> plages) {
        QString m(168, QLatin1Char('N'));
        for (const auto& [jour, de, a, lettre] : plages)
            for (int h = de; h <= a; ++h) m[(jour - 1) * 24 + h] = lettre;
        return m;
    }

    FrmSemainier& Ouvrir() {
        AfficherFrmSemainier(true);
        FrmSemainier* f = SemainierOuvert();
        EXPECT_NE(f, nullptr);
        return *f;
    }
    static void Fermer() {
        AfficherFrmSemainier(false);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Each row of a day's sheet: its label and the runs of marked minute
    // columns, "Journal: 512-514".
    static QStringList Feuille(FpSpread& g, int jour) {
        g.SetSheet(jour);
        QStringList lignes;
        for (int r = 1; r <= g.MaxRows(); ++r) {
            QStringList plages;
            for (int c = 2; c <= g.MaxCols(); ++c) {
                if (g.GetText(c, r) != QLatin1String("x")) continue;
                int fin = c;
                while (fin + 1 <= g.MaxCols() && g.GetText(fin + 1, r) == QLatin1String("x")) ++fin;
                plages << (fin == c ? QString::number(c) : QStringLiteral("%1-%2").arg(c).arg(fin));
                c = fin;
            }
            lignes << (g.GetText(1, r) + QLatin1Char(':') +
                       (plages.isEmpty() ? QString()
                                         : QLatin1Char(' ') + plages.join(QLatin1Char(','))));
        }
        return lignes;
    }
    static std::array<QStringList, 7> Semaine(FpSpread& g) {
        std::array<QStringList, 7> s;
        for (int j = 1; j <= 7; ++j) s[size_t(j - 1)] = Feuille(g, j);
        return s;
    }

    int decharges_ = 0;
};

QString Horaire(int minute, const std::vector<int>& heures) {
    QStringList c;
    for (int h : heures) c << QString::number(h * 60 + minute + 2);
    return c.join(QLatin1Char(','));
}

std::vector<int> Heures(int de, int a) {
    std::vector<int> h;
    for (int i = de; i <= a; ++i) h.push_back(i);
    return h;
}

TEST_F(SemainierTest, EachFrequencyDrawsItsDaysAndMinutes) {
    Exclusion(QStringLiteral("00001"), Masque({{3, 10, 10, QLatin1Char('O')}}));
    // Hourly: all of Monday out ("y"), Wednesday up to 22h ("o").
    Exclusion(QStringLiteral("00002"),
              Masque({{1, 0, 23, QLatin1Char('y')}, {3, 0, 22, QLatin1Char('o')}}));
    Exclusion(QStringLiteral("00003"), QString(168, QLatin1Char('O')));
    Historique(QStringLiteral("000001"), QStringLiteral("a.mp3"), 170);
    Historique(QStringLiteral("000001"), QStringLiteral("b.mp3"), 190);
    Historique(QStringLiteral("000005"), QStringLiteral("nuit.mp3"), 120);

    const QString tout24 = Horaire(15, Heures(0, 23));
    struct Cas {
        const char* quoi;
        std::vector<Ligne> lignes;
        std::array<const char*, 7> jours;  // each sheet's rows, joined by "\n"
    };
    const Cas cas[] = {
        {"daily at 08:30, 180 s on average: three minutes on every day",
         {{"000001", "Journal", "1", "", "5", "0", "08:30", ""}},
         {"Journal: 512-514", "Journal: 512-514", "Journal: 512-514", "Journal: 512-514",
          "Journal: 512-514", "Journal: 512-514", "Journal: 512-514"}},
        {"weekdays at 10:00, Wednesday 10h excluded",
         {{"000002", "Pub", "1", "", "7", "0", "10:00", "00001"}},
         {"Pub: 602", "Pub: 602", "", "Pub: 602", "Pub: 602", "", ""}},
        {"weekdays and holidays at midnight",
         {{"000002", "Nuit", "1", "", "9", "0", "00:00", ""}},
         {"Nuit: 2", "Nuit: 2", "Nuit: 2", "Nuit: 2", "Nuit: 2", "", ""}},
        {"weekly on Wednesday, drawn despite its exclusion",
         {{"000003", "Hebdo", "1", "", "4", "3", "10:00", "00001"}},
         {"", "", "Hebdo: 602", "", "", "", ""}},
        {"weekly with no weekday draws nothing",
         {{"000003", "Hebdo", "1", "", "4", "0", "10:00", ""}},
         {"", "", "", "", "", "", ""}},
        {"weekends at 23:59, two minutes cut at midnight",
         {{"000005", "Fin", "1", "", "8", "0", "23:59", ""}},
         {"", "", "", "", "", "Fin: 1441", "Fin: 1441"}},
        {"a stored mask of 168 \"O\" and an unknown code exclude nothing",
         {{"000006", "Tous", "1", "", "5", "0", "10:00", "00003"},
          {"000007", "Inconnu", "1", "", "5", "0", "11:00", "00009"}},
         {"Tous: 602\nInconnu: 662", "Tous: 602\nInconnu: 662", "Tous: 602\nInconnu: 662",
          "Tous: 602\nInconnu: 662", "Tous: 602\nInconnu: 662", "Tous: 602\nInconnu: 662",
          "Tous: 602\nInconnu: 662"}},
        {"event, year, month and unknown frequencies never appear",
         {{"000008", "E", "1", "", "1", "1", "10:00", ""},
          {"000009", "A", "1", "", "2", "1", "10:00", ""},
          {"000010", "M", "1", "", "3", "1", "10:00", ""},
          {"000011", "X", "1", "", "10", "1", "10:00", ""}},
         {"", "", "", "", "", "", ""}},
    };
    for (const Cas& c : cas) {
        Lignes(c.lignes);
        FrmSemainier& f = Ouvrir();
        const auto semaine = Semaine(*f.fpSpreadSemaine);
        for (int j = 0; j < 7; ++j)
            EXPECT_EQ(S(semaine[size_t(j)]), c.jours[size_t(j)]) << c.quoi << ", day " << j + 1;
        Fermer();
    }

    // Hourly at minute 15 (its hour part unused): one row on every sheet,
    // even on a day whose every hour is excluded.
    Lignes({{"000004", "Flash", "1", "", "6", "0", "03:15", "00002"}});
    FrmSemainier& f = Ouvrir();
    const auto semaine = Semaine(*f.fpSpreadSemaine);
    EXPECT_EQ(S(semaine[0]), "Flash:");
    EXPECT_EQ(S(semaine[1]), ("Flash: " + tout24).toStdString());
    EXPECT_EQ(S(semaine[2]), ("Flash: " + Horaire(15, {23})).toStdString());
    for (int j = 3; j < 7; ++j)
        EXPECT_EQ(S(semaine[size_t(j)]), ("Flash: " + tout24).toStdString()) << j + 1;
}

// The history's average in whole seconds, to the nearest minute from 61 s
// on; only the task's own records count, whatever their names.
TEST_F(SemainierTest, TheRunLengthIsTheTasksAverageTransferToTheNearestMinute) {
    struct Cas {
        const char* no;
        std::vector<qint32> secondes;
        int minutes;
        const char* quoi;
    };
    const Cas cas[] = {
        {"000001", {}, 1, "no history"},
        {"000002", {60}, 1, "60 s"},
        {"000003", {89}, 1, "89 s"},
        {"000004", {90}, 2, "90 s, a half minute goes up"},
        {"000005", {150}, 3, "150 s"},
        {"000006", {89, 90}, 1, "an average of 89.5 s is 89 s"},
        {"000007", {60, 240}, 3, "a name above 0xFF once read as text still counts"},
    };
    std::vector<Ligne> lignes;
    const char* heures[] = {"01:00", "02:00", "03:00", "04:00", "05:00", "06:00", "07:00"};
    for (size_t i = 0; i < std::size(cas); ++i) {
        int n = 0;
        for (qint32 s : cas[i].secondes)
            Historique(
                QString::fromLatin1(cas[i].no),
                (n++ == 1 ? QStringLiteral("\u20ACuro %1.mp3") : QStringLiteral("f%1.mp3")).arg(s),
                s);
        lignes.push_back({cas[i].no, cas[i].no, "1", "", "5", "0", heures[i], ""});
    }
    // Records of the next task and of the upload with the same number.
    Historique(QStringLiteral("000008"), QStringLiteral("long.mp3"), 3600);
    Historique(QStringLiteral("000001"), QStringLiteral("up.mp3"), 3600, QStringLiteral("UL"));
    Lignes(lignes);
    FrmSemainier& f = Ouvrir();
    const QStringList lundi = Feuille(*f.fpSpreadSemaine, 1);
    ASSERT_EQ(lundi.size(), qsizetype(std::size(cas)));
    for (size_t i = 0; i < std::size(cas); ++i) {
        const int debut = int(i + 1) * 60 + 2;
        const int fin = debut + cas[i].minutes - 1;
        const QString attendu =
            QString::fromLatin1(cas[i].no) + QStringLiteral(": ") +
            (fin == debut ? QString::number(debut) : QStringLiteral("%1-%2").arg(debut).arg(fin));
        EXPECT_EQ(lundi[qsizetype(i)].toStdString(), attendu.toStdString()) << cas[i].quoi;
    }
}

// Blank and this computer's name (any letter case) are drawn, even when the
// options keep this computer to UDP orders; another computer's task and an
// inactive one are not.
TEST_F(SemainierTest, OnlyActiveTasksOfThisComputerAreDrawn) {
    StockOptions.General.Questions[1] = 1;
    Lignes({{"000001", "Blanc", "1", "  ", "5", "0", "08:00", ""},
            {"000002", "Ici", "1", "studio1", "5", "0", "09:00", ""},
            {"000003", "Ailleurs", "1", "STUDIO2", "5", "0", "10:00", ""},
            {"000004", "Inactif", "0", "", "5", "0", "11:00", ""}});
    FrmSemainier& f = Ouvrir();
    for (int j = 1; j <= 7; ++j)
        EXPECT_EQ(S(Feuille(*f.fpSpreadSemaine, j)), "Blanc: 482\nIci: 542") << j;
}

// Two tasks in the same minute: both marks and both labels magenta; every
// other mark green; a row that overlaps nowhere keeps its row colour.
TEST_F(SemainierTest, OverlapsAreMagentaWithTheirLabelsAndOtherMarksGreen) {
    Historique(QStringLiteral("000001"), QStringLiteral("a.mp3"), 180);
    Lignes({{"000001", "Journal", "1", "", "5", "0", "08:30", ""},
            {"000002", "Meteo", "1", "", "5", "0", "08:32", ""},
            {"000003", "Flash", "1", "", "5", "0", "09:00", ""}});
    FrmSemainier& f = Ouvrir();
    FpSpread& g = *f.fpSpreadSemaine;
    const std::string vert = "#00ff00", magenta = "#ff00ff", blanc = "#ffffff", bleu = "#e1f0ff";
    auto couleur = [&](int c, int r) {
        g.SetCol(c);
        g.SetRow(r);
        return g.BackColor().name().toStdString();
    };
    for (int j = 1; j <= 7; ++j) {
        g.SetSheet(j);
        ASSERT_EQ(g.MaxRows(), 3);
        EXPECT_EQ(couleur(512, 1), vert) << j;
        EXPECT_EQ(couleur(513, 1), vert) << j;
        EXPECT_EQ(couleur(514, 1), magenta) << j;
        EXPECT_EQ(couleur(514, 2), magenta) << j;
        EXPECT_EQ(couleur(1, 1), magenta) << j;
        EXPECT_EQ(couleur(1, 2), magenta) << j;
        EXPECT_EQ(couleur(542, 3), vert) << j;
        EXPECT_EQ(couleur(1, 3), blanc) << "row 3 keeps its row colour, day " << j;
        EXPECT_EQ(couleur(515, 1), blanc) << "an unmarked minute, day " << j;
        EXPECT_EQ(couleur(515, 2), bleu) << "an unmarked minute, day " << j;
    }
}

// Seven named sheets of 1441 columns under two header rows; every sheet
// shows 00:00 first, and the item of hour 12 shows column 722 first.
TEST_F(SemainierTest, TheHourListScrollsEverySheetToThatHour) {
    Lignes({{"000001", "Journal", "1", "", "5", "0", "08:30", ""}});
    FrmSemainier& f = Ouvrir();
    FpSpread& g = *f.fpSpreadSemaine;
    QStringList noms;
    for (int j = 1; j <= g.SheetCount(); ++j) {
        g.SetSheet(j);
        noms << g.SheetName();
        EXPECT_EQ(g.MaxCols(), 1441);
        EXPECT_EQ(g.LeftCol(), 2) << j;
    }
    EXPECT_EQ(S(noms), "Lundi\nMardi\nMercredi\nJeudi\nVendredi\nSamedi\nDimanche");
    const std::pair<int, const char*> entetes[] = {
        {2, "00 H|00"}, {518, "08 H|35"}, {1441, "23 H|55"}};
    for (const auto& [c, texte] : entetes)
        EXPECT_EQ((g.GetText(c, SpreadConstants::SpreadHeader) + QLatin1Char('|') +
                   g.GetText(c, SpreadConstants::SpreadHeader + 1))
                      .toStdString(),
                  texte);
    ASSERT_EQ(f.ComboHeures->count(), 24);
    EXPECT_EQ(f.ComboHeures->itemText(0), QStringLiteral("00 H"));
    EXPECT_EQ(f.ComboHeures->itemText(23), QStringLiteral("23 H"));
    EXPECT_EQ(f.ComboHeures->currentIndex(), 0);

    QApplication::processEvents();
    f.ComboHeures->setCurrentIndex(12);
    QApplication::processEvents();
    for (int j = 1; j <= g.SheetCount(); ++j) {
        g.SetSheet(j);
        EXPECT_EQ(g.LeftCol(), 722) << j;
    }
    EXPECT_EQ(g.view()->columnAt(0) + 1, 722) << "the minute shown first";
    // The labels stay in view beside the minutes, row for row.
    EXPECT_EQ(f.VueLibelles->model()->data(f.VueLibelles->model()->index(0, 0)).toString(),
              QStringLiteral("Journal"));
    EXPECT_EQ(f.VueLibelles->rowViewportPosition(0), g.view()->rowViewportPosition(0));

    // The window opens at its own size and may be enlarged: the grid shows
    // more minutes and more rows with it.
    QApplication::processEvents();
    EXPECT_LT(f.minimumWidth(), f.maximumWidth());
    EXPECT_LT(f.minimumHeight(), f.maximumHeight());
    const QSize avant = g.view()->viewport()->size();
    f.resize(f.width() + 300, f.height() + 200);
    QApplication::processEvents();
    EXPECT_EQ(g.view()->viewport()->width(), avant.width() + 300);
    EXPECT_EQ(g.view()->viewport()->height(), avant.height() + 200);
}

// Opening reads: no database file, task cell or record changes; closing by
// "Quitter", by the close box or by the menu entry calls the unload once.
TEST_F(SemainierTest, ItWritesNothingAndEachWayOfClosingUnloadsOnce) {
    Exclusion(QStringLiteral("00001"), Masque({{3, 10, 10, QLatin1Char('O')}}));
    Historique(QStringLiteral("000001"), QStringLiteral("a.mp3"), 180);
    Lignes({{"000001", "Journal", "1", "", "7", "0", "10:00", "00001"},
            {"000002", "Flash", "1", "", "6", "0", "00:15", ""}});
    auto donnees = [this] {
        std::map<QString, QByteArray> fichiers;
        QDirIterator it(path(QStringLiteral("Data")), QDir::Files);
        while (it.hasNext()) {
            const QString p = it.next();
            if (p.endsWith(QStringLiteral("-shm"))) continue;
            QFile fichier(p);
            EXPECT_TRUE(fichier.open(QIODevice::ReadOnly));
            fichiers[p] = fichier.readAll();
        }
        return fichiers;
    };
    auto cellules = [] {
        QStringList t;
        FpSpread& dl = fpSpreadDL();
        for (int r = 1; r <= dl.MaxRows(); ++r)
            for (int c = 1; c <= dl.MaxCols(); ++c) t << dl.GetText(c, r);
        return t;
    };
    const auto avant = donnees();
    const QStringList table = cellules();

    struct Cas {
        const char* comment;
        std::function<void(FrmSemainier&)> fermer;
    };
    const Cas cas[] = {
        {"Quitter", [](FrmSemainier& f) { f.CommandQuitter->click(); }},
        {"close box", [](FrmSemainier& f) { f.close(); }},
        {"menu entry unticked", [](FrmSemainier&) { AfficherFrmSemainier(false); }},
    };
    for (const Cas& c : cas) {
        decharges_ = 0;
        FrmSemainier& f = Ouvrir();
        EXPECT_TRUE(f.isVisible());
        QApplication::processEvents();
        c.fermer(f);
        EXPECT_EQ(SemainierOuvert(), nullptr) << c.comment;
        EXPECT_EQ(decharges_, 1) << c.comment;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_TRUE(donnees() == avant);
    EXPECT_EQ(cellules(), table);
}

// A close asked while the build services the message queue waits for the
// build's end: the window is never deleted under it.
TEST_F(SemainierTest, AnUnloadAskedDuringTheBuildWaitsForItsEnd) {
    Lignes({{"000001", "Journal", "1", "", "5", "0", "08:30", ""}});
    QTimer::singleShot(0, [] { AfficherFrmSemainier(false); });
    AfficherFrmSemainier(true);
    EXPECT_EQ(SemainierOuvert(), nullptr);
    EXPECT_EQ(decharges_, 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A history that cannot be read leaves the task one minute long and is
// reported with the calendar's build as the call's source; the calendar
// still opens.
TEST_F(SemainierTest, AnUnreadableHistoryDrawsOneMinuteAndIsReported) {
    FichierPervasiveFermer(0, 1, 1, kFichierHistoriques);
    ASSERT_FALSE(FichierOuvert(0, 1, kFichierHistoriques));
    const qsizetype marque = Marque();
    Lignes({{"000001", "Journal", "1", "", "5", "0", "08:30", ""}});
    FrmSemainier& f = Ouvrir();
    EXPECT_EQ(S(Feuille(*f.fpSpreadSemaine, 1)), "Journal: 512");
    // The report's list of calls names the calendar's build as their source.
    const QStringList lignes = LignesDepuis(marque);
    EXPECT_GE(Rapports(lignes), 1) << S(lignes);
    EXPECT_FALSE(lignes.filter(QStringLiteral("[FrmSemainier:InitGeneral]")).isEmpty())
        << S(lignes);
}

}  // namespace
}  // namespace dz::test
