// What the window guard judges cut, control by control: each kind of text a
// user reads, once at a width that cuts it and once at the width its own
// layout asks for.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTableView>
#include <functional>
#include <memory>

#include "core/window_guard.h"
#include "support/fixture.h"

namespace dz::test {
namespace {

struct Cas {
    const char* nom;
    // Makes the control in that window; returns the control whose width
    // the case sets.
    std::function<QWidget*(QWidget* fenetre)> faire;
    // What the guard names when the text is cut.
    const char* classe;
    const char* texte;
};

const QString kLong = QStringLiteral("dd/MM/yyyy hh:mm:ss");

QList<Cas> Cas_() {
    return {
        {"label", [](QWidget* f) { return new QLabel(kLong, f); }, "QLabel", "dd/MM/yyyy hh:mm:ss"},
        {"check box", [](QWidget* f) { return new QCheckBox(kLong, f); }, "QCheckBox", "dd/MM/yyyy hh:mm:ss"},
        {"line edit", [](QWidget* f) { return new QLineEdit(kLong, f); }, "QLineEdit", "dd/MM/yyyy hh:mm:ss"},
        {"combo box",
         [](QWidget* f) {
             auto* c = new QComboBox(f);
             c->addItems({QStringLiteral("dd/MM/yyyy"), kLong});
             c->setCurrentIndex(1);
             return c;
         },
         "QComboBox", "dd/MM/yyyy hh:mm:ss"},
        {"editable combo box",
         [](QWidget* f) {
             auto* c = new QComboBox(f);
             c->setEditable(true);
             c->addItems({kLong});
             return c;
         },
         "QComboBox", "dd/MM/yyyy hh:mm:ss"},
        {"spin box",
         [](QWidget* f) {
             auto* s = new QSpinBox(f);
             s->setRange(0, 99999999);
             s->setSuffix(QStringLiteral(" secondes"));
             s->setValue(12345678);
             return s;
         },
         "QSpinBox", "12345678 secondes"},
        {"date edit",
         [](QWidget* f) {
             auto* d = new QDateEdit(QDate(2026, 12, 15), f);
             d->setDisplayFormat(QStringLiteral("yyyy-MM-dd dddd"));
             return d;
         },
         "QDateEdit", "2026-12-15 "},
        {"group box title",
         [](QWidget* f) {
             auto* g = new QGroupBox(QStringLiteral("Paramètres du &serveur de secours"), f);
             auto* l = new QHBoxLayout(g);
             l->addWidget(new QLabel(QStringLiteral("x"), g));
             return g;
         },
         "QGroupBox", "Paramètres du serveur de secours"},
        {"checkable group box title",
         [](QWidget* f) {
             auto* g = new QGroupBox(QStringLiteral("Paramètres du serveur de secours"), f);
             g->setCheckable(true);
             return g;
         },
         "QGroupBox", "Paramètres du serveur de secours"},
        {"tab title",
         [](QWidget* f) {
             auto* t = new QTabBar(f);
             t->setExpanding(false);
             t->setUsesScrollButtons(false);
             t->addTab(QStringLiteral("FTP"));
             t->addTab(QStringLiteral("Serveurs de &streaming"));
             return t;
         },
         "QTabBar", "Serveurs de streaming"},
        {"table header",
         [](QWidget* f) {
             auto* v = new QTableView(f);
             auto* m = new QStandardItemModel(2, 2, v);
             m->setHorizontalHeaderLabels({QStringLiteral("Nr"), QStringLiteral("Dernière exécution")});
             v->setModel(m);
             v->horizontalHeader()->setStretchLastSection(false);
             v->horizontalHeader()->resizeSections(QHeaderView::ResizeToContents);
             return v;
         },
         "QHeaderView", "Dernière exécution"},
    };
}

// The width at which the case's control shows its text whole, and one that
// cuts it.
void Largeurs(QWidget* c, int& entiere, int& coupee) {
    if (auto* v = qobject_cast<QTableView*>(c)) {
        entiere = v->horizontalHeader()->sectionSize(1);
        coupee = entiere / 2;
        return;
    }
    if (auto* t = qobject_cast<QTabBar*>(c)) {
        entiere = t->sizeHint().width();
        coupee = t->tabRect(0).width() + t->tabRect(1).width() / 2;
        return;
    }
    // A line edit asks for a width of its own, whatever its text.
    entiere = qobject_cast<QLineEdit*>(c) ? 2 * c->fontMetrics().horizontalAdvance(kLong)
                                          : std::max(c->sizeHint().width(), c->minimumSizeHint().width());
    coupee = entiere / 2;
}

void Regler(QWidget* c, int largeur) {
    if (auto* v = qobject_cast<QTableView*>(c)) {
        v->resize(600, 200);
        v->horizontalHeader()->resizeSection(1, largeur);
        return;
    }
    c->setGeometry(0, 0, largeur, c->sizeHint().height());
}

TEST(WindowGuardTest, EachKindOfTextIsJudgedCutAtANarrowWidthAndWholeAtItsOwn) {
    for (const Cas& cas : Cas_()) {
        SCOPED_TRACE(cas.nom);
        QWidget fenetre;
        fenetre.resize(800, 300);
        QWidget* c = cas.faire(&fenetre);
        fenetre.show();
        int entiere = 0, coupee = 0;
        Largeurs(c, entiere, coupee);
        Regler(c, entiere);
        QApplication::processEvents();
        EXPECT_EQ(TextesCoupes(&fenetre).join(QStringLiteral(" | ")).toStdString(), "") << "at " << entiere << " px";
        Regler(c, coupee);
        QApplication::processEvents();
        const QStringList coupes = TextesCoupes(&fenetre);
        ASSERT_EQ(coupes.size(), 1) << "at " << coupee << " px: " << coupes.join(QStringLiteral(" | ")).toStdString();
        EXPECT_TRUE(coupes[0].startsWith(QString::fromUtf8(cas.classe) + QLatin1Char(' '))) << coupes[0].toStdString();
        EXPECT_TRUE(coupes[0].contains(QLatin1Char('"') + QString::fromUtf8(cas.texte))) << coupes[0].toStdString();
    }
}

}  // namespace
}  // namespace dz::test

namespace dz::test {
namespace {

// A style sheet that draws the selected tab bold (as the look's does): each
// title is measured in the font its tab's state is drawn with. Both tabs
// get the room of their titles in the bar's regular font: the selected
// one, bold, is cut, the other one is whole; selecting the other turns it.
TEST(WindowGuardTest, ATabsTitleIsMeasuredInTheFontItsStateIsDrawnWith) {
    QWidget fenetre;
    fenetre.resize(800, 300);
    auto* t = new QTabBar(&fenetre);
    t->setExpanding(false);
    t->setUsesScrollButtons(false);
    const QString secours = QStringLiteral("Serveurs de streaming 1"), streaming = QStringLiteral("Serveurs de streaming 2");
    const int place = std::max(t->fontMetrics().horizontalAdvance(secours), t->fontMetrics().horizontalAdvance(streaming)) + 2;
    QFont gras = t->font();
    gras.setBold(true);
    for (const QString& titre : {secours, streaming})
        ASSERT_GT(QFontMetrics(gras).horizontalAdvance(titre), place) << "the fixture needs a bold wider than the room";
    t->setStyleSheet(QStringLiteral("QTabBar::tab { padding: 2px 6px; width: %1px; }\n"
                                    "QTabBar::tab:selected { font-weight: bold; }")
                         .arg(place));
    t->addTab(secours);
    t->addTab(streaming);
    t->setCurrentIndex(1);
    t->setGeometry(0, 0, 780, t->sizeHint().height());
    fenetre.show();
    QApplication::processEvents();
    QStringList coupes = TextesCoupes(&fenetre);
    ASSERT_EQ(coupes.size(), 1) << coupes.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(coupes[0].startsWith(QStringLiteral("QTabBar \"") + streaming + QLatin1Char('"'))) << coupes[0].toStdString();
    t->setCurrentIndex(0);
    QApplication::processEvents();
    coupes = TextesCoupes(&fenetre);
    ASSERT_EQ(coupes.size(), 1) << coupes.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(coupes[0].startsWith(QStringLiteral("QTabBar \"") + secours + QLatin1Char('"'))) << coupes[0].toStdString();
    // Without the bold, both show whole in that room.
    t->setStyleSheet(QStringLiteral("QTabBar::tab { padding: 2px 6px; width: %1px; }").arg(place));
    QApplication::processEvents();
    EXPECT_EQ(TextesCoupes(&fenetre), QStringList());
}

}  // namespace
}  // namespace dz::test
