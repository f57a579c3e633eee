// What both editors' row builders share: a category whose rows take their
// settings at once, and the show/hide helpers.
#pragma once

#include <QMap>
#include <QSet>
#include <optional>
#include <functional>
#include <memory>
#include <vector>
#include <QStringList>

#include "core/errors.h"
#include "core/text.h"
#include "editor/property_editor.h"
#include "tasks/task_record.h"

namespace dz::editeur {

// The rows set since the last build of the download (Upload false) or
// upload grid: by the user (typing, a tick, a choice) or a button, whatever
// the value; the multi-row save copies these and no other.
QSet<qint32>& Confirmes(bool Upload);
// A value handed to a row by a button, a preset or another window, taken as
// a typed one is: a value outside the row's kind or range is refused with
// the row's box, the row and its task keep what they had. True when the row
// took it (Converti then holds it in the row's kind); false too when the
// grid does not hold the row.
bool Proposer(bool Upload, qint32 Id, const QVariant& Valeur, QVariant* Converti = nullptr);
// In the multi-row mode, whether some selected task keeps the FTP server
// rows (unknown until the selection was read).
std::optional<bool>& ServeurDansSelection(bool Upload);
// The multi-row grid's rows shown blank where the selected tasks differ, or
// set to the value they all hold; the FTP rows hidden when no selected task
// keeps them, and their category naming how many do not.
void ValeursSelection(bool Upload);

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
    // Every date of a task is stored as its day ("yyyyMMdd"): the row shows
    // and takes the day only.
    Item* Jour(qint32 id, const QString& caption, const QDateTime& valeur) {
        Item* i = Ligne(id, Item::Date, caption, valeur);
        if (i) Guarded(kTag, 5, [&] { i->setDayOnly(true); });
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

// The task's changed mark as it stood when the typing in a row began: an
// edit whose only text was refused leaves the task as unchanged as it was.
class MarqueAvantSaisie {
  public:
    void Frappe(const PropertyGridItem* Item, qint16& Modifie) {
        if (item_ != Item) {
            item_ = Item;
            avant_ = Modifie;
        }
        Modifie = -1;
    }
    void Valeur() { item_ = nullptr; }
    void Refus(const PropertyGridItem* Item, qint16& Modifie) {
        if (item_ == Item) Modifie = avant_;
        item_ = nullptr;
    }

  private:
    const PropertyGridItem* item_ = nullptr;
    qint16 avant_ = 0;
};

// A label's leading blanks are not kept: what the row shows is what the
// task stores and shows again.
inline QString LibelleSaisi(const QString& Texte) {
    qsizetype debut = 0;
    while (debut < Texte.size() && Texte.at(debut).isSpace()) ++debut;
    return Texte.mid(debut);
}

inline QStringList Nombres(int de, int a, int chiffres, const QString& suffixe = QString()) {
    QStringList l;
    for (int v = de; v <= a; ++v) l << N2S(v, qint16(chiffres), QStringLiteral("0")) + suffixe;
    return l;
}

inline void Montrer(PropertyGrid& g, qint32 id, bool montre) {
    if (PropertyGridItem* i = g.findItem(id)) i->setHidden(!montre);
}

// Each typed text row with a field behind it refuses what the field cannot
// hold: a character outside Windows-1252, or more than its width (0: any
// length; the password's own warning says its length).
inline void ReglesTexte(PropertyGrid& g, const QMap<qint32, int>& Largeurs) {
    std::function<void(const std::vector<std::unique_ptr<PropertyGridItem>>&)> parcourir =
        [&](const std::vector<std::unique_ptr<PropertyGridItem>>& items) {
            for (const auto& i : items) {
                const auto l = Largeurs.constFind(i->id());
                if (i->kind() == PropertyGridItem::Texte && l != Largeurs.cend()) {
                    const int largeur = *l;
                    i->setTextRule([largeur](const QString& t) { return ProblemeTexte(t, largeur); });
                }
                parcourir(i->childs());
            }
        };
    for (const auto& c : g.categories()) parcourir(c->items());
}

// A row its task does not keep as things stand takes no input: greyed, it
// shows what the task holds.
inline void Verrouiller(PropertyGrid& g, qint32 id, bool lecture) {
    PropertyGridItem* i = g.findItem(id);
    if (!i || i->readOnly() == lecture) return;
    i->setReadOnly(lecture);
    i->setCaptionBackColor(lecture ? kCouleurGris : QColor());
    i->setValueBackColor(lecture ? kCouleurGris : QColor());
}

inline void MontrerCategorie(PropertyGrid& g, qint32 id, bool montre) {
    if (PropertyGridCategory* c = g.findCategory(id)) c->setHidden(!montre);
}


// The seven calendar rows, ids Premier to Premier + 6: frequency, year,
// month, weekday, day of the month, hour, minute.
inline void LignesCalendrier(Categorie& c, qint32 Premier, qint16 Frequence, qint16 Annee, qint16 Mois,
                             qint16 JourSemaine, qint16 JourMois, qint16 Heure, qint16 Minute) {
    using Item = PropertyGridItem;
    c.Liste(Premier, Item::Liste, QStringLiteral("Fréquence"), Frequence,
            {QStringLiteral("Evénement"), QStringLiteral("Année"), QStringLiteral("Mois"), QStringLiteral("Semaine"),
             QStringLiteral("Jour"), QStringLiteral("Heure"), QStringLiteral("Jour de semaine"),
             QStringLiteral("Jour de we et férié"), QStringLiteral("Jour de semaine et férié")},
            1);
    c.Liste(Premier + 1, Item::Liste, QStringLiteral("Année"), Annee - 2011, Nombres(2012, 2050, 4), 1);
    c.Liste(Premier + 2, Item::Liste, QStringLiteral("Mois"), Mois,
            {QStringLiteral("Janvier"), QStringLiteral("Février"), QStringLiteral("Mars"), QStringLiteral("Avril"),
             QStringLiteral("Mai"), QStringLiteral("Juin"), QStringLiteral("Juillet"), QStringLiteral("Août"),
             QStringLiteral("Septembre"), QStringLiteral("Octobre"), QStringLiteral("Novembre"),
             QStringLiteral("Décembre")},
            1);
    c.Liste(Premier + 3, Item::Liste, QStringLiteral("Jour de la semaine"), JourSemaine,
            {QStringLiteral("Lundi"), QStringLiteral("Mardi"), QStringLiteral("Mercredi"), QStringLiteral("Jeudi"),
             QStringLiteral("Vendredi"), QStringLiteral("Samedi"), QStringLiteral("Dimanche")},
            1);
    c.Liste(Premier + 4, Item::Liste, QStringLiteral("Jour du mois"), JourMois, Nombres(1, 31, 2), 1);
    c.Liste(Premier + 5, Item::Liste, QStringLiteral("Heure"), Heure, Nombres(0, 23, 2, QStringLiteral("H")), 0);
    c.Liste(Premier + 6, Item::Liste, QStringLiteral("Minute"), Minute, Nombres(0, 59, 2), 0);
}

// The first category of both editors: the task's identity and validity
// (rows 100 to 107); several rows at once show only the computer's name.
template <class R>
void LignesTache(Categorie& c, const R& r, bool Multiple, const QString& InfoBulleImmediat) {
    using Item = PropertyGridItem;
    if (!Multiple) {
        c.Cache(100, QStringLiteral("Id"), r.Id);
        c.Ligne(101, Item::Texte, QStringLiteral("Libellé"), r.Libelle.trimmed());
        c.Case(102, QStringLiteral("Actif"), r.Actif);
        c.Case(103, QStringLiteral("Actif permanent"), r.ActifPermanent);
        c.Jour(104, QStringLiteral("Date de début"), r.DateDebut);
        c.Jour(105, QStringLiteral("Date de fin"), r.DateFin);
    }
    c.Ligne(106, Item::Texte, QStringLiteral("Nom du poste"), r.NomPoste);
    if (!Multiple) c.Action(107, QStringLiteral("Immédiat"), InfoBulleImmediat);
}

// The FTP server rows of both editors, ids Premier (the presets) to
// Premier + 10 (131 to 141 for downloads, 141 to 151 for uploads).
template <class R>
void LignesServeurFtp(Categorie& c, qint32 Premier, const R& r) {
    using Item = PropertyGridItem;
    c.Action(Premier, QStringLiteral("Serveurs paramétrés"), QStringLiteral("Sélection d'un serveur"));
    c.Ligne(Premier + 1, Item::Texte, QStringLiteral("Serveur"), r.Serveur.trimmed());
    c.Nombre(Premier + 2, QStringLiteral("Numéro de port"), r.Port, 1, 65535);
    c.Ligne(Premier + 3, Item::Texte, QStringLiteral("Utilisateur"), r.Utilisateur.trimmed());
    c.Masque(Premier + 4, QStringLiteral("Mot de passe"), r.MotDePasse.trimmed());
    c.Case(Premier + 5, QStringLiteral("Connexion active"), r.ConnexionActive);
    c.Nombre(Premier + 7, QStringLiteral("Nombre d'essais"), r.NbEssais, 1, 10);
    c.Nombre(Premier + 8, QStringLiteral("Time Out"), r.TimeOut, 60, 240);
    c.Case(Premier + 9, QStringLiteral("Sécurité SSL"), r.SecuriteSSL);
    c.Case(Premier + 10, QStringLiteral("Sécurité SSH"), r.SecuriteSSH);
    c.Action(Premier + 6, QStringLiteral("Tester"), QStringLiteral("Se connecter au serveur"));
}

}  // namespace dz::editeur
