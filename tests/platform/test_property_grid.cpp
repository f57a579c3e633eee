// The property grid driven through its own editors: typing, ticking,
// choosing, buttons, masks and read-only rows, and what each row accepts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QTreeWidget>

#include "platform/propertygrid/property_grid.h"
#include "support/layout_check.h"

namespace dz::test {
namespace {

using Item = PropertyGridItem;

// Holds one grid and turns its signals into text, so that a test can compare what was emitted, how
// often and in which order. A committed value is logged as "id=value", a keystroke as "id:text"
// and a button press as "id/button". The lists only grow; a test that wants to count from zero
// clears them first.
class PropertyGridTest : public ::testing::Test {
  protected:
    void SetUp() override {
        grille_.resize(500, 400);
        // The value goes through QVariant's text form, so a tick box logs "102=false" and not 0.
        QObject::connect(&grille_, &PropertyGrid::ValueChanged,
                         [this](Item* i) { valeurs_ << QStringLiteral("%1=%2").arg(i->id()).arg(i->value().toString()); });
        QObject::connect(&grille_, &PropertyGrid::EditChanged,
                         [this](Item* i, const QString& t) { frappes_ << QStringLiteral("%1:%2").arg(i->id()).arg(t); });
        QObject::connect(&grille_, &PropertyGrid::InplaceButtonDown,
                         [this](qint32 b, Item* i) { boutons_ << QStringLiteral("%1/%2").arg(i->id()).arg(b); });
    }
    // Types the text into the row's line and presses Enter.
    static void Taper(Item* i, const QString& texte, bool entree = true) {
        // The row must have a line to type into; a combo, tick box or read-only label gives null
        // here. The assertion leaves this helper only, and the calling test goes on after the
        // failure.
        auto* e = qobject_cast<QLineEdit*>(i->editor());
        ASSERT_NE(e, nullptr) << i->caption().toStdString();
        e->setFocus();
        // Selecting everything lets a single Backspace empty the line. That deletion is an edit of
        // its own, which is why the log of a retyped row starts with an empty text.
        e->selectAll();
        QKeyEvent efface(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
        QApplication::sendEvent(e, &efface);
        for (const QChar c : texte) {
            // QLineEdit inserts the text carried by the event, so the key code can stay 0 for any
            // character. The events are delivered directly and handled before sendEvent returns,
            // with no event loop needed.
            QKeyEvent k(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(e, &k);
        }
        // With entree false the text stays in the line as typed, without the Enter that commits
        // it.
        if (!entree) return;
        QKeyEvent r(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(e, &r);
    }

    PropertyGrid grille_;
    QStringList valeurs_, frappes_, boutons_;
};

TEST_F(PropertyGridTest, EachKindCommitsOnlyValuesOfItsKindAndRange) {
    PropertyGridCategory* c = grille_.addCategory(QStringLiteral("Cat"));
    c->setId(50);
    Item* texte = c->addItem(Item::Texte, QStringLiteral("Texte"), QStringLiteral("a"));
    texte->setId(1);
    Item* nombre = c->addItem(Item::Nombre, QStringLiteral("Nombre"), 5);
    nombre->setId(2);
    nombre->setRange(1, 10);
    // Built from a text, yet its initial value compares equal to the number 21 at the end of the
    // test. No range is set, so the limit is that of a 32-bit integer: 2147483647 is taken,
    // 2147483648 refused.
    Item* libre = c->addItem(Item::Nombre, QStringLiteral("Port"), QStringLiteral("21"));
    libre->setId(3);
    Item* decimal = c->addItem(Item::Decimal, QStringLiteral("Dec"), 0.0f);
    decimal->setId(4);
    // The bounds apply to the parsed number: 16.5 is a valid decimal but lies above 16 and is
    // refused. "-3,5" shows that a decimal comma is read like a point.
    decimal->setRange(-16, 16);
    Item* date = c->addItem(Item::Date, QStringLiteral("Date"), QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
    date->setId(5);
    Item* liste = c->addItem(Item::Liste, QStringLiteral("Liste"), 2);
    liste->setId(6);
    liste->addEntry(QStringLiteral("Haute"), 1);
    liste->addEntry(QStringLiteral("Basse"), 2);
    Item* options = c->addItem(Item::Options, QStringLiteral("Options"), 0);
    options->setId(7);
    options->addEntry(QStringLiteral("Fin"), 0);
    options->addEntry(QStringLiteral("Début"), 1);

    // Typed rows: every keystroke is an edit, Enter the one commit.
    Taper(texte, QStringLiteral("bc"));
    // Typing "bc" over "a" gives three edits: the line emptied, then "b", then "bc".
    EXPECT_EQ(frappes_, (QStringList{"1:", "1:b", "1:bc"}));
    EXPECT_EQ(valeurs_, QStringList{"1=bc"});
    // The cases run in order on the same rows, and valeur is what the row holds after the attempt.
    // A refused case therefore repeats the last accepted value: "7" is stored, then "11", "-" and
    // "x3" each leave 7. Moving a case changes what the following ones must expect.
    const struct {
        Item* item;
        const char* tape;
        bool accepte;
        QVariant valeur;
    } cas[] = {
        {nombre, "7", true, 7},        {nombre, "11", false, 7},   {nombre, "-", false, 7},
        {nombre, "x3", false, 7},      {libre, "2147483647", true, 2147483647},
        {libre, "2147483648", false, 2147483647},                  {libre, "", false, 2147483647},
        {decimal, "-3,5", true, -3.5f}, {decimal, "16.5", false, -3.5f},
        {date, "", false, QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5))},
    };
    for (const auto& k : cas) {
        // Cleared for each case, so the size checked below is 1 for a commit and 0 for a refusal.
        valeurs_.clear();
        if (k.item == date) {
            // The date case hands its text straight to the grid instead of typing it. 31 February
            // has the right form but is no real day, so the commit returns false and 2 January
            // stays.
            EXPECT_FALSE(grille_.commitForTests(date, QStringLiteral("31/02/2026 00:00:00")));
        } else {
            Taper(k.item, QString::fromLatin1(k.tape));
        }
        EXPECT_EQ(valeurs_.size(), k.accepte ? 1 : 0) << k.tape;
        EXPECT_EQ(k.item->value(), k.valeur) << k.tape;
    }
    // The line shows the stored value again after a refused one.
    EXPECT_EQ(qobject_cast<QLineEdit*>(nombre->editor())->text(), QStringLiteral("7"));
    // Enter without a change commits nothing.
    valeurs_.clear();
    // Enter is sent alone because Taper would first empty and retype the line, which is no longer
    // an untouched one.
    QKeyEvent r(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(nombre->editor(), &r);
    EXPECT_TRUE(valeurs_.isEmpty());

    // Lists commit the chosen entry's value; values of no entry are refused.
    valeurs_.clear();
    auto* combo = qobject_cast<QComboBox*>(liste->editor());
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->currentText(), QStringLiteral("Basse"));
    // Emitting activated by hand acts as the user's choice without moving the combo, so the grid
    // has to use the index it is given. Index 0 is "Haute", whose value is 1: the entry's value is
    // committed, not its position.
    combo->activated(0);
    EXPECT_EQ(liste->value(), QVariant(1));
    // The entries hold 0 and 1, so 2 is refused and adds nothing to the log; only the following
    // commit appears there as "7=1".
    EXPECT_FALSE(grille_.commitForTests(options, 2));
    EXPECT_TRUE(grille_.commitForTests(options, 1));
    EXPECT_EQ(valeurs_, (QStringList{"6=1", "7=1"}));
    // The text of a row with entries is the caption of the chosen entry, not its number.
    EXPECT_EQ(options->valueText(), QStringLiteral("Début"));
    EXPECT_TRUE(grille_.commitForTests(date, QStringLiteral("31/12/2026 23:59:00")));
    EXPECT_EQ(date->value().toDateTime(), QDateTime(QDate(2026, 12, 31), QTime(23, 59)));

    // Rows and categories are found by id; the build value stays.
    EXPECT_EQ(grille_.findItem(6), liste);
    EXPECT_EQ(grille_.findItem(99), nullptr);
    EXPECT_EQ(grille_.findCategory(50), c);
    // The list now holds 1 and the port 2147483647, yet both still report the value they were
    // built with.
    EXPECT_EQ(liste->initialValue(), QVariant(2));
    EXPECT_EQ(libre->initialValue(), QVariant(21));
}

// A value longer than its cell shows its beginning, the whole in the
// tooltip, when built and after a refused text.
TEST_F(PropertyGridTest, ALongValueShowsItsBeginningAndTheWholeInItsTooltip) {
    // Narrow enough that the path cannot fit. The grid is shown and the pending events processed
    // so that the checks see rows that have been laid out.
    grille_.resize(220, 200);
    grille_.show();
    PropertyGridCategory* c = grille_.addCategory(QStringLiteral("Cat"));
    const QString chemin = QStringLiteral("C:\\Depot\\Emissions\\Matinale\\<YYYYMMDD>_flash_de_la_redaction.wav");
    Item* fichier = c->addItem(Item::Texte, QStringLiteral("Fichier son"), chemin);
    Item* date = c->addItem(Item::Date, QStringLiteral("Date"), QDateTime(QDate(1999, 11, 30), QTime(0, 0)));
    QApplication::processEvents();
    for (Item* i : {fichier, date}) {
        auto* e = qobject_cast<QLineEdit*>(i->editor());
        ASSERT_NE(e, nullptr);
        // QLineEdit scrolls to keep its cursor in view, and setting a text puts the cursor at the
        // end. Position 0 is what makes the beginning of a long value visible.
        EXPECT_EQ(e->cursorPosition(), 0) << i->caption().toStdString();
        EXPECT_EQ(e->toolTip(), e->text());
    }
    // No such day exists, so the line returns to the stored date in full form. Typing had moved
    // the cursor to the end, hence the second check that it is back at 0.
    Taper(date, QStringLiteral("31/02/1999"));
    auto* e = qobject_cast<QLineEdit*>(date->editor());
    EXPECT_EQ(e->text(), QStringLiteral("30/11/1999 00:00:00"));
    EXPECT_EQ(e->cursorPosition(), 0);
}

// The value column follows the grid's width as the tree lays it out, also
// when the grid was resized while hidden, and makes room for a date and a
// list entry whole; the captions keep the rest.
TEST_F(PropertyGridTest, TheValueColumnShowsDatesAndListEntriesWhole) {
    PropertyGridCategory* c = grille_.addCategory(QStringLiteral("Cat"));
    c->addItem(Item::Texte, QStringLiteral("Supprimer Fichier (mêmes date et taille)"), QStringLiteral("x"));
    Item* date = c->addItem(Item::Date, QStringLiteral("Date minimale"), QDateTime(QDate(1999, 11, 30), QTime(0, 0)));
    Item* liste = c->addItem(Item::Liste, QStringLiteral("Position du Start Next"), 1);
    liste->addEntry(QStringLiteral("A partir du début"), 0);
    liste->addEntry(QStringLiteral("A partir de la fin"), 1);
    struct Cas {
        int largeurMontree, largeurCachee;  // 0: not shown before
    };
    // The first width is laid out and then hidden, the second is set while hidden. Going from 900
    // to 450 would reveal a column still sized for the wide grid, from 300 to 450 one still sized
    // for the narrow grid. A zero skips the first step; the same grid serves all cases.
    for (const Cas cas : {Cas{0, 450}, Cas{900, 450}, Cas{300, 450}, Cas{450, 900}, Cas{0, 260}}) {
        SCOPED_TRACE(QStringLiteral("%1 -> %2").arg(cas.largeurMontree).arg(cas.largeurCachee).toStdString());
        if (cas.largeurMontree) {
            grille_.resize(cas.largeurMontree, 400);
            grille_.show();
            // The layout must really happen at the first width before hiding, or there would be no
            // earlier column width to carry over.
            QApplication::processEvents();
            grille_.hide();
        }
        grille_.resize(cas.largeurCachee, 400);
        grille_.show();
        QApplication::processEvents();
        QTreeWidget* arbre = grille_.tree();
        // Column 0 holds the captions, so the values get what is left of the viewport.
        const int valeurs = arbre->viewport()->width() - arbre->columnWidth(0);
        // The captions keep between a third and 55 % of the viewport. For a viewport of 450
        // pixels, that is from 150 to 247.
        EXPECT_GE(arbre->columnWidth(0), arbre->viewport()->width() / 3);
        EXPECT_LE(arbre->columnWidth(0), int(arbre->viewport()->width() * 0.55));
        // Narrow, the values take what they need from the captions.
        for (Item* i : {date, liste}) {
            // The editor's parent is the cell that also holds the row's buttons, so it is the cell
            // that must fit in the column.
            EXPECT_LE(i->editor()->parentWidget()->width(), valeurs);
            EXPECT_TRUE(TextProblems(i->editor()).isEmpty()) << TextProblems(i->editor()).join(' ').toStdString();
        }
        // Hidden again so that the next case's resize happens out of sight.
        grille_.hide();
    }
}

TEST_F(PropertyGridTest, CheckBoxesButtonsMasksAndReadOnlyRows) {
    PropertyGridCategory* c = grille_.addCategory(QStringLiteral("Cat"));
    Item* actif = c->addItem(Item::Booleen, QStringLiteral("Actif"), true);
    actif->setId(102);
    auto* case_ = qobject_cast<QCheckBox*>(actif->editor());
    ASSERT_NE(case_, nullptr);
    // A click goes the way of the user, through the box's own signals, so the row must both store
    // the new value and report it.
    case_->click();
    EXPECT_EQ(valeurs_, QStringList{"102=false"});
    EXPECT_FALSE(actif->value().toBool());

    // The password shows no character, in its line or as a value.
    Item* mdp = c->addItem(Item::Texte, QStringLiteral("Mot de passe"), QStringLiteral("s3cret"));
    mdp->setId(135);
    mdp->setPassword(true);
    auto* ligne = qobject_cast<QLineEdit*>(mdp->editor());
    ASSERT_NE(ligne, nullptr);
    EXPECT_EQ(ligne->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(mdp->valueText().contains(QStringLiteral("s3cret")));
    // Turning read-only swaps the line for a label, so the editor is fetched again rather than
    // reusing ligne. The mask has to survive that swap.
    mdp->setReadOnly(true);
    EXPECT_FALSE(qobject_cast<QLabel*>(mdp->editor())->text().contains(QStringLiteral("s3cret")));

    // Read-only rows have no editor and refuse a commit.
    Item* id = c->addItem(Item::Texte, QStringLiteral("Id"), QStringLiteral("      "));
    id->setReadOnly(true);
    // editor() still returns a widget here, a label showing the value. Code that wants to know
    // whether a row can be typed into must look at the widget's type, not test for null.
    EXPECT_NE(qobject_cast<QLabel*>(id->editor()), nullptr);
    EXPECT_FALSE(grille_.commitForTests(id, QStringLiteral("000001")));
    Item* liste = c->addItem(Item::Liste, QStringLiteral("L"), 1);
    liste->addEntry(QStringLiteral("Un"), 1);
    liste->setReadOnly(true);
    // The label shows the entry's caption, not the stored 1.
    EXPECT_EQ(qobject_cast<QLabel*>(liste->editor())->text(), QStringLiteral("Un"));

    // Buttons in the row, the built-in one (flags 2) and an action row.
    Item* exclusion = c->addItem(Item::Texte, QStringLiteral("Exclusion"), QString());
    exclusion->setId(117);
    // Set and then cleared, so the later check shows that flags 0 takes an existing built-in
    // button away. The buttons added afterwards do not depend on the flag.
    exclusion->setFlags(Item::kFlagBouton);
    exclusion->setFlags(0);
    exclusion->addButton(1, QStringLiteral("RAZ"), QStringLiteral("Remise à zéro de l'exclusion"));
    exclusion->addButton(2, QStringLiteral("..."), QStringLiteral("Sélectionner une exclusion"));
    Item* titre = c->addItem(Item::Texte, QStringLiteral("Titre"), QString());
    titre->setId(153);
    titre->setFlags(Item::kFlagBouton);
    EXPECT_NE(qobject_cast<QLabel*>(titre->editor()), nullptr) << "nothing is typed into a picker row";
    // Buttons are found by object name, "bouton" followed by their number, among the children of
    // the editor's cell. The result is null when the row has no such button.
    auto bouton = [](Item* i, const char* nom) {
        return i->editor()->parentWidget()->findChild<QToolButton*>(QString::fromLatin1(nom));
    };
    EXPECT_EQ(bouton(exclusion, "bouton0"), nullptr) << "flags 0 leaves no built-in button";
    // Clicked in reverse order, so the log proves that each button reports its own number. The
    // built-in one reports 0.
    bouton(exclusion, "bouton2")->click();
    bouton(exclusion, "bouton1")->click();
    bouton(titre, "bouton0")->click();
    EXPECT_EQ(boutons_, (QStringList{"117/2", "117/1", "153/0"}));
    EXPECT_EQ(bouton(exclusion, "bouton1")->toolTip(), QStringLiteral("Remise à zéro de l'exclusion"));
}

// A row whose tasks differ shows no value: a blank line, a box neither
// ticked nor unticked. The value the user then gives counts even when it is
// the one the row holds underneath.
TEST_F(PropertyGridTest, AMixedRowShowsNoValueAndItsFirstCommitAlwaysCounts) {
    PropertyGridCategory* c = grille_.addCategory(QStringLiteral("Cat"));
    Item* port = c->addItem(Item::Nombre, QStringLiteral("Port"), 2121);
    port->setId(133);
    port->setRange(1, 65535);
    Item* active = c->addItem(Item::Booleen, QStringLiteral("Active"), true);
    active->setId(136);
    Item* serveur = c->addItem(Item::Texte, QStringLiteral("Serveur"), QStringLiteral("ftp.a.test"));
    serveur->setId(132);
    // Mixed hides the value without erasing it: the port still holds 2121 underneath and the box
    // true.
    for (Item* i : {port, active, serveur}) i->setMixed(true);
    EXPECT_EQ(qobject_cast<QLineEdit*>(port->editor())->text(), QString());
    EXPECT_EQ(qobject_cast<QLineEdit*>(serveur->editor())->text(), QString());
    auto* case_ = qobject_cast<QCheckBox*>(active->editor());
    ASSERT_NE(case_, nullptr);
    EXPECT_EQ(case_->checkState(), Qt::PartiallyChecked);

    // The same 2121 typed into a row that is not mixed would commit nothing. Here it must be
    // reported, since the user has chosen it for all the tasks.
    Taper(port, QStringLiteral("2121"));
    // A three-state box goes from partly ticked to ticked, so the first click gives true, the
    // value already held.
    case_->click();
    EXPECT_EQ(valeurs_, (QStringList{"133=2121", "136=true"}));
    EXPECT_FALSE(port->mixed());
    EXPECT_EQ(qobject_cast<QLineEdit*>(port->editor())->text(), QStringLiteral("2121"));
    EXPECT_EQ(case_->checkState(), Qt::Checked);
    // With three states left on, later clicks would bring the box back to partly ticked, which
    // stands for no value.
    EXPECT_FALSE(case_->isTristate()) << "ticked or not from now on";
    case_->click();
    EXPECT_EQ(valeurs_.last(), QStringLiteral("136=false"));
    // A value set by a button ends the mixed state too.
    serveur->setValue(QStringLiteral("ftp.b.test"));
    EXPECT_FALSE(serveur->mixed());
    EXPECT_EQ(qobject_cast<QLineEdit*>(serveur->editor())->text(), QStringLiteral("ftp.b.test"));
}

TEST_F(PropertyGridTest, HiddenRowsDescriptionsAndTheFirstVisibleRow) {
    grille_.show();
    for (int k = 0; k < 4; ++k) {
        PropertyGridCategory* c = grille_.addCategory(QStringLiteral("Cat %1").arg(k));
        c->setExpanded(true);
        for (int r = 0; r < 15; ++r) {
            Item* i = c->addItem(Item::Texte, QStringLiteral("Ligne %1").arg(r), QString());
            // Ids step by 20 for each category of 15 rows, so they never collide: 100 to 114, then
            // 120 to 134, up to 174.
            i->setId(100 + k * 20 + r);
            i->setDescription(QStringLiteral("Aide %1").arg(i->id()));
        }
    }
    grille_.findItem(101)->setHidden(true);
    EXPECT_TRUE(grille_.findItem(101)->hidden());
    // The description follows the tree's current row, so selecting the node is enough to show it.
    grille_.tree()->setCurrentItem(grille_.findItem(102)->node());
    EXPECT_EQ(grille_.descriptionShown(), QStringLiteral("Aide 102"));
    // Reaching row 20 as the first visible one needs more than a screenful below it; the four
    // expanded categories of 15 rows provide that.
    grille_.setTopIndex(20);
    EXPECT_EQ(grille_.topIndex(), 20);
    // Row 102 was the current one, so clearing must also drop its description and not just the
    // rows.
    grille_.clearCategories();
    EXPECT_EQ(grille_.findItem(102), nullptr);
    EXPECT_TRUE(grille_.descriptionShown().isEmpty());
}

}  // namespace
}  // namespace dz::test
