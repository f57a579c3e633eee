/*
 * Serves a table view from a private copy of a slot's rows and columns. Every read by the view
 * goes to the copy; the slot's list is reached through liste_ in Actualiser and Reinitialiser,
 * which bring the copy up to date and signal the view. Whoever writes into the list therefore has
 * to call Actualiser for the change to show. The list is held by pointer and must outlive the
 * model.
 */
#include "ftp/ftp_list_model.h"

namespace dz {

namespace {

// A changed width counts as a difference too, although data and headerData don't serve it.
bool MemesColonnes(const std::vector<ListeFichiersFtp::Colonne>& a,
                   const std::vector<ListeFichiersFtp::Colonne>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].Entete != b[i].Entete || a[i].LargeurTwips != b[i].LargeurTwips ||
            a[i].Align != b[i].Align)
            return false;
    return true;
}

// Two rows that share their block: nothing was written into either.
bool Partagees(const QStringList& a, const QStringList& b) {
    // constData reads the address without detaching. A false answer doesn't prove a change, since
    // equal texts can lie in two blocks; Actualiser then compares the texts.
    return a.size() == b.size() && a.constData() == b.constData();
}

}  // namespace

Qt::Alignment AlignementColonne(qint32 Align) {
    return (Align == ListeFichiersFtp::kDroite   ? Qt::AlignRight
            : Align == ListeFichiersFtp::kCentre ? Qt::AlignHCenter
                                                 : Qt::AlignLeft) |
           Qt::AlignVCenter;
}

ModeleListeFtp::ModeleListeFtp(const ListeFichiersFtp& Liste, QObject* parent)
    : QAbstractTableModel(parent),
      liste_(&Liste),
      lignes_(Liste.Lignes),
      colonnes_(Liste.Colonnes) {}

int ModeleListeFtp::rowCount(const QModelIndex& parent) const {
    // Rows are flat: a valid parent is a cell, and a cell has no children.
    return parent.isValid() ? 0 : int(lignes_.size());
}

int ModeleListeFtp::columnCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    // Before the list has its columns, the view still gets seven.
    return colonnes_.empty() ? kColonnes : int(colonnes_.size());
}

QVariant ModeleListeFtp::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || size_t(index.row()) >= lignes_.size()) return QVariant();
    // A row shorter than the columns shows empty cells, through CelluleLigne.
    if (role == Qt::DisplayRole) return CelluleLigne(lignes_[size_t(index.row())], index.column());
    if (role == Qt::TextAlignmentRole && size_t(index.column()) < colonnes_.size())
        return int(AlignementColonne(colonnes_[size_t(index.column())].Align));
    return QVariant();
}

QVariant ModeleListeFtp::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && section >= 0 && size_t(section) < colonnes_.size()) {
        if (role == Qt::DisplayRole) return colonnes_[size_t(section)].Entete;
        if (role == Qt::TextAlignmentRole)
            return int(AlignementColonne(colonnes_[size_t(section)].Align));
    }
    // Vertical headers, other roles and sections without a column get Qt's default, which is the
    // section's number for the displayed text.
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags ModeleListeFtp::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

const QStringList& ModeleListeFtp::Ligne(int Row) const {
    // Static, so the returned reference stays valid; a reference to a real row lasts until the
    // rows are next replaced.
    static const QStringList vide;
    return Row >= 0 && size_t(Row) < lignes_.size() ? lignes_[size_t(Row)] : vide;
}

void ModeleListeFtp::Actualiser() {
    const std::vector<QStringList>& lignes = liste_->Lignes;
    if (lignes.size() != lignes_.size() || !MemesColonnes(colonnes_, liste_->Colonnes)) {
        Reinitialiser();
        return;
    }
    // A row the engines wrote into has left the block it shared with the
    // copy, so an unchanged row costs one pointer comparison.
    std::vector<int> changees;
    // This pass just collects the changed rows, because a new name further down can still call for
    // a full reset.
    for (size_t k = 0; k < lignes.size(); ++k) {
        QStringList& vue = lignes_[k];
        const QStringList& ligne = lignes[k];
        if (Partagees(vue, ligne)) continue;
        if (vue == ligne) {
            // The same texts in another block (a folder listed again): the
            // copy takes the list's, so the old block goes.
            vue = ligne;
            continue;
        }
        // Another name means another file at this row, so a selection kept by row number would
        // point at the wrong one; a reset drops it.
        if (CelluleLigne(vue, 0) != CelluleLigne(ligne, 0)) {
            Reinitialiser();
            return;
        }
        changees.push_back(int(k));
    }
    // The whole copy is updated before the first signal, so a view that reads back at once finds
    // the new texts. The rows share their blocks with the list again.
    for (int k : changees) lignes_[size_t(k)] = lignes[size_t(k)];
    const int derniereColonne = columnCount() - 1;
    // Changed rows 3, 4, 5 and 9 give two signals: 3 to 5, then 9.
    for (size_t a = 0; a < changees.size();) {
        size_t b = a;
        while (b + 1 < changees.size() && changees[b + 1] == changees[b] + 1) ++b;
        emit dataChanged(index(changees[a], 0), index(changees[b], derniereColonne),
                         {Qt::DisplayRole});
        a = b + 1;
    }
}

void ModeleListeFtp::Reinitialiser() {
    // Taken before the swap, since the size that counts is that of the rows being dropped.
    const size_t avant = lignes_.size();
    beginResetModel();
    colonnes_ = liste_->Colonnes;
    // A new block of the right size: the old one, sized for the longest
    // listing seen, goes with the old rows.
    std::vector<QStringList>(liste_->Lignes).swap(lignes_);
    endResetModel();
    if (avant >= kLignesGrandeListe) RendreMemoireLibre();
}

}  // namespace dz
