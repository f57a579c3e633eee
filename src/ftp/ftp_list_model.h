// A slot's remote-file list as the table model its pane's view shows. The
// model keeps its own copy of the rows, which shares every text with the
// slot's list (implicit sharing: copying a row copies no text), so the view
// always reads the rows it was told about, whatever the engines write into
// the list meanwhile. Actualiser compares that copy with the list and tells
// the view only what changed: a download's status column, written for each
// file, repaints one row, not 100,000.
#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <vector>

#include "ftp/ftp_slots.h"

namespace dz {

// How a list column's alignment shows.
Qt::Alignment AlignementColonne(qint32 Align);

class ModeleListeFtp : public QAbstractTableModel {
    Q_OBJECT
  public:
    // The seven columns of a slot's list, headers or not.
    static constexpr int kColonnes = 7;

    explicit ModeleListeFtp(const ListeFichiersFtp& Liste, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Brings the model to the list. Rows whose texts changed are signalled
    // (one dataChanged per run of neighbouring rows); another number of
    // rows, another order (a row's name changed) or other columns reset
    // the model.
    void Actualiser();

    // A row as the view shows it (an empty one out of range).
    const QStringList& Ligne(int Row) const;

  private:
    void Reinitialiser();

    const ListeFichiersFtp* liste_;
    std::vector<QStringList> lignes_;
    std::vector<ListeFichiersFtp::Colonne> colonnes_;
};

}  // namespace dz
