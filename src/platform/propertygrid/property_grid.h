// A property grid: categories of rows, each row a caption and a value of its
// kind edited in place (text, whole number, check box, decimal, date, list
// or option list), with optional buttons inside the row and a description
// area for the selected row's help text. Rows and categories are found by
// their ids; a row keeps the value it was built with, so that a change can be
// told from a rebuild.
#pragma once

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;

namespace dz {

class PropertyGrid;
class PropertyGridCategory;

class PropertyGridItem {
  public:
    // The kinds of row.
    enum Kind { Texte = 0, Nombre = 1, Booleen = 2, Decimal = 5, Date = 6, Liste = 8, Options = 12 };
    // Flags 2: the row's own button ("..."), which raises InplaceButtonDown
    // with this id.
    static constexpr qint32 kFlagBouton = 2;
    static constexpr qint32 kIdBoutonIntegre = 0;

    struct Entree {
        QString texte;
        qint32 valeur;
    };
    struct Bouton {
        qint32 id;
        QString caption;
        QString tooltip;
    };

    int kind() const { return kind_; }
    QString caption() const { return caption_; }
    qint32 id() const { return id_; }
    void setId(qint32 id) { id_ = id; }

    // The value in its kind: QString, qint32 (number, list, option list),
    // bool, float (decimal), QDateTime.
    QVariant value() const { return valeur_; }
    void setValue(const QVariant& v);
    // The value the row was built with.
    QVariant initialValue() const { return initiale_; }
    // What the row shows (never the text of a masked row).
    QString valueText() const;
    // Several tasks at once that hold different values: the row shows none
    // (a blank text, a box neither ticked nor unticked) until a value is
    // committed or set, and a commit of the value it holds still counts.
    void setMixed(bool m);
    bool mixed() const { return melange_; }

    QString description() const { return description_; }
    void setDescription(const QString& d) { description_ = d; }
    bool readOnly() const { return readOnly_; }
    void setReadOnly(bool r);
    bool hidden() const;
    void setHidden(bool h);
    bool password() const { return password_; }
    void setPassword(bool p);
    qint32 flags() const { return flags_; }
    void setFlags(qint32 f);
    void addEntry(const QString& texte, qint32 valeur);
    const QList<Entree>& entries() const { return entrees_; }
    void setRange(double minimum, double maximum);
    // A date row whose field keeps the day only: it shows the day, takes a
    // day typed without a time, and holds the day at midnight.
    void setDayOnly(bool jour);
    bool dayOnly() const { return jour_; }
    std::optional<double> minimum() const { return min_; }
    std::optional<double> maximum() const { return max_; }
    void addButton(qint32 id, const QString& caption, const QString& tooltip);
    const QList<Bouton>& buttons() const { return boutons_; }
    void setUnderline(bool u);
    void setCaptionBackColor(const QColor& c);
    void setValueBackColor(const QColor& c);
    QColor captionBackColor() const { return fondCaption_; }
    QColor valueBackColor() const { return fondValeur_; }
    // Rows under this row (for deeper trees).
    PropertyGridItem* addChild(int kind, const QString& caption, const QVariant& value);
    const std::vector<std::unique_ptr<PropertyGridItem>>& childs() const { return enfants_; }
    PropertyGridCategory* category() const { return categorie_; }

    // A text row's own rule (a field's width, the characters it can hold):
    // the reason a text is refused, or an empty text when it is taken.
    void setTextRule(std::function<QString(const QString&)> rule) { regle_ = std::move(rule); }

    // Whether a value of this row's kind and range; Converti receives it.
    bool accepte(const QVariant& v, QVariant& Converti) const;
    // Why a value is not one of this row's, in the user's words (empty when
    // it is one).
    QString refusal(const QVariant& v) const;
    QTreeWidgetItem* node() const { return node_; }
    // The editor shown in the value cell (nullptr for a row without one).
    QWidget* editor() const { return editeur_; }

  private:
    friend class PropertyGridCategory;
    friend class PropertyGrid;
    PropertyGridItem(PropertyGrid* grid, PropertyGridCategory* categorie, QTreeWidgetItem* parent, int kind,
                     const QString& caption, const QVariant& value);
    void Construire();
    void Rafraichir();
    void Calendrier(QWidget* sous);
    void MontrerDebut(QLineEdit* e) const;

    PropertyGrid* grid_;
    PropertyGridCategory* categorie_;
    QTreeWidgetItem* node_ = nullptr;
    QWidget* cellule_ = nullptr;
    QWidget* editeur_ = nullptr;
    int kind_;
    qint32 id_ = 0;
    QString caption_;
    QVariant valeur_;
    QVariant initiale_;
    QString description_;
    bool readOnly_ = false;
    bool password_ = false;
    // 1: typed in place; 0: no typing (action rows); 2: the built-in button.
    qint32 flags_ = 1;
    QList<Entree> entrees_;
    std::optional<double> min_;
    std::optional<double> max_;
    bool jour_ = false;
    bool melange_ = false;
    QList<Bouton> boutons_;
    std::function<QString(const QString&)> regle_;
    bool souligne_ = false;
    QColor fondCaption_;
    QColor fondValeur_;
    std::vector<std::unique_ptr<PropertyGridItem>> enfants_;
};

class PropertyGridCategory {
  public:
    QString caption() const { return caption_; }
    void setCaption(const QString& caption);
    qint32 id() const { return id_; }
    void setId(qint32 id) { id_ = id; }
    bool hidden() const;
    void setHidden(bool h);
    void setExpanded(bool e);
    PropertyGridItem* addItem(int kind, const QString& caption, const QVariant& value);
    const std::vector<std::unique_ptr<PropertyGridItem>>& items() const { return items_; }

  private:
    friend class PropertyGrid;
    PropertyGridCategory(PropertyGrid* grid, const QString& caption);
    PropertyGrid* grid_;
    QTreeWidgetItem* node_;
    qint32 id_ = 0;
    QString caption_;
    std::vector<std::unique_ptr<PropertyGridItem>> items_;
};

class PropertyGrid : public QWidget {
    Q_OBJECT
  public:
    explicit PropertyGrid(QWidget* parent = nullptr);
    ~PropertyGrid() override;

    void clearCategories();
    PropertyGridCategory* addCategory(const QString& caption);
    const std::vector<std::unique_ptr<PropertyGridCategory>>& categories() const { return categories_; }
    // A row anywhere in the grid, or nullptr.
    PropertyGridItem* findItem(qint32 id) const;
    PropertyGridCategory* findCategory(qint32 id) const;
    // The first row shown at the top (scrolling keeps whole rows).
    qint32 topIndex() const;
    void setTopIndex(qint32 index);
    // Part of the width given to the captions.
    void setSplitterPosition(double fraction);
    // The band of each category: its background and text colours.
    void setCategoryColors(const QColor& fond, const QColor& texte);
    // The help text area under the rows.
    QString descriptionShown() const;
    QTreeWidget* tree() const { return tree_; }

    // A change made as the user makes it (tests and the handlers' own
    // code paths): the value is offered as if committed by the editor, and
    // refused when it is not of the row's kind and range.
    bool commitForTests(PropertyGridItem* item, const QVariant& value);
    void editForTests(PropertyGridItem* item, const QString& text);
    void pressButtonForTests(PropertyGridItem* item, qint32 buttonId);

  signals:
    // A value committed by the user (Enter, leaving the cell, a tick, a choice).
    void ValueChanged(PropertyGridItem* item);
    // The text of a row being typed, at each keystroke.
    void EditChanged(PropertyGridItem* item, const QString& text);
    // A button inside a row.
    void InplaceButtonDown(qint32 buttonId, PropertyGridItem* item);
    // A typed text the row did not take: the row shows its value again, and
    // the reason is in the description area.
    void EditRefused(PropertyGridItem* item, const QString& text, const QString& reason);

  protected:
    bool eventFilter(QObject* o, QEvent* e) override;

  private:
    friend class PropertyGridItem;
    friend class PropertyGridCategory;
    void Commit(PropertyGridItem* item, const QVariant& value);
    void Selection();
    void Cellules();
    // The captions' column from the splitter, narrowed when a date or a list
    // entry of the rows would not show whole in the values' column.
    void Colonnes();
    void ColonnesPlusTard();
    int LargeurValeurs() const;
    static PropertyGridItem* Chercher(const std::vector<std::unique_ptr<PropertyGridItem>>& items, qint32 id);

    QTreeWidget* tree_;
    QLabel* description_;
    double splitter_ = 0.55;
    bool colonnesPrevues_ = false;
    int largeurValeurs_ = 0;
    QColor fondCategorie_;
    QColor texteCategorie_;
    std::vector<std::unique_ptr<PropertyGridCategory>> categories_;
};

}  // namespace dz
