/*
 * Walks the visible widgets of a window and lists in words what does not fit: children outside
 * their parent, siblings that cover each other, and captions, headers or short cell values wider
 * than their room. LayoutProblems starts Visiter, which goes down through the containers and stops
 * at leaf controls; TextProblems runs only the text checks, on a single control. The helpers
 * append to one shared list, pb, and an empty list means nothing was found. Hidden widgets are
 * skipped, so the window must be shown and laid out before the call.
 */
#include "support/layout_check.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QGridLayout>
#include <QStyleOptionComboBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTabBar>
#include <QTableView>
#include <QTextDocument>
#include <QTreeView>
#include <optional>

#include "core/window_guard.h"

namespace dz::test {

namespace {

// Cells up to this length hold values (numbers, dates, codes, short words)
// and must show whole; longer texts are free texts a column may cut.
constexpr int kLongueurValeur = 20;
// Rows of a table whose cells are measured: those a screen shows.
constexpr int kLignesMesurees = 60;

// Names a widget so that a tester can find it. Without a name of its own, or with one of Qt's
// internal "qt_" names, it gets its class and text behind its parent's name, up to the first
// ancestor that has a name: an unnamed OK button in "barre" gives barre/QPushButton("OK").
QString Nom(const QWidget* w) {
    QString nom = w->objectName();
    if (nom.isEmpty() || nom.startsWith(QLatin1String("qt_"))) {
        nom = QString::fromLatin1(w->metaObject()->className());
        QString texte;
        if (auto* l = qobject_cast<const QLabel*>(w)) texte = l->text();
        if (auto* b = qobject_cast<const QAbstractButton*>(w)) texte = b->text();
        if (!texte.isEmpty()) nom += QStringLiteral("(\"") + texte + QStringLiteral("\")");
        if (w->parentWidget()) nom = Nom(w->parentWidget()) + QLatin1Char('/') + nom;
    }
    return nom;
}

// Gives the text as drawn, without shortcut marks. Doubled ampersands are set aside as \x01 first,
// or the removal would take them too: "&Save && quit" becomes "Save & quit".
QString SansRaccourci(QString t) {
    t.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    t.remove(QLatin1Char('&'));
    t.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return t;
}

// Controls whose inside is their own business: not walked into.
bool EstFeuille(const QWidget* w) {
    // Table and tree views are scroll areas, so they stop the walk here too; Visiter measures
    // their headers and cells apart.
    return qobject_cast<const QAbstractScrollArea*>(w) || qobject_cast<const QComboBox*>(w) ||
           qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractButton*>(w) ||
           qobject_cast<const QLabel*>(w) || qobject_cast<const QProgressBar*>(w) ||
           qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QTabBar*>(w) ||
           qobject_cast<const QAbstractSlider*>(w);
}

QString Rect(const QRect& r) {
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The text a control shows, the pixels it needs and those it has; no text,
// nothing to measure.
struct Mesure {
    // A combo box gives "entry" as well.
    QString quoi;  // "text" or "title"
    QString texte;
    int besoin = 0;
    int place = 0;
};

// Tries the control types in turn and measures with the control's own font. Nothing is returned
// for an empty text or for a type not handled here.
std::optional<Mesure> MesurerTexte(const QWidget* w) {
    const QFontMetrics fm = w->fontMetrics();
    if (auto* l = qobject_cast<const QLabel*>(w)) {
        // A wrapping label can use more lines, so the width of its text on one line says nothing.
        if (l->wordWrap() || l->text().isEmpty() || !l->pixmap().isNull()) return std::nullopt;
        QString texte = l->text();
        // The tags of a rich text are not drawn and must not be counted, so only its plain text is
        // measured.
        if (Qt::mightBeRichText(texte) && l->textFormat() != Qt::PlainText) {
            QTextDocument d;
            d.setHtml(texte);
            texte = d.toPlainText();
        }
        return Mesure{QStringLiteral("text"), texte, fm.horizontalAdvance(SansRaccourci(texte)), l->contentsRect().width()};
    }
    if (qobject_cast<const QCheckBox*>(w) || qobject_cast<const QRadioButton*>(w)) {
        // The style's size hint already counts the tick mark and its gap beside the text. The
        // static cast holds because one of the two casts above succeeded.
        auto* b = static_cast<const QAbstractButton*>(w);
        if (b->text().isEmpty()) return std::nullopt;
        return Mesure{QStringLiteral("text"), b->text(), b->sizeHint().width(), b->width()};
    }
    if (auto* b = qobject_cast<const QPushButton*>(w)) {
        if (b->text().isEmpty()) return std::nullopt;
        // Margins on both sides, and 4 px between icon and text: a text of 60 px, a margin of 6
        // and an icon of 16 need 60 + 12 + 20 = 92.
        const int marge = 2 * b->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, b);
        const int icone = b->icon().isNull() ? 0 : b->iconSize().width() + 4;
        return Mesure{QStringLiteral("text"), b->text(), fm.horizontalAdvance(SansRaccourci(b->text())) + marge + icone,
                      b->width()};
    }
    if (auto* e = qobject_cast<const QLineEdit*>(w)) {
        // A typed box shows its whole value (a port, a time-out, a name).
        if (e->text().isEmpty() || e->echoMode() != QLineEdit::Normal) return std::nullopt;
        // Only a box in normal echo mode comes this far: in the other modes the text drawn is not
        // the value itself.
        const QMargins m = e->textMargins();
        const int cadre = e->hasFrame() ? 2 * e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, e) : 0;
        // The line edit's own inner margin of 2 px each side.
        return Mesure{QStringLiteral("text"), e->text(), fm.horizontalAdvance(e->text()) + m.left() + m.right() + cadre + 4,
                      e->width()};
    }
    if (auto* c = qobject_cast<const QComboBox*>(w)) {
        // A list shows its chosen entry whole in its field, beside the arrow.
        if (c->currentText().isEmpty() || c->isEditable()) return std::nullopt;
        // The style works out the field from the widget's size and state, which initFrom copies,
        // and leaves the arrow's part out of it.
        QStyleOptionComboBox opt;
        opt.initFrom(c);
        opt.frame = true;
        const QRect champ = c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c);
        return Mesure{QStringLiteral("entry"), c->currentText(), fm.horizontalAdvance(c->currentText()) + 2,
                      champ.width()};
    }
    if (auto* g = qobject_cast<const QGroupBox*>(w)) {
        if (g->title().isEmpty()) return std::nullopt;
        // The title is given 16 px beyond its text and is compared with the width of the whole
        // box.
        return Mesure{QStringLiteral("title"), g->title(), fm.horizontalAdvance(SansRaccourci(g->title())) + 16, g->width()};
    }
    return std::nullopt;
}

// The grid that holds the widget, among the layouts of its parent.
const QGridLayout* GrilleDe(const QLayout* l, const QWidget* w) {
    if (!l) return nullptr;
    // indexOf finds only the grid's direct items, so a widget in a nested layout is looked for by
    // the loop below. Items that are not layouts give null there and end that branch.
    if (auto* g = qobject_cast<const QGridLayout*>(l); g && g->indexOf(w) >= 0) return g;
    for (int i = 0; i < l->count(); ++i)
        if (const QGridLayout* g = GrilleDe(l->itemAt(i)->layout(), w)) return g;
    return nullptr;
}

// Looks through the cells above the widget in its first column for a label with text: a box at row
// 3, column 1 is captioned by a label at row 0, column 1. A widget outside a grid has no such
// caption.
bool SousUnTitreDeColonne(const QWidget* w) {
    const QGridLayout* g = w->parentWidget() ? GrilleDe(w->parentWidget()->layout(), w) : nullptr;
    if (!g) return false;
    int ligne = 0, colonne = 0, lignes = 0, colonnes = 0;
    g->getItemPosition(g->indexOf(w), &ligne, &colonne, &lignes, &colonnes);
    for (int r = 0; r < ligne; ++r)
        if (QLayoutItem* i = g->itemAtPosition(r, colonne))
            if (auto* titre = qobject_cast<const QLabel*>(i->widget()); titre && !titre->text().trimmed().isEmpty())
                return true;
    return false;
}

void TexteDuControle(const QWidget* w, QStringList& pb) {
    // A check box says what it ticks, unless it lies in a table, or in a
    // column of boxes under a caption.
    if (auto* c = qobject_cast<const QCheckBox*>(w); c && c->text().trimmed().isEmpty()) {
        // The whole chain of parents is climbed, because a widget set in a cell is a child of the
        // view's viewport and not of the view.
        bool dansUneVue = false;
        for (const QWidget* p = w->parentWidget(); p && !dansUneVue; p = p->parentWidget())
            dansUneVue = qobject_cast<const QAbstractItemView*>(p) != nullptr;
        if (!dansUneVue && !SousUnTitreDeColonne(w))
            pb << Nom(w) + QStringLiteral(": a check box without a caption");
    }
    // A tab's title in the font its state is drawn with: the selected one
    // bold.
    if (auto* t = qobject_cast<const QTabBar*>(w))
        for (const QString& c : OngletsCoupes(t)) pb << Nom(w) + QStringLiteral(": tab title cut: ") + c;
    const std::optional<Mesure> m = MesurerTexte(w);
    // A text that needs exactly the room it has is whole; one pixel more is reported.
    if (m && m->besoin > m->place)
        pb << Nom(w) + QStringLiteral(": %1 \"%2\" needs %3 px, has %4").arg(m->quoi, m->texte).arg(m->besoin).arg(m->place);
}

void Entetes(const QAbstractItemView* vue, const QHeaderView* h, QStringList& pb) {
    // Only a visible horizontal header is measured; row headers are left out.
    if (!h || !h->isVisible() || h->orientation() != Qt::Horizontal) return;
    const QAbstractItemModel* m = h->model();
    if (!m) return;
    const QFontMetrics fm = h->fontMetrics();
    const int marge = 2 * h->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h);
    // s is the logical section, the same number the model uses for its column, so the number
    // reported stays right when the user has moved columns.
    for (int s = 0; s < h->count(); ++s) {
        if (h->isSectionHidden(s) || h->sectionSize(s) == 0) continue;
        const QString texte = m->headerData(s, Qt::Horizontal, Qt::DisplayRole).toString();
        if (texte.isEmpty()) continue;
        // With a title of 52 px and a margin of 4 on each side, 60 px are needed: a section of 60
        // passes, one of 59 is reported.
        const int besoin = fm.horizontalAdvance(texte) + marge;
        if (besoin > h->sectionSize(s))
            pb << Nom(vue) + QStringLiteral(": header %1 \"%2\" needs %3 px, has %4")
                                 .arg(s + 1)
                                 .arg(texte)
                                 .arg(besoin)
                                 .arg(h->sectionSize(s));
    }
}

// The short values of a table's first rows show whole in their columns.
void Cellules(const QTableView* vue, QStringList& pb) {
    const QAbstractItemModel* m = vue->model();
    if (!m) return;
    const QFontMetrics fm = vue->fontMetrics();
    // The item delegate's text margin on each side, and one pixel of grid line.
    const int marge = 2 * (vue->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, vue) + 1) + 1;
    // With a focus margin of 2 px, marge is 2 * (2 + 1) + 1 = 7, so a value of 40 px needs a
    // column of 47.
    for (int c = 0; c < m->columnCount(); ++c) {
        if (vue->isColumnHidden(c) || vue->columnWidth(c) == 0) continue;
        for (int r = 0; r < std::min(m->rowCount(), kLignesMesurees); ++r) {
            if (vue->isRowHidden(r)) continue;
            const QModelIndex i = m->index(r, c);
            // A cell with a check state also draws its box, so the width of its text alone would
            // not tell what it needs.
            if (m->data(i, Qt::CheckStateRole).isValid()) continue;
            const QString texte = m->data(i, Qt::DisplayRole).toString();
            if (texte.isEmpty() || texte.size() > kLongueurValeur) continue;
            const int besoin = fm.horizontalAdvance(texte) + marge;
            if (besoin > vue->columnWidth(c)) {
                pb << Nom(vue) + QStringLiteral(": column %1 cuts \"%2\" (needs %3 px, has %4)")
                                     .arg(c + 1)
                                     .arg(texte)
                                     .arg(besoin)
                                     .arg(vue->columnWidth(c));
                // One cut value is enough to report the column; the rows below would only repeat
                // it.
                break;
            }
        }
    }
}

// Where the style draws the title, in the group box's own coordinates. The option is filled by
// hand because QGroupBox keeps its own initStyleOption protected.
QRect TitreDuCadre(const QGroupBox* g) {
    QStyleOptionGroupBox opt;
    opt.initFrom(g);
    opt.text = g->title();
    opt.lineWidth = 1;
    opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    return g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
}

// A control laid over a container (a frame's top border, a tab strip's band
// beside its tabs) covers nothing when it misses the container's title and
// every control the container shows.
bool CouvreLeContenu(const QWidget* conteneur, const QRect& place) {
    // A leaf control is taken to fill its whole rectangle, so anything laid over it covers
    // something.
    if (EstFeuille(conteneur)) return true;
    // place is in the coordinates of the common parent and the title and children are in the
    // container's: with the container at 100,50 a place at 110,60 becomes 10,10.
    const QRect dedans = place.translated(-conteneur->pos());
    if (auto* g = qobject_cast<const QGroupBox*>(conteneur))
        if (!g->title().isEmpty() && TitreDuCadre(g).intersects(dedans)) return true;
    // Direct children are enough: a nested container counts with its whole rectangle, and an empty
    // one leaves nothing to cover.
    for (const QObject* o : conteneur->children()) {
        auto* w = qobject_cast<const QWidget*>(o);
        if (w && !w->isWindow() && w->isVisible() && w->geometry().intersects(dedans)) return true;
    }
    return false;
}

// Checks the children of one parent against it and against each other, then goes down into each
// that is a container. The parent itself is not measured here, so the window at the top is left
// out.
void Visiter(const QWidget* parent, QStringList& pb) {
    QList<const QWidget*> enfants;
    for (const QObject* o : parent->children()) {
        auto* w = qobject_cast<const QWidget*>(o);
        // A child that is a window of its own, such as a dialog, is placed on the screen and not
        // inside this parent.
        if (!w || w->isWindow() || !w->isVisible() || w->width() <= 0 || w->height() <= 0) continue;
        enfants << w;
    }
    // Stays empty when the parent is not a group box, which turns off the title check below.
    QRect sousTitre;
    if (auto* g = qobject_cast<const QGroupBox*>(parent)) sousTitre = TitreDuCadre(g);
    for (int i = 0; i < enfants.size(); ++i) {
        const QWidget* a = enfants[i];
        if (!parent->rect().contains(a->geometry()))
            pb << Nom(a) + QStringLiteral(" (%1) lies outside %2 (%3)")
                               .arg(Rect(a->geometry()), Nom(parent), Rect(parent->rect()));
        if (!sousTitre.isEmpty() && a->geometry().intersects(sousTitre))
            pb << Nom(a) + QStringLiteral(" covers the title of ") + Nom(parent);
        // Starting at i + 1 takes each pair once and never a widget with itself.
        for (int j = i + 1; j < enfants.size(); ++j) {
            const QWidget* b = enfants[j];
            // Crossing rectangles are not enough: each of the two must cover something of the
            // other. A tab strip over the empty upper edge of its page is therefore not reported.
            if (a->geometry().intersects(b->geometry()) &&
                CouvreLeContenu(a, b->geometry()) && CouvreLeContenu(b, a->geometry()))
                pb << Nom(a) + QStringLiteral(" (%1) overlaps ").arg(Rect(a->geometry())) + Nom(b) +
                          QStringLiteral(" (%1)").arg(Rect(b->geometry()));
        }
        TexteDuControle(a, pb);
        // Of a table both headers and cells are measured, of a tree only the headers.
        if (auto* t = qobject_cast<const QTableView*>(a)) {
            Entetes(t, t->horizontalHeader(), pb);
            Cellules(t, pb);
        } else if (auto* v = qobject_cast<const QTreeView*>(a)) {
            Entetes(v, v->header(), pb);
        }
        if (!EstFeuille(a)) Visiter(a, pb);
    }
}

}  // namespace

// The control's children are not visited, and neither its place nor its overlaps are looked at.
QStringList TextProblems(const QWidget* control) {
    QStringList pb;
    TexteDuControle(control, pb);
    return pb;
}

QStringList LayoutProblems(const QWidget* window) {
    QStringList pb;
    Visiter(window, pb);
    return pb;
}

// The file type follows from the ".png" ending. A folder that cannot be made shows as a failed
// save, hence false.
bool SaveScreenshot(QWidget* window, const QString& folder, const QString& name) {
    QDir().mkpath(folder);
    return window->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

}  // namespace dz::test
