// The spreadsheet control the task tables, histories, the chooser list and
// the weekly calendar are built on. Its members keep the control's property
// names, so the windows' code reads as the system's does:
//   grid.SetCol(2); grid.SetRow(-1); grid.SetBackColor(Qt::yellow);
//
// Every cell operation acts on the current sheet (Sheet) and the current cell
// (Col, Row; with BlockMode on, on the block Col..Col2 x Row..Row2). Addresses
// are those of GridModel: from 1, row 0 / column 0 the headers, SpreadHeader
// (-1000) and on for several header rows, -1 for all rows or all columns.
//
// The cells live in one GridModel per sheet; nothing here needs a widget.
// widget() creates, on first call, the view that shows the sheet picked by
// ActiveSheet (a QTableView with the sheets' tabs below it when there are
// several). With ReDraw off the view keeps showing what it showed, whatever
// is written, and is refreshed once when ReDraw comes on again.
//
// A fill lays the view out once, whatever the number of rows: a change of
// the row count (SetMaxRows, InsertRows, DeleteRows) on a shown sheet leaves
// the view showing what it showed, as ReDraw off does, until control returns
// to the event loop (or view() is asked for); then the view takes the sheet
// and lays it out once. A table filled row by row, one SetMaxRows a row,
// costs one layout, not one a row.
//
// Sizes: Left, Top, Width and Height are twips (15 to a pixel) and read back
// exactly as set; column widths are in the grid's unit (120 twips, 8 pixels).
// A new control has one sheet, 10 columns, 10 rows and one header row.
#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTabBar>
#include <QTableView>
#include <QWidget>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/grid/grid_model.h"

class QKeyEvent;
class QModelIndex;

namespace dz {

class GridTableModel;
class GridView;

class FpSpread : public QObject, public SpreadConstants {
    Q_OBJECT

  public:
    explicit FpSpread(QObject* parent = nullptr);
    ~FpSpread() override;

    // Sheets 1..SheetCount exist; Sheet is the one operations act on,
    // ActiveSheet the one the view shows (its tab, picked by the user too).
    int SheetCount() const { return static_cast<int>(sheets_.size()); }
    void SetSheetCount(int count);
    int Sheet() const { return sheet_; }
    void SetSheet(int sheet);
    int ActiveSheet() const { return activeSheet_; }
    void SetActiveSheet(int sheet);
    QString SheetName() const { return model().name; }
    void SetSheetName(const QString& name);

    int MaxCols() const { return model().maxCols(); }
    void SetMaxCols(int count);
    int MaxRows() const { return model().maxRows(); }
    void SetMaxRows(int count);
    // Rows added at the end whose cells the filler writes when first read
    // (see GridModel::appendDeferredRows).
    void AppendDeferredRows(std::shared_ptr<const GridModel::RowFiller> filler, int count);
    int ColHeaderRows() const { return model().headerRows(); }
    void SetColHeaderRows(int count);

    int Col() const { return col_; }
    void SetCol(int col) { col_ = col; }
    int Row() const { return row_; }
    void SetRow(int row) { row_ = row; }
    int Col2() const { return col2_; }
    void SetCol2(int col) { col2_ = col; }
    int Row2() const { return row2_; }
    void SetRow2(int row) { row2_ = row; }
    bool BlockMode() const { return blockMode_; }
    void SetBlockMode(bool on) { blockMode_ = on; }

    // The current cell's text (check boxes "1" / "0"); writing reaches the
    // whole block in BlockMode.
    QString Text() const { return model().text(col_, row_); }
    void SetText(const QString& text);
    QString GetText(int col, int row) const { return model().text(col, row); }
    void SetText(int col, int row, const QString& text);
    void InsertRows(int row, int count);
    void DeleteRows(int row, int count);

    QColor BackColor() const;
    void SetBackColor(const QColor& color);
    QColor ForeColor() const;
    void SetForeColor(const QColor& color);
    void SetOddEvenRowColor(const QColor& oddBack, const QColor& oddFore, const QColor& evenBack,
                            const QColor& evenFore);
    void GetOddEvenRowColor(QColor& oddBack, QColor& oddFore, QColor& evenBack,
                            QColor& evenFore) const;
    int CellType() const;  // CellTypeEdit or CellTypeCheckBox
    void SetCellType(int type);
    int TypeHAlign() const;  // TypeHAlignLeft, ...Right, ...Center
    void SetTypeHAlign(int align);
    int BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(int style);

    double ColWidth(int col) const { return model().colWidth(col); }
    void SetColWidth(int col, double width);
    static int ColWidthToTwips(double width);
    static double TwipsToColWidth(int twips);
    // A width counts characters of the grid's font: the view shows it as
    // that many times the width of "0" plus the cell's margins, never
    // narrower than the column's header text, nor than the sample given
    // here (the widest value the column holds, as a date or a number).
    void SetColMinText(int col, const QString& sample);
    // Pixels the view gives a width of the column in the view's font.
    int ColPixels(int col) const;
    // Where the view shows a column, counted from 1; the column keeps its
    // number for every reader and writer of cells.
    void SetColDisplayPosition(int col, int position);
    // Of the current column / row; -1 hides or shows them all.
    bool ColHidden() const { return model().colHidden(col_); }
    void SetColHidden(bool hidden);
    bool RowHidden() const { return model().rowHidden(row_); }
    void SetRowHidden(bool hidden);

    // Whether a click on a check-box cell of the view toggles it. Tables
    // whose click handler decides the toggle itself switch it off.
    bool CheckBoxToggles() const { return checkBoxToggles_; }
    void SetCheckBoxToggles(bool on) { checkBoxToggles_ = on; }

    bool ReDraw() const { return reDraw_; }
    void SetReDraw(bool on);
    // How many times the view was laid out: what a fill costs the view.
    int LayoutCount() const { return layouts_; }

    int SelectionMode() const { return selectionMode_; }
    void SetSelectionMode(int mode);
    bool MultiSelect() const { return multiSelect_; }
    void SetMultiSelect(bool on);
    // Selected blocks, kept whether or not a view exists; a block of whole
    // rows has columns -1. GetSelection's index runs from 0.
    int SelectionCount() const { return static_cast<int>(blocks_.size()); }
    bool GetSelection(int index, int& col, int& row, int& col2, int& row2) const;
    // While a change is being told (its LeaveRow), the blocks as they stood
    // before the press or key that made it. Otherwise the selection's own.
    int SelectionCountBeforeClick() const { return static_cast<int>(blocksBeforeClick().size()); }
    bool GetSelectionBeforeClick(int index, int& col, int& row, int& col2, int& row2) const;
    void SetSelection(int col, int row, int col2, int row2);  // replaces the selection
    void AddSelection(int col, int row, int col2, int row2);
    void ClearSelection();
    // Makes the row the selected one and the view's current row, in sight,
    // as a click would, without a LeaveRow: the program has already made
    // the row's task its own.
    void SetActiveRow(int row);
    // The view's current row (1-based), 0 when none or without a view.
    int ActiveRow() const;
    // Makes the row the view's current row, in sight, keeping the
    // selection; no LeaveRow.
    void SetCurrentRow(int row);
    // Gives up the change being told, from its LeaveRow: the selection, the
    // current row and the range's anchor go back to what they were before
    // the press or key that made it, without a LeaveRow, and a click that
    // made it reports no Click. Outside that telling it does nothing.
    void CancelClick();

    bool Sort(int col, int row, int col2, int row2, int sortBy, int keyCol, int order);
    int DataRowCnt() const { return model().dataRowCount(); }
    // Flags are taken for the callers' sake: the match is always the whole
    // text, without regard to case.
    int SearchCol(int col, int row, int row2, const QString& text, int flags = 0) const;

    int TopRow() const { return model().topRow; }
    void SetTopRow(int row);
    int LeftCol() const { return model().leftCol; }
    void SetLeftCol(int col);

    int Left() const { return left_; }
    void SetLeft(int twips);
    int Top() const { return top_; }
    void SetTop(int twips);
    int Width() const { return width_; }
    void SetWidth(int twips);
    int Height() const { return height_; }
    void SetHeight(int twips);

    // The current sheet's cells.
    GridModel& model() { return *sheets_[static_cast<size_t>(sheet_) - 1]; }
    const GridModel& model() const { return *sheets_[static_cast<size_t>(sheet_) - 1]; }

    // Creates the view on first call (parented to parent) and returns it.
    QWidget* widget(QWidget* parent = nullptr);
    bool hasWidget() const { return !container_.isNull(); }
    // The view, brought up to date with a fill still waiting for the event
    // loop, so that whoever reads it sees what the sheet holds.
    QTableView* view() const;

  signals:
    void Click(int col, int row);
    void DblClick(int col, int row);
    void RightClick(int col, int row);
    // The user changed the view's current row or its selection (a press, a
    // drag, a key, Ctrl+A, a click in the empty area): told from the event
    // loop once the event's own handling has finished, never inside it, with
    // the current row before and after (equal when only the selection
    // changed). Input that comes before it is told is told with it. A click's
    // Click is told after the LeaveRow of its press. A change the program
    // makes itself is told at once.
    void LeaveRow(int row, int newRow);

  private:
    friend class GridView;
    struct Block {
        int col, row, col2, row2;
        bool operator==(const Block&) const = default;
    };
    static bool BlockAt(const std::vector<Block>& blocks, int index, int& col, int& row, int& col2, int& row2);
    // The user's input not yet told: what its change may be undone to.
    struct Avant {
        std::vector<Block> blocks;
        int current = 0;
        int anchor = 0;
        std::vector<Block> anchorBase;
    };
    // What waits to be told, in the order the user made it.
    struct Tell {
        bool click = false;
        int col = 0, row = 0;
        quint64 gesture = 0;  // the press it comes from, 0 for a key
    };
    const std::vector<Block>& blocksBeforeClick() const {
        if (told_) return told_->blocks;
        return blocks_;
    }
    void inputBegin();
    void inputEnd(quint64 gesture);
    void post(const Tell& tell);
    void tellPending();
    void pressBegin(const QPoint& pos, Qt::KeyboardModifiers modifiers);
    void pressEnd(const QPoint& pos, Qt::KeyboardModifiers modifiers);
    void releaseEnd();
    // Shift with a key or a press: the rows from the anchor to the row,
    // added to those selected when the anchor was set.
    void rangeTo(const QModelIndex& index);
    bool keyMoved(QKeyEvent* event);

    GridModel& active() { return *sheets_[static_cast<size_t>(activeSheet_) - 1]; }
    bool showsCurrentSheet() const;
    // The view follows the sheet: it exists, ReDraw is on and no fill waits.
    bool viewFollows() const { return view_ && reDraw_ && !fillPending_; }
    // Before a change of the row count: the view keeps what it shows until
    // finishFill, posted to the event loop, shows the sheet once.
    void beforeRowCountChange();
    void finishFill();
    template <class Fn>
    void forEachTarget(Fn fn);
    void setAttr(GridModel::Attr which, quint32 value);

    // View upkeep; all of them do nothing without a view or with ReDraw off.
    void cellChanged(int col, int row);
    void cellsChanged();
    void reshowSheet();
    void applyLayout();
    struct Mesures;
    int pixelsColonne(int col, const Mesures& m) const;
    void applySelectionToView();
    void applyScroll();
    void applyGeometry();
    void takeSelectionFromView();
    void onClicked(const QModelIndex& index);

    std::vector<std::unique_ptr<GridModel>> sheets_;
    int sheet_ = 1;
    int activeSheet_ = 1;
    int col_ = 1, row_ = 1, col2_ = 1, row2_ = 1;
    bool blockMode_ = false;
    bool reDraw_ = true;
    bool checkBoxToggles_ = true;
    int borderStyle_ = BorderStyleFixedSingle;
    int selectionMode_ = SelModeNormal;
    bool multiSelect_ = false;
    std::vector<Block> blocks_;
    std::map<int, QString> colMinText_;
    std::map<int, int> colDisplay_;
    int left_ = 0, top_ = 0, width_ = 4800, height_ = 3600;

    QPointer<QWidget> container_;
    QPointer<QTableView> view_;
    QPointer<QTabBar> tabs_;
    GridTableModel* shown_ = nullptr;    // owned by the container
    std::unique_ptr<GridModel> frozen_;  // what the view shows while ReDraw is off
    int rowToMakeCurrent_ = 0;           // SetActiveRow's row, until the view shows it
    // The row a Shift range starts from: the last row pressed or moved to
    // without Shift; a reload of the sheet makes the view forget its own.
    // anchorBase_: the blocks kept beside the range (those of a Ctrl press).
    int anchor_ = 0;
    std::vector<Block> anchorBase_;
    std::optional<Avant> avant_;  // before the input not yet told
    int inputDepth_ = 0;          // inside the view's handling of an input
    std::deque<Tell> tells_;
    bool changeQueued_ = false;   // a LeaveRow waits in tells_
    bool tellPosted_ = false;
    bool telling_ = false;
    std::optional<Avant> told_;   // of the LeaveRow being told
    quint64 gesture_ = 0;         // presses counted
    quint64 tellingGesture_ = 0;  // the press of the change being told
    quint64 givenUp_ = 0;         // the last press whose change was given up
    bool pressed_ = false;        // from a press until its release
    std::optional<Tell> clickOfRelease_;  // the Click the release being handled made
    std::optional<Avant> restore_;        // a given-up press's state, kept for its release
    bool syncing_ = false;               // our own changes to the view, not the user's
    bool fillPending_ = false;           // a row-count change waits for the event loop
    int layouts_ = 0;
};

}  // namespace dz
