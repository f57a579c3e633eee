// The main window of a started demo station, at the screen sizes stations
// use, on every tab and every FTP page: nothing covers anything and every
// text shows whole. On a real X display the same run keeps a picture of
// each view for a person to look at.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QTabBar>
#include <QTableView>
#include <QGuiApplication>
#include <QLabel>
#include <QListView>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "core/options_state.h"
#include "dialogs/frm_about.h"
#include "dialogs/frm_chrono.h"
#include "dialogs/frm_filtre.h"
#include "dialogs/frm_select_data.h"
#include "options/frm_setup.h"
#include "options/frm_setup_ftp_test.h"
#include "shell/frm_main.h"
#include "tasks/tableur.h"
#include "views/frm_semainier.h"
#include "shell_fixture.h"
#include "support/layout_check.h"

namespace dz::test {
namespace {

// Starts the demo station in the test process, walks its windows one view at a time and gathers
// what LayoutProblems finds in each view, so that a failing test lists its faults together, with
// the view each belongs to. The walkers (ChaqueVue, ChaquePage and the ChaqueVue... functions)
// bring a view to the screen, let Qt process its events and then hand its name to a callback; the
// tests differ mainly in the callback they pass. Widget geometry is settled only once those events
// have run, so every measurement follows a processEvents call. One test runs without the station
// and checks LayoutProblems itself on small windows built for the purpose, and the last one also
// saves pictures where the platform is xcb.
struct Ecran {
    int largeur, hauteur;
};
// The smallest size must stay first: two tests take kEcrans[0] as the narrowest screen, while the
// others loop over the whole array.
constexpr Ecran kEcrans[] = {{1280, 800}, {1920, 1080}};

// The window tests share this fixture. Each calls demarrer() first, because MainWindow() is only
// worth measuring once its start sequence has run.
class WindowLayoutTest : public ShellTest {
  protected:
    void demarrer() {
        // The demo data has to be in place before the form loads, so the seed comes ahead of
        // Form_Initialize and Form_Load, which run in that order.
        seed();
        MainWindow().Form_Initialize();
        MainWindow().Form_Load();
        ASSERT_TRUE(DemarrageTermine);
    }
    static void Afficher(Frm_Main& f, const Ecran& e) {
        // A maximized or full-screen window has to return to its normal state first for the size
        // set next to be the one it takes.
        f.showNormal();
        f.setGeometry(0, 0, e.largeur, e.hauteur);
        QApplication::processEvents();
    }
    // Each view of the window once: every tab, and on "Activité" the five
    // pages of both panels side by side.
    template <class F>
    static void ChaqueVue(Frm_Main& f, const Ecran& e, F&& vue) {
        Afficher(f, e);
        // The size leads each view's name, so the same fault at two sizes stays as two entries; a
        // name reads for example "1280x800-Download".
        const QString taille = QStringLiteral("%1x%2").arg(e.largeur).arg(e.hauteur);
        for (int t = 0; t < f.SftTabsMain->count(); ++t) {
            f.SftTabsMain->setCurrentIndex(t);
            QApplication::processEvents();
            // The tag identifies the tab, so the comparison depends neither on the tab's position
            // nor on its displayed caption.
            const QString onglet = f.SftTabsMain->tabTag(t);
            if (onglet != QLatin1String("Activite")) {
                vue(taille + QLatin1Char('-') + onglet);
                continue;
            }
            // The download panel's page count drives both panels, so the upload panel needs the
            // same number of pages for each of its own to be seen. Pages are numbered from 1 in
            // the name: p = 0 at the first size gives "1280x800-Activite-1".
            for (int p = 0; p < f.SftTabsDL->count(); ++p) {
                f.SftTabsDL->setCurrentIndex(p);
                f.SftTabsUL->setCurrentIndex(p);
                QApplication::processEvents();
                vue(taille + QLatin1Char('-') + onglet + QString::number(p + 1));
            }
        }
    }
};

// Each page of a tab control once, nested tab controls' pages included;
// `vue` gets the pages' captions joined by "-".
template <class F>
void ChaquePage(QTabWidget* onglets, const QString& prefixe, F&& vue) {
    // Works by recursion: a page holding tab controls is handed to ChaquePage once per control,
    // with the name built so far as the new prefix. A page is made current before anything on it
    // is visited, since a hidden page has no view to check.
    for (int i = 0; i < onglets->count(); ++i) {
        onglets->setCurrentIndex(i);
        QApplication::processEvents();
        // The ampersand marks a keyboard shortcut in a tab caption and isn't part of the visible
        // text, so it is dropped from the name.
        const QString nom = prefixe + QLatin1Char('-') + onglets->tabText(i).remove(QLatin1Char('&'));
        QList<QTabWidget*> dedans;
        // findChildren looks only below the widget it is called on, so a page that is itself a tab
        // control has to be added by hand.
        if (auto* page = qobject_cast<QTabWidget*>(onglets->widget(i))) dedans << page;
        for (QTabWidget* t : onglets->widget(i)->findChildren<QTabWidget*>()) {
            // findChildren returns tab controls at every depth. Climbing to the nearest tab
            // control above each one keeps only those directly inside this one; deeper ones are
            // reached by the recursion, and would be visited twice if they were also taken here.
            QWidget* p = t->parentWidget();
            while (p && !qobject_cast<QTabWidget*>(p)) p = p->parentWidget();
            if (p == onglets) dedans << t;
        }
        // Only a page without nested tab controls is reported under its own name. Otherwise the
        // callback runs for the innermost pages, with names such as "Options-A-B" for page B
        // inside page A.
        if (dedans.isEmpty()) vue(nom);
        for (QTabWidget* t : dedans) ChaquePage(t, nom, vue);
    }
}

// The options window on each of its pages and the FTP test window with a
// listing, as a station's screens show them.
template <class F>
void ChaqueVueOptions(F&& vue) {
    FrmSetup& o = OptionsWindow();
    o.show();
    QApplication::processEvents();
    // The walk gives only names, so this lambda adds the window that the callback has to measure.
    ChaquePage(o.SftTabsOptions, QStringLiteral("Options"), [&](const QString& nom) { vue(&o, nom); });
    o.hide();
    FrmSetupFTPTest& t = SetupFTPTestWindow();
    t.Show(nullptr);
    // Clears the list first, so the row added below is the only one on show. That row belongs to
    // the tree widget, which deletes it.
    t.listFiles->clear();
    new QTreeWidgetItem(t.listFiles, {QStringLiteral("Journal du matin 2026-12-13.mp3"), QStringLiteral("  4589312"),
                                      QStringLiteral("-rw-r--r--"), QStringLiteral("13/12/2026 07:02:11"),
                                      QStringLiteral("radio"), QStringLiteral("radio")});
    // The widest values its boxes take: a five-digit port, a long time-out.
    t.editPort->setText(QStringLiteral("49379"));
    t.editTimeout->setText(QStringLiteral("9999"));
    QApplication::processEvents();
    vue(&t, QStringLiteral("TestFTP"));
    // Deletes the test window once its view is done; the reference t must not be used after this.
    delete SetupFTPTestWindowOuverte();
}

// The About, clock and file-name help windows, each as it opens.
template <class F>
void ChaqueVuePetitesFenetres(F&& vue) {
    AfficherFrmAbout();
    QApplication::processEvents();
    // The pointer is asked for again after the events have run and is passed on as it is.
    // ProblemesDesVues turns a null pointer into a "no window" problem, and deleting a null
    // pointer does nothing.
    vue(FrmAboutOuverte(), QStringLiteral("APropos"));
    delete FrmAboutOuverte();
    AfficherFrmChrono();
    QApplication::processEvents();
    vue(FrmChronoOuverte(), QStringLiteral("Horloge"));
    delete FrmChronoOuverte();
    // Shown without their modal loop: what they show is the same.
    for (FrmFiltre* f : {static_cast<FrmFiltre*>(new FrmFiltreDL(nullptr)),
                         static_cast<FrmFiltre*>(new FrmFiltreUL(nullptr))}) {
        // The braced list above creates both help windows before the first pass, and each is
        // deleted at the end of its own pass. The casts there give the two pointers one common
        // type, without which the list's type could not be deduced.
        f->show();
        QApplication::processEvents();
        vue(f, f->objectName());
        delete f;
    }
}

// The selection chooser with each of its lists, shown without its modal
// loop: the titles list shows the demo's jingle and its category boxes.
template <class F>
void ChaqueVueChoix(F&& vue) {
    FrmSelectData& c = SelectDataWindow();
    // The fillers are stored as functions and not run here, because all three write to the same
    // window: each list must be built just before it is shown and measured.
    const std::pair<QString, std::function<void()>> listes[] = {
        {QStringLiteral("ChoixTitres"), [&] { c.InitMorceau(QStringLiteral("JIN00010"), QString()); }},
        {QStringLiteral("ChoixServeursFTP"), [&] { c.InitServeurFTP(QString()); }},
        {QStringLiteral("ChoixExclusions"), [&] { c.InitExclusion(QString()); }},
    };
    for (const auto& [nom, construire] : listes) {
        construire();
        c.show();
        QApplication::processEvents();
        vue(&c, nom);
        // Hidden between lists, so each one is built in a closed window and then shown anew, as at
        // an opening.
        c.hide();
    }
    // Comes after the loop because the lambdas in listes hold a reference to the window.
    DetruireSelectDataWindow();
}

// The check itself: each fault of a small window is named, and a window
// without faults passes (a control laid on a frame's border beside its
// title is no fault).
TEST(LayoutCheckTest, NamesEachFaultAndPassesAWindowThatReadsWell) {
    struct Cas {
        const char* faute;  // nullptr: the window reads well
        // Builds the case's widgets as children of the window it receives, which then owns and
        // deletes them.
        std::function<void(QWidget*)> construire;
    };
    // Creates a named label at a fixed place given as x, y, width and height. The name matters
    // because the expected messages identify widgets by object name.
    auto etiquette = [](QWidget* p, const QString& nom, const QString& texte, QRect r) {
        auto* l = new QLabel(texte, p);
        l->setObjectName(nom);
        l->setGeometry(r);
        return l;
    };
    // Apart from the first case, each window holds exactly one fault, and its text is the part of
    // the message that must appear. Widgets that aren't meant to be at fault need enough room and
    // a clear place, or the count of one problem checked below would fail.
    const Cas cas[] = {
        {nullptr,
         [&](QWidget* w) {
             etiquette(w, QStringLiteral("Serveur"), QStringLiteral("Serveur"), {10, 10, 120, 20});
             auto* cadre = new QGroupBox(QStringLiteral("Downloads"), w);
             cadre->setObjectName(QStringLiteral("Cadre"));
             cadre->setGeometry(10, 40, 300, 150);
             auto* liste = new QTreeWidget(cadre);
             liste->setObjectName(QStringLiteral("Liste"));
             liste->setHeaderLabels({QStringLiteral("Nom")});
             liste->setGeometry(10, 40, 280, 100);
             // The box covers y 40 to 60 and so sits across the frame's top border at y 40, at x
             // 240, well to the right of the frame's left end. This is the accepted arrangement;
             // the last case moves the box to the left end.
             auto* annee = new QComboBox(w);
             annee->setObjectName(QStringLiteral("Annee"));
             annee->setGeometry(240, 40, 60, 20);
         }},
        {"Serveur (10,10 120x20) overlaps Port",
         [&](QWidget* w) {
             // This label spans x 10 to 130 and the next one begins at x 100 on the same row, so
             // they share a strip 30 pixels wide.
             etiquette(w, QStringLiteral("Serveur"), QStringLiteral("Serveur"), {10, 10, 120, 20});
             etiquette(w, QStringLiteral("Port"), QStringLiteral("21"), {100, 10, 40, 20});
         }},
        {"Loin (380,10 60x20) lies outside",
         [&](QWidget* w) { etiquette(w, QStringLiteral("Loin"), QStringLiteral("x"), {380, 10, 60, 20}); }},
        {"Court: text \"Mot de passe\"",
         [&](QWidget* w) { etiquette(w, QStringLiteral("Court"), QStringLiteral("Mot de passe"), {10, 10, 30, 20}); }},
        {"Bouton: text \"Dossier parent\"",
         [&](QWidget* w) {
             auto* b = new QPushButton(QStringLiteral("Dossier parent"), w);
             b->setObjectName(QStringLiteral("Bouton"));
             b->setGeometry(10, 10, 40, 25);
         }},
        {"Case: text \"Sécurité SSL\"",
         [&](QWidget* w) {
             auto* c = new QCheckBox(QStringLiteral("Sécurité SSL"), w);
             c->setObjectName(QStringLiteral("Case"));
             c->setGeometry(10, 10, 40, 20);
         }},
        {"Liste: header 1 \"Propriétaire\"",
         [&](QWidget* w) {
             auto* l = new QTreeWidget(w);
             l->setObjectName(QStringLiteral("Liste"));
             l->setHeaderLabels({QStringLiteral("Propriétaire"), QStringLiteral("Groupe")});
             // Column 0 gets 20 pixels, too few for its caption, while the last column stretches
             // over the remaining width. Only the first header is cut, and the message counts it
             // from 1.
             l->setColumnWidth(0, 20);
             l->setGeometry(10, 10, 300, 100);
         }},
        {"Dedans covers the title of Cadre",
         [&](QWidget* w) {
             auto* cadre = new QGroupBox(QStringLiteral("Downloads"), w);
             cadre->setObjectName(QStringLiteral("Cadre"));
             cadre->setGeometry(10, 10, 300, 150);
             // The label is a child of the frame, so its place is relative to the frame: y 0 puts
             // it on the title row.
             etiquette(cadre, QStringLiteral("Dedans"), QStringLiteral("x"), {5, 0, 40, 20});
         }},
        // The selected tab drawn bold in the room of its regular title.
        {"Onglets: tab title cut: QTabBar \"Serveurs de streaming\"",
         [&](QWidget* w) {
             auto* t = new QTabBar(w);
             t->setObjectName(QStringLiteral("Onglets"));
             // Without this the tabs could stretch to fill the bar, and the cut title would gain
             // room.
             t->setExpanding(false);
             t->addTab(QStringLiteral("FTP"));
             t->addTab(QStringLiteral("Serveurs de streaming"));
             t->setCurrentIndex(1);
             // Measured in the regular font, plus 2 pixels. The style sheet fixes every tab to
             // this width, so the title fits in regular type but not in the wider bold of the
             // selected tab.
             const int place = t->fontMetrics().horizontalAdvance(QStringLiteral("Serveurs de streaming")) + 2;
             t->setStyleSheet(QStringLiteral("QTabBar::tab { padding: 2px 6px; min-width: %1px; max-width: %1px; }\n"
                                             "QTabBar::tab:selected { font-weight: bold; }")
                                  .arg(place));
             // Taken after the style sheet is set, so that the height includes its padding.
             t->setGeometry(10, 10, 380, t->sizeHint().height());
         }},
        {"Cadre (10,10 300x150) overlaps Annee",
         [&](QWidget* w) {
             auto* cadre = new QGroupBox(QStringLiteral("Downloads"), w);
             cadre->setObjectName(QStringLiteral("Cadre"));
             cadre->setGeometry(10, 10, 300, 150);
             auto* annee = new QComboBox(w);
             annee->setObjectName(QStringLiteral("Annee"));
             // The box is a sibling of the frame, not a child, and lies near its left end on the
             // title row, so it counts as an overlap and not as a control beside the title.
             annee->setGeometry(20, 12, 60, 20);
         }},
    };
    for (const Cas& c : cas) {
        QWidget fenetre;
        // The size the cases are laid out for: the label "Loin" runs from x 380 to 440 and so
        // passes the right edge at 400.
        fenetre.resize(400, 300);
        c.construire(&fenetre);
        fenetre.show();
        QApplication::processEvents();
        const QStringList problemes = LayoutProblems(&fenetre);
        if (!c.faute) {
            EXPECT_TRUE(problemes.isEmpty()) << problemes.join(QLatin1Char('\n')).toStdString();
            continue;
        }
        // Exactly one problem is wanted, so a check that names the right fault but adds a false
        // one fails too.
        EXPECT_EQ(problemes.size(), 1) << c.faute << ": " << problemes.join(QLatin1Char('\n')).toStdString();
        // The expectation above doesn't stop the test, so the list may be empty here and must be
        // tested before its first entry is read. The expected text holds accented letters, hence
        // the conversion from UTF-8.
        EXPECT_TRUE(!problemes.isEmpty() && problemes[0].contains(QString::fromUtf8(c.faute)))
            << c.faute << " not in: " << problemes.join(QLatin1Char('\n')).toStdString();
    }
}

TEST_F(WindowLayoutTest, NothingCoversAnythingAndEveryTextShowsWhole) {
    demarrer();
    Frm_Main& f = MainWindow();
    QStringList problemes;
    for (const Ecran& e : kEcrans)
        ChaqueVue(f, e, [&](const QString& vue) {
            for (const QString& p : LayoutProblems(&f)) problemes << vue + QStringLiteral(": ") + p;
        });
    // Every entry carries its view's name, so this only merges repeats within one view; a fault
    // seen on two tabs is still listed for both.
    problemes.removeDuplicates();
    EXPECT_TRUE(problemes.isEmpty()) << problemes.join(QLatin1Char('\n')).toStdString();
}

// Each view a walk over windows shows: what the layout check finds, and a
// window larger than a station's screen.
template <class Parcours>
QStringList ProblemesDesVues(Parcours&& chaqueVue) {
    // Takes a walk as its argument and supplies the callback itself, so tests of separate windows
    // share the same checks. The name is put in front of each problem, which makes the joined list
    // readable as a failure message.
    QStringList problemes;
    chaqueVue([&](QWidget* fenetre, const QString& vue) {
        // Must come first, since everything below uses the window.
        if (!fenetre) {
            problemes << vue + QStringLiteral(": no window");
            return;
        }
        for (const QString& p : LayoutProblems(fenetre)) problemes << vue + QStringLiteral(": ") + p;
        // The frame geometry includes the title bar and borders, which also need room on the
        // screen. Each size is tested separately: a window 1300 pixels wide and 700 high is
        // reported for 1280x800 only.
        for (const Ecran& e : kEcrans)
            if (fenetre->frameGeometry().width() > e.largeur || fenetre->frameGeometry().height() > e.hauteur)
                problemes << vue + QStringLiteral(": larger than %1x%2").arg(e.largeur).arg(e.hauteur);
    });
    problemes.removeDuplicates();
    return problemes;
}

TEST_F(WindowLayoutTest, TheOptionsAndFtpTestWindowsReadWellAndFitTheScreens) {
    demarrer();
    // The walk is a function template and can't be passed by name alone; the lambda lets the
    // compiler pick its type once the callback is known.
    const QStringList problemes = ProblemesDesVues([](auto&& vue) { ChaqueVueOptions(vue); });
    EXPECT_TRUE(problemes.isEmpty()) << problemes.join(QLatin1Char('\n')).toStdString();
}

TEST_F(WindowLayoutTest, TheAboutClockAndFileNameHelpWindowsReadWellAndFitTheScreens) {
    demarrer();
    const QStringList problemes = ProblemesDesVues([](auto&& vue) { ChaqueVuePetitesFenetres(vue); });
    EXPECT_TRUE(problemes.isEmpty()) << problemes.join(QLatin1Char('\n')).toStdString();
}

TEST_F(WindowLayoutTest, TheSelectionChooserReadsWellAndFitsTheScreens) {
    demarrer();
    const QStringList problemes = ProblemesDesVues([](auto&& vue) { ChaqueVueChoix(vue); });
    EXPECT_TRUE(problemes.isEmpty()) << problemes.join(QLatin1Char('\n')).toStdString();
}

// The FTP page's parts stand apart: the server box clear of the page
// buttons, the file list over its progress bar and status line.
TEST_F(WindowLayoutTest, TheFtpPagesShowServerListAndProgressApart) {
    demarrer();
    Frm_Main& f = MainWindow();
    Afficher(f, kEcrans[0]);
    for (int t = 0; t < f.SftTabsMain->count(); ++t)
        if (f.SftTabsMain->tabTag(t) == QLatin1String("Activite")) f.SftTabsMain->setCurrentIndex(t);
    QApplication::processEvents();
    for (SftTabs* pages : {f.SftTabsDL, f.SftTabsUL}) {
        // Looks only at the page each panel currently shows, since a page never shown may not have
        // been laid out.
        QWidget* page = pages->page(pages->currentIndex());
        const QRect barre = pages->tabBar()->geometry();
        const QRect pagePlace = page->geometry();
        EXPECT_GE(pagePlace.top(), barre.bottom()) << pages->objectName().toStdString();
        auto* liste = page->findChild<QTreeView*>();
        // The last two letters of the panel's name pick the bar: a name ending in DL gives
        // "ProgressBarDL0". The final 0 is fixed, so the bar is found only if the current page is
        // the one that holds it.
        auto* progression = page->findChild<QWidget*>(QStringLiteral("ProgressBar") +
                                                     pages->objectName().right(2) + QLatin1Char('0'));
        // Stops the test before a missing list or bar would be dereferenced below.
        ASSERT_TRUE(liste && progression);
        EXPECT_GE(progression->geometry().top(), liste->geometry().bottom());
        EXPECT_LE(progression->geometry().bottom(), page->rect().bottom());
    }
}

// The launch lists show their captions above their rows, whole.
TEST_F(WindowLayoutTest, TheLaunchListsShowTheirCaptionAboveTheirRows) {
    demarrer();
    Frm_Main& f = MainWindow();
    for (const Ecran& e : kEcrans) {
        Afficher(f, e);
        for (int t = 0; t < f.SftTabsMain->count(); ++t)
            if (f.SftTabsMain->tabTag(t) == QLatin1String("Activite")) f.SftTabsMain->setCurrentIndex(t);
        QApplication::processEvents();
        for (QListView* l : {f.ListeDL[0], f.ListeDL[1], f.ListeDL[2], f.ListeUL[0], f.ListeUL[1], f.ListeUL[2]}) {
            auto* titre = l->findChild<QLabel*>(QStringLiteral("Titre"));
            ASSERT_NE(titre, nullptr);
            EXPECT_TRUE(titre->isVisible()) << l->objectName().toStdString();
            EXPECT_TRUE(l->rect().contains(titre->geometry())) << l->objectName().toStdString();
            // The label must be at least as wide as its text measured in its own font, or the
            // caption would be cut.
            EXPECT_GE(titre->width(), titre->fontMetrics().horizontalAdvance(titre->text()));
            // bottom() is the last pixel row inside the caption, so strictly greater means the
            // rows' area shares no line with it. With the caption's bottom at 19, the rows may
            // begin at 20.
            EXPECT_GT(l->viewport()->geometry().top(), titre->geometry().bottom()) << l->objectName().toStdString();
        }
    }
}

// On the narrowest screen the task tables show the next run beside the
// label, where the operator looks first.
TEST_F(WindowLayoutTest, TheNextRunIsOnScreenAt1280) {
    demarrer();
    Frm_Main& f = MainWindow();
    Afficher(f, kEcrans[0]);
    for (const QString& onglet : {QStringLiteral("Download"), QStringLiteral("Upload")}) {
        for (int t = 0; t < f.SftTabsMain->count(); ++t)
            if (f.SftTabsMain->tabTag(t) == onglet) f.SftTabsMain->setCurrentIndex(t);
        QApplication::processEvents();
        FpSpread& table = onglet == QLatin1String("Download") ? fpSpreadDL() : fpSpreadUL();
        // The two tables have the run at different columns. The assertion on the heading, read
        // from row 0, catches a change in column order before the wrong column is measured.
        const int colonne = onglet == QLatin1String("Download") ? 21 : 22;
        ASSERT_TRUE(table.GetText(colonne, 0).startsWith(QStringLiteral("Prochain")));
        const QHeaderView* h = table.view()->horizontalHeader();
        // The spreadsheet counts columns from 1 and the Qt header counts sections from 0, hence
        // the minus one: column 21 is section 20. The position is relative to the visible area, so
        // it is negative when the column begins left of it.
        const int x = h->sectionViewportPosition(colonne - 1);
        EXPECT_GE(x, 0) << onglet.toStdString();
        // The right edge must fit as well: a column at x 900 that is 120 wide needs a visible area
        // of at least 1020.
        EXPECT_LE(x + h->sectionSize(colonne - 1), table.view()->viewport()->width()) << onglet.toStdString();
    }
}

// The weekly calendar opened from its menu entry on the demo's tasks, at the
// hour where two of them meet.
auto* OuvrirSemainier(Frm_Main& f) {
    // Triggering the entry is what opens the calendar, and the entry stays ticked while it is
    // open, so a calendar opened earlier must be closed before this is called again. The result is
    // null when none opened, which callers have to test.
    f.Mnu02Semainier->trigger();
    auto* s = SemainierOuvert();
    if (s) s->ComboHeures->setCurrentIndex(6);
    QApplication::processEvents();
    return s;
}

TEST_F(WindowLayoutTest, TheWeeklyCalendarReadsWellAndClosingItUnticksItsEntry) {
    demarrer();
    Frm_Main& f = MainWindow();
    QStringList problemes;
    for (const Ecran& e : kEcrans) {
        Afficher(f, e);
        auto* s = OuvrirSemainier(f);
        ASSERT_NE(s, nullptr);
        ASSERT_TRUE(s->isVisible());
        const QString taille = QStringLiteral("%1x%2: ").arg(e.largeur).arg(e.hauteur);
        // Sheets are numbered from 1, so the loop runs up to and including the count.
        for (int j = 1; j <= s->fpSpreadSemaine->SheetCount(); ++j) {
            s->fpSpreadSemaine->SetActiveSheet(j);
            QApplication::processEvents();
            for (const QString& p : LayoutProblems(s)) problemes << taille + QString::number(j) + QStringLiteral(": ") + p;
        }
        if (s->frameGeometry().width() > e.largeur || s->frameGeometry().height() > e.hauteur)
            problemes << taille + QStringLiteral("larger than the screen");
        // Checked before closing; otherwise the unticked state expected afterwards could simply
        // mean the entry had never been ticked.
        ASSERT_TRUE(f.Mnu02Semainier->isChecked());
        s->CommandQuitter->click();
        EXPECT_FALSE(f.Mnu02Semainier->isChecked()) << taille.toStdString();
        EXPECT_EQ(SemainierOuvert(), nullptr);
        // processEvents doesn't carry out deletions queued with deleteLater. Sending them here
        // lets a closed calendar queued that way be gone before the next size opens a new one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    problemes.removeDuplicates();
    EXPECT_TRUE(problemes.isEmpty()) << problemes.join(QLatin1Char('\n')).toStdString();
}

TEST_F(WindowLayoutTest, ScreenshotsOnARealDisplay) {
    // Any other platform, such as offscreen, skips the test before the station is started.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "pictures are taken on a real X display (the screenshots' test run)";
    demarrer();
    Frm_Main& f = MainWindow();
    QStringList problemes;
    for (const Ecran& e : kEcrans)
        ChaqueVue(f, e, [&](const QString& vue) {
            // A picture that can't be saved fails the test but doesn't stop it, so the remaining
            // views are still taken and checked. The directory macro must be a string literal, as
            // QStringLiteral requires.
            EXPECT_TRUE(SaveScreenshot(&f, QStringLiteral(DOZEROR_SCREENSHOTS_DIR), vue)) << vue.toStdString();
            for (const QString& p : LayoutProblems(&f)) problemes << vue + QStringLiteral(": ") + p;
        });
    // The same walks as in the tests above, so pictures and checks cover the same views; here the
    // callback saves a picture before looking for problems.
    ChaqueVueOptions([&](QWidget* fenetre, const QString& vue) {
        EXPECT_TRUE(SaveScreenshot(fenetre, QStringLiteral(DOZEROR_SCREENSHOTS_DIR), vue)) << vue.toStdString();
        for (const QString& p : LayoutProblems(fenetre)) problemes << vue + QStringLiteral(": ") + p;
    });
    ChaqueVuePetitesFenetres([&](QWidget* fenetre, const QString& vue) {
        EXPECT_TRUE(SaveScreenshot(fenetre, QStringLiteral(DOZEROR_SCREENSHOTS_DIR), vue)) << vue.toStdString();
        for (const QString& p : LayoutProblems(fenetre)) problemes << vue + QStringLiteral(": ") + p;
    });
    ChaqueVueChoix([&](QWidget* fenetre, const QString& vue) {
        EXPECT_TRUE(SaveScreenshot(fenetre, QStringLiteral(DOZEROR_SCREENSHOTS_DIR), vue)) << vue.toStdString();
        for (const QString& p : LayoutProblems(fenetre)) problemes << vue + QStringLiteral(": ") + p;
    });
    if (auto* s = OuvrirSemainier(f)) {
        EXPECT_TRUE(SaveScreenshot(s, QStringLiteral(DOZEROR_SCREENSHOTS_DIR), QStringLiteral("Semainier")));
        for (const QString& p : LayoutProblems(s)) problemes << QStringLiteral("Semainier: ") + p;
        s->CommandQuitter->click();
    } else {
        // Records the failure without leaving the test, so the problems already gathered are still
        // printed below.
        ADD_FAILURE() << "the weekly calendar did not open";
    }
    problemes.removeDuplicates();
    EXPECT_TRUE(problemes.isEmpty()) << problemes.join(QLatin1Char('\n')).toStdString();
}

}  // namespace
}  // namespace dz::test
