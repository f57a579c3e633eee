// A slot's remote-file list as its pane's model: what the model shows, and
// what it tells a view when the list changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "ftp/ftp_list_model.h"
#include "ftp/ftp_slots.h"
#include "support/fixture.h"

namespace dz::test {
namespace {

// Builds the seven cells of a row from its number alone. Calling it again with the same number
// gives equal texts in a separate list, which the relisting cases depend on. The remainder by ten
// keeps the day at two digits, so row 42 is dated 2026-03-22.
QStringList Ligne(int i) {
    return {QStringLiteral("titre%1.mp3").arg(i),
            QStringLiteral("     %1").arg(1000 + i),
            QStringLiteral("-rw-r--r--"),
            QStringLiteral("2026-03-2%1 10:00:00").arg(i % 10),
            QStringLiteral("radio"),
            QStringLiteral("radio"),
            QString()};
}

// Tests edit liste_ directly and then call Actualiser, which compares and signals; editing alone
// tells the view nothing. The list is declared before the model, so it is destroyed after it and
// outlives the model built on it.
class ModeleListeTest : public DozerorTest {
  protected:
    void SetUp() override {
        DozerorTest::SetUp();
        bool analyse = false, brut = false;
        TriListe tri;
        // The slot is prepared before the model is built, so the titled columns are there from the
        // start. Prepared afterwards, they would make the next Actualiser reset the model and
        // spoil the counts.
        PreparerSlotFtp(liste_, analyse, brut, tri);
        for (int i = 0; i < 10; ++i) liste_.Lignes.push_back(Ligne(i));
        modele_ = std::make_unique<ModeleListeFtp>(liste_);
        QObject::connect(modele_.get(), &QAbstractItemModel::modelReset, [this] { ++resets_; });
        QObject::connect(modele_.get(), &QAbstractItemModel::dataChanged,
                         [this](const QModelIndex& a, const QModelIndex& b) {
                             // Each signal is kept as "first-last" row numbers, so the tests check
                             // how neighbouring rows are grouped as well as which rows changed. A
                             // range must also span the whole row, columns 0 to 6.
                             changes_ << QStringLiteral("%1-%2").arg(a.row()).arg(b.row());
                             EXPECT_EQ(a.column(), 0);
                             EXPECT_EQ(b.column(), 6);
                         });
    }
    QString Texte(int ligne, int colonne) const {
        return modele_->data(modele_->index(ligne, colonne)).toString();
    }
    ListeFichiersFtp liste_;
    std::unique_ptr<ModeleListeFtp> modele_;
    int resets_ = 0;
    QStringList changes_;
};

TEST_F(ModeleListeTest, ShowsTheRowsColumnsAndAlignmentsOfTheList) {
    ASSERT_EQ(modele_->rowCount(), 10);
    ASSERT_EQ(modele_->columnCount(), 7);
    EXPECT_EQ(Texte(3, 0), QStringLiteral("titre3.mp3"));
    EXPECT_EQ(Texte(3, 3), QStringLiteral("2026-03-23 10:00:00"));
    EXPECT_EQ(Texte(3, 6), QString());
    EXPECT_EQ(modele_->headerData(4, Qt::Horizontal).toString(), QStringLiteral("Propriétaire"));
    // The role returns combined alignment flags, so the horizontal one is masked out before
    // comparing.
    EXPECT_EQ(modele_->data(modele_->index(0, 1), Qt::TextAlignmentRole).toInt() & Qt::AlignRight,
              Qt::AlignRight);
    EXPECT_EQ(
        modele_->headerData(3, Qt::Horizontal, Qt::TextAlignmentRole).toInt() & Qt::AlignHCenter,
        Qt::AlignHCenter);
    EXPECT_FALSE(modele_->flags(modele_->index(0, 0)) & Qt::ItemIsEditable);
    // A short row shows empty cells.
    liste_.Lignes[9] = {QStringLiteral("titre9.mp3"), QStringLiteral("1")};
    modele_->Actualiser();
    EXPECT_EQ(Texte(9, 1), QStringLiteral("1"));
    EXPECT_EQ(Texte(9, 5), QString());
}

// Each case changes the list as the engines, the selection, the sort or a
// new listing change it; the model tells the view only that.
TEST_F(ModeleListeTest, TellsTheViewOnlyWhatChanged) {
    // Changes to the status cell, column 6, are reported in place, with neighbours joined: rows 2,
    // 3, 4 and 8 give "2-4" and "8-8". A row that becomes another entry resets the model even
    // though the row count stays at ten. The two kinds of signal never occur together in a case.
    const struct {
        const char* quoi;
        std::function<void(std::vector<QStringList>&)> changer;
        int resets;
        QStringList changes;
    } cas[] = {
        {"nothing", [](std::vector<QStringList>&) {}, 0, {}},
        {"one file's status, as the download writes it",
         [](std::vector<QStringList>& l) { l[5][6] = QStringLiteral("Téléchargé"); },
         0,
         {"5-5"}},
        {"three neighbours and one more",
         [](std::vector<QStringList>& l) {
             for (int i : {2, 3, 4, 8}) l[size_t(i)][6] = QStringLiteral("En cours");
         },
         0,
         {"2-4", "8-8"}},
        {"the same texts written again",
         [](std::vector<QStringList>& l) { l[1][6] = QString(); },
         0,
         {}},
        {"the folder listed again",
         [](std::vector<QStringList>& l) {
             for (size_t i = 0; i < l.size(); ++i) l[i] = Ligne(int(i));
         },
         0,
         {}},
        {"rows left out by the selection",
         [](std::vector<QStringList>& l) { l.erase(l.begin() + 4); },
         1,
         {}},
        {"rows sorted in another order",
         [](std::vector<QStringList>& l) { std::reverse(l.begin(), l.end()); },
         1,
         {}},
        {"a row replaced by another entry",
         [](std::vector<QStringList>& l) { l[0] = Ligne(42); },
         1,
         {}},
        {"the list emptied", [](std::vector<QStringList>& l) { l.clear(); }, 1, {}},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.quoi);
        liste_.Lignes.clear();
        for (int i = 0; i < 10; ++i) liste_.Lignes.push_back(Ligne(i));
        // This first refresh absorbs the difference left by the previous case. The counters are
        // cleared after it, so only the signals of the case's own change are compared.
        modele_->Actualiser();
        resets_ = 0;
        changes_.clear();
        c.changer(liste_.Lignes);
        modele_->Actualiser();
        EXPECT_EQ(resets_, c.resets);
        EXPECT_EQ(changes_, c.changes);
        ASSERT_EQ(modele_->rowCount(), int(liste_.Lignes.size()));
        // Whatever was signalled, the model must show the list's present texts, so a change that
        // the model missed fails here even if the signal counts agree.
        for (int i = 0; i < modele_->rowCount(); ++i)
            for (int k = 0; k < 7; ++k)
                ASSERT_EQ(Texte(i, k), liste_.Lignes[size_t(i)].value(k)) << i << "," << k;
    }
}

// The model's rows share the list's texts, even after the same folder was
// read again: a listing is held once, not twice.
TEST_F(ModeleListeTest, HoldsTheListsOwnRowsNotCopiesOfThem) {
    // QStringList shares its storage implicitly, so equal addresses mean one block held by both
    // sides. Comparing the texts would not tell a shared row from a copy.
    for (size_t i = 0; i < liste_.Lignes.size(); ++i)
        EXPECT_EQ(modele_->Ligne(int(i)).constData(), liste_.Lignes[i].constData());
    // The rows are replaced by equal texts in new blocks. The refresh has nothing to signal, yet
    // the model must take the new blocks, or the old listing would stay in memory beside the new
    // one.
    for (size_t i = 0; i < liste_.Lignes.size(); ++i) liste_.Lignes[i] = Ligne(int(i));
    modele_->Actualiser();
    for (size_t i = 0; i < liste_.Lignes.size(); ++i)
        EXPECT_EQ(modele_->Ligne(int(i)).constData(), liste_.Lignes[i].constData()) << i;
    // Emptied, the list holds no block any more.
    ViderLignes(liste_);
    // Clearing a vector normally keeps its storage, so a capacity of zero shows that the block
    // itself was given back.
    EXPECT_EQ(liste_.Lignes.capacity(), 0u);
    modele_->Actualiser();
    EXPECT_EQ(modele_->rowCount(), 0);
}

// The columns come with the slot's preparation: a list shown before has
// seven untitled ones, then the headers.
TEST_F(ModeleListeTest, NewColumnsResetTheModel) {
    ListeFichiersFtp nue;
    nue.Lignes.push_back(Ligne(1));
    ModeleListeFtp m(nue);
    EXPECT_EQ(m.columnCount(), 7);
    // Without titles the header falls back to the section number counted from one, so section 0
    // reads "1".
    EXPECT_EQ(m.headerData(0, Qt::Horizontal).toString(), QStringLiteral("1"));
    int resets = 0;
    QObject::connect(&m, &QAbstractItemModel::modelReset, [&resets] { ++resets; });
    bool analyse = false, brut = false;
    TriListe tri;
    PreparerSlotFtp(nue, analyse, brut, tri);
    m.Actualiser();
    // The column count is seven before and after, so the reset has to come from the new titles.
    // The row added before the preparation is still there afterwards.
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(m.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Nom"));
    EXPECT_EQ(m.rowCount(), 1);
}

}  // namespace
}  // namespace dz::test
