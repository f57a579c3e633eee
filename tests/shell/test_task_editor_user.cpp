// The task editors of a started demo station driven as a user drives them:
// clicks on the task table, typing, Enter and the wheel on the shown grids,
// the save button; what reaches the task file is compared byte by byte.
// On a desktop (the test program on Xvfb with openbox, DZ_TEST_PLATFORM=xcb)
// the same tests send their input through the X server (xdotool) as a user's
// keyboard and mouse do, and wait for what each input does.
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QProcess>
#include <QProcessEnvironment>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QComboBox>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleHints>
#include <QTableView>
#include <QSpontaneKeyEvent>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <QWheelEvent>
#include <functional>
#include <memory>

#include "database/btrieve_call.h"
#include "dialogs/cm_dialog.h"
#include "dialogs/msgbox.h"
#include "editor/property_editor.h"
#include "options/frm_setup.h"
#include "options/frm_setup_ftp_test.h"
#include "platform/tabs/sft_tabs.h"
#include "shell/frm_main.h"
#include "tasks/edit_records.h"
#include "tasks/tableur.h"
#include "tasks/task_lists.h"
#include "tasks/task_menus.h"
#include "tasks/task_record.h"
#include "tasks/task_select.h"
#include "shell_fixture.h"
#include "x_desktop.h"

namespace dz::test {
namespace {

using Item = PropertyGridItem;

class TaskEditorUserTest : public ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        seed();
        SetMsgBoxForTests([this](const QString& texte, qint32, const QString&) {
            boites_ << texte;
            // Leaving a changed task: its changes are dropped.
            return texte.startsWith(QStringLiteral("Voulez-vous")) ? vbNo : vbOK;
        });
        Frm_Main& f = MainWindow();
        f.Form_Initialize();
        f.Form_Load();
        ASSERT_TRUE(DemarrageTermine);
        f.showNormal();
        f.setGeometry(0, 0, 1280, 800);
        if (Bureau()) {
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&f, 30000));
        }
        QApplication::processEvents();
    }

    // A real display with its window manager: input goes through the X server.
    static bool Bureau() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

    // The program goes on reading its events while xdotool sends: it sees
    // each input as it comes, as it does a user's.
    static bool Xdotool(const QStringList& arguments) {
        QProcess p;
        p.start(QStringLiteral("xdotool"), arguments);
        if (!p.waitForStarted(20000)) return false;
        if (!QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 20000)) return false;
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    // Waits for what an input does; a busy machine may take its time.
    static bool Attendre(const std::function<bool()>& fait) {
        return QTest::qWaitFor(fait, 30000);
    }

    // The widget's point on the screen, once the widget is what shows there:
    // a grid that just showed or hid rows lays its editors out again when
    // the loop turns.
    static QPoint SousLaSouris(QWidget* w, QPoint point) {
        QPoint global;
        const bool dessous = Attendre([&] {
            global = w->mapToGlobal(point);
            for (QWidget* sous = QApplication::widgetAt(global); sous; sous = sous->parentWidget())
                if (sous == w) return true;
            return false;
        });
        QWidget* la = QApplication::widgetAt(global);
        EXPECT_TRUE(dessous) << w->metaObject()->className() << " is not what shows at its place: "
                             << (la ? la->metaObject()->className() : "nothing") << " "
                             << (la ? la->objectName().toStdString() : "") << " "
                             << (qobject_cast<QLabel*>(la) ? qobject_cast<QLabel*>(la)->text().toStdString() : "")
                             << " at " << global.x() << "," << global.y() << "; the widget "
                             << (w->isVisible() ? "visible" : "hidden") << " at "
                             << w->mapToGlobal(QPoint(0, 0)).x() << "," << w->mapToGlobal(QPoint(0, 0)).y() << " "
                             << w->width() << "x" << w->height();
        return global;
    }

    // A click where the user clicks, then the wait for its effect.
    static void Cliquer(QWidget* w, QPoint point, const std::function<bool()>& fait,
                        Qt::MouseButton bouton = Qt::LeftButton) {
        ASSERT_NE(w, nullptr);
        if (Bureau()) {
            const QPoint global = SousLaSouris(w, point);
            ASSERT_TRUE(Xdotool({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y()),
                                 QStringLiteral("click"), bouton == Qt::RightButton ? QStringLiteral("3")
                                                                                   : QStringLiteral("1")}));
        } else {
            QTest::mouseClick(w, bouton, {}, point);
        }
        ASSERT_TRUE(Attendre(fait)) << "a click on " << w->metaObject()->className() << " "
                                    << w->objectName().toStdString() << " did nothing";
        // What the click still has to tell (a table tells its clicks once
        // the loop turns), even where what was awaited held already.
        QApplication::processEvents();
    }

    // Keys by their X names ("Return", "ctrl+a", "End") to the focused
    // widget, then the wait for their effect.
    static void Touches(QWidget* w, const QStringList& touches, const std::function<bool()>& fait) {
        if (Bureau()) {
            ASSERT_TRUE(Xdotool(QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("30")} +
                                touches));
        } else {
            for (const QString& t : touches) {
                const QKeySequence k(QString(t)
                                         .replace(QStringLiteral("ctrl+"), QStringLiteral("Ctrl+"))
                                         .replace(QStringLiteral("shift+"), QStringLiteral("Shift+")));
                QWidget* popup = QApplication::activePopupWidget();
                QWidget* cible = popup ? (popup->focusWidget() ? popup->focusWidget() : popup) : w;
                QTest::keyClick(cible, Qt::Key(k[0].key()), k[0].keyboardModifiers());
            }
        }
        ASSERT_TRUE(Attendre(fait));
    }

    // Text typed one character (code point) at a time.
    static void Ecrire(QWidget* w, const QString& texte, const std::function<bool()>& fait) {
        if (Bureau()) {
            if (!texte.isEmpty()) {
                // "--": a text such as "-5" is not one of xdotool's options.
                ASSERT_TRUE(Xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"),
                                     QStringLiteral("--"), texte}));
            }
        } else {
            for (const char32_t c : texte.toUcs4())
                QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString::fromUcs4(&c, 1), Qt::NoModifier);
        }
        ASSERT_TRUE(Attendre(fait));
    }

    // The tab pages that hold the widget brought to the front by a click on
    // their tabs.
    static void Montrer(QWidget* w) {
        for (QWidget* page = w; page && page->parentWidget(); page = page->parentWidget()) {
            auto* onglets = qobject_cast<SftTabs*>(page->parentWidget());
            if (!onglets) continue;
            const int index = onglets->indexOf(page);
            auto* barre = onglets->findChild<QTabBar*>(QString(), Qt::FindDirectChildrenOnly);
            if (index < 0 || !barre || onglets->currentIndex() == index) continue;
            Cliquer(barre, barre->tabRect(index).center(), [&] { return onglets->currentIndex() == index; });
        }
        QApplication::processEvents();
    }

    // A click on the task's label cell in its table.
    void Choisir(bool upload, const QString& no) {
        FpSpread& t = upload ? fpSpreadUL() : fpSpreadDL();
        int ligne = 0;
        for (int r = 1; r <= t.MaxRows() && !ligne; ++r)
            if (t.GetText(1, r) == no) ligne = r;
        ASSERT_GT(ligne, 0) << no.toStdString();
        QTableView* v = t.view();
        Montrer(v);
        const QModelIndex i = v->model()->index(ligne - 1, 2);
        v->scrollTo(i);
        QApplication::processEvents();
        Cliquer(v->viewport(), v->visualRect(i).center(),
                [&] { return (upload ? CurrentUploadRecord.Id : CurrentDownloadRecord.Id) == no; });
    }

    static PropertyGrid& Grille(bool upload) { return upload ? PropertyGridUL() : PropertyGridDL(); }

    // The row, scrolled into view.
    static Item* Rangee(bool upload, qint32 id) {
        Item* i = Grille(upload).findItem(id);
        if (!i) return nullptr;
        Montrer(&Grille(upload));
        // Scrolled until the row shows whole, as a user scrolls on: the
        // view's own scroll to a row may stop with that row just below its
        // edge, and a row just shown by another row's change has its place
        // once the grid laid it out.
        QTreeWidget* arbre = Grille(upload).tree();
        arbre->scrollToItem(i->node());
        EXPECT_TRUE(Attendre([&] {
            const QRect r = arbre->visualItemRect(i->node());
            QScrollBar* barre = arbre->verticalScrollBar();
            if (r.bottom() > arbre->viewport()->height()) barre->setValue(barre->value() + 1);
            else if (r.top() < 0) barre->setValue(barre->value() - 1);
            return r.top() >= 0 && r.bottom() <= arbre->viewport()->height();
        })) << i->caption().toStdString() << " does not show: row " << arbre->visualItemRect(i->node()).top() << "-"
            << arbre->visualItemRect(i->node()).bottom() << " in a view of " << arbre->viewport()->height()
            << ", scrolled " << arbre->verticalScrollBar()->value() << " of " << arbre->verticalScrollBar()->maximum();
        QApplication::processEvents();
        return i;
    }

    // Clicks into the row's line, selects what it holds, types the text one
    // character (code point) at a time, then Enter.
    static void Taper(Item* i, const QString& texte) {
        ASSERT_NE(i, nullptr);
        auto* e = qobject_cast<QLineEdit*>(i->editor());
        ASSERT_NE(e, nullptr) << i->caption().toStdString();
        ASSERT_TRUE(e->isVisible()) << i->caption().toStdString();
        Cliquer(e, e->rect().center(), [e] { return e->window()->focusWidget() == e; });
        Touches(e, {QStringLiteral("ctrl+a")}, [e] { return e->selectedText() == e->text(); });
        Ecrire(e, texte, [e, texte] { return e->text() == texte; });
        // Enter ends the edit: the line is no longer "modified" once the row
        // took or refused the text.
        Touches(e, {QStringLiteral("Return")}, [e] { return !e->isModified(); });
        QApplication::processEvents();
    }

    // The list row's entry chosen as a user does: the list opened by a
    // click, the entry reached by the keys, Enter.
    static void ChoisirEntree(Item* i, const QString& entree) {
        ASSERT_NE(i, nullptr);
        auto* c = qobject_cast<QComboBox*>(i->editor());
        ASSERT_NE(c, nullptr) << i->caption().toStdString();
        const int cible = c->findText(entree);
        ASSERT_GE(cible, 0) << entree.toStdString();
        Cliquer(c, c->rect().center(), [] { return QApplication::activePopupWidget() != nullptr; });
        QStringList touches{QStringLiteral("Home")};
        for (int k = 0; k < cible; ++k) touches << QStringLiteral("Down");
        touches << QStringLiteral("Return");
        Touches(c, touches, [c, cible] { return !QApplication::activePopupWidget() && c->currentIndex() == cible; });
        QApplication::processEvents();
    }

    static void Cocher(Item* i, bool coche) {
        ASSERT_NE(i, nullptr);
        auto* c = qobject_cast<QCheckBox*>(i->editor());
        ASSERT_NE(c, nullptr) << i->caption().toStdString();
        ASSERT_TRUE(c->isVisible());
        if (c->isChecked() == coche) return;
        Cliquer(c, QPoint(8, c->height() / 2), [c, coche] { return c->isChecked() == coche; });
        QApplication::processEvents();
    }

    // One notch of the wheel over the middle of the widget, delivered as the
    // window system delivers it (a spontaneous event, passed on to the
    // parents that want it).
    static void Rouler(QWidget* w, int angle) {
        const QPoint centre = w->rect().center();
        if (Bureau()) {
            // The wheel's button over the widget; done once the grid or the
            // widget received it.
            struct Compteur : QObject {
                int roues = 0;
                bool eventFilter(QObject*, QEvent* e) override {
                    if (e->type() == QEvent::Wheel) ++roues;
                    return false;
                }
            } compteur;
            w->installEventFilter(&compteur);
            const QPoint global = SousLaSouris(w, centre);
            EXPECT_TRUE(Xdotool({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y()),
                                 QStringLiteral("click"), angle < 0 ? QStringLiteral("5") : QStringLiteral("4")}));
            EXPECT_TRUE(Attendre([&] { return compteur.roues > 0; }));
            QApplication::processEvents();
            w->removeEventFilter(&compteur);
            return;
        }
        QWheelEvent roue(QPointF(centre), QPointF(w->mapToGlobal(centre)), QPoint(), QPoint(0, angle), Qt::NoButton,
                         Qt::NoModifier, Qt::NoScrollPhase, false);
        QSpontaneKeyEvent::setSpontaneous(&roue);
        qApp->notify(w, &roue);
    }

    static void Sauver(bool upload) {
        Frm_Main& f = MainWindow();
        QAbstractButton* b = upload ? f.CommandButtonULCSSD[2] : f.CommandButtonDLCSSD[2];
        int clics = 0;
        const QMetaObject::Connection c = QObject::connect(b, &QAbstractButton::clicked, [&] { ++clics; });
        Cliquer(b, b->rect().center(), [&] { return clics > 0; });
        QObject::disconnect(c);
        QApplication::processEvents();
    }

    static QByteArray Brut(bool upload, const QString& no) {
        QByteArray enreg(kLongueurTache, ' ');
        QString cle = (upload ? QStringLiteral("UL") : QStringLiteral("DL")) + no;
        EXPECT_EQ(BTRieve(NoBaseCourante, qint16(btr::op::kGetEqual), cle, 0, kFichierTaches, 1,
                          QStringLiteral("T:Brut"), enreg),
                  0);
        return enreg;
    }

    QStringList boites_;
};

TEST_F(TaskEditorUserTest, ARefusedNumberIsSaidAndTheTaskKeepsWhatTheRowShows) {
    Choisir(false, QStringLiteral("000004"));
    const QByteArray avant = Brut(false, QStringLiteral("000004"));
    DownloadEditRecord& r = CurrentDownloadRecord;
    const struct {
        qint32 id;
        const char* tape;
        std::function<qint64()> champ;
        qint64 garde;
        const char* raison;
    } cas[] = {
        {139, "2400", [&] { return r.TimeOut; }, 60, "« Time Out » prend un nombre entier de 60 à 240."},
        {133, "99999999999", [&] { return r.Port; }, 21, "« Numéro de port » prend un nombre entier de 1 à 65535."},
        {133, "-5", [&] { return r.Port; }, 21, "de 1 à 65535"},
        {133, "0", [&] { return r.Port; }, 21, "de 1 à 65535"},
        {138, "15", [&] { return r.NbEssais; }, 3, "de 1 à 10"},
        {181, "-400", [&] { return r.Regles[1]; }, 0, "de -365 à 365"},
        {147, "25000", [&] { return r.FadeIn; }, 0, "de 0 à 20000"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.tape);
        boites_.clear();
        Item* i = Rangee(false, c.id);
        Taper(i, QString::fromLatin1(c.tape));
        EXPECT_EQ(c.champ(), c.garde) << "the task keeps the value the row shows";
        EXPECT_EQ(qobject_cast<QLineEdit*>(i->editor())->text(), QString::number(c.garde));
        ASSERT_EQ(boites_.size(), 1);
        EXPECT_TRUE(boites_[0].contains(QString::fromUtf8(c.raison))) << boites_[0].toStdString();
        EXPECT_TRUE(boites_[0].contains(QString::fromLatin1(c.tape)));
    }
    // A number the row takes is stored as typed.
    Taper(Rangee(false, 133), QStringLiteral("2121"));
    EXPECT_EQ(r.Port, 2121);
    Taper(Rangee(false, 133), QStringLiteral("21"));
    Sauver(false);
    EXPECT_EQ(r.Modifie, 0);
    EXPECT_EQ(Brut(false, QStringLiteral("000004")), avant);

    // The upload editor alike: its Icecast port.
    Choisir(true, QStringLiteral("000002"));
    boites_.clear();
    Taper(Rangee(true, 222), QStringLiteral("70000"));
    EXPECT_EQ(CurrentUploadRecord.IcecastPort, 21);
    ASSERT_EQ(boites_.size(), 1);
    EXPECT_TRUE(boites_[0].contains(QStringLiteral("de 1 à 65535")));
}

TEST_F(TaskEditorUserTest, TheWheelChangesAListOnlyOnceTheUserHasClickedIt) {
    Choisir(false, QStringLiteral("000004"));
    DownloadEditRecord& r = CurrentDownloadRecord;
    PropertyGrid& g = Grille(false);
    QScrollBar* barre = g.tree()->verticalScrollBar();
    for (qint32 id : {108, 113, 114, 115, 119, 120, 151, 104, 118}) {
        SCOPED_TRACE(id);
        Item* i = Rangee(false, id);
        ASSERT_NE(i, nullptr);
        if (i->hidden()) continue;
        QWidget* w = i->editor();
        const QVariant valeur = i->value();
        // Down where the grid has room below, up otherwise; the row stays
        // under the mouse.
        ASSERT_GT(barre->maximum(), 0);
        const int defilement = barre->value();
        Rouler(w, defilement < barre->maximum() ? -120 : 120);
        QApplication::processEvents();
        EXPECT_EQ(i->value(), valeur);
        EXPECT_EQ(r.Modifie, 0);
        EXPECT_NE(barre->value(), defilement) << "the wheel scrolls the grid";
    }
    // Clicked, a list follows the wheel, as desktop programs do.
    Item* priorite = Rangee(false, 115);
    auto* combo = qobject_cast<QComboBox*>(priorite->editor());
    ASSERT_NE(combo, nullptr);
    combo->setFocus(Qt::MouseFocusReason);
    Rouler(combo, 120);
    QApplication::processEvents();
    EXPECT_EQ(combo->currentIndex(), 0);
}

// Both editors keep the grid's own look: only the selected row takes the
// selection colour, the others the field colour of the desktop.
TEST_F(TaskEditorUserTest, OnlyTheSelectedRowOfEitherEditorIsColoured) {
    for (const bool upload : {false, true}) {
        SCOPED_TRACE(upload ? "UL" : "DL");
        Choisir(upload, QStringLiteral("000001"));
        Item* libelle = Rangee(upload, 101);
        QTreeWidget* arbre = Grille(upload).tree();
        // A click on the row's caption.
        const QRect ligne = arbre->visualItemRect(libelle->node());
        Cliquer(arbre->viewport(), QPoint(arbre->columnWidth(0) / 2, ligne.center().y()),
                [&] { return arbre->currentItem() == libelle->node(); });
        EXPECT_EQ(arbre->palette().color(QPalette::Base), QApplication::palette().color(QPalette::Base));
        // A row not selected, as painted.
        Item* actif = Rangee(upload, 102);
        const QRect r = arbre->visualItemRect(actif->node());
        const QImage image = arbre->viewport()->grab(r).toImage();
        EXPECT_EQ(QColor(image.pixel(r.width() / 4, r.height() / 2)), QApplication::palette().color(QPalette::Base));
    }
}

TEST_F(TaskEditorUserTest, ALabelOnlySaveLeavesEveryOtherByteOfTheTask) {
    for (const bool upload : {false, true}) {
        const QStringList taches = upload ? QStringList{"000001", "000002", "000003"}
                                          : QStringList{"000001", "000002", "000003", "000004", "000005"};
        for (const QString& no : taches) {
            SCOPED_TRACE((upload ? "UL" : "DL") + no.toStdString());
            Choisir(upload, no);
            const QByteArray avant = Brut(upload, no);
            Taper(Rangee(upload, 101), QStringLiteral("Libellé neuf ") + no);
            Sauver(upload);
            const QByteArray apres = Brut(upload, no);
            EXPECT_EQ(TaskRecord::FromImage(apres).Libelle, QStringLiteral("Libellé neuf ") + no);
            QByteArray attendu = avant;
            attendu.replace(8, 40, apres.mid(8, 40));
            EXPECT_EQ(apres.toHex(' ').toStdString(), attendu.toHex(' ').toStdString());
        }
    }
}

TEST_F(TaskEditorUserTest, TextsTheFileCannotHoldAreRefusedWithTheirBoxAndADateIsTakenWhole) {
    Choisir(false, QStringLiteral("000005"));
    DownloadEditRecord& r = CurrentDownloadRecord;
    const struct {
        QString tape;
        const char* boite;
    } cas[] = {
        {QStringLiteral("Flash → 😀 中文"),
         "« Libellé » : le caractère « → » (U+2192) ne peut pas être enregistré : les tâches ne prennent que les "
         "caractères Windows-1252"},
        {QString(41, QLatin1Char('x')), "« Libellé » : 41 caractères, le champ en prend 40 au plus"},
    };
    for (const auto& c : cas) {
        boites_.clear();
        Item* libelle = Rangee(false, 101);
        Taper(libelle, c.tape);
        EXPECT_EQ(boites_, QStringList{QString::fromUtf8(c.boite)});
        EXPECT_EQ(r.Libelle, QStringLiteral("Jingle sur ordre UDP"));
        EXPECT_EQ(qobject_cast<QLineEdit*>(libelle->editor())->text(), QStringLiteral("Jingle sur ordre UDP"));
    }
    // Forty characters and Windows-1252's own accents go in.
    Taper(Rangee(false, 101), QStringLiteral("Jingle été œuvre ") + QString(23, QLatin1Char('x')));
    EXPECT_EQ(r.Libelle.size(), 40);
    // 29 February typed in full, the year last.
    Item* debut = Rangee(false, 104);
    ASSERT_FALSE(debut->hidden());
    Taper(debut, QStringLiteral("29/02/2028"));
    EXPECT_EQ(r.DateDebut, QDateTime(QDate(2028, 2, 29), QTime(0, 0)));
    boites_.clear();
    Taper(debut, QStringLiteral("31/02/2028"));
    ASSERT_EQ(boites_.size(), 1);
    EXPECT_TRUE(boites_[0].contains(QStringLiteral("prend une date jj/mm/aaaa")));
    EXPECT_EQ(r.DateDebut, QDateTime(QDate(2028, 2, 29), QTime(0, 0)));
    Sauver(false);
    const TaskRecord t = TaskRecord::FromImage(Brut(false, QStringLiteral("000005")));
    EXPECT_EQ(t.DateDebut, QStringLiteral("20280229"));
    EXPECT_EQ(t.Libelle, QStringLiteral("Jingle été œuvre ") + QString(23, QLatin1Char('x')));
}

// Each kind of row stores what it shows, through the real window: what the
// row shows after the save, after another task and back, and the task
// file's bytes agree.
TEST_F(TaskEditorUserTest, ADateRowShowsAndTakesOnlyTheDayItsTaskKeeps) {
    const struct {
        bool upload;
        const char* no;
        qint32 id;
        std::function<QString(const TaskRecord&)> champ;
    } cas[] = {
        {false, "000005", 104, [](const TaskRecord& t) { return t.DateDebut; }},
        {false, "000005", 105, [](const TaskRecord& t) { return t.DateFin; }},
        {false, "000004", 118, [](const TaskRecord& t) { return t.DateMinimale; }},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.id);
        const QString no = QString::fromLatin1(c.no);
        Choisir(c.upload, no);
        Item* i = Rangee(c.upload, c.id);
        ASSERT_FALSE(i->hidden());
        auto* e = qobject_cast<QLineEdit*>(i->editor());
        ASSERT_NE(e, nullptr);
        // The day only, as the task keeps it.
        EXPECT_EQ(e->text().size(), 10) << e->text().toStdString();
        const QByteArray avant = Brut(c.upload, no);
        // A time would be dropped: it is refused with its box, and the task
        // stays unchanged (leaving it asks nothing).
        boites_.clear();
        Taper(i, QStringLiteral("02/03/2028 10:15:30"));
        ASSERT_EQ(boites_.size(), 1);
        EXPECT_TRUE(boites_[0].contains(QStringLiteral("sans heure"))) << boites_[0].toStdString();
        EXPECT_EQ(CurrentDownloadRecord.Modifie, 0);
        Choisir(c.upload, QStringLiteral("000001"));
        EXPECT_EQ(boites_.size(), 1) << boites_.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(Brut(c.upload, no), avant);
        // The day is taken and shows again as stored.
        Choisir(c.upload, no);
        Taper(Rangee(c.upload, c.id), QStringLiteral("29/02/2028"));
        Sauver(c.upload);
        EXPECT_EQ(c.champ(TaskRecord::FromImage(Brut(c.upload, no))), QStringLiteral("20280229"));
        Choisir(c.upload, QStringLiteral("000001"));
        Choisir(c.upload, no);
        EXPECT_EQ(qobject_cast<QLineEdit*>(Rangee(c.upload, c.id)->editor())->text(), QStringLiteral("29/02/2028"));
    }
}

TEST_F(TaskEditorUserTest, ADecimalTakesOnlyAFiniteNumberOfItsRange) {
    Choisir(false, QStringLiteral("000004"));
    DownloadEditRecord& r = CurrentDownloadRecord;
    // "Normalisation fixe" shows once "Normaliser" is ticked and the
    // automatic one is not.
    Cocher(Rangee(false, 144), true);
    Cocher(Rangee(false, 145), false);
    Item* fixe = Rangee(false, 146);
    ASSERT_FALSE(fixe->hidden());
    Taper(fixe, QStringLiteral("-3,5"));
    EXPECT_EQ(r.NormalisationFixe, -3.5f);
    for (const char* tape : {"nan", "NaN", "inf", "-inf", "17"}) {
        SCOPED_TRACE(tape);
        boites_.clear();
        Taper(fixe, QString::fromLatin1(tape));
        ASSERT_EQ(boites_.size(), 1);
        EXPECT_TRUE(boites_[0].contains(QStringLiteral("de -16 à 16"))) << boites_[0].toStdString();
        EXPECT_EQ(r.NormalisationFixe, -3.5f);
        EXPECT_EQ(qobject_cast<QLineEdit*>(fixe->editor())->text(), QStringLiteral("-3.5"));
    }
    Sauver(false);
    const TaskRecord t = TaskRecord::FromImage(Brut(false, QStringLiteral("000004")));
    EXPECT_EQ(t.ValeurNormalisation, -3.5f);
    EXPECT_EQ(t.Normaliser, -1);
}

// Demo upload 000002 sends a text file to Icecast: no FTP server row is
// offered (none would be stored); its own user row is stored and shown
// again. Switched to a podcast, its port shows and is saved within 1-65535.
TEST_F(TaskEditorUserTest, AnUploadOffersOnlyTheRowsItStoresAndAPodcastPortIsAPort) {
    Choisir(true, QStringLiteral("000002"));
    UploadEditRecord& r = CurrentUploadRecord;
    ASSERT_EQ(r.TypeServeur, 3);
    EXPECT_TRUE(Grille(true).findCategory(140)->hidden());
    for (qint32 id : {142, 143, 144, 145, 162})
        EXPECT_FALSE(Grille(true).findItem(id)->editor()->isVisible()) << id;
    Taper(Rangee(true, 223), QStringLiteral("auditeur"));
    Sauver(true);
    EXPECT_EQ(TaskRecord::FromImage(Brut(true, QStringLiteral("000002"))).UserComplet(), QStringLiteral("auditeur"));
    Choisir(true, QStringLiteral("000001"));
    Choisir(true, QStringLiteral("000002"));
    EXPECT_EQ(qobject_cast<QLineEdit*>(Rangee(true, 223)->editor())->text(), QStringLiteral("auditeur"));

    // The task had no podcast port: the podcast's own default shows.
    ChoisirEntree(Rangee(true, 111), QStringLiteral("Podcast"));
    EXPECT_EQ(r.TypeServeur, 8);
    Item* port = Rangee(true, 302);
    ASSERT_FALSE(port->hidden());
    EXPECT_EQ(qobject_cast<QLineEdit*>(port->editor())->text(), QString::number(kPortPodcastParDefaut));
    boites_.clear();
    Taper(port, QStringLiteral("0"));
    ASSERT_EQ(boites_.size(), 1);
    EXPECT_TRUE(boites_[0].contains(QStringLiteral("de 1 à 65535")));
    Sauver(true);
    const TaskRecord t = TaskRecord::FromImage(Brut(true, QStringLiteral("000002")));
    EXPECT_EQ(t.TypeServeur, 8);
    EXPECT_EQ(t.NoPort, kPortPodcastParDefaut);
    Choisir(true, QStringLiteral("000001"));
    Choisir(true, QStringLiteral("000002"));
    EXPECT_EQ(qobject_cast<QLineEdit*>(Rangee(true, 302)->editor())->text(), QString::number(kPortPodcastParDefaut));
}

// An edit whose only text was refused changes nothing: leaving the task asks
// nothing. A label's leading blanks are not kept, and the row says so.
TEST_F(TaskEditorUserTest, ARefusedEditAsksNothingAndALabelShowsWhatIsStored) {
    Choisir(false, QStringLiteral("000004"));
    Taper(Rangee(false, 139), QStringLiteral("2400"));
    ASSERT_EQ(boites_.size(), 1);
    EXPECT_EQ(CurrentDownloadRecord.Modifie, 0);
    Choisir(false, QStringLiteral("000003"));
    EXPECT_EQ(boites_.size(), 1) << boites_.join(QLatin1Char('|')).toStdString();

    Taper(Rangee(false, 101), QStringLiteral("   Jingles"));
    EXPECT_EQ(qobject_cast<QLineEdit*>(Rangee(false, 101)->editor())->text(), QStringLiteral("Jingles"));
    Sauver(false);
    EXPECT_EQ(TaskRecord::FromImage(Brut(false, QStringLiteral("000003"))).Libelle, QStringLiteral("Jingles"));
    Choisir(false, QStringLiteral("000004"));
    Choisir(false, QStringLiteral("000003"));
    EXPECT_EQ(qobject_cast<QLineEdit*>(Rangee(false, 101)->editor())->text(), QStringLiteral("Jingles"));
}

// The date picker speaks French whatever the desktop's language.
TEST_F(TaskEditorUserTest, TheDatePickerNamesMonthsAndDaysInFrench) {
    Choisir(false, QStringLiteral("000005"));
    Item* debut = Rangee(false, 104);
    auto* bouton = debut->editor()->parentWidget()->findChild<QToolButton*>(QStringLiteral("calendrier"));
    ASSERT_NE(bouton, nullptr);
    Cliquer(bouton, bouton->rect().center(), [] {
        return qobject_cast<QCalendarWidget*>(QApplication::activePopupWidget()) != nullptr;
    });
    auto* c = qobject_cast<QCalendarWidget*>(QApplication::activePopupWidget());
    ASSERT_NE(c, nullptr);
    const QLocale fr(QLocale::French, QLocale::France);
    EXPECT_EQ(c->locale().language(), QLocale::French);
    // What the calendar shows: its month button and its day headers.
    auto* mois = c->findChild<QToolButton*>(QStringLiteral("qt_calendar_monthbutton"));
    ASSERT_NE(mois, nullptr);
    EXPECT_EQ(mois->text(), fr.standaloneMonthName(1)) << mois->text().toStdString();
    EXPECT_EQ(c->firstDayOfWeek(), Qt::Monday);
    Touches(c, {QStringLiteral("Escape")}, [] { return QApplication::activePopupWidget() == nullptr; });
}

// Several tasks at once, and values handed to the rows by the editor's own
// buttons and by the FTP test window.
class TaskEditorSelectionTest : public TaskEditorUserTest {
  protected:
    void SetUp() override {
        TaskEditorUserTest::SetUp();
        SetMsgBoxForTests([this](const QString& texte, qint32, const QString&) {
            boites_ << texte;
            if (texte.startsWith(QStringLiteral("Voulez-vous sauvegarder les modifications sur les lignes")))
                return vbYes;
            return texte.startsWith(QStringLiteral("Voulez-vous")) ? vbNo : vbOK;
        });
    }
    void TearDown() override {
        if (SelectionMultiple) MainWindow().Mnu02SelectionMultiple->trigger();
        if (FrmSetupFTPTest* f = SetupFTPTestWindowOuverte()) f->hide();
        TaskEditorUserTest::TearDown();
    }

    // A task of the file rewritten, or a new one made from another.
    // The FTP upload 000004, "Envoi FTP" to ftp.un.test, made from 000001.
    static void EcrireEnvoiFtp(const std::function<void(TaskRecord&)>& plus = {}) {
        EcrireTache(true, QStringLiteral("000004"), [&](TaskRecord& t) {
            t.Libelle = QStringLiteral("Envoi FTP");
            t.TypeServeur = 1;
            t.TypeFichier = 1;
            t.Serveur = QStringLiteral("ftp.un.test");
            t.NoPort = 21;
            if (plus) plus(t);
        }, QStringLiteral("000001"));
    }
    static void EcrireTache(bool upload, const QString& no, const std::function<void(TaskRecord&)>& changer,
                            const QString& modele = QString()) {
        TaskRecord t = TaskRecord::FromImage(Brut(upload, modele.isEmpty() ? no : modele));
        changer(t);
        t.No = no;
        QByteArray enreg = t.ToImage();
        QString cle = (upload ? QStringLiteral("UL") : QStringLiteral("DL")) + no;
        const qint16 op = modele.isEmpty() ? qint16(btr::op::kUpdate) : qint16(btr::op::kInsert);
        ASSERT_EQ(BTRieve(NoBaseCourante, op, cle, 0, kFichierTaches, 1, QStringLiteral("T:Ecrire"), enreg), 0);
        upload ? ChargerUL() : ChargerDL();
        QApplication::processEvents();
    }

    // Uploads 000004 (FTP) and 000005 (FTP too), made from 000001.
    static void DeuxEnvois() {
        EcrireEnvoiFtp();
        EcrireTache(true, QStringLiteral("000005"), [](TaskRecord& t) {
            t.Libelle = QStringLiteral("Envoi FTP 2");
            t.TypeServeur = 1;
            t.TypeFichier = 1;
            t.Serveur = QStringLiteral("ftp.deux.test");
            t.NoPort = 21;
        }, QStringLiteral("000001"));
    }

    static int LigneDe(bool upload, const QString& no) {
        FpSpread& t = upload ? fpSpreadUL() : fpSpreadDL();
        for (int r = 1; r <= t.MaxRows(); ++r)
            if (t.GetText(1, r) == no) return r;
        return 0;
    }
    static bool Selectionnee(bool upload, int ligne) {
        FpSpread& t = upload ? fpSpreadUL() : fpSpreadDL();
        for (int b = 0; b < t.SelectionCount(); ++b) {
            int c1 = 0, r1 = 0, c2 = 0, r2 = 0;
            if (t.GetSelection(b, c1, r1, c2, r2) && r1 <= ligne && ligne <= r2) return true;
        }
        return false;
    }

    // A click on the task's cell (the label's unless told) with a key held
    // ("ctrl", "shift" or none), then the wait for its effect.
    // decalage: from the cell's middle.
    void CliquerLigne(bool upload, const QString& no, const QString& touche, const std::function<bool()>& fait,
                      int colonne = 3, int decalage = 0) {
        FpSpread& t = upload ? fpSpreadUL() : fpSpreadDL();
        const int ligne = LigneDe(upload, no);
        ASSERT_GT(ligne, 0) << no.toStdString();
        QTableView* v = t.view();
        Montrer(v);
        const QModelIndex i = v->model()->index(ligne - 1, colonne - 1);
        v->scrollTo(i);
        QApplication::processEvents();
        const QRect cellule = v->visualRect(i);
        ASSERT_LT(std::abs(decalage), cellule.width() / 2) << "the cell is too narrow";
        CliquerTable(v, cellule.center() + QPoint(decalage, 0), touche, fait, no);
    }

    // A click in the table's empty area, below its last row.
    void CliquerVide(bool upload, const QString& touche, const std::function<bool()>& fait) {
        FpSpread& t = upload ? fpSpreadUL() : fpSpreadDL();
        QTableView* v = t.view();
        Montrer(v);
        const QModelIndex derniere = v->model()->index(t.MaxRows() - 1, 2);
        v->scrollTo(derniere);
        QApplication::processEvents();
        const QRect r = v->visualRect(derniere);
        ASSERT_LT(r.bottom() + 8, v->viewport()->height()) << "no empty area below the rows";
        CliquerTable(v, QPoint(r.center().x(), (r.bottom() + v->viewport()->height()) / 2), touche, fait,
                     QStringLiteral("the empty area"));
    }

    static void CliquerTable(QTableView* v, QPoint point, const QString& touche, const std::function<bool()>& fait,
                             const QString& ou) {
        if (Bureau()) {
            const QPoint global = SousLaSouris(v->viewport(), point);
            QStringList a{QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y())};
            if (!touche.isEmpty()) a << QStringLiteral("keydown") << touche;
            a << QStringLiteral("click") << QStringLiteral("1");
            if (!touche.isEmpty()) a << QStringLiteral("keyup") << touche;
            ASSERT_TRUE(Xdotool(a));
        } else {
            const Qt::KeyboardModifiers m = touche == QLatin1String("ctrl")    ? Qt::ControlModifier
                                            : touche == QLatin1String("shift") ? Qt::ShiftModifier
                                                                               : Qt::NoModifier;
            QTest::mouseClick(v->viewport(), Qt::LeftButton, m, point);
        }
        // Done once the release came too: a click the question gave up must
        // not come back with it.
        ASSERT_TRUE(Attendre([&] { return fait() && QGuiApplication::mouseButtons() == Qt::NoButton; }))
            << "a click with " << (touche.isEmpty() ? "no key" : touche.toStdString()) << " on " << ou.toStdString()
            << " did not do its work";
        QApplication::processEvents();
    }

    // The table takes the keys: a Ctrl+click in its empty area, which
    // changes no row.
    void PrendreLesTouches(bool upload) {
        QTableView* v = (upload ? fpSpreadUL() : fpSpreadDL()).view();
        CliquerVide(upload, QStringLiteral("ctrl"), [v] { return !Bureau() || v->hasFocus(); });
    }

    // Keys to the table, then the wait for their effect.
    void ToucherTable(bool upload, const QStringList& touches, const std::function<bool()>& fait) {
        QTableView* v = (upload ? fpSpreadUL() : fpSpreadDL()).view();
        Touches(v, touches, fait);
        QApplication::processEvents();
    }

    // The task's row added to the selection: a click with Ctrl held.
    void Ajouter(bool upload, const QString& no) {
        const int ligne = LigneDe(upload, no);
        CliquerLigne(upload, no, QStringLiteral("ctrl"), [&] {
            return Selectionnee(upload, ligne) && (upload ? CurrentUploadRecord.Id : CurrentDownloadRecord.Id) == no;
        });
    }

    // The tasks the table highlights, as the view shows them; the table's
    // own selection, which the program reads, says the same.
    static QStringList Surlignees(bool upload) {
        FpSpread& t = upload ? fpSpreadUL() : fpSpreadDL();
        QTableView* v = t.view();
        QStringList vues, lues;
        for (int r = 1; r <= t.MaxRows(); ++r) {
            if (v->selectionModel()->isRowSelected(r - 1, QModelIndex())) vues << t.GetText(1, r);
            if (Selectionnee(upload, r)) lues << t.GetText(1, r);
        }
        EXPECT_EQ(vues, lues) << "the view and the table's selection differ";
        return vues;
    }
    // The task of the view's current row.
    static QString Courante(bool upload) {
        FpSpread& t = upload ? fpSpreadUL() : fpSpreadDL();
        const QModelIndex i = t.view()->currentIndex();
        return i.isValid() ? t.GetText(1, i.row() + 1) : QString();
    }
    static QString Poste(bool upload, const QString& no) {
        return TaskRecord::FromImage(Brut(upload, no)).Poste.trimmed();
    }
    // The questions answered as set: leaving the edits, then writing them
    // into the selected rows.
    void Repondre(qint32 quitter, qint32 lignes = vbYes) {
        SetMsgBoxForTests([this, quitter, lignes](const QString& texte, qint32, const QString&) {
            boites_ << texte;
            // A row change's question, and the switch's, which names its list.
            if (texte.startsWith(QLatin1String("Voulez-vous enregistrer les modifications"))) return quitter;
            if (texte.startsWith(QStringLiteral("Voulez-vous sauvegarder les modifications sur les lignes")))
                return lignes;
            return qint32(vbOK);
        });
    }

    // "Sélection multiple des lignes" chosen as a user chooses it: its
    // menu opened by a click on its title, then a click on the entry; then
    // the wait for what it does.
    static void Basculer(const std::function<bool()>& fait) {
        Frm_Main& f = MainWindow();
        QAction* a = f.Mnu02SelectionMultiple;
        QMenu* menu = nullptr;
        for (QObject* o : a->associatedObjects())
            if (auto* m = qobject_cast<QMenu*>(o)) menu = m;
        ASSERT_NE(menu, nullptr);
        QMenuBar* barre = f.menuBar();
        Cliquer(barre, barre->actionGeometry(menu->menuAction()).center(), [menu] { return menu->isVisible(); });
        if (::testing::Test::HasFatalFailure()) return;
        Cliquer(menu, menu->actionGeometry(a).center(),
                [menu, &fait] { return !menu->isVisible() && !QApplication::activePopupWidget() && fait(); });
    }

    static void Plusieurs() {
        QAction* a = MainWindow().Mnu02SelectionMultiple;
        a->trigger();
        ASSERT_TRUE(SelectionMultiple);
        ASSERT_TRUE(a->isChecked());
    }

    // The bytes of the task that a field's change moves.
    static QSet<int> Octets(const std::function<void(TaskRecord&)>& changer) {
        TaskRecord a;
        a.TypeTache = QStringLiteral("UL");
        TaskRecord b = a;
        changer(b);
        const QByteArray x = a.ToImage(), y = b.ToImage();
        QSet<int> o;
        for (int k = 0; k < x.size(); ++k)
            if (x[k] != y[k]) o.insert(k);
        return o;
    }
    // Every byte equal but those of the fields named.
    static void SeulsChanges(const QByteArray& avant, const QByteArray& apres, const QSet<int>& permis) {
        ASSERT_EQ(avant.size(), apres.size());
        for (int k = 0; k < avant.size(); ++k)
            if (!permis.contains(k)) {
                EXPECT_EQ(avant[k], apres[k]) << "byte " << k;
            }
    }
    static QString Texte(Item* i) {
        if (auto* e = qobject_cast<QLineEdit*>(i->editor())) return e->text();
        if (auto* l = qobject_cast<QLabel*>(i->editor())) return l->text();
        return QStringLiteral("?");
    }
};

// One FTP, two Icecast and one podcast upload. Picked with the Icecast and
// podcast ones only, no FTP row is offered; the computer's name goes into
// each, nothing else. Picked with the FTP one, the FTP rows go into it alone
// and one line says the two others did not take them.
TEST_F(TaskEditorSelectionTest, AMixedSelectionCopiesARowOnlyIntoTheTasksThatKeepIt) {
    EcrireEnvoiFtp([](TaskRecord& t) { t.SetUserComplet(QStringLiteral("un")); });
    EcrireTache(true, QStringLiteral("000005"), [](TaskRecord& t) {
        t.Libelle = QStringLiteral("Podcast du matin");
        t.TypeServeur = 8;
        t.TypeFichier = 1;
        t.Serveur = QStringLiteral("127.0.0.2");
        t.NoPort = 5000;
        PodcastPacking p;
        p.IdEmission = QStringLiteral("EM01");
        p.IdArticle = QStringLiteral("AR02");
        p.ForcerDate = true;
        p.Date = QDate(2026, 3, 4);
        p.ForcerHeure = true;
        p.Heure = 7;
        p.Minute = 30;
        PackPodcast(t, p);
    }, QStringLiteral("000001"));
    const QStringList nos{"000002", "000003", "000004", "000005"};
    QMap<QString, QByteArray> avant;
    for (const QString& no : nos) avant[no] = Brut(true, no);

    Choisir(true, QStringLiteral("000005"));
    Plusieurs();
    Ajouter(true, QStringLiteral("000002"));
    Ajouter(true, QStringLiteral("000003"));
    EXPECT_TRUE(Grille(true).findCategory(140)->hidden()) << "no selected task keeps the FTP rows";
    Taper(Rangee(true, 106), QStringLiteral("REGIE-2"));
    Sauver(true);
    const QSet<int> poste = Octets([](TaskRecord& t) { t.Poste = QStringLiteral("REGIE-2"); });
    for (const QString& no : {QStringLiteral("000002"), QStringLiteral("000003"), QStringLiteral("000005")}) {
        SCOPED_TRACE(no.toStdString());
        const QByteArray apres = Brut(true, no);
        EXPECT_EQ(TaskRecord::FromImage(apres).Poste.trimmed(), QStringLiteral("REGIE-2"));
        SeulsChanges(avant[no], apres, poste);
        avant[no] = apres;
    }
    EXPECT_EQ(Brut(true, QStringLiteral("000004")), avant[QStringLiteral("000004")]);

    // With the FTP task, the last one clicked a podcast.
    boites_.clear();
    Choisir(true, QStringLiteral("000004"));
    Ajouter(true, QStringLiteral("000002"));
    Ajouter(true, QStringLiteral("000005"));
    PropertyGridCategory* ftp = Grille(true).findCategory(140);
    ASSERT_FALSE(ftp->hidden());
    EXPECT_EQ(ftp->caption(), QStringLiteral("Serveur FTP (non copié dans 2 des 3 tâches sélectionnées)"));
    EXPECT_EQ(Texte(Rangee(true, 142)), QStringLiteral("ftp.un.test")) << "what the one FTP task keeps";
    Taper(Rangee(true, 142), QStringLiteral("ftp.neuf.test"));
    Taper(Rangee(true, 144), QStringLiteral("neuf"));
    Sauver(true);
    EXPECT_TRUE(boites_.contains(QStringLiteral("Les réglages du serveur FTP n'ont pas été copiés dans 2 des 3 "
                                                "tâches sélectionnées : elles ne les enregistrent pas.")))
        << boites_.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(Brut(true, QStringLiteral("000002")), avant[QStringLiteral("000002")]);
    EXPECT_EQ(Brut(true, QStringLiteral("000005")), avant[QStringLiteral("000005")]);
    const QByteArray ftpApres = Brut(true, QStringLiteral("000004"));
    const TaskRecord t = TaskRecord::FromImage(ftpApres);
    EXPECT_EQ(t.Serveur.trimmed(), QStringLiteral("ftp.neuf.test"));
    EXPECT_EQ(t.UserComplet(), QStringLiteral("neuf"));
    SeulsChanges(avant[QStringLiteral("000004")], ftpApres, Octets([](TaskRecord& x) {
                     x.Serveur = QStringLiteral("ftp.neuf.test");
                     x.SetUserComplet(QStringLiteral("neuf"));
                 }));
}

// Two downloads that differ: their rows show blank until set, and what the
// user set goes into both, also where it equals the last task clicked.
TEST_F(TaskEditorSelectionTest, RowsThatDifferShowBlankAndWhatIsSetGoesIntoEveryTask) {
    EcrireTache(false, QStringLiteral("000003"), [](TaskRecord& t) {
        t.NoPort = 70000;
        t.Retry = 1;
        t.ConnexionActive = -1;
    });
    EcrireTache(false, QStringLiteral("000004"), [](TaskRecord& t) {
        t.NoPort = 2121;
        t.Retry = 3;
        t.ConnexionActive = 0;
    });
    const QByteArray avant3 = Brut(false, QStringLiteral("000003"));
    const QByteArray avant4 = Brut(false, QStringLiteral("000004"));
    Choisir(false, QStringLiteral("000003"));
    Plusieurs();
    Ajouter(false, QStringLiteral("000004"));
    EXPECT_EQ(Texte(Rangee(false, 133)), QString());
    EXPECT_EQ(Texte(Rangee(false, 138)), QString());
    EXPECT_EQ(Texte(Rangee(false, 139)), QStringLiteral("60")) << "the time-out both hold";
    auto* active = qobject_cast<QCheckBox*>(Rangee(false, 136)->editor());
    ASSERT_NE(active, nullptr);
    EXPECT_EQ(active->checkState(), Qt::PartiallyChecked);
    // The values of the task clicked last.
    Taper(Rangee(false, 133), QStringLiteral("2121"));
    Taper(Rangee(false, 138), QStringLiteral("3"));
    Sauver(false);
    EXPECT_EQ(Brut(false, QStringLiteral("000004")), avant4);
    const QByteArray apres3 = Brut(false, QStringLiteral("000003"));
    const TaskRecord t = TaskRecord::FromImage(apres3);
    EXPECT_EQ(t.NoPort, 2121);
    EXPECT_EQ(t.Retry, 3);
    EXPECT_EQ(t.ConnexionActive, -1) << "left alone, the box stays as each task had it";
    SeulsChanges(avant3, apres3, Octets([](TaskRecord& x) {
                     x.NoPort = -1;
                     x.Retry = -1;
                 }));
}

// The FTP test window hands back a port and a time-out out of their rows'
// ranges: each is refused with its row's box, the server is taken, and the
// task file holds what the rows show.
// A pending edit saved as the user Ctrl+clicks a task of another kind: the
// question takes the click's release, so the table never tells the click.
// The edit goes into the task it was made for; the grid shows the rows of
// the two tasks then highlighted, the FTP server rows naming the one that
// keeps none, and after a plain click on that task its own rows: no FTP
// server rows for a task that keeps none.
TEST_F(TaskEditorSelectionTest, APendingEditSavedOnAClickOfAnotherKindLeavesThatSelectionsRows) {
    struct Cas {
        bool upload;
        const char* ftp;    // keeps the FTP server rows
        const char* autre;  // another kind, keeps none
        qint32 categorie;   // the FTP server rows
        const char* legende;
    };
    EcrireTache(false, QStringLiteral("000003"), [](TaskRecord& t) {
        t.Nature = QStringLiteral("1");
        t.Serveur = QStringLiteral("ftp.trois.test");
    });
    EcrireTache(false, QStringLiteral("000004"), [](TaskRecord& t) { t.Nature = QStringLiteral("2"); });
    EcrireEnvoiFtp();
    SetMsgBoxForTests([this](const QString& texte, qint32, const QString&) {
        boites_ << texte;
        return texte.startsWith(QStringLiteral("Voulez-vous")) ? vbYes : vbOK;
    });
    for (const Cas& c : {Cas{false, "000003", "000004", 121, "FTP"}, Cas{true, "000004", "000002", 140, "Serveur FTP"}}) {
        SCOPED_TRACE(c.upload ? "upload" : "download");
        const QString ftp = QString::fromLatin1(c.ftp), autre = QString::fromLatin1(c.autre);
        Choisir(c.upload, ftp);
        if (!SelectionMultiple) Plusieurs();
        ASSERT_FALSE(Grille(c.upload).findCategory(c.categorie)->hidden());
        Taper(Rangee(c.upload, 106), QStringLiteral("REGIE-9"));

        FpSpread& t = c.upload ? fpSpreadUL() : fpSpreadDL();
        const int ligne = LigneDe(c.upload, autre);
        ASSERT_GT(ligne, 0);
        QTableView* v = t.view();
        Montrer(v);
        const QModelIndex i = v->model()->index(ligne - 1, 2);
        v->scrollTo(i);
        QApplication::processEvents();
        const QPoint point = v->visualRect(i).center();
        // The press alone: the question's box took the release.
        QTest::mousePress(v->viewport(), Qt::LeftButton, Qt::ControlModifier, point);
        QApplication::processEvents();
        ASSERT_EQ(c.upload ? CurrentUploadRecord.Id : CurrentDownloadRecord.Id, autre);
        EXPECT_EQ(TaskRecord::FromImage(Brut(c.upload, ftp)).Poste.trimmed(), QStringLiteral("REGIE-9"))
            << "the pending edit was not saved";
        QStringList deux{ftp, autre};
        deux.sort();
        EXPECT_EQ(Surlignees(c.upload), deux);
        PropertyGridCategory* serveur = Grille(c.upload).findCategory(c.categorie);
        ASSERT_NE(serveur, nullptr);
        EXPECT_FALSE(serveur->hidden());
        EXPECT_EQ(serveur->caption(),
                  QString::fromLatin1(c.legende) + QStringLiteral(" (non copié dans 1 des 2 tâches sélectionnées)"));
        // The click a user makes again, without a pending edit: the same.
        QTest::mouseRelease(v->viewport(), Qt::LeftButton, Qt::ControlModifier, point);
        QTest::mouseClick(v->viewport(), Qt::LeftButton, Qt::NoModifier, point);
        QApplication::processEvents();
        EXPECT_EQ(Surlignees(c.upload), QStringList{autre});
        EXPECT_TRUE(Grille(c.upload).findCategory(c.categorie)->hidden())
            << "FTP rows shown for a task that keeps none: "
            << Grille(c.upload).findCategory(c.categorie)->caption().toStdString();
    }
}

// A save by the button keeps its rows selected and current: the value
// typed next goes into the same task at the next save, download and upload
// alike; so does one typed then saved on a Ctrl+click on that same row,
// which then leaves no row highlighted.
TEST_F(TaskEditorSelectionTest, ASecondSaveByTheButtonWritesIntoTheRowsTheFirstKept) {
    EcrireEnvoiFtp();
    const struct {
        bool upload;
        const char* no;
        qint32 id;
        const char* premiere;
        const char* seconde;
        const char* troisieme;
        std::function<QString(const TaskRecord&)> champ;
    } cas[] = {
        {false, "000002", 106, "REGIE-2", "REGIE-X", "REGIE-Z", [](const TaskRecord& t) { return t.Poste.trimmed(); }},
        {true, "000004", 149, "90", "100", "110", [](const TaskRecord& t) { return QString::number(t.TimeOut); }},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.no);
        const QString no = QString::fromLatin1(c.no);
        Choisir(c.upload, no);
        if (!SelectionMultiple) Plusieurs();
        for (const char* valeur : {c.premiere, c.seconde}) {
            SCOPED_TRACE(valeur);
            boites_.clear();
            Taper(Rangee(c.upload, c.id), QString::fromLatin1(valeur));
            Sauver(c.upload);
            EXPECT_EQ(boites_, QStringList{QStringLiteral("Voulez-vous sauvegarder les modifications sur les lignes "
                                                          "sélectionnées ?")});
            EXPECT_EQ(c.champ(TaskRecord::FromImage(Brut(c.upload, no))), QString::fromLatin1(valeur));
            EXPECT_EQ(Surlignees(c.upload), QStringList{no});
            EXPECT_EQ(Courante(c.upload), no);
            EXPECT_EQ(c.upload ? CurrentUploadRecord.Id : CurrentDownloadRecord.Id, no) << "the editor's task";
        }
        boites_.clear();
        Taper(Rangee(c.upload, c.id), QString::fromLatin1(c.troisieme));
        Repondre(vbYes);
        CliquerLigne(c.upload, no, QStringLiteral("ctrl"), [&] { return boites_.size() >= 2; });
        EXPECT_EQ(boites_, (QStringList{QStringLiteral("Voulez-vous enregistrer les modifications ?"),
                                        QStringLiteral("Voulez-vous sauvegarder les modifications sur les lignes "
                                                       "sélectionnées ?")}));
        EXPECT_EQ(c.champ(TaskRecord::FromImage(Brut(c.upload, no))), QString::fromLatin1(c.troisieme));
        EXPECT_TRUE(Surlignees(c.upload).isEmpty()) << "the Ctrl+click took the row out of the highlight";
        EXPECT_EQ(c.upload ? CurrentUploadRecord.Id : CurrentDownloadRecord.Id, no) << "the editor's task";
    }
}

// A pending edit, then a Shift+click: the edit goes into the task it was
// made for; the range runs from the task first clicked, through the
// save's reload and the next Shift+click; the grid shows the range's rows,
// the FTP ones with the count of tasks that do not keep them.
TEST_F(TaskEditorSelectionTest, AShiftClickAfterAPendingEditKeepsTheRangeAndItsRows) {
    Choisir(false, QStringLiteral("000002"));
    Plusieurs();
    const QString avant3 = Poste(false, QStringLiteral("000003")), avant4 = Poste(false, QStringLiteral("000004"));
    Taper(Rangee(false, 106), QStringLiteral("REGIE-7"));
    Repondre(vbYes);
    CliquerLigne(false, QStringLiteral("000004"), QStringLiteral("shift"),
                 [] { return CurrentDownloadRecord.Id == QLatin1String("000004"); });
    EXPECT_EQ(Poste(false, QStringLiteral("000002")), QStringLiteral("REGIE-7"));
    EXPECT_EQ(Poste(false, QStringLiteral("000003")), avant3);
    EXPECT_EQ(Poste(false, QStringLiteral("000004")), avant4);
    const struct {
        const char* jusqua;
        QStringList surlignees;
        const char* legende;
    } pas[] = {
        {"000004", {"000002", "000003", "000004"}, "FTP (non copié dans 1 des 3 tâches sélectionnées)"},
        {"000005", {"000002", "000003", "000004", "000005"}, "FTP (non copié dans 2 des 4 tâches sélectionnées)"},
    };
    for (const auto& p : pas) {
        SCOPED_TRACE(p.jusqua);
        const QString jusqua = QString::fromLatin1(p.jusqua);
        if (CurrentDownloadRecord.Id != jusqua)
            CliquerLigne(false, jusqua, QStringLiteral("shift"), [&] { return CurrentDownloadRecord.Id == jusqua; });
        EXPECT_EQ(Surlignees(false), p.surlignees);
        EXPECT_EQ(Courante(false), jusqua);
        PropertyGridCategory* ftp = Grille(false).findCategory(121);
        ASSERT_NE(ftp, nullptr);
        EXPECT_FALSE(ftp->hidden());
        EXPECT_EQ(ftp->caption(), QString::fromUtf8(p.legende));
    }
}

// A pending edit, then a Ctrl+click answered "Non" or "Annuler": "Non"
// drops the edit and the grid shows both tasks; "Annuler" keeps the edit
// and the task it was made for, alone highlighted, and the next save
// writes into that task only.
TEST_F(TaskEditorSelectionTest, ACtrlClickAnsweredNoOrCancelLeavesTheHighlightAndTheGridAgreed) {
    const struct {
        qint32 reponse;
        QStringList surlignees;
        const char* courante;
        const char* legende;
        bool garde;  // "Nom du poste" still shows the edit
    } cas[] = {
        {vbNo, {"000003", "000005"}, "000005", "FTP (non copié dans 1 des 2 tâches sélectionnées)", false},
        {vbCancel, {"000003"}, "000003", "FTP", true},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.reponse);
        Repondre(vbNo);
        Choisir(false, QStringLiteral("000003"));
        if (!SelectionMultiple) Plusieurs();
        const QByteArray avant3 = Brut(false, QStringLiteral("000003")), avant5 = Brut(false, QStringLiteral("000005"));
        Taper(Rangee(false, 106), QStringLiteral("REGIE-8"));
        boites_.clear();
        Repondre(c.reponse);
        CliquerLigne(false, QStringLiteral("000005"), QStringLiteral("ctrl"), [&] { return !boites_.isEmpty(); });
        EXPECT_EQ(boites_, QStringList{QStringLiteral("Voulez-vous enregistrer les modifications ?")})
            << "asked once, the release after the press asks nothing";
        EXPECT_EQ(Brut(false, QStringLiteral("000003")), avant3);
        EXPECT_EQ(Brut(false, QStringLiteral("000005")), avant5);
        EXPECT_EQ(Surlignees(false), c.surlignees);
        EXPECT_EQ(Courante(false), QString::fromLatin1(c.courante));
        EXPECT_EQ(CurrentDownloadRecord.Id, QString::fromLatin1(c.courante));
        EXPECT_EQ(Grille(false).findCategory(121)->caption(), QString::fromUtf8(c.legende));
        EXPECT_EQ(Texte(Rangee(false, 106)) == QLatin1String("REGIE-8"), c.garde);
        if (c.reponse != vbCancel) continue;
        Sauver(false);
        EXPECT_EQ(Poste(false, QStringLiteral("000003")), QStringLiteral("REGIE-8"));
        EXPECT_EQ(Brut(false, QStringLiteral("000005")), avant5);
        EXPECT_EQ(Surlignees(false), QStringList{QStringLiteral("000003")});
    }
}

// The bytes of each task of a table, by number.
static QMap<QString, QByteArray> Taches(bool upload) {
    QMap<QString, QByteArray> t;
    FpSpread& table = upload ? fpSpreadUL() : fpSpreadDL();
    for (int r = 1; r <= table.MaxRows(); ++r) {
        const QString no = table.GetText(1, r);
        QByteArray enreg(kLongueurTache, ' ');
        QString cle = (upload ? QStringLiteral("UL") : QStringLiteral("DL")) + no;
        if (BTRieve(NoBaseCourante, qint16(btr::op::kGetEqual), cle, 0, kFichierTaches, 1, QStringLiteral("T:Taches"),
                    enreg) == 0)
            t[no] = enreg;
    }
    return t;
}

// The tasks whose bytes differ.
static QStringList Changees(const QMap<QString, QByteArray>& avant, const QMap<QString, QByteArray>& apres) {
    QStringList c;
    for (auto i = apres.cbegin(); i != apres.cend(); ++i)
        if (avant.value(i.key()) != i.value()) c << i.key();
    return c;
}

// A pending edit, then Shift+Down from the table's keys, "Oui" and "Oui":
// the edit goes into its task alone; the range's two rows are highlighted
// and the grid stands for them: the next save writes into those two, never
// into the first row's task.
TEST_F(TaskEditorSelectionTest, AShiftArrowAnsweredYesLeavesTheRangeAndTheGridAgreed) {
    Choisir(false, QStringLiteral("000004"));
    Plusieurs();
    const int ligne = LigneDe(false, QStringLiteral("000004"));
    const QString suivante = fpSpreadDL().GetText(1, ligne + 1);
    ASSERT_FALSE(suivante.isEmpty());
    const QMap<QString, QByteArray> avant = Taches(false);
    Taper(Rangee(false, 106), QStringLiteral("REGIE-X"));
    PrendreLesTouches(false);
    boites_.clear();
    Repondre(vbYes, vbYes);
    ToucherTable(false, {QStringLiteral("shift+Down")},
                 [&] { return boites_.size() >= 2 && CurrentDownloadRecord.Id == suivante; });
    EXPECT_EQ(boites_, (QStringList{QStringLiteral("Voulez-vous enregistrer les modifications ?"),
                                    QStringLiteral("Voulez-vous sauvegarder les modifications sur les lignes "
                                                   "sélectionnées ?")}));
    const QMap<QString, QByteArray> premiere = Taches(false);
    EXPECT_EQ(Changees(avant, premiere), QStringList{QStringLiteral("000004")});
    EXPECT_EQ(Poste(false, QStringLiteral("000004")), QStringLiteral("REGIE-X"));
    EXPECT_EQ(Surlignees(false), (QStringList{QStringLiteral("000004"), suivante}));
    EXPECT_EQ(Courante(false), suivante);

    Taper(Rangee(false, 106), QStringLiteral("REGIE-Y"));
    Sauver(false);
    const QMap<QString, QByteArray> seconde = Taches(false);
    EXPECT_EQ(Changees(premiere, seconde), (QStringList{QStringLiteral("000004"), suivante}));
    EXPECT_EQ(Poste(false, QStringLiteral("000004")), QStringLiteral("REGIE-Y"));
    EXPECT_EQ(Poste(false, suivante), QStringLiteral("REGIE-Y"));
    EXPECT_EQ(Surlignees(false), (QStringList{QStringLiteral("000004"), suivante}));
}

// A pending edit, then an arrow key answered "Annuler": the highlight, the
// current row and the editor stay with the edited task, and the save writes
// into it alone, Down and Up alike.
TEST_F(TaskEditorSelectionTest, AnArrowAnsweredCancelGivesTheMoveBack) {
    const struct {
        bool upload;
        const char* touche;
    } cas[] = {{true, "Down"}, {false, "Up"}};
    DeuxEnvois();
    for (const auto& c : cas) {
        SCOPED_TRACE(c.touche);
        Repondre(vbNo);
        Choisir(c.upload, QStringLiteral("000004"));
        if (!SelectionMultiple) Plusieurs();
        const QMap<QString, QByteArray> avant = Taches(c.upload);
        Taper(Rangee(c.upload, 106), QStringLiteral("REGIE-A"));
        PrendreLesTouches(c.upload);
        boites_.clear();
        Repondre(vbCancel);
        ToucherTable(c.upload, {QString::fromLatin1(c.touche)}, [&] { return !boites_.isEmpty(); });
        EXPECT_EQ(boites_, QStringList{QStringLiteral("Voulez-vous enregistrer les modifications ?")});
        EXPECT_EQ(Surlignees(c.upload), QStringList{QStringLiteral("000004")});
        EXPECT_EQ(Courante(c.upload), QStringLiteral("000004"));
        EXPECT_EQ(c.upload ? CurrentUploadRecord.Id : CurrentDownloadRecord.Id, QStringLiteral("000004"));
        EXPECT_EQ(Texte(Rangee(c.upload, 106)), QStringLiteral("REGIE-A"));
        EXPECT_TRUE(Changees(avant, Taches(c.upload)).isEmpty());
        Repondre(vbYes);
        Sauver(c.upload);
        EXPECT_EQ(Changees(avant, Taches(c.upload)), QStringList{QStringLiteral("000004")});
        EXPECT_EQ(Poste(c.upload, QStringLiteral("000004")), QStringLiteral("REGIE-A"));
    }
}

// Two uploads highlighted, an edit pending, a click in the table's empty
// area: it asks. "Annuler" keeps both rows highlighted and the save writes
// into both; "Oui" writes into both, then the highlight is empty and the
// grid stands for the editor's task.
TEST_F(TaskEditorSelectionTest, AClickInTheEmptyAreaAsksAndSavesIntoTheGridsTasks) {
    DeuxEnvois();
    for (const qint32 reponse : {vbCancel, vbYes}) {
        SCOPED_TRACE(reponse);
        Repondre(vbNo);
        Choisir(true, QStringLiteral("000004"));
        if (!SelectionMultiple) Plusieurs();
        Ajouter(true, QStringLiteral("000005"));
        const QString poste = reponse == vbYes ? QStringLiteral("REGIE-O") : QStringLiteral("REGIE-C");
        const QMap<QString, QByteArray> avant = Taches(true);
        Taper(Rangee(true, 106), poste);
        boites_.clear();
        Repondre(reponse);
        CliquerVide(true, QString(), [&] { return !boites_.isEmpty(); });
        EXPECT_EQ(boites_.value(0), QStringLiteral("Voulez-vous enregistrer les modifications ?"));
        if (reponse == vbCancel) {
            EXPECT_EQ(boites_.size(), 1);
            EXPECT_EQ(Surlignees(true), (QStringList{QStringLiteral("000004"), QStringLiteral("000005")}));
            EXPECT_EQ(Courante(true), QStringLiteral("000005"));
            EXPECT_TRUE(Changees(avant, Taches(true)).isEmpty());
            Repondre(vbYes);
            Sauver(true);
        } else {
            EXPECT_TRUE(Surlignees(true).isEmpty());
            EXPECT_EQ(Texte(Rangee(true, 106)), poste) << "the grid of the editor's task";
        }
        EXPECT_EQ(Changees(avant, Taches(true)), (QStringList{QStringLiteral("000004"), QStringLiteral("000005")}));
        EXPECT_EQ(Poste(true, QStringLiteral("000004")), poste);
        EXPECT_EQ(Poste(true, QStringLiteral("000005")), poste);
    }
}

// An edit pending, a click on the current row's "Actif" box: it asks once.
// "Annuler" leaves the box, the task and the edit; "Non" drops the edit and
// toggles the box and the task, one row and several alike.
TEST_F(TaskEditorSelectionTest, TheActifBoxAsksOnceAndTogglesOnlyOnceAnswered) {
    for (const bool plusieurs : {false, true}) {
        SCOPED_TRACE(plusieurs ? "several rows" : "one row");
        Repondre(vbNo);
        Choisir(false, QStringLiteral("000003"));
        if (SelectionMultiple != plusieurs) Plusieurs();
        const int ligne = LigneDe(false, QStringLiteral("000003"));
        const QString actif = fpSpreadDL().GetText(4, ligne);
        const qint16 stocke = TaskRecord::FromImage(Brut(false, QStringLiteral("000003"))).Actif;
        const QMap<QString, QByteArray> avant = Taches(false);
        Taper(Rangee(false, 106), QStringLiteral("REGIE-B"));
        // Clicks that follow each other on one box, each away from the last
        // by more than a double click's distance: each is a click of its own.
        const int ecart = QGuiApplication::styleHints()->mouseDoubleClickDistance() + 2;
        int cote = -1;
        for (const qint32 reponse : {vbCancel, vbNo}) {
            SCOPED_TRACE(reponse);
            boites_.clear();
            Repondre(reponse);
            cote = -cote;
            CliquerLigne(false, QStringLiteral("000003"), QString(), [&] { return !boites_.isEmpty(); }, 4,
                         cote * ecart);
            EXPECT_EQ(boites_, QStringList{QStringLiteral("Voulez-vous enregistrer les modifications ?")});
            const bool annule = reponse == vbCancel;
            EXPECT_EQ(fpSpreadDL().GetText(4, ligne) == actif, annule);
            EXPECT_EQ(TaskRecord::FromImage(Brut(false, QStringLiteral("000003"))).Actif == stocke, annule);
            EXPECT_EQ(Changees(avant, Taches(false)),
                      annule ? QStringList{} : QStringList{QStringLiteral("000003")});
            EXPECT_EQ(Texte(Rangee(false, 106)) == QLatin1String("REGIE-B"), annule);
            EXPECT_EQ(Surlignees(false), QStringList{QStringLiteral("000003")});
        }
        // As it was.
        Repondre(vbNo);
        CliquerLigne(false, QStringLiteral("000003"), QString(),
                     [&] { return fpSpreadDL().GetText(4, ligne) == actif; }, 4, -cote * ecart);
        EXPECT_EQ(Taches(false), avant);
    }
}

// An edit pending on one upload, then Ctrl+A answered "Oui" and "Oui": the
// edit goes into that upload alone; then every row is highlighted and the
// grid stands for them all: what is saved next goes into every upload.
TEST_F(TaskEditorSelectionTest, CtrlAWithAPendingEditSavesItIntoItsTaskThenStandsForEveryRow) {
    DeuxEnvois();
    Choisir(true, QStringLiteral("000004"));
    Plusieurs();
    const QMap<QString, QByteArray> avant = Taches(true);
    ASSERT_GT(avant.size(), 2);
    Taper(Rangee(true, 106), QStringLiteral("REGIE-D"));
    PrendreLesTouches(true);
    boites_.clear();
    Repondre(vbYes, vbYes);
    ToucherTable(true, {QStringLiteral("ctrl+a")},
                 [&] { return boites_.size() >= 2 && Surlignees(true).size() == avant.size(); });
    const QMap<QString, QByteArray> premiere = Taches(true);
    EXPECT_EQ(Changees(avant, premiere), QStringList{QStringLiteral("000004")});
    EXPECT_EQ(Surlignees(true), QStringList(avant.keys()));
    Taper(Rangee(true, 106), QStringLiteral("REGIE-E"));
    Sauver(true);
    for (const QString& no : avant.keys()) EXPECT_EQ(Poste(true, no), QStringLiteral("REGIE-E")) << no.toStdString();
}

// An edit pending, then "Sélection multiple des lignes" chosen: it asks
// first, as leaving the row does. "Oui" writes the edit into the tasks it was
// made for (the one task of one row at a time, both highlighted tasks of
// several) and switches; "Non" drops it and switches; "Annuler", or "Non" to
// the rows' question, keeps the edit, its tasks and the mode, and the next
// save writes it into those same tasks.
TEST_F(TaskEditorSelectionTest, TheSeveralRowsSwitchAsksFirstAndAnEditLandsInTheTasksItWasMadeFor) {
    const struct {
        bool plusieurs;
        qint32 reponse, lignes;
    } cas[] = {{false, vbYes, vbYes}, {false, vbNo, vbYes},  {false, vbCancel, vbYes}, {true, vbYes, vbYes},
               {true, vbYes, vbNo},   {true, vbNo, vbYes},   {true, vbCancel, vbYes}};
    const QString quitter = kQuestionQuitterDL;
    const QString lignes = QStringLiteral("Voulez-vous sauvegarder les modifications sur les lignes sélectionnées ?");
    int n = 0;
    const auto texte = [](const QStringList& l) { return l.join(QStringLiteral(" | ")).toStdString(); };
    for (const auto& c : cas) {
        SCOPED_TRACE(testing::Message() << (c.plusieurs ? "several rows" : "one row") << ", answered " << c.reponse
                                        << " then " << c.lignes);
        Repondre(vbNo);
        Choisir(false, QStringLiteral("000004"));
        if (SelectionMultiple != c.plusieurs) {
            Basculer([&] { return SelectionMultiple == c.plusieurs; });
            ASSERT_EQ(SelectionMultiple, c.plusieurs);
        }
        QStringList taches{QStringLiteral("000004")};
        if (c.plusieurs) {
            Ajouter(false, QStringLiteral("000005"));
            taches << QStringLiteral("000005");
        }
        const QMap<QString, QByteArray> avant = Taches(false);
        // The label in one row at a time, the computer's name for several.
        const QString valeur = QStringLiteral("REGIE-%1").arg(++n);
        const auto valeurDe = [&](const QString& no) {
            const TaskRecord t = TaskRecord::FromImage(Brut(false, no));
            return (c.plusieurs ? t.Poste : t.Libelle).trimmed();
        };
        Taper(Rangee(false, c.plusieurs ? 106 : 101), valeur);
        ASSERT_TRUE(CurrentDownloadRecord.Modifie != 0);
        boites_.clear();
        Repondre(c.reponse, c.lignes);
        Basculer([&] { return !boites_.isEmpty(); });
        QStringList attendues{quitter};
        if (c.plusieurs && c.reponse == vbYes) attendues << lignes;
        EXPECT_EQ(texte(boites_), texte(attendues));
        const bool ecrit = c.reponse == vbYes && c.lignes == vbYes;
        const bool garde = c.reponse == vbCancel || (c.reponse == vbYes && !ecrit);
        EXPECT_EQ(SelectionMultiple, garde ? c.plusieurs : !c.plusieurs);
        EXPECT_EQ(MainWindow().Mnu02SelectionMultiple->isChecked(), SelectionMultiple) << "the check mark";
        EXPECT_EQ(texte(Changees(avant, Taches(false))), texte(ecrit ? taches : QStringList{}));
        if (ecrit) {
            for (const QString& no : taches) EXPECT_EQ(valeurDe(no).toStdString(), valeur.toStdString()) << no.toStdString();
        } else if (garde) {
            // The edit still stands for its tasks: the save writes it there.
            if (c.plusieurs) {
                EXPECT_EQ(texte(Surlignees(false)), texte(taches));
            }
            EXPECT_EQ(CurrentDownloadRecord.Id.toStdString(), taches.last().toStdString());
            Repondre(vbYes, vbYes);
            Sauver(false);
            EXPECT_EQ(texte(Changees(avant, Taches(false))), texte(taches));
            for (const QString& no : taches) EXPECT_EQ(valeurDe(no).toStdString(), valeur.toStdString()) << no.toStdString();
        } else {
            // Dropped: leaving the task asks nothing and writes nothing.
            EXPECT_EQ(CurrentDownloadRecord.Modifie, 0);
            boites_.clear();
            Choisir(false, QStringLiteral("000003"));
            EXPECT_EQ(texte(boites_), "");
            EXPECT_EQ(texte(Changees(avant, Taches(false))), "");
        }
    }
}

TEST_F(TaskEditorSelectionTest, RecupererOutOfRangeIsRefusedByTheRows) {
    Choisir(false, QStringLiteral("000003"));
    const QByteArray avant = Brut(false, QStringLiteral("000003"));
    Item* tester = Rangee(false, 137);
    auto* bouton = tester->editor()->parentWidget()->findChild<QToolButton*>(QStringLiteral("bouton1"));
    ASSERT_NE(bouton, nullptr);
    Cliquer(bouton, bouton->rect().center(), [] {
        FrmSetupFTPTest* f = SetupFTPTestWindowOuverte();
        return f && f->isVisible();
    });
    FrmSetupFTPTest& f = SetupFTPTestWindow();
    if (Bureau()) {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&f, 30000));
    }
    auto saisir = [&](QLineEdit* e, const QString& texte) {
        Cliquer(e, e->rect().center(), [e] { return e->window()->focusWidget() == e; });
        Touches(e, {QStringLiteral("ctrl+a")}, [e] { return e->selectedText() == e->text(); });
        Ecrire(e, texte, [e, texte] { return e->text() == texte; });
    };
    saisir(f.editServerName, QStringLiteral("ftp.recupere.test"));
    saisir(f.editPort, QStringLiteral("99999"));
    saisir(f.editTimeout, QStringLiteral("5"));
    boites_.clear();
    Cliquer(f.CommandTransferer, f.CommandTransferer->rect().center(), [this] { return boites_.size() >= 2; });
    EXPECT_EQ(boites_, (QStringList{
                           QStringLiteral("« 99999 » n'est pas accepté : « Numéro de port » prend un nombre entier "
                                          "de 1 à 65535."),
                           QStringLiteral("« 5 » n'est pas accepté : « Time Out » prend un nombre entier de 60 à 240.")}));
    EXPECT_EQ(Texte(Rangee(false, 133)), QStringLiteral("21"));
    EXPECT_EQ(Texte(Rangee(false, 139)), QStringLiteral("60"));
    EXPECT_EQ(Texte(Rangee(false, 132)), QStringLiteral("ftp.recupere.test"));
    Cliquer(f.CommandFermer, f.CommandFermer->rect().center(), [] {
        FrmSetupFTPTest* ouverte = SetupFTPTestWindowOuverte();
        return !ouverte || !ouverte->isVisible();
    });
    Sauver(false);
    const QByteArray apres = Brut(false, QStringLiteral("000003"));
    const TaskRecord t = TaskRecord::FromImage(apres);
    EXPECT_EQ(t.NoPort, 21);
    EXPECT_EQ(t.TimeOut, 60);
    EXPECT_EQ(t.Serveur.trimmed(), QStringLiteral("ftp.recupere.test"));
    SeulsChanges(avant, apres, Octets([](TaskRecord& x) { x.Serveur = QStringLiteral("ftp.recupere.test"); }));
}

// A podcast whose "Forcer" boxes are unticked keeps no date or hour of its
// own: those rows are greyed and show what the task holds; ticked, they take
// a value, which the task file keeps and the row shows again. A GIE upload
// keeps no URL: its row takes nothing and shows none.
TEST_F(TaskEditorSelectionTest, RowsATaskDoesNotKeepAreGreyedAndShowWhatItHolds) {
    EcrireTache(true, QStringLiteral("000004"), [](TaskRecord& t) {
        t.Libelle = QStringLiteral("Podcast du soir");
        t.TypeServeur = 8;
        t.TypeFichier = 1;
        t.Serveur = QStringLiteral("127.0.0.2");
        t.NoPort = 5000;
        PodcastPacking p;
        p.IdEmission = QStringLiteral("EM01");
        p.Date = QDate(2026, 3, 4);
        p.Heure = 7;
        p.Minute = 30;
        PackPodcast(t, p);
    }, QStringLiteral("000001"));
    Choisir(true, QStringLiteral("000004"));
    for (const auto& [id, montre] : {std::pair{310, "04/03/2026"}, std::pair{311, "7"}, std::pair{312, "30"}}) {
        SCOPED_TRACE(id);
        Item* i = Rangee(true, id);
        EXPECT_TRUE(i->readOnly());
        EXPECT_EQ(qobject_cast<QLineEdit*>(i->editor()), nullptr) << "nothing to type in";
        EXPECT_EQ(Texte(i), QString::fromLatin1(montre));
        EXPECT_EQ(i->valueBackColor(), QColor(235, 235, 235));
    }
    Cocher(Rangee(true, 309), true);
    Item* heure = Rangee(true, 311);
    ASSERT_FALSE(heure->readOnly());
    EXPECT_FALSE(heure->valueBackColor().isValid()) << "no longer greyed";
    EXPECT_EQ(Texte(heure), QStringLiteral("7"));
    Taper(heure, QStringLiteral("9"));
    Sauver(true);
    const PodcastPacking p = UnpackPodcast(TaskRecord::FromImage(Brut(true, QStringLiteral("000004"))));
    EXPECT_TRUE(p.ForcerHeure);
    EXPECT_EQ(p.Heure, 9);
    EXPECT_EQ(p.Minute, 30);
    EXPECT_FALSE(p.ForcerDate);
    EXPECT_EQ(p.Date, QDate(2026, 3, 4));
    Choisir(true, QStringLiteral("000001"));
    Choisir(true, QStringLiteral("000004"));
    EXPECT_EQ(Texte(Rangee(true, 311)), QStringLiteral("9"));
    EXPECT_FALSE(Rangee(true, 311)->readOnly());
    EXPECT_TRUE(Rangee(true, 310)->readOnly());

    // Upload 000002 reads a text file from "C:\Depot": as a GIE upload its
    // URL row shows no folder and takes nothing.
    Choisir(true, QStringLiteral("000002"));
    ChoisirEntree(Rangee(true, 111), QStringLiteral("Méta-données GIE"));
    Item* url = Rangee(true, 254);
    ASSERT_FALSE(url->hidden());
    EXPECT_TRUE(url->readOnly());
    EXPECT_EQ(Texte(url), QString());
}

// Both editors at once, as the several-rows switch leaves them: edits
// pending in the download editor, the upload editor or both, each question
// answered, in both directions of the switch. After each pair of answers
// the task file holds exactly the edits answered "Oui", in the tasks they
// were made for; each editor either keeps its edit (its grid shows it, its
// row counts as set, a save writes it into its tasks) or holds what the
// file holds (its grid shows the stored value, a save writes nothing).
class TaskEditorBothEditorsTest : public TaskEditorSelectionTest {
  protected:
    void SetUp() override {
        TaskEditorSelectionTest::SetUp();
        if (HasFatalFailure()) return;
        DeuxEnvois();
    }

    enum Reponse { Aucune, Oui, Non, Annuler, Refus };  // Refus: "Oui", then "Non" at the rows' question
    struct Cas {
        Reponse dl, ul;  // Aucune: no edit pending in that editor
    };
    static const char* Nom(Reponse r) {
        switch (r) {
            case Oui: return "Oui";
            case Non: return "Non";
            case Annuler: return "Annuler";
            case Refus: return "Oui refused";
            default: return "-";
        }
    }

    // The list questions answered as the case says; the rows' question "Oui"
    // unless the list just answered refuses its save.
    void Repondre(const Cas& c) {
        auto derniere = std::make_shared<Reponse>(Aucune);
        SetMsgBoxForTests([this, c, derniere](const QString& texte, qint32, const QString&) {
            boites_ << texte;
            const auto boite = [](Reponse r) {
                return r == Non ? qint32(vbNo) : r == Annuler ? qint32(vbCancel) : qint32(vbYes);
            };
            if (texte == kQuestionQuitterDL) return boite(*derniere = c.dl);
            if (texte == kQuestionQuitterUL) return boite(*derniere = c.ul);
            if (texte.startsWith(QStringLiteral("Voulez-vous sauvegarder les modifications sur les lignes")))
                return *derniere == Refus ? qint32(vbNo) : qint32(vbYes);
            return texte.startsWith(QStringLiteral("Voulez-vous")) ? qint32(vbNo) : qint32(vbOK);
        });
    }

    // Whatever a case left pending dropped, the mode set, the stations of
    // the four tasks blank.
    void Depart(bool plusieurs) {
        TaskEditorSelectionTest::Repondre(vbNo);
        if (CurrentDownloadRecord.Modifie != 0 || CurrentUploadRecord.Modifie != 0) {
            ASSERT_TRUE(QuitterLesModifications(QStringLiteral("T:Depart")));
        }
        if (SelectionMultiple != plusieurs) MainWindow().Mnu02SelectionMultiple->trigger();
        ASSERT_EQ(SelectionMultiple, plusieurs);
        for (const bool upload : {false, true})
            for (const char* no : {"000004", "000005"})
                EcrireTache(upload, QString::fromLatin1(no), [](TaskRecord& t) { t.Poste.clear(); });
    }

    // The tasks the editor's grid stands for: those the table highlights in
    // several-rows mode (the editor's own when none is), else its own.
    static QStringList Pour(bool upload) {
        const QString propre = upload ? CurrentUploadRecord.Id : CurrentDownloadRecord.Id;
        if (!SelectionMultiple) return {propre};
        const QStringList l = Surlignees(upload);
        return l.isEmpty() ? QStringList{propre} : l;
    }
    // What the station row shows for tasks that hold these stations: their
    // common value, blank when they differ.
    static QString Commune(bool upload, const QStringList& taches) {
        QSet<QString> postes;
        for (const QString& no : taches) postes.insert(Poste(upload, no));
        return postes.size() == 1 ? *postes.cbegin() : QString();
    }

    void Jouer(bool plusieurs, const Cas& c, int n) {
        const auto texte = [](const QStringList& l) { return l.join(QStringLiteral(" | ")).toStdString(); };
        Depart(plusieurs);
        if (HasFatalFailure()) return;
        const bool pendant[2] = {c.dl != Aucune, c.ul != Aucune};
        QStringList taches[2];
        QString valeur[2];
        for (const bool upload : {false, true}) {
            if (!pendant[upload]) continue;
            Choisir(upload, QStringLiteral("000004"));
            taches[upload] << QStringLiteral("000004");
            if (plusieurs) {
                Ajouter(upload, QStringLiteral("000005"));
                taches[upload] << QStringLiteral("000005");
            }
            valeur[upload] = QStringLiteral("P-%1-%2").arg(upload ? QStringLiteral("ul") : QStringLiteral("dl")).arg(n);
            Taper(Rangee(upload, 106), valeur[upload]);
            if (HasFatalFailure()) return;
            ASSERT_NE(upload ? CurrentUploadRecord.Modifie : CurrentDownloadRecord.Modifie, 0);
        }
        const QMap<QString, QByteArray> avant[2] = {Taches(false), Taches(true)};

        boites_.clear();
        Repondre(c);
        Basculer([&] { return !boites_.isEmpty(); });
        if (HasFatalFailure()) return;

        const bool gardeDL = c.dl == Annuler || c.dl == Refus;
        const bool demandeUL = pendant[1] && !gardeDL;
        const bool garde[2] = {gardeDL, pendant[1] && (!demandeUL || c.ul == Annuler)};
        const bool ecrit[2] = {c.dl == Oui, demandeUL && c.ul == Oui};
        QStringList attendues;
        const QString lignes = QStringLiteral("Voulez-vous sauvegarder les modifications sur les lignes sélectionnées ?");
        if (pendant[0]) {
            attendues << kQuestionQuitterDL;
            if (plusieurs && (c.dl == Oui || c.dl == Refus)) attendues << lignes;
        }
        if (demandeUL) {
            attendues << kQuestionQuitterUL;
            if (plusieurs && c.ul == Oui) attendues << lignes;
        }
        EXPECT_EQ(texte(boites_), texte(attendues)) << "the questions asked";
        const bool bascule = !garde[0] && !garde[1];
        EXPECT_EQ(SelectionMultiple, bascule ? !plusieurs : plusieurs) << "the mode";
        EXPECT_EQ(MainWindow().Mnu02SelectionMultiple->isChecked(), SelectionMultiple) << "the check mark";

        for (const bool upload : {false, true}) {
            SCOPED_TRACE(upload ? "the upload editor" : "the download editor");
            // The file: the edit answered "Oui", in its tasks, and nothing else.
            EXPECT_EQ(texte(Changees(avant[upload], Taches(upload))), texte(ecrit[upload] ? taches[upload] : QStringList{}));
            for (const QString& no : taches[upload])
                EXPECT_EQ(Poste(upload, no).toStdString(), (ecrit[upload] ? valeur[upload] : QString()).toStdString())
                    << no.toStdString();
            // The editor: one state.
            const qint16 modifie = upload ? CurrentUploadRecord.Modifie : CurrentDownloadRecord.Modifie;
            EXPECT_EQ(modifie != 0, garde[upload]) << "the edit marked pending";
            EXPECT_EQ(upload ? DataChangedUL(106) : DataChangedDL(106), garde[upload]) << "the row counted as set";
            const QString montre = Texte(Rangee(upload, 106));
            EXPECT_EQ(montre.toStdString(),
                      (garde[upload] ? valeur[upload] : Commune(upload, Pour(upload))).toStdString())
                << "what the grid shows";
        }

        // A save now: a kept edit lands in the tasks it was made for; an
        // editor that holds what the file holds writes nothing.
        for (const bool upload : {false, true}) {
            SCOPED_TRACE(upload ? "the upload editor's save" : "the download editor's save");
            const QMap<QString, QByteArray> avantSauver = Taches(upload);
            TaskEditorSelectionTest::Repondre(vbYes, vbYes);
            Montrer(upload ? MainWindow().CommandButtonULCSSD[2] : MainWindow().CommandButtonDLCSSD[2]);
            Sauver(upload);
            if (HasFatalFailure()) return;
            const bool reste = garde[upload] && SelectionMultiple == plusieurs;
            EXPECT_EQ(texte(Changees(avantSauver, Taches(upload))), texte(reste ? taches[upload] : QStringList{}));
            for (const QString& no : taches[upload])
                EXPECT_EQ(Poste(upload, no).toStdString(),
                          (ecrit[upload] || reste ? valeur[upload] : QString()).toStdString())
                    << no.toStdString();
        }
    }

    void Table(bool plusieurs) {
        QList<Cas> cas{{Oui, Aucune}, {Non, Aucune}, {Annuler, Aucune}, {Aucune, Oui}, {Aucune, Non},
                       {Aucune, Annuler}, {Oui, Oui}, {Oui, Non}, {Oui, Annuler}, {Non, Oui}, {Non, Non},
                       {Non, Annuler}, {Annuler, Oui}};
        // A refused save: several rows, whose question is then answered "Non".
        if (plusieurs) cas << Cas{Refus, Aucune} << Cas{Refus, Oui};
        int n = plusieurs ? 100 : 0;
        for (const Cas& c : cas) {
            SCOPED_TRACE(testing::Message() << (plusieurs ? "from several rows" : "from one row") << ": download "
                                            << Nom(c.dl) << ", upload " << Nom(c.ul));
            Jouer(plusieurs, c, ++n);
            if (HasFatalFailure()) return;
        }
    }
};

TEST_F(TaskEditorBothEditorsTest, EveryPairOfAnswersFromOneRow) {
    Table(false);
}

TEST_F(TaskEditorBothEditorsTest, EveryPairOfAnswersFromSeveralRows) {
    Table(true);
}

// "Créer", a label typed, then the switch answered "Non": the new task is
// given up; the editor shows the table's current task again, and no later
// save creates the task.
TEST_F(TaskEditorBothEditorsTest, NoForANewTaskGivesItUpForTheTablesCurrentTask) {
    for (const bool upload : {false, true}) {
        SCOPED_TRACE(upload ? "upload" : "download");
        Depart(false);
        if (HasFatalFailure()) return;
        Choisir(upload, QStringLiteral("000004"));
        const QMap<QString, QByteArray> avant = Taches(upload);
        Frm_Main& f = MainWindow();
        QAbstractButton* creer = upload ? f.CommandButtonULCSSD[0] : f.CommandButtonDLCSSD[0];
        Cliquer(creer, creer->rect().center(),
                [upload] { return (upload ? CurrentUploadRecord.Id : CurrentDownloadRecord.Id).trimmed().isEmpty(); });
        Taper(Rangee(upload, 101), QStringLiteral("Nouveau N1"));
        ASSERT_NE(upload ? CurrentUploadRecord.Modifie : CurrentDownloadRecord.Modifie, 0);
        boites_.clear();
        Repondre(upload ? Cas{Aucune, Non} : Cas{Non, Aucune});
        Basculer([&] { return !boites_.isEmpty(); });
        EXPECT_EQ(boites_, QStringList{upload ? kQuestionQuitterUL : kQuestionQuitterDL});
        EXPECT_TRUE(SelectionMultiple);
        const QString id = upload ? CurrentUploadRecord.Id : CurrentDownloadRecord.Id;
        EXPECT_EQ(id.toStdString(), Courante(upload).toStdString()) << "the table's current task";
        // Back to one row: nothing to ask; the grid shows that task.
        boites_.clear();
        Basculer([] { return !SelectionMultiple; });
        EXPECT_TRUE(boites_.isEmpty()) << boites_.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(Texte(Rangee(upload, 101)).toStdString(),
                  TaskRecord::FromImage(Brut(upload, id)).Libelle.trimmed().toStdString());
        TaskEditorSelectionTest::Repondre(vbYes, vbYes);
        Montrer(upload ? f.CommandButtonULCSSD[2] : f.CommandButtonDLCSSD[2]);
        Sauver(upload);
        const QMap<QString, QByteArray> apres = Taches(upload);
        EXPECT_EQ(QStringList(apres.keys()).join(QLatin1Char(' ')).toStdString(),
                  QStringList(avant.keys()).join(QLatin1Char(' ')).toStdString())
            << "no task created";
        EXPECT_EQ(Changees(avant, apres).join(QLatin1Char(' ')).toStdString(), "");
    }
}

// The planning import leaves several-rows mode as the menu does: the mark
// follows. An edit kept at its question keeps the mode and the mark;
// nothing more is asked and the box says nothing was imported, and why.
TEST_F(TaskEditorBothEditorsTest, APlanningImportLeavesTheMarkReadingAsTheMode) {
    writeFile(QStringLiteral("SX3_Cartoucheur_Planning_Studio.ini"),
              "[000]\r\n01=<Nature:Download FTP><Frequence:Jour><Heure:08><Minute:30>\r\n"
              "03=<serveur:ftp.radio.test><NoPort:21><User:radio><PW:secret>\r\n");
    const QString fichier = path(QStringLiteral("SX3_Cartoucheur_Planning_Studio.ini"));
    SetCMDialogForTests([fichier](const QString&, const QString&) { return fichier; });
    const std::unique_ptr<void, void (*)(void*)> remettre(this, [](void*) { SetCMDialogForTests(nullptr); });
    for (const bool garde : {true, false}) {
        SCOPED_TRACE(garde ? "an edit kept" : "nothing pending");
        Depart(true);
        if (HasFatalFailure()) return;
        if (garde) {
            Choisir(false, QStringLiteral("000004"));
            Taper(Rangee(false, 106), QStringLiteral("P-garde"));
        }
        const int lignes = fpSpreadDL().MaxRows();
        boites_.clear();
        SetMsgBoxForTests([this](const QString& texte, qint32, const QString&) {
            boites_ << texte;
            if (texte.startsWith(QStringLiteral("Voulez-vous intégrer"))) return qint32(vbYes);
            if (texte == kQuestionQuitterDL) return qint32(vbCancel);
            return texte.startsWith(QStringLiteral("Voulez-vous")) ? qint32(vbNo) : qint32(vbOK);
        });
        OptionsWindow().MnuTool_Click(0);
        EXPECT_EQ(SelectionMultiple, garde);
        EXPECT_EQ(MainWindow().Mnu02SelectionMultiple->isChecked(), SelectionMultiple) << "the check mark";
        EXPECT_EQ(boites_.filter(QStringLiteral("Voulez-vous affecter")).isEmpty(), garde);
        ASSERT_FALSE(boites_.isEmpty());
        EXPECT_EQ(boites_.last().startsWith(QStringLiteral("Import du Planning du cartoucheur annulé\r\n\r\nAucune "
                                                           "tâche n'a été importée")),
                  garde)
            << boites_.last().toStdString();
        EXPECT_EQ(fpSpreadDL().MaxRows(), lignes + (garde ? 0 : 1));
        if (garde) {
            EXPECT_NE(CurrentDownloadRecord.Modifie, 0);
            EXPECT_EQ(Texte(Rangee(false, 106)), QStringLiteral("P-garde"));
        }
    }
}

// The menu bar from the keyboard: Alt and the underlined letter of each
// title, F10 for the first. Real keys need a real display; without one,
// the titles' letters and F10 are checked as the window declares them.
TEST_F(TaskEditorBothEditorsTest, TheMenusOpenFromTheKeyboard) {
    Frm_Main& f = MainWindow();
    const struct {
        const char* touche;
        const char* sequence;
        const char* menu;
    } cas[] = {{"alt+f", "Alt+F", "Mnu01"}, {"alt+a", "Alt+A", "Mnu02"}, {"alt+question", "Alt+?", "Mnu99"}};
    for (const auto& c : cas) {
        SCOPED_TRACE(c.touche);
        QMenu* menu = f.findChild<QMenu*>(QString::fromLatin1(c.menu));
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(QKeySequence::mnemonic(menu->title()), QKeySequence(QString::fromLatin1(c.sequence)));
    }
    QAction* f10 = f.findChild<QAction*>(QStringLiteral("MnuClavier"));
    ASSERT_NE(f10, nullptr);
    EXPECT_EQ(f10->shortcut(), QKeySequence(Qt::Key_F10));
    if (!Bureau()) {
        f10->trigger();
        QMenu* menu = f.findChild<QMenu*>(QStringLiteral("Mnu01"));
        EXPECT_TRUE(Attendre([menu] { return menu->isVisible(); })) << "F10 opens the first menu";
        menu->close();
        return;
    }
    const QStringList touches{QStringLiteral("alt+f"), QStringLiteral("alt+a"), QStringLiteral("alt+question"),
                              QStringLiteral("F10")};
    const QStringList menus{QStringLiteral("Mnu01"), QStringLiteral("Mnu02"), QStringLiteral("Mnu99"),
                            QStringLiteral("Mnu01")};
    for (int i = 0; i < touches.size(); ++i) {
        SCOPED_TRACE(touches[i].toStdString());
        QMenu* menu = f.findChild<QMenu*>(menus[i]);
        ASSERT_NE(menu, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&f, 30000)) << "the main window is not active";
        ASSERT_TRUE(Xdotool({QStringLiteral("key"), touches[i]}));
        EXPECT_TRUE(Attendre([menu] { return menu->isVisible(); }))
            << "the menu " << menus[i].toStdString() << " did not open; open: "
            << (QApplication::activePopupWidget() ? QApplication::activePopupWidget()->objectName().toStdString()
                                                  : "none");
        // Closed again, and the bar let go.
        for (int n = 0; n < 3 && (menu->isVisible() || f.menuBar()->activeAction() || f.menuBar()->hasFocus()); ++n) {
            ASSERT_TRUE(Xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
            Attendre([&] { return !menu->isVisible(); });
            QApplication::processEvents();
        }
        ASSERT_TRUE(Attendre([&] { return !menu->isVisible() && !QApplication::activePopupWidget(); }));
    }
}

// Whether the tests run again all passed, none failed or skipped. Said
// through a name: a failure's message quotes its expression, and CTest
// takes a test whose output shows the skip marker as skipped.
bool ToutPasse(const QByteArray& sortie) {
    const QByteArray saute = QByteArrayLiteral("[  SKIP") + QByteArrayLiteral("PED ]");
    return sortie.contains("[  PASSED  ]") && !sortie.contains("[  FAILED  ]") && !sortie.contains(saute);
}

// The same tests with real input: the test program runs itself again on a
// desktop (Xvfb with openbox), its keys and clicks sent through the X server.
TEST(TaskEditorDesktopTest, EveryKindOfRowStoresWhatItShowsThroughTheXServer) {
    if (QGuiApplication::platformName() == QLatin1String("xcb")) GTEST_SKIP() << "already on the desktop";
    Bureau b(1280, 800);
    ASSERT_TRUE(b.erreur().isEmpty()) << b.erreur().toStdString();
    // The characters the tests type, each on a key of its own as on a
    // user's keyboard.
    const QString liees = b.lierCaracteres(QStringLiteral("éœ→😀中文"));
    ASSERT_TRUE(liees.isEmpty()) << liees.toStdString();
    QProcess enfant;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), b.display());
    env.insert(QStringLiteral("DZ_TEST_PLATFORM"), QStringLiteral("xcb"));
    // The pointer's core events: the server's test device, which xdotool
    // drives, names no wheel among its buttons, and Qt's XInput 2 path
    // drops its wheel clicks; the core events carry them as a mouse's do.
    env.insert(QStringLiteral("QT_XCB_NO_XI2"), QStringLiteral("1"));
    enfant.setProcessEnvironment(env);
    enfant.setProcessChannelMode(QProcess::MergedChannels);
    enfant.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=TaskEditorUserTest.*")});
    const QString panne = b.attendreFin(enfant, 540000, QStringLiteral("the tests TaskEditorUserTest.*"));
    ASSERT_TRUE(panne.isEmpty()) << panne.toStdString() << "\n" << enfant.readAll().toStdString();
    const QByteArray sortie = enfant.readAll();
    EXPECT_EQ(enfant.exitCode(), 0) << sortie.toStdString();
    EXPECT_TRUE(ToutPasse(sortie)) << sortie.toStdString();
}

// Both editors' answers at the switch, likewise on the desktop, one
// direction of the switch at a time.
TEST(TaskEditorDesktopTest, BothEditorsAnswersFromOneRowThroughTheXServer) {
    if (QGuiApplication::platformName() == QLatin1String("xcb")) GTEST_SKIP() << "already on the desktop";
    Bureau b(1280, 800);
    ASSERT_TRUE(b.erreur().isEmpty()) << b.erreur().toStdString();
    int code = 0;
    const QByteArray sortie = RelancerSurLeBureau(
        b, QStringLiteral("TaskEditorBothEditorsTest.EveryPairOfAnswersFromOneRow:TaskEditorBothEditorsTest.NoFor*"),
        code, {{QStringLiteral("QT_XCB_NO_XI2"), QStringLiteral("1")}}, 540000);
    ASSERT_NE(code, -1) << sortie.toStdString();
    EXPECT_EQ(code, 0) << sortie.toStdString();
    EXPECT_TRUE(ToutPasse(sortie)) << sortie.toStdString();
}

TEST(TaskEditorDesktopTest, BothEditorsAnswersFromSeveralRowsThroughTheXServer) {
    if (QGuiApplication::platformName() == QLatin1String("xcb")) GTEST_SKIP() << "already on the desktop";
    Bureau b(1280, 800);
    ASSERT_TRUE(b.erreur().isEmpty()) << b.erreur().toStdString();
    int code = 0;
    const QByteArray sortie = RelancerSurLeBureau(
        b,
        QStringLiteral("TaskEditorBothEditorsTest.EveryPairOfAnswersFromSeveralRows:TaskEditorBothEditorsTest.APlanning*:"
                       "TaskEditorBothEditorsTest.TheMenus*"),
        code, {{QStringLiteral("QT_XCB_NO_XI2"), QStringLiteral("1")}}, 540000);
    ASSERT_NE(code, -1) << sortie.toStdString();
    EXPECT_EQ(code, 0) << sortie.toStdString();
    EXPECT_TRUE(ToutPasse(sortie)) << sortie.toStdString();
}

// The multi-row edit and the handed values, likewise on the desktop.
TEST(TaskEditorDesktopTest, SeveralTasksAndHandedValuesThroughTheXServer) {
    if (QGuiApplication::platformName() == QLatin1String("xcb")) GTEST_SKIP() << "already on the desktop";
    Bureau b(1280, 800);
    ASSERT_TRUE(b.erreur().isEmpty()) << b.erreur().toStdString();
    int code = 0;
    const QByteArray sortie = RelancerSurLeBureau(b, QStringLiteral("TaskEditorSelectionTest.*"), code,
                                                  {{QStringLiteral("QT_XCB_NO_XI2"), QStringLiteral("1")}}, 540000);
    ASSERT_NE(code, -1) << sortie.toStdString();
    EXPECT_EQ(code, 0) << sortie.toStdString();
    EXPECT_TRUE(ToutPasse(sortie)) << sortie.toStdString();
}

}  // namespace
}  // namespace dz::test
