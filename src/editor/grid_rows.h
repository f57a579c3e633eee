// What both editors' row builders share: a category whose rows take their
// settings at once, and the show/hide helpers.
#pragma once

#include <QMap>
#include <QStringList>

#include "core/errors.h"
#include "core/text.h"
#include "editor/property_editor.h"

namespace dz::editeur {

inline bool Vrai(qint16 drapeau) {
    return drapeau != 0;
}

// Adds the rows of one category; each row's settings follow it at once, and
// a row that could not be made gets none of them.
class Categorie {
  public:
    using Item = PropertyGridItem;
    Categorie(PropertyGrid& g, const QString& caption, const QString& tag, const QMap<qint32, QString>& aides,
              qint32 id = 0)
        : kTag(tag), aides_(aides) {
        Guarded(kTag, 5, [&] {
            c_ = g.addCategory(caption);
            if (id) c_->setId(id);
        });
    }
    ~Categorie() {
        if (c_) Guarded(kTag, 5, [&] { c_->setExpanded(true); });
    }
    Categorie(const Categorie&) = delete;
    Categorie& operator=(const Categorie&) = delete;

    Item* Ligne(qint32 id, int kind, const QString& caption, const QVariant& valeur) {
        Item* i = nullptr;
        if (!c_) return nullptr;
        Guarded(kTag, 5, [&] {
            i = c_->addItem(kind, caption, valeur);
            i->setId(id);
            const QString aide = aides_.value(id);
            if (!aide.isEmpty()) i->setDescription(aide);
        });
        return i;
    }
    Item* Case(qint32 id, const QString& caption, qint16 drapeau) { return Ligne(id, Item::Booleen, caption, Vrai(drapeau)); }
    Item* Liste(qint32 id, int kind, const QString& caption, qint32 valeur, const QStringList& textes, int premiere) {
        Item* i = Ligne(id, kind, caption, valeur);
        if (i)
            Guarded(kTag, 5, [&] {
                for (int k = 0; k < textes.size(); ++k) i->addEntry(textes[k], premiere + k);
            });
        return i;
    }
    Item* Nombre(qint32 id, const QString& caption, qint32 valeur, int bas, int haut) {
        Item* i = Ligne(id, Item::Nombre, caption, valeur);
        if (i) Guarded(kTag, 5, [&] { i->setRange(bas, haut); });
        return i;
    }
    // A row whose own editing is off; its button acts.
    Item* Action(qint32 id, const QString& caption, const QString& tooltip) {
        Item* i = Ligne(id, Item::Texte, caption, QString());
        if (i)
            Guarded(kTag, 5, [&] {
                i->setFlags(0);
                i->setUnderline(true);
                i->addButton(1, QStringLiteral("..."), tooltip);
            });
        return i;
    }
    // A row given its value by its own built-in button.
    Item* Choix(qint32 id, const QString& caption, const QString& valeur) {
        Item* i = Ligne(id, Item::Texte, caption, valeur);
        if (i) Guarded(kTag, 5, [&] { i->setFlags(Item::kFlagBouton); });
        return i;
    }
    Item* Masque(qint32 id, const QString& caption, const QString& valeur) {
        Item* i = Ligne(id, Item::Texte, caption, valeur);
        if (i) Guarded(kTag, 5, [&] { i->setPassword(true); });
        return i;
    }
    // A typed row with a button that chooses its value.
    Item* Fichier(qint32 id, const QString& caption, const QString& valeur, const QString& tooltip) {
        Item* i = Ligne(id, Item::Texte, caption, valeur);
        if (i) Guarded(kTag, 5, [&] { i->addButton(1, QStringLiteral("..."), tooltip); });
        return i;
    }
    Item* Cache(qint32 id, const QString& caption, const QString& valeur) {
        Item* i = Ligne(id, Item::Texte, caption, valeur);
        if (i) Guarded(kTag, 5, [&] { i->setReadOnly(true); });
        return i;
    }

    PropertyGridCategory* categorie() const { return c_; }

  private:
    const QString kTag;
    const QMap<qint32, QString>& aides_;
    PropertyGridCategory* c_ = nullptr;
};

inline QStringList Nombres(int de, int a, int chiffres, const QString& suffixe = QString()) {
    QStringList l;
    for (int v = de; v <= a; ++v) l << N2S(v, qint16(chiffres), QStringLiteral("0")) + suffixe;
    return l;
}

inline void Montrer(PropertyGrid& g, qint32 id, bool montre) {
    if (PropertyGridItem* i = g.findItem(id)) i->setHidden(!montre);
}

inline void MontrerCategorie(PropertyGrid& g, qint32 id, bool montre) {
    if (PropertyGridCategory* c = g.findCategory(id)) c->setHidden(!montre);
}


}  // namespace dz::editeur
