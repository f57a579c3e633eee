// The layout of the four tables of the Download and Upload tabs: columns,
// headers, check boxes, hidden columns, widths and the stretching column.
#include <QGuiApplication>
#include <QPalette>
#include <set>

#include "support/fixture.h"
#include "tasks/tableur.h"

namespace dz::test {
namespace {

using TableurTest = DozerorTest;

// Collects the numbers of the columns that pass a test. It starts at 1 because column 0 holds the
// row headers. The tests passed in move the table's current column, so a caller must select its
// own cell again afterwards.
std::set<int> Colonnes(FpSpread& t, const std::function<bool(int)>& test) {
    std::set<int> out;
    for (int c = 1; c <= t.MaxCols(); ++c)
        if (test(c)) out.insert(c);
    return out;
}

// ColHidden answers for the current column and takes no argument, which is why SetCol has to come
// first.
std::set<int> Cachees(FpSpread& t) {
    return Colonnes(t, [&](int c) {
        t.SetCol(c);
        return t.ColHidden();
    });
}

// Row -1 addresses the column as a whole. A freshly laid out table has no rows, so the cell type
// can only be read at that level.
std::set<int> CasesACocher(FpSpread& t) {
    return Colonnes(t, [&](int c) {
        t.SetCol(c);
        t.SetRow(-1);
        return t.CellType() == SpreadConstants::CellTypeCheckBox;
    });
}

// Both ends are included, and the set is empty when de is greater than a.
std::set<int> Plage(int de, int a) {
    std::set<int> out;
    for (int c = de; c <= a; ++c) out.insert(c);
    return out;
}

// Everything a layout sets, column by column, to compare two layouts.
QStringList Etat(FpSpread& t) {
    // The row count is part of the state, so two layouts compare equal only if they also hold the
    // same number of rows.
    QStringList out{QString::number(t.SheetCount()), QString::number(t.MaxRows())};
    // Column 0 is included here, unlike in Colonnes. The hidden flag, cell type and alignment come
    // from the current cell, while text and width are asked for by column number.
    for (int c = 0; c <= t.MaxCols(); ++c) {
        t.SetCol(c);
        t.SetRow(-1);
        out << QStringLiteral("%1|%2|%3|%4|%5|%6")
                   .arg(t.GetText(c, 0))
                   .arg(t.ColWidth(c))
                   .arg(t.ColHidden())
                   .arg(t.CellType())
                   .arg(t.TypeHAlign())
                   .arg(c);
    }
    return out;
}

TEST_F(TableurTest, TheDownloadTaskTableHasItsEightySixColumns) {
    InitGeneralTableur(true, true);
    FpSpread& t = fpSpreadDL();
    ASSERT_EQ(t.SheetCount(), 1);
    ASSERT_EQ(t.MaxCols(), kNbColonnesDL);
    EXPECT_EQ(t.MaxRows(), 0);
    EXPECT_EQ(Cachees(t), (std::set<int>{9, 12, 14, 18, 20, 22, 23, 25, 27, 32}));
    // These are the single columns with check boxes. The two unbroken runs, 42 to 52 and 75 to 83,
    // are added below.
    std::set<int> cases{2, 4, 5, 20, 33, 36, 37, 38, 39, 59, 60, 61};
    for (int c : Plage(42, 52)) cases.insert(c);
    for (int c : Plage(75, 83)) cases.insert(c);
    EXPECT_EQ(CasesACocher(t), cases);
    // Neighbouring columns may share a header, as 20 and 21 do, so a header text does not identify
    // a column. Column 27 has an empty one.
    const struct {
        int col;
        const char* entete;
    } entetes[] = {
        {1, "Id"},
        {3, "Libellé"},
        {20, "Prochain Download"},
        {21, "Prochain Download"},
        {24, "Date minimale"},
        {25, "Date minimale"},
        {26, "Date minimale"},
        {27, ""},
        {53, "Ecra/Dupl/Down"},
        {62, "Valeur Normalisation"},
        {64, "StartNext"},
        {82, "Suppr. Fichier Fichier Absent"},
        {86, "StartNext"},
    };
    for (const auto& e : entetes)
        EXPECT_EQ(t.GetText(e.col, 0), QString::fromUtf8(e.entete)) << e.col;
    EXPECT_EQ(t.ColWidth(27), GridModel::DefaultColWidth)
        << "column 27 keeps the default width";
    EXPECT_EQ(t.ColWidth(1), 5);
    EXPECT_EQ(t.ColWidth(62), 14);
    // The other columns come to 641 units: a table of 4800 twips leaves the
    // stretching column its minimum of 3600 twips.
    EXPECT_EQ(t.ColWidth(3), 30);
    // Alignment is read for the whole column, so the row is set to -1 once and only the column
    // changes afterwards.
    t.SetRow(-1);
    t.SetCol(30);
    EXPECT_EQ(t.TypeHAlign(), SpreadConstants::TypeHAlignRight);
    t.SetCol(6);
    EXPECT_EQ(t.TypeHAlign(), SpreadConstants::TypeHAlignCenter);
}

TEST_F(TableurTest, TheUploadTaskTableShowsNothingBeyondColumn35) {
    InitGeneralTableur(true, true);
    FpSpread& t = fpSpreadUL();
    ASSERT_EQ(t.MaxCols(), kNbColonnesUL);
    std::set<int> cachees{10, 13, 15, 19, 21, 23, 24, 28};
    // Columns 36 to 92 exist and can hold data but are not shown. Of these only 36 has a header.
    for (int c : Plage(36, 92)) cachees.insert(c);
    EXPECT_EQ(Cachees(t), cachees);
    EXPECT_EQ(CasesACocher(t), (std::set<int>{2, 4, 5, 21, 29, 32, 33, 34}));
    EXPECT_EQ(t.GetText(9, 0), QStringLiteral("Mode"));
    EXPECT_EQ(t.GetText(22, 0), QStringLiteral("Prochain Upload"));
    EXPECT_EQ(t.GetText(36, 0), QStringLiteral("Fichier FTP"));
    EXPECT_EQ(t.ColWidth(36), 30);
    for (int c : Plage(37, 92)) EXPECT_TRUE(t.GetText(c, 0).isEmpty()) << c;
}

TEST_F(TableurTest, TheHistoryTablesHaveThirteenColumnsAndTheirOwnFifthHeader) {
    InitGeneralTableur(true, true);
    // The pairs hold pointers, so the loop works on the shared tables themselves and not on
    // copies.
    for (auto [t, cinquieme] : {std::pair{&fpSpreadDLDetail(), "Date de l'import"},
                                std::pair{&fpSpreadULDetail(), "Date de l'export"}}) {
        ASSERT_EQ(t->MaxCols(), kNbColonnesDetail);
        EXPECT_EQ(t->GetText(5, 0), QString::fromUtf8(cinquieme));
        EXPECT_EQ(t->GetText(13, 0), QStringLiteral("Catégorie"));
        EXPECT_TRUE(Cachees(*t).empty());
        EXPECT_TRUE(CasesACocher(*t).empty());
        t->SetCol(4);
        t->SetRow(-1);
        EXPECT_EQ(t->TypeHAlign(), SpreadConstants::TypeHAlignRight);
    }
}

TEST_F(TableurTest, TheStyleIsOneSheetOneRowSelectedAndAlternatingRows) {
    InitGeneralTableur(true, true);
    // The text colour follows the application's palette, so the expected value is taken from there
    // and not written as a constant.
    const QColor texte = QGuiApplication::palette().color(QPalette::WindowText);
    for (FpSpread* t : {&fpSpreadDL(), &fpSpreadDLDetail(), &fpSpreadUL(), &fpSpreadULDetail()}) {
        EXPECT_EQ(t->SheetCount(), 1);
        EXPECT_EQ(t->Sheet(), 1);
        EXPECT_EQ(t->SelectionMode(), SpreadConstants::SelModeSingleRow);
        EXPECT_FALSE(t->MultiSelect());
        EXPECT_EQ(t->BorderStyle(), SpreadConstants::BorderStyleFixedSingle);
        QColor b1, f1, b2, f2;
        t->GetOddEvenRowColor(b1, f1, b2, f2);
        EXPECT_EQ(b1, QColor(255, 255, 255));
        EXPECT_EQ(b2, QColor(225, 240, 255));
        EXPECT_EQ(f1, texte);
        EXPECT_EQ(f2, texte);
        // Column and row -1 together address the sheet as a whole. Its own background differs from
        // the two alternating row colours checked above.
        t->SetCol(-1);
        t->SetRow(-1);
        EXPECT_EQ(t->BackColor(), QColor(255, 204, 128));
    }
}

TEST_F(TableurTest, ASecondCallGivesTheSameTablesAndALayoutPassKeepsTheRows) {
    InitGeneralTableur(true, true);
    // The states are taken before any row is added, as the reference for a repeated full layout.
    const QStringList dl = Etat(fpSpreadDL());
    const QStringList ul = Etat(fpSpreadUL());
    const QStringList detail = Etat(fpSpreadULDetail());
    // The added rows prove that a full layout empties the table again: the reference was taken
    // with none, and two left behind would make the states differ.
    fpSpreadDL().SetMaxRows(2);
    fpSpreadDL().SetText(1, 1, QStringLiteral("000001"));
    InitGeneralTableur(true, true);
    EXPECT_EQ(Etat(fpSpreadDL()), dl);
    EXPECT_EQ(Etat(fpSpreadUL()), ul);
    EXPECT_EQ(Etat(fpSpreadULDetail()), detail);

    // A layout pass: rows, texts and widths stay; hidden columns come back.
    FpSpread& t = fpSpreadDL();
    t.SetMaxRows(3);
    t.SetText(3, 2, QStringLiteral("Journal"));
    t.SetColWidth(8, 20);
    t.SetCol(32);
    // A layout pass must undo this, while the width given to column 8 must survive.
    t.SetColHidden(false);
    t.SetWidth(120 * 700);
    // With false as the second argument the table is laid out again without losing its rows. The
    // last argument turns on the stretching column.
    InitGeneralTableurDL(1, false, true);
    EXPECT_EQ(t.MaxRows(), 3);
    EXPECT_EQ(t.GetText(3, 2), QStringLiteral("Journal"));
    EXPECT_EQ(t.ColWidth(8), 20);
    t.SetCol(32);
    EXPECT_TRUE(t.ColHidden()) << "the password column is hidden again";
}

TEST_F(TableurTest, TheStretchingColumnTakesTheFreeWidthAndNeverLessThan3600Twips) {
    // With false as the second argument no column is stretched, so the stretching columns keep
    // their starting width of 50.
    InitGeneralTableur(true, false);
    EXPECT_EQ(fpSpreadDL().ColWidth(3), 50) << "not stretched";
    EXPECT_EQ(fpSpreadULDetail().ColWidth(2), 50);
    const struct {
        FpSpread* t;
        int colonne;
        void (*miseEnPage)(qint16, bool, bool);
        int autres;  // width units of the other columns that count
    } cas[] = {
        {&fpSpreadDL(), 3, InitGeneralTableurDL, 641 + 9},  // column 27 at its default
        {&fpSpreadUL(), 3, InitGeneralTableurUL, 248},
        {&fpSpreadDLDetail(), 2, InitGeneralTableurDLDetail, 144},
    };
    for (const auto& c : cas) {
        // The header column takes part of the table's width as well, so its share in twips is
        // added before the free space.
        const int entete = FpSpread::ColWidthToTwips(c.t->ColWidth(0));
        for (int libreUnites : {10, 30, 45}) {
            // One width unit is 120 twips. The download table needs 650 * 120 = 78000 twips for
            // its other columns, and libreUnites is what remains for the stretching one.
            c.t->SetWidth(entete + 330 + c.autres * 120 + libreUnites * 120);
            c.miseEnPage(1, false, true);
            // The minimum of 3600 twips is 30 units, so 10 free units still give 30, 30 give
            // exactly 30 and 45 give 45.
            EXPECT_DOUBLE_EQ(c.t->ColWidth(c.colonne), std::max(libreUnites, 30))
                << c.colonne << " " << libreUnites;
        }
    }
}

}  // namespace
}  // namespace dz::test
