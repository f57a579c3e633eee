// The editor's part of "Dupliquer": the copy loses its number, and a number
// its row does not accept (a port or a time-out written by an older build)
// is not carried into it: the copy takes what a new task holds there, and
// the user reads in one box which values were left behind.
#include <QMap>
#include <QTreeWidgetItem>
#include <cmath>
#include <functional>

#include "core/errors.h"
#include "core/log.h"
#include "core/state.h"
#include "dialogs/msgbox.h"
#include "editor/grid_rows.h"
#include "editor/property_editor.h"
#include "tasks/edit_records.h"

namespace dz::editeur {

namespace {

using Item = PropertyGridItem;

void Parcourir(const std::vector<std::unique_ptr<Item>>& items, const std::function<void(Item&)>& f) {
    for (const auto& i : items) {
        f(*i);
        Parcourir(i->childs(), f);
    }
}

void ChaqueLigne(PropertyGrid& g, const std::function<void(Item&)>& f) {
    for (const auto& c : g.categories()) Parcourir(c->items(), f);
}

// Shown to the user: neither the row nor its category, nor a row above it,
// is hidden. A hidden row is another kind's (the FTP rows of a stream, the
// stream rows of an FTP task): the save does not store it for this task.
bool Montree(const Item& i) {
    if (i.category() && i.category()->hidden()) return false;
    for (const QTreeWidgetItem* n = i.node(); n; n = n->parent())
        if (n->isHidden()) return false;
    return true;
}

bool HorsLimites(const Item& i) {
    if (i.kind() != Item::Nombre && i.kind() != Item::Decimal) return false;
    if (!Montree(i)) return false;
    if (i.mixed()) return false;
    QVariant c;
    return !i.accepte(i.value(), c);
}

QString Nombre(double v) {
    return QString::number(v, 'f', std::fmod(v, 1.0) == 0 ? 0 : 2);
}

QString Valeur(const QVariant& v) {
    return v.typeId() == QMetaType::Float || v.typeId() == QMetaType::Double ? QString::number(v.toDouble())
                                                                            : v.toString();
}

QString Limites(const Item& i) {
    if (i.minimum() && i.maximum())
        return QStringLiteral("de %1 à %2").arg(Nombre(*i.minimum()), Nombre(*i.maximum()));
    if (i.minimum()) return QStringLiteral("à partir de %1").arg(Nombre(*i.minimum()));
    if (i.maximum()) return QStringLiteral("jusqu'à %1").arg(Nombre(*i.maximum()));
    return QStringLiteral("un nombre");
}

struct Cote {
    bool upload;
    qint16 kind;
    void (*construire)();
    void (*changer)(Item*);
};

template <class R>
void Dupliquer(R& record, const Cote& s) {
    const QString tag = QStringLiteral("Lib_PropertyGrid:Dupliquer");
    PropertyGrid& g = s.upload ? PropertyGridUL() : PropertyGridDL();
    if (Item* id = g.findItem(100)) id->setValue(QString());

    QList<qint32> ids;
    QMap<qint32, QVariant> anciennes;
    ChaqueLigne(g, [&](Item& i) {
        if (i.id() == 100 || !HorsLimites(i)) return;
        ids << i.id();
        anciennes.insert(i.id(), i.value());
    });
    if (ids.isEmpty()) return;

    // What a new task shows in those rows, as "Créer" makes it in an editor
    // that held nothing before: a setting a new task inherits from the task
    // edited before it would otherwise carry the very value left behind.
    const R garde = record;
    QMap<qint32, QVariant> neuves;
    Guarded(tag, 2, [&] {
        record = R{};
        InitStructureData(s.kind, false);
        s.construire();
        for (qint32 id : ids)
            if (const Item* i = g.findItem(id)) neuves.insert(id, i->value());
    });
    record = garde;
    Guarded(tag, 3, [&] { s.construire(); });

    QList<qint32> changees;
    for (qint32 id : ids)
        Guarded(tag, 4, [&] {
            Item* i = g.findItem(id);
            // A new task's own blank (a stream server's port 0) is no value
            // left out.
            if (!i || !neuves.contains(id) || neuves.value(id) == anciennes.value(id)) return;
            i->setValue(neuves.value(id));
            // Stored as a change of the row stores it.
            s.changer(i);
            changees << id;
        });
    // "Dupliquer" leaves the modified flag as it was.
    record.Modifie = garde.Modifie;
    if (changees.isEmpty()) return;
    // The grid built again from the record: what each row says the copy
    // takes is what the record holds, and what the save stores.
    Guarded(tag, 6, [&] { s.construire(); });
    QStringList lignes;
    for (qint32 id : changees)
        Guarded(tag, 4, [&] {
            const Item* i = g.findItem(id);
            if (!i) return;
            const QString categorie = i->category() ? i->category()->caption().trimmed() : QString();
            lignes << QStringLiteral("%1, « %2 » : %3 (%4), la copie prend %5")
                          .arg(categorie, i->caption().trimmed(), Valeur(anciennes.value(id)), Limites(*i),
                               Valeur(i->value()));
        });
    if (lignes.isEmpty()) return;
    Guarded(tag, 5, [&] {
        MsgBox(QStringLiteral("Ces valeurs de la tâche sont hors des limites de leur ligne : la copie ne les "
                              "reprend pas et prend celles d'une nouvelle tâche.\r\n\r\n") +
                   lignes.join(QStringLiteral("\r\n")),
               vbOKOnly | vbExclamation, CaptionPrincipale);
    });
}

}  // namespace

void DupliquerDL() {
    Dupliquer(CurrentDownloadRecord, Cote{false, 0, InitGeneralPropertyGridDL, PropertyGridDL_ValueChanged});
}

void DupliquerUL() {
    Dupliquer(CurrentUploadRecord, Cote{true, 1, InitGeneralPropertyGridUL, PropertyGridUL_ValueChanged});
}

}  // namespace dz::editeur
