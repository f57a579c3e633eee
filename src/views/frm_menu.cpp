/*
 * Holds the popup menus of the main window and the work behind their entries: deleting task
 * histories, searching a task table, ticking the module list and running an immediate batch of
 * imports or exports. Each entry's handler passes the names, tables and functions of its side,
 * download or upload, to one shared routine, so both sides behave alike. The routines work in
 * guarded steps that leave a harmless default when one fails. The batches share the global flag
 * PbBInModeBatchImmediat, and the window itself is a single object made on first use.
 */
#include "views/frm_menu.h"

#include <QCursor>

#include "core/errors.h"
#include "core/state.h"
#include "dialogs/msgbox.h"
#include "download/launch_download.h"
#include "tasks/station_rule.h"
#include "tasks/history_tables.h"
#include "tasks/tableur.h"
#include "tasks/task_history.h"
#include "tasks/task_select.h"
#include "upload/launch_upload.h"

namespace dz {

namespace {

// Null means that no window exists: MenuWindow fills it, DetruireMenuWindow empties it.
FrmMenu* g_menu = nullptr;

const QString kRefusBatch = QStringLiteral("Veuillez patienter : Mode Batch immédiat en cours");

// What differs between an import batch and an export batch. The table is held as a function, not a
// reference, so Batch asks for it again at each step that touches it.
struct SensBatch {
    QString tag;
    QString question;
    FpSpread& (*table)(int);
    bool (*station)(const QString&);
    void (*selection)(qint32, qint32);
    void (*moteur)(const QString&, bool);
};

// The batch of one table. The engines pump the message loop while they run,
// so the table may change under the loop: the tick cleared after a run is
// the one of the row that holds the task run, wherever it now stands.
void Batch(const SensBatch& s) {
    if (PbBInModeBatchImmediat) {
        // A batch inside a batch would run the current task twice and clear
        // the flag under the first one.
        Guarded(s.tag, 1, [] { MsgBox(kRefusBatch, vbExclamation, CaptionPrincipale); });
        return;
    }
    // No is the starting answer, so a box that fails starts nothing. The same holds for the
    // deletion question further down.
    qint32 reponse = vbNo;
    Guarded(s.tag, 1, [&] { reponse = MsgBox(s.question, vbYesNo | vbQuestion, CaptionPrincipale); });
    if (reponse != vbYes) return;
    // Set for the whole loop and shared by both directions: an export batch is refused while an
    // import batch runs. Every step up to the reset is guarded, so that one failed task does not
    // leave the flag set.
    PbBInModeBatchImmediat = true;
    int lignes = 0;
    // The count is taken once: rows that an engine's wait lets in past this number are left for
    // another batch.
    Guarded(s.tag, 3, [&] { lignes = s.table(0).MaxRows(); });
    for (int r = 1; r <= lignes; ++r) {
        QString no;
        bool lancer = false;
        // A row runs when column 4 is "1", the station rule accepts column 8 and the "Batch" tick
        // in column 2 is "1". The cells are read when the row's turn comes, so a tick removed
        // during an earlier task still counts. A failed read leaves lancer false and skips the
        // row.
        Guarded(s.tag, 4, [&] {
            FpSpread& t = s.table(0);
            if (t.GetText(4, r) != QLatin1String("1")) return;
            if (!s.station(t.GetText(8, r))) return;
            if (t.GetText(2, r) != QLatin1String("1")) return;
            no = t.GetText(1, r);
            lancer = true;
        });
        if (!lancer) continue;
        Guarded(s.tag, 5, [&] { s.selection(r, 1); });
        Guarded(s.tag, 6, [&] { s.moteur(no, true); });
        Guarded(s.tag, 7, [&] {
            FpSpread& t = s.table(0);
            // The old place is tried first, then the whole table. If task 12 ran from row 5 and a
            // row was inserted above it, row 5 now shows another number and the search finds 12 at
            // row 6. If its row is gone, ligne stays 0 and no tick is touched.
            int ligne = r <= t.MaxRows() && t.GetText(1, r) == no ? r : 0;
            for (int i = 1; ligne == 0 && i <= t.MaxRows(); ++i)
                if (t.GetText(1, i) == no) ligne = i;
            // The tick goes without a look at the run's outcome, so a task that failed is not
            // picked up again by the next batch unless it is ticked anew.
            if (ligne > 0) t.SetText(2, ligne, QStringLiteral("0"));
        });
    }
    PbBInModeBatchImmediat = false;
    Guarded(s.tag, 8,
            [] { MsgBox(QStringLiteral("Mode Batch terminé"), vbInformation, CaptionPrincipale); });
}

// One side's history panel. The selection is a reference, so it is read as it stands at the click;
// module is the front of the error tag, "FrmMenu:Mnu03" and "DelRecord_Click" making the handler's
// full name.
struct SensHistorique {
    QString module;
    QString type;
    HistorySelection& selection;
    void (*afficher)(const QString&);
};

SensHistorique HistoriqueDL() {
    return {QStringLiteral("FrmMenu:Mnu03"), QStringLiteral("DL"), HistorySelectionDL, AfficherDetailDL};
}
SensHistorique HistoriqueUL() {
    return {QStringLiteral("FrmMenu:Mnu07"), QStringLiteral("UL"), HistorySelectionUL, AfficherDetailUL};
}

void SupprimerHistoriques(const SensHistorique& s, bool tous) {
    const QString tag = s.module + (tous ? QStringLiteral("DelRecords_Click") : QStringLiteral("DelRecord_Click"));
    QString no, fichier;
    // Copied before the question is asked: the record named in the box is the one deleted, even if
    // the selection moves while the box is open.
    Guarded(tag, 1, [&] {
        no = s.selection.No;
        fichier = s.selection.Fichier;
    });
    qint32 reponse = vbNo;
    Guarded(tag, 2, [&] {
        const QString question =
            tous ? QStringLiteral("Voulez-vous supprimer tous les historiques ?")
                 : QStringLiteral("Voulez-vous supprimer l'historique suivant ?\r\n\r\n") + no +
                       QStringLiteral(": ") + fichier;
        // The second button is the default, so the Enter key answers No.
        reponse = MsgBox(question, vbYesNo | vbQuestion | vbDefaultButton2, CaptionPrincipale);
    });
    if (reponse != vbYes) return;
    Guarded(tag, 3, [&] {
        if (tous)
            SupprimerHistoriquesTache(NoBaseCourante, s.type, no, tag);
        else
            SupprimerHistorique(NoBaseCourante, s.type, no, fichier, tag);
    });
    // The panel is filled again for the same task even after a failed deletion, and so shows what
    // is really left.
    Guarded(tag, 4, [&] { s.afficher(no); });
}

// Works in two passes over the visible rows: the first wipes the marks of an earlier search, the
// second colours the cells that contain the text, ignoring case. The grid's colour and hidden
// properties apply to the current cell, so SetRow and SetCol must come before each of them.
void Rechercher(const QString& tag, FpSpread& grille) {
    QString texte;
    Guarded(tag, 1, [&] {
        texte = InputBox(QStringLiteral("Veuillez saisir la chaine à rechercher"), QStringLiteral("Recherche"));
    });
    // An empty text ends here, before the first pass, so the marks of the last search stay.
    if (texte.isEmpty()) return;
    Guarded(tag, 2, [&] { grille.SetReDraw(false); });
    // A row's own colour is the one its "Batch" cell keeps: the search never
    // marks that column.
    Guarded(tag, 3, [&] {
        const int lignes = grille.MaxRows();
        const int colonnes = grille.MaxCols();
        for (int r = 1; r <= lignes; ++r) {
            grille.SetRow(r);
            if (grille.RowHidden()) continue;
            grille.SetCol(2);
            const QColor fond = grille.BackColor();
            for (int c = 1; c <= colonnes; ++c) {
                grille.SetCol(c);
                grille.SetBackColor(fond);
            }
        }
    });
    // Drawing is let on for a moment between the passes, so that the old marks can go from the
    // screen before the new ones are set.
    Guarded(tag, 4, [&] {
        grille.SetReDraw(true);
        grille.SetReDraw(false);
    });
    Guarded(tag, 5, [&] {
        const int lignes = grille.MaxRows();
        const int colonnes = grille.MaxCols();
        for (int r = 1; r <= lignes; ++r) {
            grille.SetRow(r);
            if (grille.RowHidden()) continue;
            for (int c = 1; c <= colonnes; ++c) {
                // If this column were marked, the next search would take the mark for the row's
                // own colour and paint the whole row with it.
                if (c == 2) continue;
                grille.SetCol(c);
                // Text found only in a hidden column marks nothing, since there would be no cell
                // to see.
                if (grille.ColHidden()) continue;
                if (grille.GetText(c, r).contains(texte, Qt::CaseInsensitive)) grille.SetBackColor(kCouleurRecherche);
            }
        }
    });
    // Outside the passes' own guards, so the grid draws again even when one of them failed.
    Guarded(tag, 6, [&] { grille.SetReDraw(true); });
}

// Does nothing when no module list is at hand. Ticking passes over the separator, which is no
// module; unticking goes through every row.
void Cocher(const QString& tag, bool tout) {
    Guarded(tag, 1, [&] {
        QListWidget* liste = ListeModulesCourante();
        if (!liste) return;
        for (int i = 0; i < liste->count(); ++i) {
            QListWidgetItem* item = liste->item(i);
            if (!tout)
                item->setCheckState(Qt::Unchecked);
            else if (item->text() != kSeparateurModules)
                item->setCheckState(Qt::Checked);
        }
    });
}

}  // namespace

void FrmMenu::Mnu03DelRecord_Click() {
    SupprimerHistoriques(HistoriqueDL(), false);
}
void FrmMenu::Mnu03DelRecords_Click() {
    SupprimerHistoriques(HistoriqueDL(), true);
}
void FrmMenu::Mnu07DelRecord_Click() {
    SupprimerHistoriques(HistoriqueUL(), false);
}
void FrmMenu::Mnu07DelRecords_Click() {
    SupprimerHistoriques(HistoriqueUL(), true);
}
void FrmMenu::Mnu05Recherche_Click() {
    Rechercher(QStringLiteral("FrmMenu:Mnu05Recherche_Click"), fpSpreadDL());
}
void FrmMenu::Mnu06Recherche_Click() {
    Rechercher(QStringLiteral("FrmMenu:Mnu06Recherche_Click"), fpSpreadUL());
}
void FrmMenu::Mnu04Select_Click() {
    Cocher(QStringLiteral("FrmMenu:Mnu04Select_Click"), true);
}
void FrmMenu::Mnu04UnSelect_Click() {
    Cocher(QStringLiteral("FrmMenu:Mnu04UnSelect_Click"), false);
}

FrmMenu::FrmMenu() {
    setObjectName(QStringLiteral("FrmMenu"));
    // The caption is both the menu's title, which Groupe compares, and the end of its object name:
    // "03" gives "Mnu03". The window is the parent and deletes the menus with itself.
    auto groupe = [this](const QString& caption) {
        auto* m = new QMenu(caption, this);
        m->setObjectName(QStringLiteral("Mnu") + caption);
        return m;
    };
    auto entree = [](QMenu* m, const QString& nom, const QString& texte) {
        QAction* a = m->addAction(texte);
        a->setObjectName(nom);
        return a;
    };
    const QString supprimerUn = QStringLiteral("Supprimer l'historique sélectionné...");
    const QString supprimerTous = QStringLiteral("Supprimer tous les historiques...");
    Mnu03 = groupe(QStringLiteral("03"));
    Mnu03DelRecord = entree(Mnu03, QStringLiteral("Mnu03DelRecord"), supprimerUn);
    Mnu03DelRecords = entree(Mnu03, QStringLiteral("Mnu03DelRecords"), supprimerTous);
    Mnu04 = groupe(QStringLiteral("04"));
    Mnu04Select = entree(Mnu04, QStringLiteral("Mnu04Select"), QStringLiteral("Tout sélectionner"));
    Mnu04UnSelect =
        entree(Mnu04, QStringLiteral("Mnu04UnSelect"), QStringLiteral("Tout désélectionner"));
    Mnu05 = groupe(QStringLiteral("05"));
    Mnu05Batch = entree(Mnu05, QStringLiteral("Mnu05Batch"),
                        QStringLiteral("Lancer le Batch d'import immédiat..."));
    Mnu05Recherche = entree(Mnu05, QStringLiteral("Mnu05Recherche"), QStringLiteral("Recherche..."));
    Mnu06 = groupe(QStringLiteral("06"));
    Mnu06Batch = entree(Mnu06, QStringLiteral("Mnu06Batch"),
                        QStringLiteral("Lancer le Batch d'export immédiat..."));
    Mnu06Recherche = entree(Mnu06, QStringLiteral("Mnu06Recherche"), QStringLiteral("Recherche..."));
    Mnu07 = groupe(QStringLiteral("07"));
    Mnu07DelRecord = entree(Mnu07, QStringLiteral("Mnu07DelRecord"), supprimerUn);
    Mnu07DelRecords = entree(Mnu07, QStringLiteral("Mnu07DelRecords"), supprimerTous);
    connect(Mnu03DelRecord, &QAction::triggered, this, [this] { Mnu03DelRecord_Click(); });
    connect(Mnu03DelRecords, &QAction::triggered, this, [this] { Mnu03DelRecords_Click(); });
    connect(Mnu07DelRecord, &QAction::triggered, this, [this] { Mnu07DelRecord_Click(); });
    connect(Mnu07DelRecords, &QAction::triggered, this, [this] { Mnu07DelRecords_Click(); });
    connect(Mnu05Recherche, &QAction::triggered, this, [this] { Mnu05Recherche_Click(); });
    connect(Mnu06Recherche, &QAction::triggered, this, [this] { Mnu06Recherche_Click(); });
    connect(Mnu04Select, &QAction::triggered, this, [this] { Mnu04Select_Click(); });
    connect(Mnu04UnSelect, &QAction::triggered, this, [this] { Mnu04UnSelect_Click(); });
    connect(Mnu05Batch, &QAction::triggered, this, [this] { Mnu05Batch_Click(); });
    connect(Mnu06Batch, &QAction::triggered, this, [this] { Mnu06Batch_Click(); });
}

// The title must match exactly: "03" finds a menu, "3" gives null.
QMenu* FrmMenu::Groupe(const QString& Caption) const {
    for (QMenu* m : {Mnu03, Mnu04, Mnu05, Mnu06, Mnu07})
        if (m->title() == Caption) return m;
    return nullptr;
}

void FrmMenu::PopupMenu(const QString& Caption) {
    // popup() returns at once and the chosen entry arrives later through its triggered signal. An
    // unknown caption opens nothing.
    if (QMenu* m = Groupe(Caption)) m->popup(QCursor::pos());
}

void FrmMenu::Mnu05Batch_Click() {
    Batch({QStringLiteral("FrmMenu:Mnu05Batch_Click"),
           QStringLiteral("Voulez-vous lancer l'import Batch des lignes sélectionnées  ?"),
           fpSpreadDL, TraiterSurCePosteDL, SelectLigneDL, LaunchDownload});
}

void FrmMenu::Mnu06Batch_Click() {
    Batch({QStringLiteral("FrmMenu:Mnu06Batch_Click"),
           QStringLiteral("Voulez-vous lancer l'export Batch des lignes sélectionnées  ?"),
           fpSpreadUL, TraiterSurCePosteUL, SelectLigneUL, LaunchUpload});
}

namespace {
// A static inside the function is built at its first use, so the hook can be set at any point of
// the start-up.
std::function<QListWidget*()>& HookListeModules() {
    static std::function<QListWidget*()> hook;
    return hook;
}
}  // namespace

void SetListeModulesHook(std::function<QListWidget*()> Hook) {
    HookListeModules() = std::move(Hook);
}

QListWidget* ListeModulesCourante() {
    // The hook is asked at each call, so the answer follows the list in use at that time; it is
    // null until a hook is set.
    return HookListeModules() ? HookListeModules()() : nullptr;
}

// The window is a widget, so the first call must come after the QApplication is made.
FrmMenu& MenuWindow() {
    if (!g_menu) g_menu = new FrmMenu();
    return *g_menu;
}

// Asks without creating the window, which a call to MenuWindow would do.
bool MenuWindowExiste() {
    return g_menu != nullptr;
}

// References taken from MenuWindow earlier are dead after this. The pointer is reset so that a
// later call builds a new window; with none there, deleting null does nothing.
void DetruireMenuWindow() {
    delete g_menu;
    g_menu = nullptr;
}

}  // namespace dz
