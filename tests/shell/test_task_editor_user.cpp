// The task editors of a started demo station driven as a user drives them:
// clicks on the task table, typing, Enter and the wheel on the shown grids,
// the save button; what reaches the task file is compared byte by byte.
#include <QApplication>
#include <QLineEdit>
#include <QComboBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QSpontaneKeyEvent>
#include <QTabBar>
#include <QTest>
#include <QTreeWidget>
#include <QWheelEvent>
#include <functional>

#include "database/btrieve_call.h"
#include "dialogs/msgbox.h"
#include "editor/property_editor.h"
#include "platform/tabs/sft_tabs.h"
#include "shell/frm_main.h"
#include "tasks/edit_records.h"
#include "tasks/tableur.h"
#include "tasks/task_record.h"
#include "shell_fixture.h"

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
        QApplication::processEvents();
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
            QTest::mouseClick(barre, Qt::LeftButton, {}, barre->tabRect(index).center());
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
        QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, v->visualRect(i).center());
        QApplication::processEvents();
        ASSERT_EQ((upload ? CurrentUploadRecord.Id : CurrentDownloadRecord.Id), no);
    }

    static PropertyGrid& Grille(bool upload) { return upload ? PropertyGridUL() : PropertyGridDL(); }

    // The row, scrolled into view.
    static Item* Rangee(bool upload, qint32 id) {
        Item* i = Grille(upload).findItem(id);
        if (!i) return nullptr;
        Montrer(&Grille(upload));
        Grille(upload).tree()->scrollToItem(i->node());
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
        QTest::mouseClick(e, Qt::LeftButton);
        QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
        for (const char32_t c : texte.toUcs4())
            QTest::sendKeyEvent(QTest::Click, e, Qt::Key_unknown, QString::fromUcs4(&c, 1), Qt::NoModifier);
        QTest::keyClick(e, Qt::Key_Return);
        QApplication::processEvents();
    }

    // One notch of the wheel over the middle of the widget, delivered as the
    // window system delivers it (a spontaneous event, passed on to the
    // parents that want it).
    static void Rouler(QWidget* w, int angle) {
        const QPoint centre = w->rect().center();
        QWheelEvent roue(QPointF(centre), QPointF(w->mapToGlobal(centre)), QPoint(), QPoint(0, angle), Qt::NoButton,
                         Qt::NoModifier, Qt::NoScrollPhase, false);
        QSpontaneKeyEvent::setSpontaneous(&roue);
        qApp->notify(w, &roue);
    }

    static void Sauver(bool upload) {
        Frm_Main& f = MainWindow();
        QTest::mouseClick(upload ? f.CommandButtonULCSSD[2] : f.CommandButtonDLCSSD[2], Qt::LeftButton);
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
        barre->setValue(barre->maximum() / 2);
        const int defilement = barre->value();
        Rouler(w, -120);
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
        QTest::mouseClick(arbre->viewport(), Qt::LeftButton, {}, QPoint(arbre->columnWidth(0) / 2, ligne.center().y()));
        EXPECT_EQ(arbre->currentItem(), libelle->node());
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
    Taper(debut, QStringLiteral("29/02/2028 10:00:00"));
    EXPECT_EQ(r.DateDebut, QDateTime(QDate(2028, 2, 29), QTime(10, 0)));
    boites_.clear();
    Taper(debut, QStringLiteral("31/02/2028"));
    ASSERT_EQ(boites_.size(), 1);
    EXPECT_TRUE(boites_[0].contains(QStringLiteral("prend une date jj/mm/aaaa")));
    EXPECT_EQ(r.DateDebut, QDateTime(QDate(2028, 2, 29), QTime(10, 0)));
    Sauver(false);
    const TaskRecord t = TaskRecord::FromImage(Brut(false, QStringLiteral("000005")));
    EXPECT_EQ(t.DateDebut, QStringLiteral("20280229"));
    EXPECT_EQ(t.Libelle, QStringLiteral("Jingle été œuvre ") + QString(23, QLatin1Char('x')));
}

}  // namespace
}  // namespace dz::test
