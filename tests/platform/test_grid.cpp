/*
 * Drives the grid through its public calls and checks what it keeps, what its Qt view shows and
 * what events it sends. Model tests mostly work on a grid without a widget; geometry and view
 * tests create one and compare the grid with the table view, its headers and its selection model.
 * Grid columns and rows count from 1 with 0 for headers, while Qt's model indexes count from 0, so
 * the helpers shift by one at that border. Many calls act on a current cell set by SetCol and
 * SetRow, where -1 means all columns or all rows, so the order of those calls matters. Structural
 * changes and row events reach the view or their handlers when the event loop turns, which is why
 * tests pump events before checking, or hold back from doing so.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QStyle>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTabBar>
#include <QTableView>
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "platform/grid/grid.h"

namespace dz::test {
namespace {

using Cells = std::vector<std::pair<int, int>>;

// Every (column, row) one of the grid's events carried.
template <class Signal>
std::shared_ptr<Cells> Record(FpSpread& grid, Signal signal) {
    // The list is shared between the returned pointer and the connected lambda, so it stays valid
    // whichever of the two goes first. The grid is also the connection's context, so the
    // connection ends with the grid.
    auto cells = std::make_shared<Cells>();
    QObject::connect(&grid, signal, &grid, [cells](int c, int r) { cells->emplace_back(c, r); });
    return cells;
}

// Fills rows 1..texts.size() of a column.
void FillColumn(FpSpread& grid, int col, const QStringList& texts) {
    // The list index starts at 0 and the grid row at 1, so texts[0] lands in row 1. Row 0 would be
    // the header.
    for (int r = 0; r < texts.size(); ++r) grid.SetText(col, r + 1, texts[r]);
}

// Reads the live cells of rows 1 to MaxRows, blanks included, so a comparison with a list checks
// the row count as well as the texts.
QStringList ColumnTexts(const FpSpread& grid, int col) {
    QStringList texts;
    for (int r = 1; r <= grid.MaxRows(); ++r) texts << grid.GetText(col, r);
    return texts;
}

// Reads what the view would paint rather than what the grid holds. Each call goes through view(),
// which brings a waiting fill into the view first, so a test that wants to see the view still
// waiting must keep its own model pointer instead. With ReDraw off the old content stays even
// here.
QVariant Shown(FpSpread& grid, int col, int row, int role = Qt::DisplayRole) {
    QAbstractItemModel* m = grid.view()->model();
    return m->data(m->index(row - 1, col - 1), role);
}

// Sends the event straight to the target, bypassing the window system. A release carries no held
// buttons, as Qt reports the state after the event, while a press carries the pressed one.
void SendMouse(QWidget* target, QEvent::Type type, Qt::MouseButton button, QPoint at) {
    QMouseEvent event(type, QPointF(at), QPointF(target->mapToGlobal(at)), button,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : button, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
    // What the event changed is told once the loop turns.
    QCoreApplication::processEvents();
}

// The point is in viewport coordinates, so the event has to be sent to the view's viewport and not
// to the grid's widget. The cell must be laid out and on screen for the point to hit it.
QPoint CellCentre(FpSpread& grid, int col, int row) {
    QAbstractItemModel* m = grid.view()->model();
    return grid.view()->visualRect(m->index(row - 1, col - 1)).center();
}

// A shown grid of a known size on the offscreen screen.
QWidget* ShowGrid(FpSpread& grid) {
    // Asking for the widget creates it, and the sizes that follow are in twips at 15 to the pixel:
    // 15 * 400 by 15 * 200 gives 400 by 200 pixels.
    QWidget* w = grid.widget();
    grid.SetWidth(15 * 400);
    grid.SetHeight(15 * 200);
    w->show();
    QApplication::processEvents();
    return w;
}

// Shrinking must really discard cells. The test shrinks and grows back, since a grid that merely
// lowered its count would show the old texts again.
TEST(GridModelTest, CountsDropWhatLiesBeyondAndAppendBlanks) {
    FpSpread grid;
    grid.SetMaxCols(3);
    grid.SetMaxRows(3);
    for (int r = 1; r <= 3; ++r) {
        for (int c = 1; c <= 3; ++c) grid.SetText(c, r, QStringLiteral("%1,%2").arg(c).arg(r));
    }

    // Row 3 is dropped here and a new row 3 is appended just below. Its text must be blank, while
    // \"3,2\" in the last kept row survives.
    grid.SetMaxRows(2);
    EXPECT_EQ(grid.MaxRows(), 2);
    EXPECT_EQ(grid.GetText(1, 3), QString());
    grid.SetMaxRows(grid.MaxRows() + 1);
    EXPECT_EQ(grid.GetText(1, 3), QString()) << "an appended row is blank, not the old one";
    EXPECT_EQ(grid.GetText(3, 2), QStringLiteral("3,2"));

    // The same check for columns: column 3 goes and comes back empty, and column 2 keeps its
    // texts.
    grid.SetMaxCols(2);
    grid.SetMaxCols(3);
    EXPECT_EQ(grid.GetText(3, 1), QString());
    EXPECT_EQ(grid.GetText(2, 1), QStringLiteral("2,1"));

    // Zero rows is a valid size that empties the sheet, so the two rows added afterwards are blank
    // in column 1.
    grid.SetMaxRows(0);
    EXPECT_EQ(grid.DataRowCnt(), 0);
    grid.SetMaxRows(2);
    EXPECT_EQ(ColumnTexts(grid, 1), (QStringList{QString(), QString()}));

    // Writes outside the grid go nowhere.
    grid.SetText(4, 1, QStringLiteral("x"));
    // The grid has 3 columns and 2 rows at this point, so column 4 and row 3 are each one past the
    // edge. Such a write neither grows the grid nor counts as data.
    grid.SetText(1, 3, QStringLiteral("x"));
    EXPECT_EQ(grid.DataRowCnt(), 0);
}

// Creating widgets is put off until someone asks for one, so a grid can serve as a plain table of
// cells. The test reaches deep into 2000 rows to show that text, colour and hiding all work
// without a view.
TEST(GridModelTest, CellsAreReadAndWrittenWithoutAnyWidget) {
    // Counted before the grid is constructed, so a widget made by the constructor would show up in
    // the comparison at the end.
    const qsizetype widgetsBefore = QApplication::allWidgets().size();
    FpSpread grid;
    grid.SetMaxCols(5);
    grid.SetMaxRows(2000);
    grid.SetCol(4);
    grid.SetRow(1999);
    grid.SetText(QStringLiteral("deep"));
    grid.SetBackColor(Qt::red);
    grid.SetRowHidden(true);
    EXPECT_EQ(grid.GetText(4, 1999), QStringLiteral("deep"));
    EXPECT_EQ(grid.BackColor(), QColor(Qt::red));
    EXPECT_TRUE(grid.RowHidden());
    // The count is the number of the last row that holds data, not how many rows do: one written
    // row at 1999 gives 1999.
    EXPECT_EQ(grid.DataRowCnt(), 1999);
    EXPECT_FALSE(grid.hasWidget());
    // view() does not create anything by itself: it stays null until widget() has been called, so
    // tests that need the view call widget() first.
    EXPECT_EQ(grid.view(), nullptr);
    EXPECT_EQ(QApplication::allWidgets().size(), widgetsBefore);
}

// A colour given to a whole row is tied to that row and has to be renumbered when rows above it
// go.
TEST(GridModelTest, DeletedRowsTakeTheirColoursAndTheRestMovesUp) {
    FpSpread grid;
    grid.SetMaxCols(2);
    grid.SetMaxRows(4);
    for (int r = 1; r <= 4; ++r) grid.SetText(1, r, QString::number(r));
    // Column -1 with row 3 colours the whole of row 3, which becomes row 2 once the old row 2 is
    // deleted.
    grid.SetCol(-1);
    grid.SetRow(3);
    grid.SetBackColor(Qt::red);
    grid.DeleteRows(2, 1);
    EXPECT_EQ(ColumnTexts(grid, 1), (QStringList{"1", "3", "4"}));
    grid.SetCol(1);
    grid.SetRow(2);
    EXPECT_EQ(grid.BackColor(), QColor(Qt::red));
    // Three rows are left, so asking for five from row 3 removes row 3 alone and leaves two.
    grid.DeleteRows(3, 5);  // beyond the end: only what exists goes
    EXPECT_EQ(grid.MaxRows(), 2);
    // Row 0 is the header and no valid start, so the call is ignored rather than clipped to row 1.
    grid.DeleteRows(0, 1);
    EXPECT_EQ(grid.MaxRows(), 2);
}

// A tag belongs to the row as a whole. Inserts, deletes and whole-row sorts carry it along, but a
// sort limited to some columns moves texts under it and leaves it in place.
TEST(GridModelTest, ARowsTagMovesWithTheRowAndNotWithItsCells) {
    FpSpread grid;
    grid.SetMaxCols(2);
    grid.SetMaxRows(3);
    GridModel& m = grid.model();
    FillColumn(grid, 1, {"b", "c", "a"});
    // Each tag is built from its row's text, so the two can be compared after any move to see
    // whether they travelled together.
    for (int r = 1; r <= 3; ++r) m.setRowTag(r, QStringLiteral("tag ") + grid.GetText(1, r));
    // The blank row pushes the three tagged rows to 2..4 and must not inherit a tag. Deleting it
    // again puts them back at 1..3 before the sort.
    grid.InsertRows(1, 1);
    EXPECT_EQ(m.rowTag(1), QString());
    grid.DeleteRows(1, 1);
    ASSERT_TRUE(grid.Sort(-1, -1, -1, -1, FpSpread::SortByRow, 1, FpSpread::SortOrderAscending));
    for (int r = 1; r <= 3; ++r)
        EXPECT_EQ(m.rowTag(r), QStringLiteral("tag ") + grid.GetText(1, r)) << r;
    // A sort of some columns only moves cells: the tags stay with their rows.
    ASSERT_TRUE(grid.Sort(1, -1, 1, -1, FpSpread::SortByRow, 1, FpSpread::SortOrderDescending));
    // After the first sort the rows read a, b, c with matching tags. The second reverses just the
    // cells of column 1, so row 1 now reads \"c\" but still carries \"tag a\".
    EXPECT_EQ(m.rowTag(1), QStringLiteral("tag a"));
    EXPECT_EQ(grid.GetText(1, 1), QStringLiteral("c"));
    m.setRowTag(9, QStringLiteral("x"));  // no such row: nothing happens
    EXPECT_EQ(m.rowTag(9), QString());
}

// Header texts are addressed by special row numbers: 0 or SpreadHeader for a single header row,
// and -1000, -999 and so on downwards when there are several. Column 0 holds the texts beside the
// rows.
TEST(GridModelTest, HeaderRowsAndTheRowHeaderColumnHoldTexts) {
    FpSpread grid;
    grid.SetMaxCols(2);
    grid.SetText(1, 0, QStringLiteral("Name"));
    grid.SetText(0, 2, QStringLiteral("second"));
    EXPECT_EQ(grid.GetText(1, 0), QStringLiteral("Name"));
    EXPECT_EQ(grid.GetText(1, FpSpread::SpreadHeader), QStringLiteral("Name"));
    EXPECT_EQ(grid.GetText(1, -999), QString()) << "one header row only";

    // With two header rows -1000 is the upper and -999 the lower, so -998 would be a third and
    // reads as blank.
    grid.SetColHeaderRows(2);
    grid.SetText(2, -1000, QStringLiteral("Group"));
    grid.SetText(2, -999, QStringLiteral("Size"));
    EXPECT_EQ(grid.GetText(2, -1000), QStringLiteral("Group"));
    EXPECT_EQ(grid.GetText(2, -999), QStringLiteral("Size"));
    EXPECT_EQ(grid.GetText(2, -998), QString());

    // The view shows both header rows above the column, the row header beside the row.
    grid.widget();
    QAbstractItemModel* m = grid.view()->model();
    // Qt has one text per header section, so the header rows are joined with line breaks from top
    // to bottom. Section 1 is grid column 2.
    EXPECT_EQ(m->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Group\nSize"));
    // \"Name\" was written while there was one header row and stays in the upper one. The blank
    // second row still adds its line break, which keeps the lines level across columns.
    EXPECT_EQ(m->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Name\n"));
    EXPECT_EQ(m->headerData(1, Qt::Vertical).toString(), QStringLiteral("second"));
    // A row whose header has no text shows its number, here \"1\" for section 0.
    EXPECT_EQ(m->headerData(0, Qt::Vertical).toString(), QStringLiteral("1"));
    grid.SetText(2, -999, QStringLiteral("Bytes"));
    EXPECT_EQ(m->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Group\nBytes"));
}

// A check box has two readable values, \"1\" and \"0\", whatever was written to it. An unticked
// box counts as no data, which keeps a column of boxes from making every row look filled.
TEST(GridModelTest, CheckBoxCellsReadOneOrZero) {
    FpSpread grid;
    grid.SetCol(2);
    // Row -1 gives the type to the whole column. Row 3 is then chosen to read and write a single
    // cell of it.
    grid.SetRow(-1);
    grid.SetCellType(FpSpread::CellTypeCheckBox);
    grid.SetRow(3);
    EXPECT_EQ(grid.CellType(), FpSpread::CellTypeCheckBox);
    EXPECT_EQ(grid.Text(), QStringLiteral("0")) << "never ticked";
    grid.SetText(QStringLiteral("1"));
    EXPECT_EQ(grid.Text(), QStringLiteral("1"));
    EXPECT_EQ(grid.DataRowCnt(), 3);
    grid.SetText(QStringLiteral("0"));
    EXPECT_EQ(grid.Text(), QStringLiteral("0"));
    EXPECT_EQ(grid.DataRowCnt(), 0) << "an unticked box holds no data";
    // Only "1" ticks: a padded or other text is no tick (a batch would run it).
    for (const char* t : {" 1", "1 ", "-1", "True", "2"}) {
        // The previous text was \"0\", so each of these must be turned down on its own. Matching
        // is exact: no trimming, no reading as a number.
        grid.SetText(QString::fromLatin1(t));
        EXPECT_EQ(grid.Text(), QStringLiteral("0")) << t;
    }
    // The header of a check-box column stays text; other columns stay text.
    grid.SetText(2, 0, QStringLiteral("On"));
    EXPECT_EQ(grid.GetText(2, 0), QStringLiteral("On"));
    // The same \"0\" in a text column is real data, so the last data row goes back up to 3, unlike
    // the unticked box in that row.
    grid.SetText(1, 3, QStringLiteral("0"));
    EXPECT_EQ(grid.GetText(1, 3), QStringLiteral("0"));
    EXPECT_EQ(grid.DataRowCnt(), 3);
    // One cell can be turned back into text.
    grid.SetCellType(FpSpread::CellTypeEdit);
    // The current cell is still column 2, row 3, so the edit type overrides the column's check-box
    // type there. Row 4 of the column keeps answering \"0\".
    grid.SetText(QStringLiteral("free"));
    EXPECT_EQ(grid.Text(), QStringLiteral("free"));
    EXPECT_EQ(grid.GetText(2, 4), QStringLiteral("0"));
}

// Checks where rows may be inserted as well as what moves. Valid places run from row 1 to one past
// the last row; anything further is ignored.
TEST(GridModelTest, InsertedRowsAreBlankAndPushTheRestDown) {
    FpSpread grid;
    grid.SetMaxCols(1);
    grid.SetMaxRows(3);
    FillColumn(grid, 1, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    grid.SetCol(1);
    grid.SetRow(2);
    grid.SetBackColor(Qt::green);
    // Two rows go in before row 2, so \"b\" and its green background move from row 2 to row 4 and
    // the new rows 2 and 3 start white.
    grid.InsertRows(2, 2);
    EXPECT_EQ(grid.MaxRows(), 5);
    EXPECT_EQ(ColumnTexts(grid, 1), (QStringList{QStringLiteral("a"), QString(), QString(),
                                                 QStringLiteral("b"), QStringLiteral("c")}));
    grid.SetRow(4);
    EXPECT_EQ(grid.BackColor(), QColor(Qt::green)) << "the cell's look moves with it";
    grid.SetRow(2);
    EXPECT_EQ(grid.BackColor(), QColor(Qt::white));
    // There are five rows here, so row 6 is the append position. With six rows, 9 leaves a gap and
    // nothing is inserted.
    grid.InsertRows(6, 1);
    EXPECT_EQ(grid.MaxRows(), 6) << "one past the end appends";
    grid.InsertRows(9, 1);
    EXPECT_EQ(grid.MaxRows(), 6);
}

// One row of the colour table: the current cell to set before colouring, and the cells that should
// then have the new colours. Cells not listed must keep black on white.
struct ColourCase {
    const char* name;
    int col, row;
    std::vector<std::pair<int, int>> reached;  // of the 3x3 grid's cells
};

// Each case starts from a fresh grid, so colours from one scope cannot hide a miss in another.
TEST(GridModelTest, ColoursReachTheCellRowColumnOrSheetThatMinusOneNames) {
    const std::vector<ColourCase> cases = {
        {"cell", 2, 3, {{2, 3}}},
        {"row", -1, 2, {{1, 2}, {2, 2}, {3, 2}}},
        {"column", 3, -1, {{3, 1}, {3, 2}, {3, 3}}},
        {"sheet", -1, -1, {{1, 1}, {2, 1}, {3, 1}, {1, 2}, {2, 2}, {3, 2}, {1, 3}, {2, 3}, {3, 3}}},
    };
    for (const ColourCase& c : cases) {
        SCOPED_TRACE(c.name);
        FpSpread grid;
        grid.SetMaxCols(3);
        grid.SetMaxRows(3);
        grid.SetCol(c.col);
        grid.SetRow(c.row);
        grid.SetBackColor(QColor(1, 2, 3));
        grid.SetForeColor(QColor(4, 5, 6));
        // Read back while the current cell still has its -1 values, so a row, a column or the
        // sheet must report its own colour too. The loops below move the current cell.
        EXPECT_EQ(grid.BackColor(), QColor(1, 2, 3));
        EXPECT_EQ(grid.ForeColor(), QColor(4, 5, 6));
        for (int r = 1; r <= 3; ++r) {
            for (int col = 1; col <= 3; ++col) {
                grid.SetCol(col);
                grid.SetRow(r);
                const bool reached = std::find(c.reached.begin(), c.reached.end(),
                                               std::make_pair(col, r)) != c.reached.end();
                EXPECT_EQ(grid.BackColor(), reached ? QColor(1, 2, 3) : QColor(Qt::white))
                    << col << "," << r;
                EXPECT_EQ(grid.ForeColor(), reached ? QColor(4, 5, 6) : QColor(Qt::black))
                    << col << "," << r;
            }
        }
        EXPECT_EQ(grid.GetText(1, 0), QString());
    }
}

// Row, column and cell colours have no fixed rank: the latest write that covers a cell decides.
// The odd and even row colours are the fallback where nothing else was written.
TEST(GridModelTest, TheLastColourWrittenWinsAndOddEvenRowsFillTheRest) {
    FpSpread grid;
    grid.SetMaxCols(2);
    grid.SetMaxRows(4);
    grid.SetOddEvenRowColor(Qt::yellow, Qt::blue, Qt::cyan, Qt::red);
    QColor oddBack, oddFore, evenBack, evenFore;
    grid.GetOddEvenRowColor(oddBack, oddFore, evenBack, evenFore);
    EXPECT_EQ(std::vector<QColor>({oddBack, oddFore, evenBack, evenFore}),
              std::vector<QColor>({Qt::yellow, Qt::blue, Qt::cyan, Qt::red}));

    // Moves the current cell as a side effect, so the column and row have to be set again before
    // the next colour is written.
    const auto back = [&grid](int col, int row) {
        grid.SetCol(col);
        grid.SetRow(row);
        return grid.BackColor();
    };
    // Nothing is coloured yet, so odd row 1 takes the first background and even row 2 the third
    // argument.
    EXPECT_EQ(back(1, 1), QColor(Qt::yellow));
    EXPECT_EQ(back(1, 2), QColor(Qt::cyan));
    grid.SetCol(1);
    grid.SetRow(-1);
    grid.SetBackColor(Qt::gray);  // column 1
    grid.SetCol(-1);
    grid.SetRow(3);
    grid.SetBackColor(Qt::magenta);  // row 3, after the column
    EXPECT_EQ(back(1, 3), QColor(Qt::magenta));
    // Row 4 is even and would be cyan, but the gray of column 1 covers it. Column 2 has no colour
    // of its own and still shows cyan.
    EXPECT_EQ(back(1, 4), QColor(Qt::gray));
    EXPECT_EQ(back(2, 4), QColor(Qt::cyan));
    grid.SetCol(1);
    grid.SetRow(-1);
    grid.SetBackColor(Qt::darkGreen);  // the column again, now last
    // Cell 1,3 lies in both the coloured row and the coloured column. It was magenta while the row
    // was written last and turns dark green once the column is written again.
    EXPECT_EQ(back(1, 3), QColor(Qt::darkGreen));
    EXPECT_EQ(back(2, 3), QColor(Qt::magenta));

    // The view paints what the model says.
    grid.widget();
    EXPECT_EQ(Shown(grid, 1, 3, Qt::BackgroundRole).value<QColor>(), QColor(Qt::darkGreen));
    EXPECT_EQ(Shown(grid, 2, 2, Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
}

// In block mode a write covers the rectangle between the current cell and Col2, Row2. Both the
// text and the alignment must fill the block and nothing outside it.
TEST(GridModelTest, BlockModeWritesTheWholeBlock) {
    FpSpread grid;
    grid.SetMaxCols(4);
    grid.SetMaxRows(4);
    grid.SetBlockMode(true);
    grid.SetCol(2);
    grid.SetRow(3);
    grid.SetCol2(3);
    // The second row is above the first on purpose: the corners 2,3 and 3,2 mean columns 2..3 and
    // rows 2..3, so the grid has to put them in order.
    grid.SetRow2(2);
    grid.SetText(QStringLiteral("b"));
    grid.SetTypeHAlign(FpSpread::TypeHAlignCenter);
    // Turned off before the checks, so that the reads and the moves of the current cell below
    // concern single cells.
    grid.SetBlockMode(false);
    int inBlock = 0;
    for (int r = 1; r <= 4; ++r) {
        for (int c = 1; c <= 4; ++c) {
            grid.SetCol(c);
            grid.SetRow(r);
            const bool in = c >= 2 && c <= 3 && r >= 2 && r <= 3;
            inBlock += in ? 1 : 0;
            EXPECT_EQ(grid.Text(), in ? QStringLiteral("b") : QString()) << c << "," << r;
            EXPECT_EQ(grid.TypeHAlign(),
                      in ? FpSpread::TypeHAlignCenter : FpSpread::TypeHAlignLeft);
        }
    }
    // Guards the check itself: two columns by two rows make four cells, so a wrong condition in
    // the loop cannot pass unnoticed.
    EXPECT_EQ(inBlock, 4);
}

// The four bounds limit which cells may move, with -1 for no limit. The key column is separate
// from them. An order of 1 sorts upwards and 2 downwards.
struct SortCase {
    const char* name;
    int col, row, col2, row2, key, order;
    QStringList col1, col2After;
};

// The second column numbers the rows in their first order, so its texts after the sort show where
// each row came from, and tell apart keys that compare equal.
TEST(GridModelTest, SortReordersRowsByTheKeyColumn) {
    // Sorted upwards, 9 and 10 come first as numbers, then \"A\" and \"a\", which are equal
    // without regard to case and keep their order, then \"b\". Their tags then read 4, 2, 3, 5, 1.
    const QStringList names = {QStringLiteral("b"), QStringLiteral("10"), QStringLiteral("A"),
                               QStringLiteral("9"), QStringLiteral("a")};
    const QStringList tags = {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                              QStringLiteral("4"), QStringLiteral("5")};
    // Downwards gives b, A, a, 10, 9: equal keys keep their first order here too, so the result is
    // not the upward one reversed. In the last case the bounds take in column 1 alone, so the tags
    // stay 1 to 5 while the names move.
    const std::vector<SortCase> cases = {
        {"ascending, numbers by value first, equal keys keep order",
         -1,
         -1,
         -1,
         -1,
         1,
         FpSpread::SortOrderAscending,
         {"9", "10", "A", "a", "b"},
         {"4", "2", "3", "5", "1"}},
        {"descending",
         1,
         1,
         2,
         5,
         1,
         FpSpread::SortOrderDescending,
         {"b", "A", "a", "10", "9"},
         {"1", "3", "5", "2", "4"}},
        {"rows 2..4 only",
         -1,
         2,
         -1,
         4,
         1,
         1,
         {"b", "9", "10", "A", "a"},
         {"1", "4", "2", "3", "5"}},
        {"by the second column",
         -1,
         -1,
         -1,
         -1,
         2,
         2,
         {"a", "9", "A", "10", "b"},
         {"5", "4", "3", "2", "1"}},
        {"only the key column's cells move",
         1,
         -1,
         1,
         -1,
         1,
         1,
         {"9", "10", "A", "a", "b"},
         {"1", "2", "3", "4", "5"}},
    };
    for (const SortCase& c : cases) {
        SCOPED_TRACE(c.name);
        FpSpread grid;
        grid.SetMaxCols(2);
        grid.SetMaxRows(5);
        FillColumn(grid, 1, names);
        FillColumn(grid, 2, tags);
        EXPECT_TRUE(grid.Sort(c.col, c.row, c.col2, c.row2, FpSpread::SortByRow, c.key, c.order));
        EXPECT_EQ(ColumnTexts(grid, 1), c.col1);
        EXPECT_EQ(ColumnTexts(grid, 2), c.col2After);
    }
    FpSpread grid;
    // Sorting by columns is refused, and so is a key column of 11 on a grid of default size. Both
    // are reported by a false result.
    EXPECT_FALSE(grid.Sort(-1, -1, -1, -1, FpSpread::SortByCol, 1, 1));
    EXPECT_FALSE(grid.Sort(-1, -1, -1, -1, FpSpread::SortByRow, 11, 1));
}

// The search compares whole texts without regard to case and returns the first matching row, or
// -1. Both ends of the range count, and an end of -1 means the last row.
TEST(GridModelTest, SearchFindsTheWholeTextInTheColumn) {
    FpSpread grid;
    grid.SetMaxCols(2);
    grid.SetMaxRows(6);
    FillColumn(grid, 2,
               {QStringLiteral("Alpha"), QStringLiteral("beta"), QString(), QStringLiteral("Beta"),
                QStringLiteral("alphabet")});
    // The header holds the text searched for, so the case that starts at row 0 shows that headers
    // are skipped: it finds row 2, not 0.
    grid.SetText(2, 0, QStringLiteral("beta"));
    struct Case {
        int col, row, row2;
        const char* text;
        int found;
    };
    const Case cases[] = {
        {2, 1, -1, "BETA", 2},     {2, 3, -1, "beta", 4},  {2, 1, 3, "beta", 2},
        {2, 3, 3, "beta", -1},     {2, 0, -1, "beta", 2},  {2, 1, -1, "alph", -1},
        {2, 1, -1, "ALPHABET", 5}, {1, 1, -1, "beta", -1}, {2, 1, 99, "", 3},
    };
    // \"alph\" finds nothing because it is just the start of two texts. An end of 99 is cut to the
    // sheet's six rows, and an empty search text finds the first blank cell, row 3.
    for (const Case& c : cases) {
        EXPECT_EQ(grid.SearchCol(c.col, c.row, c.row2, QString::fromLatin1(c.text), 0), c.found)
            << c.col << " " << c.row << ".." << c.row2 << " " << c.text;
    }
    // Row 3 is blank but lies above filled ones, so the count is 5. A text in another column of
    // row 6 raises it, as all columns are looked at.
    EXPECT_EQ(grid.DataRowCnt(), 5);
    grid.SetText(1, 6, QStringLiteral("x"));
    EXPECT_EQ(grid.DataRowCnt(), 6);
}

// Setting through -1 changes all columns or rows at once, while reading through -1 asks whether
// all of them are hidden.
TEST(GridModelTest, HiddenColumnsAndRowsFollowMinusOne) {
    FpSpread grid;
    grid.SetMaxCols(3);
    grid.SetMaxRows(3);
    grid.SetCol(2);
    grid.SetColHidden(true);
    EXPECT_TRUE(grid.ColHidden());
    grid.SetCol(-1);
    EXPECT_FALSE(grid.ColHidden()) << "not all are hidden";
    grid.SetColHidden(true);
    for (int c = 1; c <= 3; ++c) {
        grid.SetCol(c);
        EXPECT_TRUE(grid.ColHidden()) << c;
    }
    grid.SetCol(-1);
    EXPECT_TRUE(grid.ColHidden());
    grid.SetColHidden(false);
    grid.SetCol(3);
    EXPECT_FALSE(grid.ColHidden());

    grid.SetRow(-1);
    grid.SetRowHidden(true);
    grid.SetRow(2);
    EXPECT_TRUE(grid.RowHidden());
    grid.SetRowHidden(false);
    // Row 2 was just shown again, so not all rows are hidden and -1 reads false, although rows 1
    // and 3 still are.
    grid.SetRow(-1);
    EXPECT_FALSE(grid.RowHidden());

    // The view hides the same columns and rows, and the headers for 0.
    grid.SetCol(1);
    grid.SetColHidden(true);
    grid.SetRow(3);
    grid.SetRowHidden(true);
    // Column 0 is the strip of row headers, so hiding it hides the view's vertical header and
    // leaves the horizontal one.
    grid.SetCol(0);
    grid.SetColHidden(true);
    grid.widget();
    QTableView* view = grid.view();
    EXPECT_TRUE(view->isColumnHidden(0));
    EXPECT_FALSE(view->isColumnHidden(1));
    EXPECT_TRUE(view->isRowHidden(2));
    EXPECT_FALSE(view->isRowHidden(1));
    // The grid has not been shown, so isVisible would be false for everything. isHidden tells what
    // was hidden explicitly.
    EXPECT_TRUE(view->verticalHeader()->isHidden());
    EXPECT_FALSE(view->horizontalHeader()->isHidden());
    grid.SetCol(1);
    // The widget exists by now, so the change has to reach the view straight away rather than when
    // it is built.
    grid.SetColHidden(false);
    EXPECT_FALSE(view->isColumnHidden(0));
    // The last hidden row shown again is shown in the view too.
    grid.SetRow(3);
    grid.SetRowHidden(false);
    EXPECT_FALSE(view->isRowHidden(2));
}

// Twips are finer than pixels. The grid must keep the numbers it was given and not work them out
// from the widget, or small remainders would be lost.
TEST(GridGeometryTest, PositionAndSizeReadBackExactlyInTwips) {
    FpSpread grid;
    const int twips[][4] = {{0, 0, 4800, 3600}, {121, 29, 7501, 1999}, {15, 30, 45, 60}};
    for (const auto& t : twips) {
        grid.SetLeft(t[0]);
        grid.SetTop(t[1]);
        grid.SetWidth(t[2]);
        grid.SetHeight(t[3]);
        EXPECT_EQ((std::vector<int>{grid.Left(), grid.Top(), grid.Width(), grid.Height()}),
                  (std::vector<int>{t[0], t[1], t[2], t[3]}));
    }
    // The widget takes the last values set: 15, 30, 45 and 60 twips at 15 to the pixel make 1, 2,
    // 3 and 4.
    QWidget* w = grid.widget();
    EXPECT_EQ(w->geometry(), QRect(1, 2, 3, 4)) << "set before the widget existed";
    // 7501 / 15 is a little over 500, so the widget is 500 pixels wide. Reading back from it would
    // give 7500, one twip short.
    grid.SetWidth(7501);
    EXPECT_EQ(w->width(), 500);
    EXPECT_EQ(grid.Width(), 7501);
}

// A width unit is 120 twips, so 9.0 gives 1080 and 12.25 gives 1470. On screen a unit follows the
// width of a \"0\" in the grid's font instead.
TEST(GridGeometryTest, ColumnWidthsInGridUnitsAndTwips) {
    struct Case {
        double width;
        int twips;
    };
    const Case cases[] = {{9.0, 1080}, {0.5, 60}, {12.25, 1470}, {0.0, 0}};
    FpSpread grid;
    grid.SetMaxCols(static_cast<int>(std::size(cases)));
    grid.widget();
    // Headers off: the width alone counts.
    grid.SetRow(0);
    // Row 0 is the column header. While it is shown, a column is at least as wide as its caption,
    // which would spoil the narrow cases.
    grid.SetRowHidden(true);
    const QFontMetricsF fm(grid.view()->font());
    const double zero = fm.horizontalAdvance(QLatin1Char('0'));
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(FpSpread::ColWidthToTwips(c.width), c.twips);
        EXPECT_DOUBLE_EQ(FpSpread::TwipsToColWidth(c.twips), c.width);
        grid.SetColWidth(i + 1, c.width);
        EXPECT_DOUBLE_EQ(grid.ColWidth(i + 1), c.width);
    }
    // Characters of the grid's font: nine "0"s show whole in a width of 9,
    // and the columns keep the proportions of their widths.
    EXPECT_GE(grid.view()->columnWidth(0), int(std::ceil(fm.horizontalAdvance(QStringLiteral("000000000")))));
    // The widths differ by 3.25 units and so by 3.25 zeros on screen. Comparing the difference
    // cancels any fixed padding, and one pixel is left for rounding.
    EXPECT_NEAR(grid.view()->columnWidth(2) - grid.view()->columnWidth(0), (12.25 - 9.0) * zero, 1.0);
    EXPECT_EQ(grid.view()->columnWidth(3), 0);
    // Column -1 sets the present columns and the default, so the column added next gets 3.0 as
    // well.
    grid.SetColWidth(-1, 3.0);
    grid.SetMaxCols(grid.MaxCols() + 1);
    EXPECT_DOUBLE_EQ(grid.ColWidth(1), 3.0);
    EXPECT_DOUBLE_EQ(grid.ColWidth(grid.MaxCols()), 3.0) << "new columns take the default";
}

// A narrow column still shows its header and the widest value it was told
// of; moving it on screen leaves its number to the readers of cells.
TEST(GridGeometryTest, HeadersAndSampleValuesShowWholeAndColumnsMoveOnScreenOnly) {
    // All four columns ask for the same width of 2, far too little for the texts below, so any
    // extra width must come from the caption or the sample value. Column 4 has neither and stays
    // as the measure.
    FpSpread grid;
    grid.SetMaxCols(4);
    grid.widget();
    for (int c = 1; c <= 4; ++c) grid.SetColWidth(c, 2);
    grid.SetText(2, 0, QStringLiteral("Prochain Download"));
    grid.SetColMinText(3, QStringLiteral("2026-12-31 23:59:59"));
    grid.SetText(3, 1, QStringLiteral("2026-12-31 23:59:59"));
    const QTableView* v = grid.view();
    // The header draws the current cell's column in bold: the caption fits
    // in bold too.
    QFont gras = v->horizontalHeader()->font();
    gras.setBold(true);
    // The header margin is needed on both sides of the caption, hence twice.
    const int marge = 2 * v->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, v->horizontalHeader());
    EXPECT_GE(v->columnWidth(1), QFontMetrics(gras).horizontalAdvance(QStringLiteral("Prochain Download")) + marge);
    EXPECT_GT(v->columnWidth(2), v->fontMetrics().horizontalAdvance(QStringLiteral("2026-12-31 23:59:59")));
    EXPECT_LT(v->columnWidth(3), v->columnWidth(2));

    // Column 3 goes to the first place on screen and pushes column 1 to the second. Cell reads and
    // model indexes go on using column 3 for it.
    grid.SetColDisplayPosition(3, 1);
    EXPECT_EQ(v->horizontalHeader()->visualIndex(2), 0);
    EXPECT_EQ(v->horizontalHeader()->visualIndex(0), 1);
    EXPECT_EQ(grid.GetText(3, 1), QStringLiteral("2026-12-31 23:59:59"));
    EXPECT_EQ(v->model()->index(0, 2).data().toString(), QStringLiteral("2026-12-31 23:59:59"));
}

// ReDraw off freezes the view while the cells change underneath. Turning it on again must bring
// everything over in one step: texts, row count and hidden columns.
TEST(GridViewTest, WithReDrawOffTheViewShowsNothingNewUntilOn) {
    FpSpread grid;
    grid.SetMaxCols(2);
    grid.SetMaxRows(2);
    grid.SetText(1, 1, QStringLiteral("old"));
    grid.widget();
    QAbstractItemModel* shown = grid.view()->model();
    int resets = 0;
    int changes = 0;
    QObject::connect(shown, &QAbstractItemModel::modelReset, [&resets] { ++resets; });
    QObject::connect(shown, &QAbstractItemModel::dataChanged, [&changes] { ++changes; });

    grid.SetReDraw(false);
    grid.SetText(1, 1, QStringLiteral("new"));
    grid.SetMaxRows(50);
    for (int r = 1; r <= 50; ++r) grid.SetText(2, r, QString::number(r));
    grid.SetCol(2);
    grid.SetColHidden(true);
    // Reading through view() does not end the freeze, unlike a fill that is just waiting for the
    // event loop.
    EXPECT_EQ(Shown(grid, 1, 1).toString(), QStringLiteral("old"));
    EXPECT_EQ(shown->rowCount(), 2);
    EXPECT_FALSE(grid.view()->isColumnHidden(1));
    EXPECT_EQ(grid.GetText(1, 1), QStringLiteral("new")) << "code reads the live cells";
    // Neither signal may come while ReDraw is off, as even one would make the view read the model
    // half way through.
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(changes, 0);

    grid.SetReDraw(true);
    // Fifty new rows, their texts and a hidden column cost a single model reset.
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(Shown(grid, 1, 1).toString(), QStringLiteral("new"));
    EXPECT_EQ(Shown(grid, 2, 50).toString(), QStringLiteral("50"));
    EXPECT_TRUE(grid.view()->isColumnHidden(1));

    // With ReDraw on, a single write reaches the view at once.
    grid.SetText(1, 2, QStringLiteral("now"));
    EXPECT_EQ(Shown(grid, 1, 2).toString(), QStringLiteral("now"));
    // The count is still one, so a lone cell write is passed on without resetting the whole model.
    EXPECT_EQ(resets, 1);
}

// A shown table filled row by row, as the history panes, the task lists
// and the chooser fill theirs: however many rows come, the view is laid out
// once, after the fill, when control returns to the event loop.
TEST(GridViewTest, AFillLaysTheViewOutOnceWhateverItsRows) {
    // Large enough that a layout for each row would stand far above the limits checked below.
    constexpr int kRows = 10000;
    struct Fill {
        const char* how;
        void (*grow)(FpSpread&, int row);
        int startRows;
    };
    const Fill fills[] = {
        {"one SetMaxRows a row", [](FpSpread& g, int r) { g.SetMaxRows(r); }, 0},
        {"one InsertRows a row", [](FpSpread& g, int r) { g.InsertRows(r, 1); }, 0},
        {"one DeleteRows a row, from the top",
         [](FpSpread& g, int) { g.DeleteRows(1, 1); }, 2 * kRows},
    };
    for (const Fill& fill : fills) {
        SCOPED_TRACE(fill.how);
        FpSpread grid;
        grid.SetMaxCols(13);
        grid.SetMaxRows(fill.startRows);
        // With startRows of 0 there is no row 1 and the text goes nowhere. It matters for the
        // deleting case, where it marks the first row the view knows.
        grid.SetText(1, 1, QStringLiteral("before"));
        ShowGrid(grid);
        // Kept for the whole case on purpose: calling view() during the fill would bring the view
        // up to date and end the wait being tested.
        QAbstractItemModel* shown = grid.view()->model();
        // Lets showing the grid finish its own layouts, so the counts taken next start from a
        // settled view.
        QCoreApplication::processEvents();
        int structure = 0;
        // One counter for resets, inserted and removed rows and layout changes, so the limit holds
        // whichever way the model reports the change.
        const auto compter = [&structure] { ++structure; };
        QObject::connect(shown, &QAbstractItemModel::modelReset, compter);
        QObject::connect(shown, &QAbstractItemModel::rowsInserted, compter);
        QObject::connect(shown, &QAbstractItemModel::rowsRemoved, compter);
        QObject::connect(shown, &QAbstractItemModel::layoutChanged, compter);
        const int layoutsBefore = grid.LayoutCount();
        const int rowsBefore = shown->rowCount();

        for (int r = 1; r <= kRows; ++r) {
            fill.grow(grid, r);
            if (fill.startRows == 0)
                for (int c = 1; c <= 13; ++c) grid.SetText(c, r, QStringLiteral("%1/%2").arg(r).arg(c));
        }
        // Growing ends at 10000 rows. Deleting starts with 20000 and takes the first row away
        // 10000 times, which also leaves 10000.
        EXPECT_EQ(grid.MaxRows(), fill.startRows == 0 ? kRows : fill.startRows - kRows);
        EXPECT_EQ(shown->rowCount(), rowsBefore) << "the view waits for the event loop";
        if (fill.startRows > 0) {
            // The row with this text was deleted in the first pass, yet the waiting view still
            // answers with its old content.
            EXPECT_EQ(shown->index(0, 0).data().toString(), QStringLiteral("before"));
        }
        EXPECT_EQ(grid.LayoutCount(), layoutsBefore);

        QCoreApplication::processEvents();
        // The limit is a small constant and not tied to the number of rows. It leaves room for one
        // further layout beside the one for the fill.
        EXPECT_LE(grid.LayoutCount() - layoutsBefore, 2);
        EXPECT_LE(structure, 2);
        EXPECT_EQ(shown->rowCount(), grid.MaxRows());
        if (fill.startRows == 0) {
            EXPECT_EQ(Shown(grid, 13, kRows).toString(), QStringLiteral("%1/13").arg(kRows));
            EXPECT_EQ(Shown(grid, 1, 1).toString(), QStringLiteral("1/1"));
        }
        // After the fill a single write reaches the view at once again.
        grid.SetText(2, 1, QStringLiteral("now"));
        // Read through the kept pointer without turning the loop or calling view(), so the write
        // itself must have reached the view's model.
        EXPECT_EQ(shown->index(0, 1).data().toString(), QStringLiteral("now"));
    }
}

// Rows appended deferred: a row's texts are made when something first reads
// or writes one of its cells (the view, a program, a sort), once, and the
// row then behaves as a written one; its colours, tag and visibility need
// no texts. A shown sheet of 100,000 of them makes only what it shows.
TEST(GridViewTest, DeferredRowsAreWrittenWhenFirstReadAndOnlyThen) {
    // The one written row comes first so that deferred rows must cope with an offset, and its text
    // is no number so that the later sort has a known place for it.
    FpSpread grid;
    grid.SetMaxCols(3);
    grid.SetMaxRows(1);
    grid.SetText(1, 1, QStringLiteral("written"));
    ShowGrid(grid);
    QCoreApplication::processEvents();
    // Logs the index of each row that is made. It is shared because the filler keeps its own
    // reference and the test reads and clears the same list.
    auto faits = std::make_shared<std::vector<int>>();
    constexpr int kRows = 100000;
    grid.AppendDeferredRows(std::make_shared<const GridModel::RowFiller>(
                                [faits](int i, std::vector<std::pair<int, QString>>& textes) {
                                    faits->push_back(i);
                                    // Out of column order, a blank and a column beyond the sheet.
                                    textes.emplace_back(2, QStringLiteral("b%1").arg(i));
                                    // The keys run backwards, 100000 for index 0 down to 1 for
                                    // index 99999, so sorting upwards turns the deferred rows
                                    // round.
                                    textes.emplace_back(1, QStringLiteral("%1").arg(kRows - i));
                                    textes.emplace_back(3, QString());
                                    textes.emplace_back(9, QStringLiteral("beyond"));
                                }),
                            kRows);
    EXPECT_EQ(grid.MaxRows(), kRows + 1);
    QCoreApplication::processEvents();
    grid.view()->repaint();
    EXPECT_EQ(grid.view()->model()->rowCount(), kRows + 1);
    // The view is a few rows high, so a count near 200 would already mean that rows off the screen
    // are being made.
    EXPECT_LT(faits->size(), 200u) << "only the rows on the screen";

    faits->clear();
    // The written row comes first: the deferred row of index i is row i + 2.
    EXPECT_EQ(grid.GetText(2, 50002), QStringLiteral("b50000"));
    EXPECT_EQ(grid.GetText(1, 50002), QStringLiteral("50000"));
    EXPECT_EQ(grid.GetText(3, 50002), QString());
    // Three reads of one row made it once. The blank third text counts as made and does not call
    // the filler again.
    EXPECT_EQ(*faits, std::vector<int>{50000}) << "once";
    // A write to a row not made yet keeps the row's other texts.
    grid.SetText(3, 70002, QStringLiteral("mine"));
    // The row is made before the new text is stored, otherwise its first text would be missing or
    // the filler would later overwrite \"mine\".
    EXPECT_EQ(grid.GetText(2, 70002), QStringLiteral("b70000"));
    EXPECT_EQ(grid.GetText(3, 70002), QStringLiteral("mine"));
    // Colours, tags and hiding make nothing.
    faits->clear();
    grid.model().setRowTag(90002, QStringLiteral("tag"));
    grid.model().setRowHidden(90003, true);
    EXPECT_FALSE(grid.model().rowHidden(90002));
    EXPECT_EQ(grid.model().rowTag(90002), QStringLiteral("tag"));
    // Looking after a row's tag and visibility must not call the filler, or touching many rows
    // would make all their texts.
    EXPECT_TRUE(faits->empty());
    // A sort reads every key: the rows move whole, made or not.
    grid.model().sort(-1, -1, -1, -1, GridModel::SortByRow, 1, GridModel::SortOrderAscending);
    EXPECT_EQ(grid.GetText(1, 1), QStringLiteral("1"));
    // Key 1 belongs to index 99999, so that row comes first and its other text moved with it.
    EXPECT_EQ(grid.GetText(2, 1), QStringLiteral("b99999"));
    // The tagged row (index 90000, key 10000) moved with its key.
    EXPECT_EQ(grid.model().rowTag(10000), QStringLiteral("tag"));
    // The text written to row 70002 belongs to index 70000, whose key is 100000 - 70000 = 30000,
    // and the keys now match the row numbers. \"written\" is no number and sorts after all of
    // them.
    EXPECT_EQ(grid.GetText(3, 30000), QStringLiteral("mine"));
    EXPECT_EQ(grid.GetText(1, kRows + 1), QStringLiteral("written"));
}

// Whoever reads the view while a fill waits sees what the sheet holds.
TEST(GridViewTest, TheViewAskedForDuringAFillShowsTheSheet) {
    FpSpread grid;
    grid.SetMaxCols(2);
    ShowGrid(grid);
    for (int r = 1; r <= 300; ++r) {
        grid.SetMaxRows(r);
        grid.SetText(1, r, QString::number(r));
    }
    // This call, not the event loop, ends the wait: the fill is laid out here so that the caller
    // finds all 300 rows.
    QTableView* view = grid.view();
    EXPECT_EQ(view->model()->rowCount(), 300);
    EXPECT_EQ(Shown(grid, 1, 300).toString(), QStringLiteral("300"));
    const int layouts = grid.LayoutCount();
    QCoreApplication::processEvents();
    // The work already done for the reader must not be repeated when the postponed update comes
    // round.
    EXPECT_EQ(grid.LayoutCount(), layouts) << "the fill was laid out when the view was read";
}

// Mouse events go to the viewport, where a real click would arrive, and come back as grid events
// carrying column and row from 1.
TEST(GridViewTest, ClicksCarryTheCellsColumnAndRow) {
    FpSpread grid;
    grid.SetMaxCols(3);
    grid.SetMaxRows(5);
    grid.SetCol(3);
    grid.SetRow(-1);
    grid.SetCellType(FpSpread::CellTypeCheckBox);
    ShowGrid(grid);
    QWidget* viewport = grid.view()->viewport();
    const auto clicks = Record(grid, &FpSpread::Click);
    const auto doubles = Record(grid, &FpSpread::DblClick);
    const auto rights = Record(grid, &FpSpread::RightClick);

    const QPoint cell = CellCentre(grid, 2, 4);
    SendMouse(viewport, QEvent::MouseButtonPress, Qt::LeftButton, cell);
    SendMouse(viewport, QEvent::MouseButtonRelease, Qt::LeftButton, cell);
    EXPECT_EQ(*clicks, (Cells{{2, 4}}));

    // Sent without a press or release around it, so it must be told as a double click and not add
    // to the plain clicks.
    SendMouse(viewport, QEvent::MouseButtonDblClick, Qt::LeftButton, cell);
    EXPECT_EQ(*doubles, (Cells{{2, 4}}));

    const QPoint other = CellCentre(grid, 1, 2);
    // The right click is told from the context menu event and not from a mouse button, and it
    // carries the cell under the pointer.
    QContextMenuEvent menu(QContextMenuEvent::Mouse, other, viewport->mapToGlobal(other));
    QApplication::sendEvent(viewport, &menu);
    EXPECT_EQ(*rights, (Cells{{1, 2}}));

    // A click on a check box ticks it, the next one clears it.
    const QPoint box = CellCentre(grid, 3, 5);
    for (const char* expected : {"1", "0"}) {
        SendMouse(viewport, QEvent::MouseButtonPress, Qt::LeftButton, box);
        SendMouse(viewport, QEvent::MouseButtonRelease, Qt::LeftButton, box);
        // The tick has to reach the cell's text as well as the view's check state, since programs
        // read the text.
        EXPECT_EQ(grid.GetText(3, 5), QString::fromLatin1(expected));
        EXPECT_EQ(Shown(grid, 3, 5, Qt::CheckStateRole).toInt(),
                  expected[0] == '1' ? Qt::Checked : Qt::Unchecked);
        EXPECT_EQ(clicks->back(), std::make_pair(3, 5));
    }
    // One click on the text cell and two on the box: the double click and the right click have
    // added none.
    EXPECT_EQ(clicks->size(), 3u);

    // Header section 1 is column 2, and a click on the header is told with row 0.
    grid.view()->horizontalHeader()->sectionClicked(1);
    EXPECT_EQ(clicks->back(), std::make_pair(2, 0));
}

// With toggling off, a click on a box is reported and the box left alone. The row events are
// recorded too: they carry the row left, then the row entered.
TEST(GridViewTest, ATableThatOwnsItsCheckBoxesAndRowChanges) {
    FpSpread grid;
    grid.SetMaxCols(3);
    grid.SetMaxRows(5);
    grid.SetCol(3);
    grid.SetRow(-1);
    grid.SetCellType(FpSpread::CellTypeCheckBox);
    grid.SetCheckBoxToggles(false);
    ShowGrid(grid);
    QWidget* viewport = grid.view()->viewport();
    const auto clicks = Record(grid, &FpSpread::Click);
    const auto rows = Record(grid, &FpSpread::LeaveRow);
    // The click is reported; the handler, not the view, decides the tick.
    const QPoint box = CellCentre(grid, 3, 4);
    SendMouse(viewport, QEvent::MouseButtonPress, Qt::LeftButton, box);
    SendMouse(viewport, QEvent::MouseButtonRelease, Qt::LeftButton, box);
    EXPECT_EQ(*clicks, (Cells{{3, 4}}));
    EXPECT_EQ(grid.GetText(3, 4), QStringLiteral("0"));
    // Stops the test here if nothing was recorded, because back() on an empty vector is undefined.
    ASSERT_FALSE(rows->empty());
    EXPECT_EQ(rows->back().second, 4) << "the row entered";
    const QPoint other = CellCentre(grid, 1, 2);
    SendMouse(viewport, QEvent::MouseButtonPress, Qt::LeftButton, other);
    SendMouse(viewport, QEvent::MouseButtonRelease, Qt::LeftButton, other);
    // Row 4 was current after the first click, so moving to row 2 is told as 4, 2.
    EXPECT_EQ(rows->back(), std::make_pair(4, 2));
}

// The grid keeps its selection as blocks numbered from 0. They exist without a view, are carried
// into it when it is made, and are read back from what the user picks there.
TEST(GridViewTest, SelectionBlocksFollowTheModeAndTheView) {
    FpSpread grid;
    grid.SetMaxCols(3);
    grid.SetMaxRows(6);
    // The corners come in reverse. The block reads back with the smaller column and row first: 1,
    // 2, 3, 4.
    grid.SetSelection(3, 4, 1, 2);
    ASSERT_EQ(grid.SelectionCount(), 1);
    int col = 0, row = 0, col2 = 0, row2 = 0;
    ASSERT_TRUE(grid.GetSelection(0, col, row, col2, row2));
    EXPECT_EQ((std::vector<int>{col, row, col2, row2}), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_FALSE(grid.GetSelection(1, col, row, col2, row2));

    grid.SetSelectionMode(FpSpread::SelModeMultiRow);
    EXPECT_EQ(grid.SelectionMode(), 5);
    ShowGrid(grid);
    QTableView* view = grid.view();
    EXPECT_EQ(view->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(view->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_TRUE(view->selectionModel()->isSelected(view->model()->index(2, 1)))
        << "a block set before the view is shown selected";

    // Columns of -1 make a block of whole rows, so row 6, index 5 in the view, is selected right
    // across.
    grid.AddSelection(-1, 6, -1, 6);
    EXPECT_TRUE(view->selectionModel()->isRowSelected(5, {}));
    grid.ClearSelection();
    EXPECT_EQ(grid.SelectionCount(), 0);
    EXPECT_FALSE(view->selectionModel()->hasSelection());

    // Rows the user picks in the view become whole-row blocks.
    view->selectRow(1);
    view->selectionModel()->select(view->model()->index(4, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    ASSERT_EQ(grid.SelectionCount(), 2);
    grid.GetSelection(1, col, row, col2, row2);
    // The second pick is view row 4, so grid row 5, and its columns are -1 instead of 1 to 3
    // because the whole row was taken.
    EXPECT_EQ((std::vector<int>{col, row, col2, row2}), (std::vector<int>{-1, 5, -1, 5}));

    grid.SetSelectionMode(FpSpread::SelModeSingleRow);
    EXPECT_EQ(view->selectionMode(), QAbstractItemView::SingleSelection);
    // The single-row mode alone gives Qt's single selection. Multi-select widens it without a
    // change of mode.
    grid.SetMultiSelect(true);
    EXPECT_TRUE(grid.MultiSelect());
    EXPECT_EQ(view->selectionMode(), QAbstractItemView::ExtendedSelection);
    grid.SetSelectionMode(FpSpread::SelModeNormal);
    EXPECT_EQ(view->selectionBehavior(), QAbstractItemView::SelectItems);
}

// A click's row change is told once the press applied its selection; a
// click its handler gives up goes back to the selection and current row of
// before, and its release tells no Click; a Shift+click after the sheet was
// loaded again runs from the row first clicked.
TEST(GridViewTest, AClickIsToldOnceItsSelectionHoldsAndMayBeGivenUp) {
    FpSpread grid;
    grid.SetMaxCols(3);
    grid.SetMaxRows(8);
    grid.SetSelectionMode(FpSpread::SelModeMultiRow);
    ShowGrid(grid);
    QWidget* viewport = grid.view()->viewport();
    // Reads the view's own selection, so it shows what the user would see highlighted, as row
    // numbers from 1.
    auto selection = [&grid] {
        std::vector<int> lignes;
        for (int r = 1; r <= grid.MaxRows(); ++r)
            if (grid.view()->selectionModel()->isRowSelected(r - 1, {})) lignes.push_back(r);
        return lignes;
    };
    // Press and release are both sent before the loop turns, so the row change is told after the
    // release has been handled. Giving up the click must still hold back its Click.
    auto cliquer = [&](int row, Qt::KeyboardModifiers keys) {
        const QPoint at = CellCentre(grid, 2, row);
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent e(type, QPointF(at), QPointF(viewport->mapToGlobal(at)), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, keys);
            QApplication::sendEvent(viewport, &e);
        }
        // A busy program reads the release before the loop turns.
        QCoreApplication::processEvents();
    };
    const auto clicks = Record(grid, &FpSpread::Click);
    std::vector<std::vector<int>> vues;  // the selection each LeaveRow saw
    bool abandonner = false;
    QObject::connect(&grid, &FpSpread::LeaveRow, [&] {
        vues.push_back(selection());
        if (abandonner) grid.CancelClick();
    });
    cliquer(3, Qt::NoModifier);
    cliquer(5, Qt::ControlModifier);
    // The handler already sees the clicked row selected: {3} for the plain click, then {3, 5} as
    // Ctrl adds to it.
    EXPECT_EQ(vues, (std::vector<std::vector<int>>{{3}, {3, 5}}));
    EXPECT_EQ(clicks->size(), 2u);

    abandonner = true;
    // Ctrl+click had added row 7 and made it current by the time the handler gave it up, so both
    // changes have to be undone.
    cliquer(7, Qt::ControlModifier);
    EXPECT_EQ(selection(), (std::vector<int>{3, 5}));
    EXPECT_EQ(grid.ActiveRow(), 5);
    EXPECT_EQ(clicks->size(), 2u) << "the release of a click given up is no click";
    grid.CancelClick();
    EXPECT_EQ(selection(), (std::vector<int>{3, 5})) << "outside a click nothing is given up";
    // The range runs from the row Ctrl+clicked before the click given up.
    abandonner = false;
    cliquer(6, Qt::ShiftModifier);
    // The range starts at row 5, not at 7, and takes in 6. Row 3 stays from the earlier selection.
    EXPECT_EQ(selection(), (std::vector<int>{3, 5, 6}));

    // The sheet loaded again, as a save does; the selection set back.
    cliquer(2, Qt::NoModifier);
    grid.SetMaxRows(0);
    grid.SetMaxRows(8);
    // Asking for the view applies the emptying and refilling now. Otherwise the waiting update
    // would come after the selection is set and could wipe it.
    grid.view();
    grid.SetSelection(-1, 2, -1, 2);
    cliquer(4, Qt::ShiftModifier);
    EXPECT_EQ(selection(), (std::vector<int>{2, 3, 4}));
    cliquer(6, Qt::ShiftModifier);
    // The second range again starts at row 2, so a Shift+click moves the end of the range and not
    // its start.
    EXPECT_EQ(selection(), (std::vector<int>{2, 3, 4, 5, 6}));
}

// A handler that saves the rows being left needs the selection from before the key, as the view's
// own has already changed when the event comes.
TEST(GridViewTest, ARowMovedByAKeyIsToldWithTheSelectionItLeft) {
    FpSpread grid;
    grid.SetMaxCols(3);
    grid.SetMaxRows(8);
    grid.SetSelectionMode(FpSpread::SelModeMultiRow);
    ShowGrid(grid);
    grid.SetActiveRow(3);
    std::vector<std::vector<int>> quittees;  // the rows a save on each LeaveRow would write into
    QObject::connect(&grid, &FpSpread::LeaveRow, [&] {
        std::vector<int> lignes;
        for (int b = 0; b < grid.SelectionCountBeforeClick(); ++b) {
            // The blocks are numbered from 0 and give their first and last row, so a block of
            // several rows is spread into single ones.
            int c1 = 0, r1 = 0, c2 = 0, r2 = 0;
            if (grid.GetSelectionBeforeClick(b, c1, r1, c2, r2))
                for (int r = r1; r <= r2; ++r) lignes.push_back(r);
        }
        quittees.push_back(lignes);
    });
    auto touche = [&](Qt::Key key, Qt::KeyboardModifiers mods) {
        QKeyEvent e(QEvent::KeyPress, key, mods);
        QApplication::sendEvent(grid.view(), &e);
        QCoreApplication::processEvents();
    };
    touche(Qt::Key_Down, Qt::NoModifier);  // selects row 4, then makes it current
    touche(Qt::Key_Down, Qt::ControlModifier);  // moves the current row only
    // Down from row 3 leaves {3}. Ctrl+Down then moves the current row from 4 to 5 without
    // selecting, and what was selected before it is {4}.
    EXPECT_EQ(quittees, (std::vector<std::vector<int>>{{3}, {4}}));
    EXPECT_EQ(grid.ActiveRow(), 5);
}

// Each change a key makes is told once the key's handling is over, as a
// click's is: a handler that loads the sheet again, as a save does, leaves
// the next Shift+arrow ranging from the row the range started at. Given up,
// a key's move goes back to the selection, the current row and the anchor
// of before. Ctrl+A is told too, with the current row unmoved.
TEST(GridViewTest, AKeysChangeIsToldAfterItsHandlingAndMayBeGivenUp) {
    FpSpread grid;
    grid.SetMaxCols(3);
    grid.SetMaxRows(8);
    grid.SetSelectionMode(FpSpread::SelModeMultiRow);
    ShowGrid(grid);
    grid.SetActiveRow(3);
    auto selection = [&grid] {
        std::vector<int> lignes;
        for (int r = 1; r <= grid.MaxRows(); ++r)
            if (grid.view()->selectionModel()->isRowSelected(r - 1, {})) lignes.push_back(r);
        return lignes;
    };
    // Each entry is the row left and the row entered, in the order the handler was told.
    Cells dites;
    bool abandonner = false;
    QObject::connect(&grid, &FpSpread::LeaveRow, [&](int avant, int apres) {
        dites.emplace_back(avant, apres);
        if (abandonner) {
            grid.CancelClick();
            return;
        }
        // A save's reload: the sheet loaded again, its highlight and
        // current row set back by the program.
        const std::vector<int> gardees = selection();
        grid.SetMaxRows(0);
        grid.SetMaxRows(8);
        // Brings the reloaded rows into the view first, so that the selection and current row are
        // set on rows the view has.
        grid.view();
        grid.ClearSelection();
        for (int r : gardees) grid.AddSelection(-1, r, -1, r);
        // Setting the current row from the program must not tell another row change. The check for
        // exactly one event per key would catch it.
        grid.SetCurrentRow(apres);
    });
    auto touche = [&](Qt::Key key, Qt::KeyboardModifiers mods) {
        QKeyEvent e(QEvent::KeyPress, key, mods);
        QApplication::sendEvent(grid.view(), &e);
        QCoreApplication::processEvents();
    };
    // The steps build on each other: each starts from the selection and current row the one before
    // left. After two Shift+Downs from row 3 come two moves given up, and the next Shift+Down
    // still selects 3 to 6, so the range's start survived both the reloads and the undoing.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        bool abandon;
        std::pair<int, int> dite;
        std::vector<int> selection;
        int courante;
    } pas[] = {
        {Qt::Key_Down, Qt::ShiftModifier, false, {3, 4}, {3, 4}, 4},
        {Qt::Key_Down, Qt::ShiftModifier, false, {4, 5}, {3, 4, 5}, 5},
        {Qt::Key_Down, Qt::NoModifier, true, {5, 6}, {3, 4, 5}, 5},
        {Qt::Key_Up, Qt::ShiftModifier, true, {5, 4}, {3, 4, 5}, 5},
        {Qt::Key_Down, Qt::ShiftModifier, false, {5, 6}, {3, 4, 5, 6}, 6},
        {Qt::Key_A, Qt::ControlModifier, false, {6, 6}, {1, 2, 3, 4, 5, 6, 7, 8}, 6},
    };
    for (const auto& p : pas) {
        SCOPED_TRACE(testing::Message() << "key " << p.key << " then " << p.dite.second);
        abandonner = p.abandon;
        dites.clear();
        touche(p.key, p.mods);
        // The list was cleared before the key, so this checks the number of events as well as
        // their rows. Ctrl+A must tell one too, as 6, 6.
        EXPECT_EQ(dites, (Cells{p.dite})) << "told once, after the key";
        EXPECT_EQ(selection(), p.selection);
        EXPECT_EQ(grid.ActiveRow(), p.courante);
    }
}

// A first row and column asked for before the view exists are remembered and applied when it is
// shown. With a view, TopRow follows where it is really scrolled.
TEST(GridViewTest, TheFirstRowShownIsTheOneAsked) {
    FpSpread grid;
    grid.SetMaxCols(30);
    grid.SetMaxRows(200);
    grid.SetTopRow(120);
    grid.SetLeftCol(7);
    EXPECT_EQ(grid.TopRow(), 120) << "kept without a view";
    ShowGrid(grid);
    QTableView* view = grid.view();
    // rowAt(0) gives the row at the viewport's top edge counted from 0, so 119 stands for row 120
    // and column 6 for column 7.
    EXPECT_EQ(view->rowAt(0), 119);
    EXPECT_EQ(view->columnAt(0), 6);
    // Goes up, to the very top and then down, so that scrolling just far enough to make the row
    // visible would not pass.
    for (int row : {57, 1, 180}) {
        grid.SetTopRow(row);
        EXPECT_EQ(grid.TopRow(), row);
        EXPECT_EQ(view->rowAt(0), row - 1);
    }
    // Scrolling by the user is read back.
    view->scrollTo(view->model()->index(20, 0), QAbstractItemView::PositionAtTop);
    EXPECT_EQ(grid.TopRow(), 21);
}

// SetSheet picks the sheet that calls read and write, while ActiveSheet is the one on screen,
// which the tabs change.
TEST(GridViewTest, SheetsHaveTheirOwnCellsAndTabs) {
    FpSpread grid;
    EXPECT_EQ(grid.SheetCount(), 1);
    grid.SetSheetCount(3);
    grid.SetSheet(2);
    grid.SetSheetName(QStringLiteral("Week"));
    grid.SetText(1, 1, QStringLiteral("on two"));
    grid.SetSheet(1);
    EXPECT_EQ(grid.GetText(1, 1), QString());
    // There are three sheets, so 9 is ignored and the sheet in use stays 1.
    grid.SetSheet(9);
    EXPECT_EQ(grid.Sheet(), 1);

    grid.widget();
    QTabBar* tabs = grid.widget()->findChild<QTabBar*>();
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("Week"));
    // Stands in for the user picking the second tab. Tabs count from 0 and sheets from 1, so index
    // 1 shows sheet 2.
    tabs->setCurrentIndex(1);
    EXPECT_EQ(grid.ActiveSheet(), 2);
    EXPECT_EQ(Shown(grid, 1, 1).toString(), QStringLiteral("on two"));

    // The sheet on screen is among those removed, so the grid has to fall back to sheet 1, and the
    // tabs and cells shown must follow.
    grid.SetSheetCount(1);
    EXPECT_EQ(grid.ActiveSheet(), 1);
    EXPECT_EQ(tabs->count(), 1);
    EXPECT_EQ(Shown(grid, 1, 1).toString(), QString());
}

}  // namespace
}  // namespace dz::test
