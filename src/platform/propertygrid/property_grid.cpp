/*
 * Builds and runs a two-column grid of typed rows on a QTreeWidget: the caption is the tree node's
 * text, the value an editor widget laid over column 1. What the user enters is checked by accepte,
 * stored by Commit, shown again by Rafraichir and then announced by ValueChanged; setters called
 * by the program change a row without that signal. A change that needs other widgets goes through
 * Construire, which replaces the whole cell. Cellules hides the cells of rows out of sight and
 * queues one measuring pass, after which Colonnes shares the width. Rows, nodes and cells point at
 * one another with plain pointers, so the order in which they are freed matters.
 */
#include "platform/propertygrid/property_grid.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QWheelEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cmath>
#include <functional>
#include <limits>

namespace dz {

namespace {

// Serves to show a date and to read it back, so a field left as displayed parses to the same
// second.
const QString kFormatDate = QStringLiteral("dd/MM/yyyy HH:mm:ss");
const QString kFormatJour = QStringLiteral("dd/MM/yyyy");
// The node's role that holds the address of its row. Category nodes leave it unset, which is how
// Selection tells them apart.
constexpr int kDonneeRangee = Qt::UserRole + 1;

// One bullet for each UTF-16 unit, so the length of the text still shows. Used where a label would
// display the value; a text field hides it by its echo mode.
QString Masque(const QString& texte) {
    return QString(texte.size(), QChar(0x25CF));
}

// A date typed in full, with or without its time: read as written, never
// corrected section by section (29/02 waits for its leap year).
// A row that keeps the day only takes no time: a time typed there would
// be dropped without a word.
QDateTime LireDate(const QString& texte, bool jourSeul) {
    // Outer blanks go and inner runs shrink to one: " 05/03/2024   14:30 " becomes "05/03/2024
    // 14:30", which the second format reads.
    const QString t = texte.simplified();
    // A format must match the whole text, so the order decides nothing. A day typed alone gets
    // midnight.
    const QStringList formats = jourSeul ? QStringList{kFormatJour}
                                         : QStringList{kFormatDate, QStringLiteral("dd/MM/yyyy HH:mm"), kFormatJour};
    for (const QString& f : formats) {
        const QDateTime d = QDateTime::fromString(t, f);
        if (d.isValid()) return d;
    }
    return {};
}

// The calendar speaks the program's language, whatever the desktop's.
QLocale LocaleFrancaise() {
    return QLocale(QLocale::French, QLocale::France);
}

// A list rolled by the wheel only once the user has clicked it: rolling
// the wheel over the grid scrolls the grid, it does not change tasks.
class MoletteAvecFocus : public QObject {
  public:
    // The filter is a child of the list it watches and dies with it; defilement_ is borrowed.
    MoletteAvecFocus(QObject* parent, QWidget* defilement) : QObject(parent), defilement_(defilement) {}
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() != QEvent::Wheel) return false;
        auto* w = qobject_cast<QWidget*>(o);
        // Returning false lets the wheel reach the list, as when the user has given it the focus.
        if (!w || w->hasFocus()) return false;
        // Handed over at once, then swallowed by returning true: otherwise the list would change
        // its entry while the grid scrolls.
        if (defilement_) QCoreApplication::sendEvent(defilement_, e);
        return true;
    }

  private:
    QWidget* defilement_;
};

}  // namespace

// ----- rows -----

PropertyGridItem::PropertyGridItem(PropertyGrid* grid, PropertyGridCategory* categorie, QTreeWidgetItem* parent,
                                   int kind, const QString& caption, const QVariant& value)
    : grid_(grid), categorie_(categorie), kind_(kind), caption_(caption) {
    // Entries are added after construction, so a list value is refused here and stays raw until
    // addEntry brings the entry it names.
    QVariant v;
    // A value the row cannot hold is kept as given: the row shows it as it
    // is and the first commit replaces it.
    valeur_ = accepte(value, v) ? v : value;
    initiale_ = valeur_;
    node_ = new QTreeWidgetItem(parent, QStringList{caption});
    node_->setData(0, kDonneeRangee, QVariant::fromValue(static_cast<void*>(this)));
    // Comes last because the cell is attached to node_ and built from the value and the caption's
    // row as they stand now.
    Construire();
}

bool PropertyGridItem::hidden() const {
    return node_->isHidden();
}

void PropertyGridItem::setHidden(bool h) {
    node_->setHidden(h);
    grid_->Cellules();
}

void PropertyGridItem::setReadOnly(bool r) {
    if (readOnly_ == r) return;
    readOnly_ = r;
    // Whether the cell holds a label or an editor is decided in Construire, so a refresh would not
    // be enough.
    Construire();
}

void PropertyGridItem::setPassword(bool p) {
    if (password_ == p) return;
    password_ = p;
    Construire();
}

void PropertyGridItem::setFlags(qint32 f) {
    if (flags_ == f) return;
    flags_ = f;
    Construire();
}

void PropertyGridItem::addEntry(const QString& texte, qint32 valeur) {
    entrees_.append({texte, valeur});
    // A value given before its entries existed becomes a list value now.
    QVariant v;
    // A value given as the text "3" stays a text until the entry numbered 3 arrives, then becomes
    // the integer 3 that valueText requires.
    if (accepte(valeur_, v)) valeur_ = v;
    if (initiale_.typeId() != QMetaType::Int && accepte(initiale_, v)) initiale_ = v;
    // The list grows in place: a cell rebuilt per entry costs a list of n
    // entries n cells and n*n/2 entries.
    if (auto* c = qobject_cast<QComboBox*>(editeur_)) {
        c->addItem(texte, valeur);
        // A combo box selects its first entry by itself, so the index is set again each time: with
        // the value 3, the list shows nothing (-1) until entry 3 is there. Setting it from code
        // does not emit activated, so nothing is committed.
        c->setCurrentIndex(c->findData(valeur_));
        return;
    }
    Construire();
}

// The bounds are inclusive and count from the next check on; the value already held is not checked
// again.
void PropertyGridItem::setRange(double minimum, double maximum) {
    min_ = minimum;
    max_ = maximum;
}

void PropertyGridItem::setDayOnly(bool jour) {
    if (jour_ == jour) return;
    jour_ = jour;
    QVariant v;
    // With the day-only rule now in force, accepte cuts the time: 05/03/2024 14:30 becomes
    // 05/03/2024 00:00. Turning the rule off later does not bring the time back.
    if (accepte(valeur_, v)) valeur_ = v;
    if (accepte(initiale_, v)) initiale_ = v;
    Construire();
}

void PropertyGridItem::addButton(qint32 id, const QString& caption, const QString& tooltip) {
    boutons_.append({id, caption, tooltip});
    Construire();
}

void PropertyGridItem::setUnderline(bool u) {
    souligne_ = u;
    QFont f = node_->font(0);
    f.setUnderline(u);
    node_->setFont(0, f);
}

// An invalid colour gives the row back the grid's own background.
void PropertyGridItem::setCaptionBackColor(const QColor& c) {
    fondCaption_ = c;
    if (c.isValid())
        node_->setBackground(0, c);
    else
        node_->setData(0, Qt::BackgroundRole, QVariant());
}

void PropertyGridItem::setValueBackColor(const QColor& c) {
    // Remembered because Construire throws the cell away and must colour the new one.
    fondValeur_ = c;
    if (!c.isValid()) {
        node_->setData(1, Qt::BackgroundRole, QVariant());
        if (cellule_) {
            cellule_->setAutoFillBackground(false);
            // An empty palette makes the cell inherit its parent's colours again.
            cellule_->setPalette(QPalette());
        }
        return;
    }
    node_->setBackground(1, c);
    if (cellule_) {
        // The cell widget lies over the node's own background, so it has to paint the colour
        // itself. Window covers the cell, Base the fields inside, which inherit the palette.
        cellule_->setAutoFillBackground(true);
        QPalette p = cellule_->palette();
        p.setColor(QPalette::Window, c);
        p.setColor(QPalette::Base, c);
        cellule_->setPalette(p);
    }
}

PropertyGridItem* PropertyGridItem::addChild(int kind, const QString& caption, const QVariant& value) {
    // Held by pointer so that a row keeps its address when the vector grows: its node and the
    // editors' slots keep that address.
    enfants_.push_back(std::unique_ptr<PropertyGridItem>(new PropertyGridItem(grid_, categorie_, node_, kind, caption, value)));
    node_->setExpanded(true);
    return enfants_.back().get();
}

// The single test of what a row can hold, used for values from the program and from the editors
// alike. On success Converti receives the value in the row's own type; on refusal it is left
// untouched.
bool PropertyGridItem::accepte(const QVariant& v, QVariant& Converti) const {
    switch (kind_) {
        case Texte:
            // The rule answers with an empty text to accept, or with the reason that refusal will
            // show.
            if (regle_ && !regle_(v.toString()).isEmpty()) return false;
            Converti = v.toString();
            return true;
        case Booleen:
            // Texts convert too, in QVariant's way: an empty text, "0" and "false" give false,
            // other texts true.
            if (v.typeId() == QMetaType::Bool || v.canConvert<bool>()) {
                Converti = v.toBool();
                return true;
            }
            return false;
        case Nombre: {
            bool ok = false;
            // Read on 64 bits so that too large a number is refused and not wrapped: "3000000000"
            // parses, then fails against the default upper bound of 2147483647.
            const qint64 n = v.typeId() == QMetaType::QString ? v.toString().trimmed().toLongLong(&ok)
                                                              : v.toLongLong(&ok);
            if (!ok) return false;
            const double bas = min_.value_or(double(std::numeric_limits<qint32>::min()));
            const double haut = max_.value_or(double(std::numeric_limits<qint32>::max()));
            if (double(n) < bas || double(n) > haut) return false;
            Converti = qint32(n);
            return true;
        }
        case Decimal: {
            bool ok = false;
            QString texte = v.toString().trimmed();
            // A decimal comma is taken as a point: "12,5" gives 12.5. Thousands separators are not
            // understood: "1,234.5" becomes "1.234.5" and is refused.
            texte.replace(QLatin1Char(','), QLatin1Char('.'));
            const double d = v.typeId() == QMetaType::QString ? texte.toDouble(&ok) : v.toDouble(&ok);
            // "nan" and "inf" read as numbers, and no range comparison
            // refuses a NaN.
            if (!ok || !std::isfinite(d)) return false;
            if ((min_ && d < *min_) || (max_ && d > *max_)) return false;
            Converti = float(d);
            return true;
        }
        case Date: {
            QDateTime d = v.typeId() == QMetaType::QString ? LireDate(v.toString(), jour_) : v.toDateTime();
            if (!d.isValid()) return false;
            // Midnight for every day-only date, so that choosing the same day again compares equal
            // in Commit and announces nothing.
            Converti = jour_ ? QDateTime(d.date(), QTime(0, 0)) : d;
            return true;
        }
        case Liste:
        case Options: {
            bool ok = false;
            // An entry is matched by its number, not by its text. With no entries yet, every value
            // is refused.
            const int n = v.toInt(&ok);
            if (!ok) return false;
            for (const Entree& e : entrees_)
                if (e.valeur == n) {
                    Converti = n;
                    return true;
                }
            return false;
        }
        default:
            return false;
    }
}

// An empty answer means the value is accepted. The test is run again here, so the message follows
// the same rules as the check itself.
QString PropertyGridItem::refusal(const QVariant& v) const {
    QVariant c;
    if (accepte(v, c)) return QString();
    const QString tape = QStringLiteral("« %1 » n'est pas accepté : « %2 » ").arg(v.toString(), caption_);
    // Whole bounds are written without decimals, others with two: 10 gives "10", 0.5 gives "0.50".
    auto borne = [](double b) { return QString::number(b, 'f', 0 == std::fmod(b, 1.0) ? 0 : 2); };
    switch (kind_) {
        case Texte:
            return regle_ ? QStringLiteral("« %1 » : %2").arg(caption_, regle_(v.toString())) : QString();
        case Nombre:
            // The default bounds repeat those of accepte; change both together or the message will
            // announce another range than the one applied.
            return tape + QStringLiteral("prend un nombre entier de %1 à %2.")
                              .arg(borne(min_.value_or(double(std::numeric_limits<qint32>::min()))),
                                   borne(max_.value_or(double(std::numeric_limits<qint32>::max()))));
        case Decimal:
            return min_ && max_ ? tape + QStringLiteral("prend un nombre de %1 à %2.").arg(borne(*min_), borne(*max_))
                                : tape + QStringLiteral("prend un nombre.");
        case Date:
            return jour_ ? tape + QStringLiteral("prend une date jj/mm/aaaa, sans heure : la tâche ne garde que le jour.")
                         : tape + QStringLiteral("prend une date jj/mm/aaaa, suivie ou non de l'heure hh:mm:ss.");
        default:
            return tape + QStringLiteral("prend une des valeurs de sa liste.");
    }
}

// The program's way to set a value: no ValueChanged, and a value the row refuses is kept raw
// instead of being turned down. initiale_ does not move.
void PropertyGridItem::setValue(const QVariant& v) {
    QVariant c;
    valeur_ = accepte(v, c) ? c : v;
    if (melange_) {
        melange_ = false;
        // The editor was built for the mixed state, a three-state box for instance, so it is
        // replaced and not just refreshed.
        Construire();
        return;
    }
    Rafraichir();
}

void PropertyGridItem::setMixed(bool m) {
    if (melange_ == m) return;
    // The value stays underneath, hidden by valueText, until setValue or Commit ends the mixed
    // state.
    melange_ = m;
    Construire();
}

QString PropertyGridItem::valueText() const {
    if (melange_) return QString();
    switch (kind_) {
        case Booleen:
            return valeur_.toBool() ? QStringLiteral("True") : QStringLiteral("False");
        case Date:
            return valeur_.toDateTime().toString(jour_ ? kFormatJour : kFormatDate);
        case Decimal:
            // Six significant digits, which hide the float's rounding: 0.1 stored as a float reads
            // 0.1 and not 0.10000000149.
            return QString::number(valeur_.toDouble());
        case Liste:
        case Options:
            // The type is tested first because toInt turns a raw text that is no number into 0,
            // which would show the text of entry 0.
            for (const Entree& e : entrees_)
                if (valeur_.typeId() == QMetaType::Int && e.valeur == valeur_.toInt()) return e.texte;
            return QString();
        default:
            return password_ ? Masque(valeur_.toString()) : valeur_.toString();
    }
}

void PropertyGridItem::Construire() {
    QTreeWidget* arbre = grid_->tree_;
    if (cellule_) {
        // The view deletes the old cell later: it must not show meanwhile.
        cellule_->hide();
        // As the old cell is deleted later, a slot may rebuild the row while a widget of that very
        // cell is still emitting its signal.
        arbre->removeItemWidget(node_, 1);
        cellule_ = nullptr;
        editeur_ = nullptr;
    }
    auto* cellule = new QWidget;
    auto* rangee = new QHBoxLayout(cellule);
    rangee->setContentsMargins(0, 0, 0, 0);
    rangee->setSpacing(1);
    // For text, numbers and dates: no flag gives a label, kFlagBouton alone a label with its "..."
    // button, any other flags a field to type in. Boxes and lists ignore the flags.
    const bool saisie = !readOnly_ && flags_ != 0 && flags_ != kFlagBouton;
    QWidget* editeur = nullptr;
    if (readOnly_) {
        // A row the user cannot change has no editor, only its value.
        auto* l = new QLabel(valueText());
        l->setObjectName(QStringLiteral("valeur"));
        editeur = l;
    } else if (kind_ == Booleen) {
        auto* c = new QCheckBox;
        if (melange_) {
            c->setTristate(true);
            c->setCheckState(Qt::PartiallyChecked);
        } else {
            c->setChecked(valeur_.toBool());
        }
        // clicked comes from the user and not from setChecked, so a refresh cannot commit the
        // value back.
        QObject::connect(c, &QCheckBox::clicked, grid_, [this, c] {
            // Out of its mixed state a click ticks the box; it then has
            // two states only.
            const bool coche = c->checkState() != Qt::Unchecked;
            if (c->isTristate()) {
                c->setTristate(false);
                c->setChecked(coche);
            }
            grid_->Commit(this, coche);
        });
        editeur = c;
    } else if (kind_ == Liste || kind_ == Options) {
        auto* c = new QComboBox;
        for (const Entree& e : entrees_) c->addItem(e.texte, e.valeur);
        c->setCurrentIndex(melange_ ? -1 : c->findData(valeur_));
        // activated also comes when the user picks the entry already current, and stays silent
        // when code moves the index.
        QObject::connect(c, &QComboBox::activated, grid_,
                         [this, c](int i) { grid_->Commit(this, c->itemData(i)); });
        // Leaves out focus by the wheel, a combo box's default: the list would otherwise take the
        // focus just before the filter looks for it, and would roll.
        c->setFocusPolicy(Qt::StrongFocus);
        c->installEventFilter(new MoletteAvecFocus(c, arbre->viewport()));
        editeur = c;
    } else if (!saisie) {
        auto* l = new QLabel(valueText());
        l->setObjectName(QStringLiteral("valeur"));
        editeur = l;
    } else {
        // A date is typed whole, as it reads, or picked from the calendar.
        auto* e = new QLineEdit(kind_ == Texte && !melange_ ? valeur_.toString() : valueText());
        MontrerDebut(e);
        e->setFrame(false);
        // A text row's field holds the real text, hidden by the echo mode; the bullets of
        // valueText would be read back as the new value.
        if (password_) e->setEchoMode(QLineEdit::Password);
        // Announces typing as it happens. The value itself does not change before editingFinished.
        QObject::connect(e, &QLineEdit::textEdited, grid_, [this](const QString& t) {
            grid_->tree_->setCurrentItem(node_);
            emit grid_->EditChanged(this, t);
        });
        QObject::connect(e, &QLineEdit::editingFinished, grid_, [this, e] {
            // editingFinished comes on Enter and again when the focus leaves. The modified flag
            // lets one pass per edit through, and spares a raw value the user merely tabbed
            // across.
            if (!e->isModified()) return;
            // Cleared before any signal goes out: a slot that takes the focus away would make the
            // field finish a second time.
            e->setModified(false);
            QVariant v;
            // Copied now, because Rafraichir puts the old value back in the field before the
            // refusal is worded.
            const QString tape = e->text();
            if (!accepte(tape, v)) {
                // Not a value of this row: the row keeps the one it had,
                // and says why.
                Rafraichir();
                const QString raison = refusal(tape);
                // Takes the place of the row's description until the next change of selection.
                grid_->description_->setText(raison);
                emit grid_->EditRefused(this, tape, raison);
                return;
            }
            grid_->Commit(this, v);
        });
        editeur = e;
    }
    rangee->addWidget(editeur, 1);
    if (kind_ == Date && saisie) {
        auto* b = new QToolButton;
        b->setObjectName(QStringLiteral("calendrier"));
        b->setArrowType(Qt::DownArrow);
        b->setToolTip(QStringLiteral("Choisir la date dans le calendrier"));
        QObject::connect(b, &QToolButton::clicked, grid_, [this, b] { Calendrier(b); });
        rangee->addWidget(b);
    }
    auto bouton = [&](qint32 id, const QString& caption, const QString& tooltip) {
        auto* b = new QToolButton;
        b->setObjectName(QStringLiteral("bouton%1").arg(id));
        b->setText(caption);
        b->setToolTip(tooltip);
        b->setAutoRaise(false);
        QObject::connect(b, &QToolButton::clicked, grid_, [this, id] {
            // The row becomes current first, so that a slot asking the grid for its selection
            // finds the row whose button was pressed.
            grid_->tree_->setCurrentItem(node_);
            emit grid_->InplaceButtonDown(id, this);
        });
        rangee->addWidget(b);
    };
    if (flags_ == kFlagBouton) bouton(kIdBoutonIntegre, QStringLiteral("..."), QString());
    for (const Bouton& b : boutons_) bouton(b.id, b.caption, b.tooltip);
    // Set before the colour and the visibility are applied: both work through cellule_.
    cellule_ = cellule;
    editeur_ = editeur;
    // The tree owns the cell from here on; the row keeps plain pointers and does not delete it.
    arbre->setItemWidget(node_, 1, cellule);
    if (fondValeur_.isValid()) setValueBackColor(fondValeur_);
    // Attaching a cell shows it, even on a hidden row, so visibility is worked out again.
    grid_->Cellules();
}

// Brings the present editor in line with the value without replacing it, so it can run from inside
// that editor's own signal. None of the calls here emits the signals connected in Construire, so
// it does not loop back to Commit.
void PropertyGridItem::Rafraichir() {
    if (auto* l = qobject_cast<QLabel*>(editeur_)) {
        l->setText(valueText());
    } else if (auto* c = qobject_cast<QCheckBox*>(editeur_)) {
        if (melange_)
            c->setCheckState(Qt::PartiallyChecked);
        else
            c->setChecked(valeur_.toBool());
    } else if (auto* c = qobject_cast<QComboBox*>(editeur_)) {
        c->setCurrentIndex(melange_ ? -1 : c->findData(valeur_));
    } else if (auto* e = qobject_cast<QLineEdit*>(editeur_)) {
        e->setText(kind_ == Texte && !melange_ ? valeur_.toString() : valueText());
        MontrerDebut(e);
        e->setModified(false);
    }
    // A new date or list entry may need another width.
    if (kind_ == Date || kind_ == Liste || kind_ == Options) grid_->ColonnesPlusTard();
}

// A value too long for the cell shows its beginning (a date its day, a path
// its drive), the whole of it in the tooltip.
void PropertyGridItem::MontrerDebut(QLineEdit* e) const {
    e->setCursorPosition(0);
    e->setToolTip(password_ ? QString() : e->text());
}

void PropertyGridItem::Calendrier(QWidget* sous) {
    // A child of the grid and not of the button, whose cell may be rebuilt while the calendar is
    // open.
    auto* c = new QCalendarWidget(grid_);
    c->setWindowFlags(Qt::Popup);
    c->setAttribute(Qt::WA_DeleteOnClose);
    c->setObjectName(QStringLiteral("calendrierDate"));
    c->setLocale(LocaleFrancaise());
    c->setFirstDayOfWeek(LocaleFrancaise().firstDayOfWeek());
    const QDateTime actuelle = valeur_.toDateTime();
    if (actuelle.isValid()) c->setSelectedDate(actuelle.date());
    QObject::connect(c, &QCalendarWidget::clicked, grid_, [this, c, actuelle](const QDate& d) {
        // Closed before the commit, so that the slots of ValueChanged run without a popup in
        // front.
        c->close();
        // The calendar gives a day only, so the earlier time is kept: 05/03/2024 14:30 with the
        // 12th chosen gives 12/03/2024 14:30. A day-only row, or one without a valid date, gets
        // midnight.
        grid_->Commit(this, QDateTime(d, actuelle.isValid() && !jour_ ? actuelle.time() : QTime(0, 0)));
    });
    c->adjustSize();
    // Lines up the right edges under the button: with a button 20 wide and a calendar 260 wide, it
    // starts 240 to the left. The width is right only after adjustSize.
    c->move(sous->mapToGlobal(QPoint(sous->width() - c->width(), sous->height())));
    c->show();
}

// ----- categories -----

PropertyGridCategory::PropertyGridCategory(PropertyGrid* grid, const QString& caption)
    : grid_(grid), node_(new QTreeWidgetItem(grid->tree_, QStringList{caption})), caption_(caption) {
    node_->setFirstColumnSpanned(true);
    QFont f = node_->font(0);
    f.setBold(true);
    node_->setFont(0, f);
    // Enabled but not selectable: a category is a heading.
    node_->setFlags(Qt::ItemIsEnabled);
    // The colours are read once, here, so setCategoryColors must be called before the categories
    // are added.
    if (grid->fondCategorie_.isValid())
        for (int colonne : {0, 1}) {
            node_->setBackground(colonne, grid->fondCategorie_);
            node_->setForeground(colonne, grid->texteCategorie_);
        }
}

void PropertyGridCategory::setCaption(const QString& caption) {
    caption_ = caption;
    node_->setText(0, caption);
}

bool PropertyGridCategory::hidden() const {
    return node_->isHidden();
}

void PropertyGridCategory::setHidden(bool h) {
    node_->setHidden(h);
    grid_->Cellules();
}

void PropertyGridCategory::setExpanded(bool e) {
    node_->setExpanded(e);
    grid_->Cellules();
}

PropertyGridItem* PropertyGridCategory::addItem(int kind, const QString& caption, const QVariant& value) {
    // The row joins items_ only once its constructor has run. The measuring that constructor asks
    // for is queued, so it still finds the row.
    items_.push_back(std::unique_ptr<PropertyGridItem>(new PropertyGridItem(grid_, this, node_, kind, caption, value)));
    return items_.back().get();
}

// ----- the grid -----

PropertyGrid::PropertyGrid(QWidget* parent) : QWidget(parent) {
    auto* colonne = new QVBoxLayout(this);
    colonne->setContentsMargins(0, 0, 0, 0);
    colonne->setSpacing(2);
    tree_ = new QTreeWidget;
    tree_->setObjectName(QStringLiteral("lignes"));
    tree_->setColumnCount(2);
    tree_->setHeaderHidden(true);
    tree_->setRootIsDecorated(true);
    tree_->setIndentation(12);
    // The scroll bar then counts rows and not pixels, which is what makes its value usable as
    // topIndex.
    tree_->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    tree_->header()->setStretchLastSection(true);
    description_ = new QLabel;
    description_->setObjectName(QStringLiteral("description"));
    description_->setWordWrap(true);
    description_->setMinimumHeight(48);
    description_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    colonne->addWidget(tree_, 1);
    colonne->addWidget(description_);
    tree_->viewport()->installEventFilter(this);
    connect(tree_, &QTreeWidget::currentItemChanged, this, [this] { Selection(); });
    connect(tree_, &QTreeWidget::itemExpanded, this, [this] { Cellules(); });
    connect(tree_, &QTreeWidget::itemCollapsed, this, [this] { Cellules(); });
}

PropertyGrid::~PropertyGrid() {
    // The rows go before the tree that shows them.
    categories_.clear();
}

void PropertyGrid::clearCategories() {
    // The view lets go of its cell widgets later; they must not show meanwhile.
    std::function<void(const std::vector<std::unique_ptr<PropertyGridItem>>&)> cacher =
        [&](const std::vector<std::unique_ptr<PropertyGridItem>>& items) {
            for (const auto& i : items) {
                if (i->cellule_) i->cellule_->hide();
                cacher(i->childs());
            }
        };
    // Done while the rows still exist, since the cells are reached through them; the nodes go
    // last.
    for (const auto& c : categories_) cacher(c->items());
    categories_.clear();
    tree_->clear();
    description_->clear();
}

PropertyGridCategory* PropertyGrid::addCategory(const QString& caption) {
    categories_.push_back(std::unique_ptr<PropertyGridCategory>(new PropertyGridCategory(this, caption)));
    return categories_.back().get();
}

// Depth first, a row before its children: with a duplicated id, the first from the top wins.
PropertyGridItem* PropertyGrid::Chercher(const std::vector<std::unique_ptr<PropertyGridItem>>& items, qint32 id) {
    for (const auto& i : items) {
        if (i->id() == id) return i.get();
        if (PropertyGridItem* e = Chercher(i->childs(), id)) return e;
    }
    return nullptr;
}

PropertyGridItem* PropertyGrid::findItem(qint32 id) const {
    for (const auto& c : categories_)
        if (PropertyGridItem* i = Chercher(c->items(), id)) return i;
    return nullptr;
}

PropertyGridCategory* PropertyGrid::findCategory(qint32 id) const {
    // Zero finds no category, even one that carries that id.
    for (const auto& c : categories_)
        if (c->id() == id && id != 0) return c.get();
    return nullptr;
}

qint32 PropertyGrid::topIndex() const {
    return tree_->verticalScrollBar()->value();
}

void PropertyGrid::setTopIndex(qint32 index) {
    // The scroll bar clamps the index to what it can reach at this moment.
    tree_->verticalScrollBar()->setValue(index);
}

void PropertyGrid::setSplitterPosition(double fraction) {
    splitter_ = fraction;
    Colonnes();
}

// The widest date or list value among the rows, as its cell needs it: the
// text, the box's frame and arrow, the row's buttons.
int PropertyGrid::LargeurValeurs() const {
    int besoin = 0;
    std::function<void(const std::vector<std::unique_ptr<PropertyGridItem>>&)> parcourir =
        [&](const std::vector<std::unique_ptr<PropertyGridItem>>& items) {
            for (const auto& i : items) {
                // Before the tests below, so that the children of a row without a measured editor
                // still count. Hidden rows count as well, so showing them does not move the split.
                parcourir(i->childs());
                if (!i->cellule_ || !i->editeur_) continue;
                int editeur = 0;
                if (auto* c = qobject_cast<QComboBox*>(i->editeur_)) {
                    // Measured on the text now shown; the list's own size hint may look at all its
                    // entries. That is why a new value asks for a new measure.
                    QStyleOptionComboBox opt;
                    opt.initFrom(c);
                    opt.frame = true;
                    const QFontMetrics fm = c->fontMetrics();
                    editeur = c->style()
                                  ->sizeFromContents(QStyle::CT_ComboBox, &opt,
                                                     QSize(fm.horizontalAdvance(c->currentText()), fm.height()), c)
                                  .width();
                } else if (auto* e = qobject_cast<QLineEdit*>(i->editeur_); e && i->kind_ == PropertyGridItem::Date) {
                    const QMargins m = e->textMargins() + e->contentsMargins();
                    // The line's own margin on each side, as QLineEdit draws it.
                    editeur = e->fontMetrics().horizontalAdvance(e->text()) + m.left() + m.right() + 2 * 2 + 2;
                } else {
                    continue;
                }
                int autres = 0;
                // The children include the layout, which the cast drops. Each button adds its
                // width and the spacing of 1 set in Construire: a field of 130 with two buttons of
                // 20 needs 172.
                for (QObject* o : i->cellule_->children())
                    if (auto* w = qobject_cast<QWidget*>(o); w && w != i->editeur_)
                        autres += w->sizeHint().width() + 1;
                besoin = std::max(besoin, editeur + autres);
            }
        };
    for (const auto& c : categories_) parcourir(c->items());
    return besoin;
}

void PropertyGrid::Colonnes() {
    const int largeur = tree_->viewport()->width();
    // With a width of 300 and a fraction of 0.5, captions get 150. If the values need 180,
    // captions shrink to 120; if they need 250, they stop at 100, a third.
    int captions = int(largeur * splitter_);
    const int valeurs = largeurValeurs_;
    // The captions keep at least a third of the width: a long caption cut is
    // read from the description area, a value cut is not read at all.
    if (largeur - captions < valeurs) captions = std::max(largeur - valeurs, largeur / 3);
    if (tree_->columnWidth(0) != captions) tree_->setColumnWidth(0, captions);
}

// The rows measured once for a burst of changes (a list of rows built one
// after the other); a resize only divides the width again.
void PropertyGrid::ColonnesPlusTard() {
    // A hundred rows added in a row queue one call, which runs once control is back in the event
    // loop.
    if (colonnesPrevues_) return;
    colonnesPrevues_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Lowered before measuring, so that a change coming from here on can queue a new pass.
            colonnesPrevues_ = false;
            largeurValeurs_ = LargeurValeurs();
            Colonnes();
        },
        Qt::QueuedConnection);
}

bool PropertyGrid::eventFilter(QObject* o, QEvent* e) {
    // The viewport's own size: the tree lays it out after the grid's resize
    // (only once shown, for a grid resized while hidden).
    if (o == tree_->viewport() && e->type() == QEvent::Resize) Colonnes();
    // The resize is only watched, not consumed: the tree still has to lay itself out.
    return QWidget::eventFilter(o, e);
}

void PropertyGrid::setCategoryColors(const QColor& fond, const QColor& texte) {
    fondCategorie_ = fond;
    texteCategorie_ = texte;
}

QString PropertyGrid::descriptionShown() const {
    return description_->text();
}

// The editors of rows that are not shown (hidden, or in a hidden or closed
// category) are hidden with them: the view leaves them where they were.
void PropertyGrid::Cellules() {
    std::function<void(const std::vector<std::unique_ptr<PropertyGridItem>>&, bool)> parcourir =
        [&](const std::vector<std::unique_ptr<PropertyGridItem>>& items, bool visible) {
            for (const auto& i : items) {
                // A row shows if neither it nor anything above it is hidden and everything above
                // it is open; the answer is handed down level by level.
                const bool v = visible && !i->node_->isHidden();
                if (i->cellule_) i->cellule_->setVisible(v);
                parcourir(i->childs(), v && i->node_->isExpanded());
            }
        };
    for (const auto& c : categories_) parcourir(c->items(), !c->node_->isHidden() && c->node_->isExpanded());
    ColonnesPlusTard();
}

void PropertyGrid::Selection() {
    QTreeWidgetItem* n = tree_->currentItem();
    // A category node, or no node, yields a null pointer and so an empty description.
    auto* item = n ? static_cast<PropertyGridItem*>(n->data(0, kDonneeRangee).value<void*>()) : nullptr;
    description_->setText(item ? item->description() : QString());
}

// The one place that emits ValueChanged. It does not look at readOnly_: a read-only row simply has
// no editor to call it.
void PropertyGrid::Commit(PropertyGridItem* item, const QVariant& value) {
    tree_->setCurrentItem(item->node_);
    QVariant v;
    if (!item->accepte(value, v)) {
        // The editor may already show what was refused, so it goes back to the value held.
        item->Rafraichir();
        return;
    }
    // A mixed row committed to the value it holds is set all the same.
    if (v == item->valeur_ && !item->melange_) return;
    item->valeur_ = v;
    item->melange_ = false;
    item->Rafraichir();
    // Last, once the value and its editor agree: slots read the new value, and nothing here
    // touches the row after they have run.
    emit ValueChanged(item);
}

bool PropertyGrid::commitForTests(PropertyGridItem* item, const QVariant& value) {
    QVariant v;
    // The read-only state is checked here because Commit does not. True means accepted, even if
    // the value was the same and no signal followed.
    if (item->readOnly() || !item->accepte(value, v)) return false;
    Commit(item, v);
    return true;
}

void PropertyGrid::editForTests(PropertyGridItem* item, const QString& text) {
    if (auto* e = qobject_cast<QLineEdit*>(item->editor())) {
        e->setText(text);
        // After setText, which clears the flag. With it set, the next editingFinished takes the
        // text as typed; nothing is committed yet.
        e->setModified(true);
    }
    // Emitted by hand, since setText does not emit textEdited.
    emit EditChanged(item, text);
}

void PropertyGrid::pressButtonForTests(PropertyGridItem* item, qint32 buttonId) {
    // Sends the signal alone: the row is not made current, and the id is not compared with the
    // buttons it has.
    emit InplaceButtonDown(buttonId, item);
}

}  // namespace dz
