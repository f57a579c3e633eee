#include "editor/property_editor.h"

#include <QApplication>
#include <QPointer>
#include <QTreeWidget>

#include "core/errors.h"
#include "core/look.h"
#include "tasks/task_create_delete.h"
#include "tasks/task_save.h"
#include "tasks/task_select.h"

namespace dz {

namespace {

const QString kModule = QStringLiteral("Lib_PropertyGrid:");

QPointer<PropertyGrid>& Grille(int sens) {
    static QPointer<PropertyGrid> grilles[2];
    return grilles[sens];
}

PropertyGrid& Obtenir(int sens) {
    QPointer<PropertyGrid>& g = Grille(sens);
    if (!g) {
        g = new PropertyGrid;
        g->setObjectName(sens == 0 ? QStringLiteral("PropertyGridDL") : QStringLiteral("PropertyGridUL"));
        // The grid keeps its own look: the windows' look would paint its
        // rows in the input colour, the selected row then lost among them.
        g->tree()->setProperty(kProprieteTypeControle, QStringLiteral("PropertyGrid"));
        if (sens == 0) {
            QObject::connect(g, &PropertyGrid::ValueChanged, g, [](PropertyGridItem* i) { PropertyGridDL_ValueChanged(i); });
            QObject::connect(g, &PropertyGrid::EditChanged, g,
                             [](PropertyGridItem* i, const QString& t) { PropertyGridDL_EditChanged(i, t); });
            QObject::connect(g, &PropertyGrid::EditRefused, g,
                             [](PropertyGridItem* i, const QString&, const QString& r) { PropertyGridDL_EditRefused(i, r); });
            QObject::connect(g, &PropertyGrid::InplaceButtonDown, g,
                             [](qint32 b, PropertyGridItem* i) { PropertyGridDL_InplaceButtonDown(b, i); });
        } else {
            QObject::connect(g, &PropertyGrid::ValueChanged, g, [](PropertyGridItem* i) { PropertyGridUL_ValueChanged(i); });
            QObject::connect(g, &PropertyGrid::EditChanged, g,
                             [](PropertyGridItem* i, const QString& t) { PropertyGridUL_EditChanged(i, t); });
            QObject::connect(g, &PropertyGrid::EditRefused, g,
                             [](PropertyGridItem* i, const QString&, const QString& r) { PropertyGridUL_EditRefused(i, r); });
            QObject::connect(g, &PropertyGrid::InplaceButtonDown, g,
                             [](qint32 b, PropertyGridItem* i) { PropertyGridUL_InplaceButtonDown(b, i); });
        }
    }
    return *g;
}

std::function<void(const QColor&)>& HookBarres() {
    static std::function<void(const QColor&)> hook;
    return hook;
}

void Griser(PropertyGridItem& item, int niveau) {
    if (item.readOnly()) {
        item.setCaptionBackColor(kCouleurGris);
        item.setValueBackColor(kCouleurGris);
    }
    if (niveau >= 3) return;
    for (const auto& enfant : item.childs()) Griser(*enfant, niveau + 1);
}

bool Change(PropertyGrid& grille, qint32 Id, const QString& nom) {
    PropertyGridItem* item = nullptr;
    Guarded(kModule + nom, 2, [&] { item = grille.findItem(Id); });
    if (!item) return false;
    bool change = true;
    Guarded(kModule + nom, 3, [&] { change = item->value() != item->initialValue(); });
    return change;
}

}  // namespace

PropertyGrid& PropertyGridDL() {
    return Obtenir(0);
}

PropertyGrid& PropertyGridUL() {
    return Obtenir(1);
}

void SetColorerBarresHook(std::function<void(const QColor&)> Hook) {
    HookBarres() = std::move(Hook);
}

void InitPropertyGridGeneral(PropertyGrid& G) {
    const QString tag = kModule + QStringLiteral("InitPropertyGridGeneral");
    Guarded(tag, 1, [&] {
        QFont f(QStringLiteral("Arial"));
        f.setPointSize(10);
        G.setFont(f);
    });
    Guarded(tag, 3, [&] {
        G.setCategoryColors(kCouleurBarre, Qt::white);
        // The selected row in the palette, not a style sheet: a sheet would be
        // carried by each row's editor. The editors (under the viewport) keep
        // the desktop's colours for the text selected in them.
        QTreeWidget* lignes = G.tree();
        QPalette rangees = lignes->palette();
        QPalette editeurs = lignes->viewport()->palette();
        for (const auto groupe : {QPalette::Active, QPalette::Inactive}) {
            rangees.setColor(groupe, QPalette::Highlight, kCouleurSaisie);
            rangees.setColor(groupe, QPalette::HighlightedText, Qt::black);
            editeurs.setColor(groupe, QPalette::Highlight, QApplication::palette().color(groupe, QPalette::Highlight));
            editeurs.setColor(groupe, QPalette::HighlightedText,
                              QApplication::palette().color(groupe, QPalette::HighlightedText));
        }
        lignes->setPalette(rangees);
        lignes->viewport()->setPalette(editeurs);
        G.setSplitterPosition(0.55);
    });
}

void InitPropertyGrid(qint16 Kind) {
    const QString tag = kModule + QStringLiteral("InitPropertyGrid");
    if (Kind == 0) {
        Guarded(tag, 1, [] { InitPropertyGridGeneral(PropertyGridDL()); });
        Guarded(tag, 1, [] { InitGeneralPropertyGridDL(); });
    } else if (Kind == 1) {
        Guarded(tag, 1, [] { InitPropertyGridGeneral(PropertyGridUL()); });
        Guarded(tag, 1, [] { InitGeneralPropertyGridUL(); });
    }
    Guarded(tag, 2, [] {
        if (HookBarres()) HookBarres()(kCouleurBarre);
    });
}

void ReadOnly2Gris(PropertyGrid& G) {
    Guarded(kModule + QStringLiteral("ReadOnly2Gris"), 2, [&] {
        for (const auto& c : G.categories())
            for (const auto& item : c->items()) Griser(*item, 1);
    });
}

bool DataChangedDL(qint32 Id) {
    return Change(PropertyGridDL(), Id, QStringLiteral("DataChangedDL"));
}

bool DataChangedUL(qint32 Id) {
    return Change(PropertyGridUL(), Id, QStringLiteral("DataChangedUL"));
}

void InstallerCrochetsEditeur() {
    SetInitGeneralPropertyGridHooks([] { editeur::InitGeneralPropertyGridDL(); },
                                    [] { editeur::InitGeneralPropertyGridUL(); });
    SetViderLigneIdHooks(
        [] {
            if (PropertyGridItem* id = PropertyGridDL().findItem(100)) id->setValue(QString());
        },
        [] {
            if (PropertyGridItem* id = PropertyGridUL().findItem(100)) id->setValue(QString());
        });
    SetDataChangedHooks(DataChangedDL, DataChangedUL);
}

}  // namespace dz
