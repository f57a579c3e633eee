/*
 * Makes the download and upload grids on first request, wires their signals to the matching
 * handlers and gives both the same look before rows are built. The grids, the confirmed row Ids
 * and the FTP answer for a multi-task selection live in function statics, slot 0 for download and
 * slot 1 for upload. Proposer and the upload handler add Ids to Confirmes, which DataChangedDL and
 * DataChangedUL read back. With several tasks selected, ValeursSelection works on freshly built
 * rows and leaves in ServeurDansSelection what the upload visibility pass reads.
 * InstallerCrochetsEditeur hands the builders and the changed-row tests to the task code.
 */
#include "editor/property_editor.h"

#include <QApplication>
#include <QPointer>
#include <QTreeWidget>
#include <array>
#include <optional>

#include "core/errors.h"
#include "core/log.h"
#include "core/look.h"
#include "core/state.h"
#include "dialogs/msgbox.h"
#include "editor/grid_rows.h"
#include "tasks/selected_tasks.h"
#include "tasks/task_create_delete.h"
#include "tasks/task_save.h"
#include "tasks/task_select.h"

namespace dz {

namespace {

const QString kModule = QStringLiteral("Lib_PropertyGrid:");

// sens indexes the array directly, so it must be 0 (download) or 1 (upload). A QPointer goes null
// by itself when its grid is destroyed, which is how Obtenir knows it has to make a new one.
QPointer<PropertyGrid>& Grille(int sens) {
    static QPointer<PropertyGrid> grilles[2];
    return grilles[sens];
}

// The signals are connected only when a grid is made, so rebuilding its rows never connects them
// twice. The grid is also the context object of the connections, which therefore end with it.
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
            // The refused text, the signal's second argument, is dropped here: the handlers need
            // the row and the reason only.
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

// ReadOnly2Gris starts at niveau 1, so rows of a category are level 1, their children 2 and
// grandchildren 3, where the descent stops. An editable row is left as it is, but its children are
// still looked at.
void Griser(PropertyGridItem& item, int niveau) {
    if (item.readOnly()) {
        item.setCaptionBackColor(kCouleurGris);
        item.setValueBackColor(kCouleurGris);
    }
    if (niveau >= 3) return;
    for (const auto& enfant : item.childs()) Griser(*enfant, niveau + 1);
}

// A row the grid does not hold answers false even if its Id is in Confirmes. The value itself is
// not compared.
bool Change(PropertyGrid& grille, bool upload, qint32 Id, const QString& nom) {
    PropertyGridItem* item = nullptr;
    Guarded(kModule + nom, 2, [&] { item = grille.findItem(Id); });
    if (!item) return false;
    return editeur::Confirmes(upload).contains(Id);
}

// What a selected task keeps in one of the multi-row grid's rows, in the
// row's kind; null when the task does not keep that row.
QVariant ValeurTache(const TaskRecord& t, qint32 rang) {
    if (rang == 0) return t.Poste.trimmed();
    // Rank 0 is answered before this test because a task keeps its Poste whatever its server;
    // ranks 1 to 9 are connection settings.
    if (!StockeServeurFtp(t)) return QVariant();
    switch (rang) {
        case 1: return t.Serveur.trimmed();
        case 2: return qint32(t.NoPort);
        case 3: return t.UserComplet().trimmed();
        case 4: return t.PWComplet().trimmed();
        // Flags become a bool so that two tasks holding -1 and 1 both read as true and do not make
        // the row mixed.
        case 5: return t.ConnexionActive != 0;
        case 6: return qint32(t.Retry);
        case 7: return qint32(t.TimeOut);
        case 8: return t.SecureSSL != 0;
        case 9: return t.SecureSSH != 0;
        default: return QVariant();
    }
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
        // Inactive is set along with Active so the selected row keeps its colour when the window
        // loses the focus.
        for (const auto groupe : {QPalette::Active, QPalette::Inactive}) {
            rangees.setColor(groupe, QPalette::Highlight, kCouleurSaisie);
            rangees.setColor(groupe, QPalette::HighlightedText, Qt::black);
            editeurs.setColor(groupe, QPalette::Highlight, QApplication::palette().color(groupe, QPalette::Highlight));
            editeurs.setColor(groupe, QPalette::HighlightedText,
                              QApplication::palette().color(groupe, QPalette::HighlightedText));
        }
        lignes->setPalette(rangees);
        // The viewport is a child of the tree and would inherit its highlight; the roles set
        // explicitly on it prevent that.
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
        // Calling an empty std::function throws, so the hook is tested first: none may have been
        // registered yet.
        if (HookBarres()) HookBarres()(kCouleurBarre);
    });
}

void ReadOnly2Gris(PropertyGrid& G) {
    Guarded(kModule + QStringLiteral("ReadOnly2Gris"), 2, [&] {
        for (const auto& c : G.categories())
            for (const auto& item : c->items()) Griser(*item, 1);
    });
}

// A row counts as changed once set since the build, whatever its value: a
// value equal to the one it was built with is still the user's choice.
bool DataChangedDL(qint32 Id) {
    return Change(PropertyGridDL(), false, Id, QStringLiteral("DataChangedDL"));
}

bool DataChangedUL(qint32 Id) {
    return Change(PropertyGridUL(), true, Id, QStringLiteral("DataChangedUL"));
}

namespace editeur {

// Ids of the rows set since the last build, one set for each grid. Callers get the set itself, to
// add to it or clear it; a build has to clear it or rows would still count as changed for the next
// task.
QSet<qint32>& Confirmes(bool Upload) {
    static QSet<qint32> lignes[2];
    return lignes[Upload ? 1 : 0];
}

// Sets a row from code as if the user had entered the value. A missing row gives false silently; a
// refused value is logged, explained in a box and gives false with the row untouched. The record
// is not written here: the caller stores the accepted value, returned through Converti when that
// is not null.
bool Proposer(bool Upload, qint32 Id, const QVariant& Valeur, QVariant* Converti) {
    PropertyGrid& g = Upload ? PropertyGridUL() : PropertyGridDL();
    PropertyGridItem* i = g.findItem(Id);
    if (!i) return false;
    QVariant v;
    if (!i->accepte(Valeur, v)) {
        const QString raison = i->refusal(Valeur);
        TraceLog(QStringLiteral("Warning: Lib_PropertyGrid:Proposer: row %1 refused a value").arg(Id));
        Guarded(kModule + QStringLiteral("Proposer"), 2,
                [&] { MsgBox(raison, vbOKOnly | vbCritical, CaptionPrincipale); });
        return false;
    }
    i->setValue(v);
    // Added explicitly, so the row counts as changed without depending on a ValueChanged signal.
    Confirmes(Upload).insert(Id);
    if (Converti) *Converti = v;
    return true;
}

// Three states: no value when no selection has been worked out, true when at least one selected
// task keeps an FTP server, false when none does.
std::optional<bool>& ServeurDansSelection(bool Upload) {
    static std::optional<bool> dans[2];
    return dans[Upload ? 1 : 0];
}

// Puts the value shared by the selected tasks into each of the ten multi-task rows. Tasks that do
// not keep a row are skipped: ports 21, none and 21 show 21, while 21 and 22 show the row as
// mixed. If no task keeps it, the row stays as built.
void ValeursSelection(bool Upload) {
    const QString tag = kModule + QStringLiteral("ValeursSelection");
    PropertyGrid& g = Upload ? PropertyGridUL() : PropertyGridDL();
    ServeurDansSelection(Upload).reset();
    const std::vector<TaskRecord> taches = TachesSelectionnees(Upload);
    if (taches.empty()) return;
    // The position in these arrays is the rang given to ValeurTache, so both must keep the same
    // order: rank 6 is Retry, in row 148 for upload and 138 for download. Ids 147 and 137 are left
    // out.
    const std::array<qint32, 10> ids = Upload ? std::array<qint32, 10>{106, 142, 143, 144, 145, 146, 148, 149, 150, 151}
                                              : std::array<qint32, 10>{106, 132, 133, 134, 135, 136, 138, 139, 140, 141};
    for (int rang = 0; rang < 10; ++rang)
        Guarded(tag, 1, [&] {
            PropertyGridItem* item = g.findItem(ids[size_t(rang)]);
            if (!item) return;
            std::optional<QVariant> commune;
            bool melange = false;
            for (const TaskRecord& t : taches) {
                const QVariant v = ValeurTache(t, rang);
                if (v.isNull()) continue;
                if (!commune)
                    commune = v;
                else if (*commune != v)
                    melange = true;
            }
            if (melange)
                item->setMixed(true);
            else if (commune)
                item->setValue(*commune);
        });
    int sansServeur = 0;
    for (const TaskRecord& t : taches) sansServeur += StockeServeurFtp(t) ? 0 : 1;
    Guarded(tag, 2, [&] {
        PropertyGridCategory* c = g.findCategory(Upload ? 140 : 121);
        if (!c) return;
        ServeurDansSelection(Upload) = sansServeur < int(taches.size());
        c->setHidden(sansServeur == int(taches.size()));
        if (sansServeur > 0 && sansServeur < int(taches.size())) {
            // The note is added to the present caption, so this must run once per build or it
            // would pile up. With 1 of 3 tasks lacking a server, it reads "1 des 3".
            c->setCaption(c->caption() + QStringLiteral(" (non copié dans %1 des %2 tâches sélectionnées)")
                                             .arg(sansServeur)
                                             .arg(taches.size()));
        }
    });
}

}  // namespace editeur

// Only the builders, the duplication and the changed-row tests are registered here; the grids'
// signals are connected in Obtenir when a grid is made.
void InstallerCrochetsEditeur() {
    SetInitGeneralPropertyGridHooks([] { editeur::InitGeneralPropertyGridDL(); },
                                    [] { editeur::InitGeneralPropertyGridUL(); });
    SetDupliquerEditeurHooks([] { editeur::DupliquerDL(); }, [] { editeur::DupliquerUL(); });
    SetDataChangedHooks(DataChangedDL, DataChangedUL);
}

}  // namespace dz
