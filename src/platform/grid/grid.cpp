/*
 * Drives a Qt table view from one or more in-memory sheets, each a GridModel, numbering rows and
 * columns from 1 with 0 for headers. Edits go to the sheet picked by SetSheet, while the view
 * shows the active one; where the two are the same, an edit repaints the cell or reloads the view.
 * When rows change in number or ReDraw is off, the view reads a frozen copy until reshowSheet puts
 * it back on the live sheet. The selection lives in blocks_ and is pushed to the view under
 * syncing_, which stops the view's signals from echoing back. User input runs between inputBegin
 * and inputEnd, and its outcome is queued and told by tellPending. Until widget() is first called
 * there is no view, and the settings are only stored.
 */
#include "platform/grid/grid.h"

#include "platform/tabs/sft_tabs.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <QTabBar>
#include <QTableView>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace dz {

namespace {

int TwipsToPixels(double twips) {
    return static_cast<int>(std::lround(twips / SpreadConstants::TwipsPerPixel));
}

// The item text's margin on each side, and the grid line.
int MargeCellule(const QWidget* view) {
    // The margin counts twice, for left and right, and the final 1 is the grid line. With a style
    // margin of 2 this gives 2 * (2 + 1) + 1 = 7 pixels.
    return 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1) + 1;
}

// Counts in letters without a zero digit, hence the n - 1 in both places: 26 gives "Z" and 27
// gives "AA". For 28, 27 % 26 = 1 puts down "B", then n becomes 27 / 26 = 1 and "A" goes in front:
// "AB". Zero or less gives an empty text.
QString ColumnLetters(int col) {
    QString letters;
    for (int n = col; n > 0; n = (n - 1) / 26) {
        letters.prepend(QChar(static_cast<char16_t>(u'A' + (n - 1) % 26)));
    }
    return letters;
}

}  // namespace

// Shows one GridModel to a QTableView: data rows and columns from 1 become
// the view's rows and columns from 0, header rows and column 0 its headers.
class GridTableModel final : public QAbstractTableModel {
  public:
    explicit GridTableModel(QObject* parent) : QAbstractTableModel(parent) {}

    // The reset makes the view forget its selection, current cell and row count, so the caller has
    // to lay out and select again; reshowSheet does so through applyLayout. The grid is only
    // pointed to and must outlive its use here.
    void show(const GridModel* grid) {
        beginResetModel();
        grid_ = grid;
        endResetModel();
    }
    // For a copy equal to what is shown: the view needs no refresh.
    void swapQuietly(const GridModel* grid) { grid_ = grid; }

    // Any row below 1 is a header row, and all header rows share one Qt header section, so that
    // whole section is repainted. The corner, column 0 of a header row, has no section and is told
    // to nobody.
    void cellChanged(int col, int row) {
        if (row < 1) {
            if (col >= 1) emit headerDataChanged(Qt::Horizontal, col - 1, col - 1);
        } else if (col == 0) {
            emit headerDataChanged(Qt::Vertical, row - 1, row - 1);
        } else {
            const QModelIndex at = index(row - 1, col - 1);
            emit dataChanged(at, at);
        }
    }
    // Every cell, every column header, and the row headers from first to
    // last (those shown: the others are painted afresh as they scroll in).
    void allChanged(int premiereLigne, int derniereLigne) {
        if (rowCount() > 0 && columnCount() > 0) {
            emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
        }
        if (columnCount() > 0) emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
        if (rowCount() > 0) {
            // The range is clamped into the sheet and kept in order. With 10 rows, a request for 4
            // to 30 tells 4 to 9, and the 0 to 0 of a hidden view tells the first row only.
            const int premiere = std::clamp(premiereLigne, 0, rowCount() - 1);
            emit headerDataChanged(Qt::Vertical, premiere, std::clamp(derniereLigne, premiere, rowCount() - 1));
        }
    }

    int rowCount(const QModelIndex& parent = {}) const override {
        // A valid parent means Qt asks for children of a cell; a flat table has none. Without a
        // grid the table is empty.
        return parent.isValid() || grid_ == nullptr ? 0 : grid_->maxRows();
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() || grid_ == nullptr ? 0 : grid_->maxCols();
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (grid_ == nullptr || !index.isValid()) return {};
        const int col = index.column() + 1;
        const int row = index.row() + 1;
        const bool box = grid_->isCheckBox(col, row);
        switch (role) {
            case Qt::DisplayRole:
                // A check box cell shows its tick alone: its text is the stored state, and would
                // otherwise be drawn next to the box.
                return box ? QVariant() : QVariant(grid_->text(col, row));
            case Qt::CheckStateRole:
                if (!box) return {};
                // Only the exact text "1" is ticked; an empty cell or any other text shows an
                // empty box.
                return grid_->text(col, row) == QStringLiteral("1") ? Qt::Checked : Qt::Unchecked;
            case Qt::BackgroundRole:
                // fromRgb ignores the alpha byte, so stored colours are drawn opaque.
                return QColor::fromRgb(grid_->attr(col, row, GridModel::Attr::Back));
            case Qt::ForegroundRole:
                return QColor::fromRgb(grid_->attr(col, row, GridModel::Attr::Fore));
            case Qt::TextAlignmentRole: {
                const quint32 align = grid_->attr(col, row, GridModel::Attr::Align);
                const Qt::Alignment h = align == GridModel::TypeHAlignRight    ? Qt::AlignRight
                                        : align == GridModel::TypeHAlignCenter ? Qt::AlignHCenter
                                                                               : Qt::AlignLeft;
                return QVariant::fromValue(h | Qt::AlignVCenter);
            }
            default:
                return {};
        }
    }

    // A row header shows the text of column 0, or the row's number if that is empty. A column
    // header stacks its header rows, one per line, and blank ones keep their line as long as one
    // row has text; if none has, the column's letters stand in, such as "C" for section 2.
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (grid_ == nullptr || role != Qt::DisplayRole) return {};
        if (orientation == Qt::Vertical) {
            const QString text = grid_->text(0, section + 1);
            return text.isEmpty() ? QString::number(section + 1) : text;
        }
        QStringList lines;
        bool any = false;
        for (int h = 0; h < grid_->headerRows(); ++h) {
            lines << grid_->text(section + 1, GridModel::SpreadHeader + h);
            any = any || !lines.back().isEmpty();
        }
        return any ? lines.join(QLatin1Char('\n')) : ColumnLetters(section + 1);
    }

    // Cells are neither editable nor user-checkable for Qt, so the view does not toggle a check
    // box by itself; tellPending does it when the click is told.
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }

  private:
    const GridModel* grid_ = nullptr;
};

// The table's view: each input is told to the control before and after the
// view applies it, so that the change it made is told once, after it.
class GridView : public QTableView {
  public:
    GridView(FpSpread* owner, QWidget* parent) : QTableView(parent), owner_(owner) {}

  protected:
    // pressBegin must come first: it records the selection as it was before the view alters it.
    // pressEnd comes last, so that a Shift range it builds replaces the one the view made.
    void mousePressEvent(QMouseEvent* event) override {
        const QPoint at = event->position().toPoint();
        owner_->pressBegin(at, event->modifiers());
        QTableView::mousePressEvent(event);
        owner_->pressEnd(at, event->modifiers());
    }
    // A drag can extend the selection between press and release, so the change is told under the
    // number of the press that began it.
    void mouseMoveEvent(QMouseEvent* event) override {
        owner_->inputBegin();
        QTableView::mouseMoveEvent(event);
        owner_->inputEnd(owner_->gesture_);
    }
    // releaseEnd closes the inputBegin made here on both of its paths; without that the depth
    // would stay above zero and later changes would go untold.
    void mouseReleaseEvent(QMouseEvent* event) override {
        owner_->inputBegin();
        QTableView::mouseReleaseEvent(event);
        owner_->releaseEnd();
    }
    // Keys carry gesture 0, which stands for no mouse press: giving up a key's change drops no
    // click.
    void keyPressEvent(QKeyEvent* event) override {
        owner_->inputBegin();
        if (!owner_->keyMoved(event)) QTableView::keyPressEvent(event);
        owner_->inputEnd(0);
    }

  private:
    // Calls the base class directly. Going through the override would enter keyMoved again without
    // end.
    void viewKeyPress(QKeyEvent* event) { QTableView::keyPressEvent(event); }
    QModelIndex cursorAfter(CursorAction action, Qt::KeyboardModifiers modifiers) {
        return moveCursor(action, modifiers);
    }

    friend class FpSpread;
    FpSpread* owner_;
};

// A first sheet is made at once, since the other methods look up a sheet without asking whether
// there is one.
FpSpread::FpSpread(QObject* parent) : QObject(parent) {
    SetSheetCount(1);
}

// The view, the tab bar and the table model are children of the container and go with it. If the
// parent widget has already deleted the container, the pointer is null and nothing happens.
FpSpread::~FpSpread() {
    delete container_.data();
}

// Edits go to sheet_ and the view shows activeSheet_. When they differ, an edit needs no repaint:
// the sheet is read in full when it becomes active.
bool FpSpread::showsCurrentSheet() const {
    return viewFollows() && sheet_ == activeSheet_;
}

// Whoever asks for the view must find it showing the live rows, so a reload still waiting in the
// event queue is done now.
QTableView* FpSpread::view() const {
    if (fillPending_) const_cast<FpSpread*>(this)->finishFill();
    return view_;
}

// Must run before the sheet changes: the view goes on reading a copy whose row count matches what
// it laid out. The reload is queued for the next turn of the event loop, so a loop that adds rows
// one by one does not lay the table out for each of them.
void FpSpread::beforeRowCountChange() {
    if (!showsCurrentSheet()) return;
    frozen_ = std::make_unique<GridModel>(active());
    shown_->swapQuietly(frozen_.get());
    fillPending_ = true;
    QMetaObject::invokeMethod(this, &FpSpread::finishFill, Qt::QueuedConnection);
}

// May run early through view(); the queued call then finds the flag down and does nothing.
void FpSpread::finishFill() {
    if (!fillPending_) return;
    fillPending_ = false;
    // With ReDraw off meanwhile, the view keeps its copy until ReDraw comes on.
    reshowSheet();
}

// At least one sheet remains, whatever the count asked for. New sheets go at the end and surplus
// ones are dropped from the end, with both sheet numbers pulled back into range.
void FpSpread::SetSheetCount(int count) {
    count = std::max(count, 1);
    while (SheetCount() < count) {
        sheets_.push_back(std::make_unique<GridModel>());
        // The new sheet is already counted here, so the first one is named "Sheet1".
        sheets_.back()->name = QStringLiteral("Sheet%1").arg(SheetCount());
    }
    const bool activeDropped = activeSheet_ > count;
    // The resize below destroys the sheet the view is still reading. When the view is not
    // following and has no copy yet, reshowSheet would not move it off that sheet, so it gets a
    // copy first.
    if (activeDropped && view_ && !frozen_ && !viewFollows()) {
        frozen_ = std::make_unique<GridModel>(active());
        shown_->swapQuietly(frozen_.get());
    }
    sheets_.resize(static_cast<size_t>(count));
    sheet_ = std::min(sheet_, count);
    activeSheet_ = std::min(activeSheet_, count);
    // If the active sheet went, say sheet 3 of a count now 2, the view has to be pointed at the
    // one that took its place. Otherwise its sheet still stands and only the tabs and layout need
    // refreshing.
    if (activeDropped) {
        reshowSheet();
    } else {
        applyLayout();
    }
}

// Picks the sheet that later edits go to, without changing what is on screen. A number out of
// range is ignored and the former choice stays.
void FpSpread::SetSheet(int sheet) {
    if (sheet >= 1 && sheet <= SheetCount()) sheet_ = sheet;
}

// Changes what is shown and leaves sheet_ alone: edits go on to the sheet last picked. The tab bar
// comes through here too, when the user changes tab.
void FpSpread::SetActiveSheet(int sheet) {
    if (sheet < 1 || sheet > SheetCount() || sheet == activeSheet_) return;
    // A view that is not following must keep its picture. Without a copy of its own it takes one
    // of the old sheet before activeSheet_ moves on.
    if (view_ && !frozen_ && !viewFollows()) {
        frozen_ = std::make_unique<GridModel>(active());
        shown_->swapQuietly(frozen_.get());
    }
    activeSheet_ = sheet;
    reshowSheet();
}

void FpSpread::SetSheetName(const QString& name) {
    model().name = name;
    applyLayout();
}

void FpSpread::SetMaxCols(int count) {
    model().setMaxCols(count);
    if (showsCurrentSheet()) reshowSheet();
}

void FpSpread::SetMaxRows(int count) {
    // A negative count is taken as 0. An unchanged count returns before beforeRowCountChange,
    // which would copy the whole sheet for nothing.
    if (std::max(count, 0) == model().maxRows()) return;
    beforeRowCountChange();
    model().setMaxRows(count);
}

void FpSpread::AppendDeferredRows(std::shared_ptr<const GridModel::RowFiller> filler, int count) {
    if (!filler || count <= 0) return;
    beforeRowCountChange();
    model().appendDeferredRows(std::move(filler), count);
}

void FpSpread::SetColHeaderRows(int count) {
    model().setHeaderRows(count);
    cellsChanged();
}

// Calls fn for the current cell, or in block mode for each cell of the block, whose corners may
// come in any order. A -1 at either end means the whole extent and is passed on as a single -1,
// not cell by cell: columns 4 to 2 with row -1 call fn for (2, -1), (3, -1) and (4, -1).
template <class Fn>
void FpSpread::forEachTarget(Fn fn) {
    if (!blockMode_) {
        fn(col_, row_);
        return;
    }
    const bool allCols = col_ == -1 || col2_ == -1;
    const bool allRows = row_ == -1 || row2_ == -1;
    const int c1 = allCols ? -1 : std::min(col_, col2_);
    const int c2 = allCols ? -1 : std::max(col_, col2_);
    const int r1 = allRows ? -1 : std::min(row_, row2_);
    const int r2 = allRows ? -1 : std::max(row_, row2_);
    for (int r = r1; r <= r2; ++r) {
        for (int c = c1; c <= c2; ++c) fn(c, r);
    }
}

void FpSpread::SetText(const QString& text) {
    forEachTarget([&](int c, int r) { SetText(c, r, text); });
}

void FpSpread::SetText(int col, int row, const QString& text) {
    model().setText(col, row, text);
    cellChanged(col, row);
}

// A row one past the last is allowed and adds at the end: with 5 rows, 6 is valid and 7 is
// ignored.
void FpSpread::InsertRows(int row, int count) {
    if (count <= 0 || row < 1 || row > MaxRows() + 1) return;
    beforeRowCountChange();
    model().insertRows(row, count);
}

void FpSpread::DeleteRows(int row, int count) {
    if (count <= 0 || row < 1 || row > MaxRows()) return;
    beforeRowCountChange();
    model().deleteRows(row, count);
}

void FpSpread::setAttr(GridModel::Attr which, quint32 value) {
    forEachTarget([&](int c, int r) {
        model().setAttr(c, r, which, value);
        // A -1 stands for a whole row, column or sheet, which cellChanged cannot name as one cell,
        // so everything is repainted.
        if (c == -1 || r == -1) {
            cellsChanged();
        } else {
            cellChanged(c, r);
        }
    });
}

// Reads the current cell alone, even in block mode, where the setter writes the whole block.
QColor FpSpread::BackColor() const {
    return QColor::fromRgb(model().attr(col_, row_, GridModel::Attr::Back));
}

void FpSpread::SetBackColor(const QColor& color) {
    setAttr(GridModel::Attr::Back, color.rgb());
}

QColor FpSpread::ForeColor() const {
    return QColor::fromRgb(model().attr(col_, row_, GridModel::Attr::Fore));
}

void FpSpread::SetForeColor(const QColor& color) {
    setAttr(GridModel::Attr::Fore, color.rgb());
}

void FpSpread::SetOddEvenRowColor(const QColor& oddBack, const QColor& oddFore,
                                  const QColor& evenBack, const QColor& evenFore) {
    model().setOddEvenRowColor(oddBack.rgb(), oddFore.rgb(), evenBack.rgb(), evenFore.rgb());
    cellsChanged();
}

void FpSpread::GetOddEvenRowColor(QColor& oddBack, QColor& oddFore, QColor& evenBack,
                                  QColor& evenFore) const {
    QRgb colors[4];
    model().oddEvenRowColor(colors[0], colors[1], colors[2], colors[3]);
    oddBack = QColor::fromRgb(colors[0]);
    oddFore = QColor::fromRgb(colors[1]);
    evenBack = QColor::fromRgb(colors[2]);
    evenFore = QColor::fromRgb(colors[3]);
}

int FpSpread::CellType() const {
    return static_cast<int>(model().attr(col_, row_, GridModel::Attr::Type));
}

void FpSpread::SetCellType(int type) {
    setAttr(GridModel::Attr::Type, static_cast<quint32>(type));
}

int FpSpread::TypeHAlign() const {
    return static_cast<int>(model().attr(col_, row_, GridModel::Attr::Align));
}

void FpSpread::SetTypeHAlign(int align) {
    setAttr(GridModel::Attr::Align, static_cast<quint32>(align));
}

// A setter that changes nothing lays nothing out again: the tables are set up
// column by column at each resize, and a layout of a thousand rows is dear.
void FpSpread::SetBorderStyle(int style) {
    if (style == borderStyle_) return;
    borderStyle_ = style;
    applyLayout();
}

void FpSpread::SetColWidth(int col, double width) {
    if (model().setColWidth(col, width) && showsCurrentSheet()) applyLayout();
}

int FpSpread::ColWidthToTwips(double width) {
    return static_cast<int>(std::lround(width * TwipsPerColWidthUnit));
}

double FpSpread::TwipsToColWidth(int twips) {
    return static_cast<double>(twips) / TwipsPerColWidthUnit;
}

void FpSpread::SetColHidden(bool hidden) {
    if (model().setColHidden(col_, hidden) && showsCurrentSheet()) applyLayout();
}

void FpSpread::SetRowHidden(bool hidden) {
    if (model().setRowHidden(row_, hidden) && showsCurrentSheet()) applyLayout();
}

void FpSpread::SetReDraw(bool on) {
    if (on == reDraw_) return;
    reDraw_ = on;
    // With no view yet there is nothing to freeze: widget() takes the copy itself if it is built
    // while ReDraw is off.
    if (!view_) return;
    if (!on) {
        // A fill that waits already left the view its copy.
        if (fillPending_) return;
        // From here on writes land in the live sheet while the view keeps a
        // copy of what it showed; switching back shows them all at once.
        frozen_ = std::make_unique<GridModel>(active());
        shown_->swapQuietly(frozen_.get());
        return;
    }
    reshowSheet();
}

void FpSpread::SetSelectionMode(int mode) {
    if (mode == selectionMode_) return;
    selectionMode_ = mode;
    applyLayout();
}

void FpSpread::SetMultiSelect(bool on) {
    if (on == multiSelect_) return;
    multiSelect_ = on;
    applyLayout();
}

// The selection is read by index from 0 until this returns false. On false the four outputs are
// left as they were.
bool FpSpread::BlockAt(const std::vector<Block>& blocks, int index, int& col, int& row, int& col2, int& row2) {
    if (index < 0 || index >= static_cast<int>(blocks.size())) return false;
    const Block& b = blocks[static_cast<size_t>(index)];
    col = b.col;
    row = b.row;
    col2 = b.col2;
    row2 = b.row2;
    return true;
}

bool FpSpread::GetSelection(int index, int& col, int& row, int& col2, int& row2) const {
    return BlockAt(blocks_, index, col, row, col2, row2);
}

bool FpSpread::GetSelectionBeforeClick(int index, int& col, int& row, int& col2, int& row2) const {
    return BlockAt(blocksBeforeClick(), index, col, row, col2, row2);
}

void FpSpread::SetSelection(int col, int row, int col2, int row2) {
    blocks_.clear();
    AddSelection(col, row, col2, row2);
}

// Corners are put in order, top left first. A lone -1 therefore ends up first: columns -1 and 3
// are stored as -1 to 3, which applySelectionToView reads as columns 1 to 3.
void FpSpread::AddSelection(int col, int row, int col2, int row2) {
    blocks_.push_back(
        {std::min(col, col2), std::min(row, row2), std::max(col, col2), std::max(row, row2)});
    applySelectionToView();
}

void FpSpread::ClearSelection() {
    blocks_.clear();
    applySelectionToView();
}

// Selects the row across all columns, asks for it to become current and makes it the start of the
// next Shift range. The request waits in rowToMakeCurrent_ until applySelectionToView can carry it
// out.
void FpSpread::SetActiveRow(int row) {
    if (row < 1 || row > MaxRows()) return;
    blocks_.clear();
    blocks_.push_back({-1, row, -1, row});
    rowToMakeCurrent_ = row;
    anchor_ = row;
    applySelectionToView();
}

// Moves the current row only; the selected blocks stay as they are.
void FpSpread::SetCurrentRow(int row) {
    if (row < 1 || row > MaxRows()) return;
    rowToMakeCurrent_ = row;
    applySelectionToView();
}

// Works only from inside a LeaveRow handler called by tellPending, the one time told_ is set;
// elsewhere it does nothing. It puts back the selection, the current row and the Shift anchor as
// they were before the input.
void FpSpread::CancelClick() {
    if (!told_) return;
    restore_ = told_;
    blocks_ = told_->blocks;
    anchor_ = told_->anchor;
    anchorBase_ = told_->anchorBase;
    rowToMakeCurrent_ = told_->current;
    applySelectionToView();
    // Row 0 means that no row was current. applySelectionToView skips a 0, so the current cell has
    // to be cleared by hand.
    if (told_->current == 0 && viewFollows()) {
        syncing_ = true;
        view_->selectionModel()->clearCurrentIndex();
        syncing_ = false;
    }
    // Marks the gesture so that tellPending drops a click still queued for it.
    givenUp_ = tellingGesture_;
    // A press whose release is still to come: the release must not bring
    // the change back (a press on a selected row selects at its release).
    if (!(pressed_ && givenUp_ != 0 && givenUp_ == gesture_)) restore_.reset();
}

// Calls may nest, and only the outermost one takes the snapshot that the change is later measured
// against.
void FpSpread::inputBegin() {
    // Input that comes before the change of earlier input was told joins it:
    // a give-up goes back to before both.
    if (inputDepth_++ == 0 && !changeQueued_) avant_ = Avant{blocks_, ActiveRow(), anchor_, anchorBase_};
}

void FpSpread::inputEnd(quint64 gesture) {
    // The depth must come down on every call, so the decrement stands first in the condition.
    // Nested ends, and ends while a change is already queued, add no second message.
    if (--inputDepth_ > 0 || !avant_ || changeQueued_) return;
    // Input that leaves both the selected blocks and the current row as they were is not told,
    // such as a press on the row already selected and current.
    if (blocks_ == avant_->blocks && ActiveRow() == avant_->current) return;
    changeQueued_ = true;
    post(Tell{false, 0, 0, gesture});
}

// One queued call empties the whole list, so no second one is posted while the first is on its
// way.
void FpSpread::post(const Tell& tell) {
    tells_.push_back(tell);
    if (tellPosted_) return;
    tellPosted_ = true;
    QMetaObject::invokeMethod(this, &FpSpread::tellPending, Qt::QueuedConnection);
}

// Sends the queued changes and clicks in order, outside the view's own event handling, so that a
// handler may reload or change the table. The posted flag falls first, which lets a handler's own
// input queue another call.
void FpSpread::tellPending() {
    tellPosted_ = false;
    // A handler's own waits turn the loop: what comes meanwhile is told
    // after it, by this loop.
    if (telling_) return;
    telling_ = true;
    while (!tells_.empty()) {
        const Tell t = tells_.front();
        tells_.pop_front();
        if (!t.click) {
            // Lowering the flag and moving the snapshot out lets input that arrives during the
            // handler take a snapshot of its own.
            changeQueued_ = false;
            if (!avant_) continue;
            told_ = std::move(avant_);
            avant_.reset();
            const int avant = told_->current;
            int apres = ActiveRow();
            // Row 0 here means no current row, or a reload still pending. The change is then
            // reported as staying on its row, such as 4 to 4, rather than as a move to row 0.
            if (apres == 0) apres = avant;
            tellingGesture_ = t.gesture;
            emit LeaveRow(avant, apres);
            // Closes the window in which CancelClick has an effect.
            told_.reset();
            continue;
        }
        if (t.gesture != 0 && t.gesture == givenUp_) continue;
        // The sheet is looked up again, and the cell checked against its size, because handlers
        // that ran since the click may have switched sheets or removed rows.
        GridModel& shownSheet = active();
        if (checkBoxToggles_ && t.row >= 1 && t.row <= shownSheet.maxRows() && t.col >= 1 &&
            t.col <= shownSheet.maxCols() && shownSheet.isCheckBox(t.col, t.row)) {
            const bool ticked = shownSheet.text(t.col, t.row) == QStringLiteral("1");
            // Writes to the active sheet, the one clicked on, and not through SetText, which goes
            // to the sheet picked for edits. The toggle precedes Click, so a handler reads the new
            // state.
            shownSheet.setText(t.col, t.row, ticked ? QStringLiteral("0") : QStringLiteral("1"));
            if (viewFollows()) shown_->cellChanged(t.col, t.row);
        }
        emit Click(t.col, t.row);
    }
    telling_ = false;
}

// Each press opens a new gesture number, shared by its change and its click. The anchor is set
// before the view handles the press: a Shift press keeps the old one, since it extends from there.
void FpSpread::pressBegin(const QPoint& pos, Qt::KeyboardModifiers modifiers) {
    ++gesture_;
    pressed_ = true;
    restore_.reset();
    inputBegin();
    if (!view_ || !viewFollows()) return;
    const QModelIndex at = view_->indexAt(pos);
    if (!at.isValid() || (modifiers & Qt::ShiftModifier)) return;
    anchor_ = at.row() + 1;
    // With Ctrl the present selection is kept as the base that a later Shift range adds to: with
    // row 2 selected, Ctrl on 5 and then Shift on 8 gives row 2 and rows 5 to 8. A plain press
    // starts from nothing.
    if (modifiers & Qt::ControlModifier)
        anchorBase_ = blocks_;
    else
        anchorBase_.clear();
}

void FpSpread::pressEnd(const QPoint& pos, Qt::KeyboardModifiers modifiers) {
    // The view's own Shift range runs from where its memory says, which a
    // reload of the sheet or a given-up press has made wrong: the range is
    // the table's, from its anchor.
    if ((modifiers & Qt::ShiftModifier) && view_ && viewFollows()) {
        const QModelIndex at = view_->indexAt(pos);
        if (at.isValid()) rangeTo(at);
    }
    inputEnd(gesture_);
}

void FpSpread::releaseEnd() {
    pressed_ = false;
    // The press's change was given up while its release waited: what the
    // release selected is undone too, and it is no click.
    if (restore_ && givenUp_ == gesture_) {
        blocks_ = restore_->blocks;
        rowToMakeCurrent_ = restore_->current;
        applySelectionToView();
        restore_.reset();
        // Balances the release's inputBegin without going through inputEnd, which could tell the
        // change just undone.
        --inputDepth_;
        clickOfRelease_.reset();
        return;
    }
    restore_.reset();
    inputEnd(gesture_);
    // Posted after the change, so LeaveRow reaches the handlers before Click, and a handler giving
    // up the change also stops the click.
    if (clickOfRelease_) post(*clickOfRelease_);
    clickOfRelease_.reset();
}

// Selects whole rows from the anchor to the given row, on top of anchorBase_. An anchor of 7 and a
// target of row 3 give rows 3 to 7, and the anchor stays at 7 for the next Shift. It does nothing
// unless the view selects several whole rows.
void FpSpread::rangeTo(const QModelIndex& index) {
    if (view_->selectionMode() != QAbstractItemView::ExtendedSelection ||
        view_->selectionBehavior() != QAbstractItemView::SelectRows)
        return;
    const int row = index.row() + 1;
    // The anchor may be unset, or past the end after rows were removed. The range then starts from
    // the current row, or from the target itself if there is none.
    if (anchor_ < 1 || anchor_ > active().maxRows()) {
        anchor_ = ActiveRow() > 0 ? ActiveRow() : row;
        anchorBase_.clear();
    }
    // The move is made quietly, so that the currentRowChanged handler does not take it for a move
    // to tell; inputEnd finds it by comparing rows.
    syncing_ = true;
    view_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    syncing_ = false;
    blocks_ = anchorBase_;
    blocks_.push_back({-1, std::min(anchor_, row), -1, std::max(anchor_, row)});
    applySelectionToView();
    view_->scrollTo(index);
}

// Returns true when the key has been dealt with, and false to leave it to the view's own handling.
// Only the keys listed take part; with Shift they extend the range from the table's anchor, as a
// Shift press does.
bool FpSpread::keyMoved(QKeyEvent* event) {
    QAbstractItemView::CursorAction action = QAbstractItemView::MoveDown;
    switch (event->key()) {
        case Qt::Key_Up: action = QAbstractItemView::MoveUp; break;
        case Qt::Key_Down: action = QAbstractItemView::MoveDown; break;
        case Qt::Key_PageUp: action = QAbstractItemView::MovePageUp; break;
        case Qt::Key_PageDown: action = QAbstractItemView::MovePageDown; break;
        case Qt::Key_Home: action = QAbstractItemView::MoveHome; break;
        case Qt::Key_End: action = QAbstractItemView::MoveEnd; break;
        default: return false;
    }
    if (!view_ || !viewFollows()) return false;
    auto* vue = static_cast<GridView*>(view_.data());
    if (!(event->modifiers() & Qt::ShiftModifier)) {
        // The view moves; the row it moved to starts the next range.
        vue->viewKeyPress(event);
        // Read after the view has moved, so the anchor is the row arrived at. With Ctrl the
        // selection is kept as the base for the next range.
        if (ActiveRow() > 0) {
            anchor_ = ActiveRow();
            if (event->modifiers() & Qt::ControlModifier)
                anchorBase_ = blocks_;
            else
                anchorBase_.clear();
        }
        return true;
    }
    if (view_->selectionMode() != QAbstractItemView::ExtendedSelection ||
        view_->selectionBehavior() != QAbstractItemView::SelectRows)
        return false;
    // moveCursor only works out where the key would lead; rangeTo then makes the move.
    const QModelIndex vers = vue->cursorAfter(action, event->modifiers());
    if (!vers.isValid()) return false;
    rangeTo(vers);
    event->accept();
    return true;
}

int FpSpread::ActiveRow() const {
    // While a reload waits, the view's current cell belongs to the old copy, whose row numbers may
    // no longer match the sheet, so no row is reported.
    if (!view_ || fillPending_) return 0;
    const QModelIndex i = view_->selectionModel()->currentIndex();
    return i.isValid() ? i.row() + 1 : 0;
}

// Blocks hold row numbers, not contents: after the reload the same positions are selected,
// whatever rows the sort has put there.
bool FpSpread::Sort(int col, int row, int col2, int row2, int sortBy, int keyCol, int order) {
    const bool sorted = model().sort(col, row, col2, row2, sortBy, keyCol, order);
    if (sorted && showsCurrentSheet()) reshowSheet();
    return sorted;
}

int FpSpread::SearchCol(int col, int row, int row2, const QString& text, int /*flags*/) const {
    return model().searchCol(col, row, row2, text);
}

// Kept in the sheet itself, so each sheet returns to its own place when it is shown again.
void FpSpread::SetTopRow(int row) {
    if (row < 1 || row > MaxRows()) return;
    model().topRow = row;
    if (showsCurrentSheet()) applyScroll();
}

void FpSpread::SetLeftCol(int col) {
    if (col < 1 || col > MaxCols()) return;
    model().leftCol = col;
    if (showsCurrentSheet()) applyScroll();
}

void FpSpread::SetLeft(int twips) {
    left_ = twips;
    applyGeometry();
}

void FpSpread::SetTop(int twips) {
    top_ = twips;
    applyGeometry();
}

void FpSpread::SetWidth(int twips) {
    width_ = twips;
    applyGeometry();
}

void FpSpread::SetHeight(int twips) {
    height_ = twips;
    applyGeometry();
}

void FpSpread::cellChanged(int col, int row) {
    if (showsCurrentSheet()) shown_->cellChanged(col, row);
}

void FpSpread::cellsChanged() {
    if (!showsCurrentSheet()) return;
    // The row headers are told of the rows in sight only: a header walks
    // every section it is told of, and a year of history has a hundred
    // thousand of them for each change of a column's style.
    int premiere = 0;
    int derniere = 0;
    // A view that is not visible leaves the range at 0 to 0. No row can be seen then, so telling a
    // single header is enough.
    if (view_ && view_->isVisible() && view_->viewport()->height() > 0) {
        premiere = std::max(view_->rowAt(0), 0);
        const int bas = view_->rowAt(view_->viewport()->height() - 1);
        // None at the bottom: the rows end above it.
        derniere = bas >= 0 ? bas : active().maxRows() - 1;
    }
    shown_->allChanged(premiere, derniere);
}

// Puts the view back on the live sheet. show() has to come before the copy is freed, since the
// model points at the copy until then; applyLayout then restores the widths, selection and
// scrolling that the reset lost.
void FpSpread::reshowSheet() {
    if (!viewFollows()) return;
    syncing_ = true;
    shown_->show(&active());
    frozen_.reset();
    syncing_ = false;
    applyLayout();
}

// Held by column number for the whole control, so it applies to whichever sheet is shown.
void FpSpread::SetColMinText(int col, const QString& sample) {
    colMinText_[col] = sample;
    if (showsCurrentSheet()) applyLayout();
}

void FpSpread::SetColDisplayPosition(int col, int position) {
    colDisplay_[col] = position;
    if (showsCurrentSheet()) applyLayout();
}

// The fonts' figures a layout measures every column with, read once.
// The header's letters as the header draws the section of the current
// cell: bold. A column as wide as its caption in bold keeps it whole when
// a row is selected.
static QFontMetrics EnteteGras(const QTableView* v) {
    QFont f = v->horizontalHeader()->font();
    f.setBold(true);
    return QFontMetrics(f);
}

struct FpSpread::Mesures {
    QFontMetricsF cellule;
    // Measured with cellule, so it must stay declared after it: members are initialised in the
    // order of declaration.
    double zero;
    int marge;
    QFontMetrics entete;
    int margeEntete;
    explicit Mesures(const QTableView* v)
        : cellule(v->font()),
          zero(cellule.horizontalAdvance(QLatin1Char('0'))),
          marge(MargeCellule(v)),
          entete(EnteteGras(v)),
          margeEntete(2 * v->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr,
                                                  v->horizontalHeader())) {}
};

int FpSpread::ColPixels(int col) const {
    if (!view_) return 0;
    return pixelsColonne(col, Mesures(view_));
}

// A width counts characters "0": 8 units at 7 pixels with a margin of 7 give 8 * 7 + 7 = 63
// pixels. The column is then widened, never narrowed, to hold its sample text and its header. A
// width of 0 or less gives 0 before either is looked at.
int FpSpread::pixelsColonne(int col, const Mesures& m) const {
    const double units = model().colWidth(col);
    if (units <= 0) return 0;
    int px = int(std::lround(units * m.zero)) + m.marge;
    if (const auto it = colMinText_.find(col); it != colMinText_.end())
        px = std::max(px, int(std::ceil(m.cellule.horizontalAdvance(it->second))) + m.marge);
    // Column 0 is the row header and has no caption of its own, and when row 0 is hidden the
    // captions are not on screen, so neither case widens the column.
    if (col >= 1 && !model().rowHidden(0)) {
        const QString entete =
            shown_->headerData(col - 1, Qt::Horizontal, Qt::DisplayRole).toString();
        if (!entete.isEmpty())
            px = std::max(px, m.entete.horizontalAdvance(entete) + m.margeEntete);
    }
    return px;
}

void FpSpread::applyLayout() {
    if (!viewFollows()) return;
    ++layouts_;
    // Held until the tabs are set, so that resizing, hiding and tab changes made here are not
    // taken for the user's.
    syncing_ = true;
    const GridModel& m = active();
    const Mesures mesures(view_);
    for (int c = 1; c <= m.maxCols(); ++c) {
        view_->setColumnWidth(c - 1, pixelsColonne(c, mesures));
        view_->setColumnHidden(c - 1, m.colHidden(c));
    }
    QHeaderView* entetes = view_->horizontalHeader();
    // moveSection counts visual places, so the column's present place is looked up first; each
    // move also shifts the columns in between. Positions outside the sheet shown are passed over.
    for (const auto& [col, position] : colDisplay_)
        if (col >= 1 && col <= m.maxCols() && position >= 1 && position <= m.maxCols())
            entetes->moveSection(entetes->visualIndex(col - 1), position - 1);
    // Most tables hide no row, and a year of history is a hundred thousand
    // rows that each layout would otherwise walk in the view.
    if (m.anyRowHidden() || view_->verticalHeader()->hiddenSectionCount() > 0)
        for (int r = 1; r <= m.maxRows(); ++r) view_->setRowHidden(r - 1, m.rowHidden(r));
    view_->horizontalHeader()->setVisible(!m.rowHidden(0));
    view_->verticalHeader()->setVisible(!m.colHidden(0));
    // The row header shows each row's number: as wide as the largest one,
    // whatever width its column was given for the first rows.
    int entetesLignes = pixelsColonne(0, mesures);
    if (m.maxRows() > 0)
        entetesLignes = std::max(entetesLignes, mesures.entete.horizontalAdvance(QString::number(
                                                    m.maxRows())) + mesures.margeEntete);
    view_->verticalHeader()->setFixedWidth(entetesLignes);
    view_->setFrameShape(borderStyle_ == BorderStyleNone ? QFrame::NoFrame : QFrame::Box);

    const bool rows = selectionMode_ == SelModeSingleRow || selectionMode_ == SelModeMultiRow;
    // Several rows can be selected either through the multi-row mode or through multiSelect_ on
    // top of the single-row mode. Both give ExtendedSelection with whole rows, the pair that
    // rangeTo requires.
    const bool several = selectionMode_ == SelModeMultiRow || multiSelect_;
    view_->setSelectionBehavior(rows ? QAbstractItemView::SelectRows
                                     : QAbstractItemView::SelectItems);
    view_->setSelectionMode(several ? QAbstractItemView::ExtendedSelection
                                    : QAbstractItemView::SingleSelection);

    while (tabs_->count() > SheetCount()) tabs_->removeTab(tabs_->count() - 1);
    // Surplus tabs are gone by now; the rest are renamed in place and missing ones added, which
    // keeps tab s - 1 matched to sheet s.
    for (int s = 1; s <= SheetCount(); ++s) {
        const QString name = sheets_[static_cast<size_t>(s) - 1]->name;
        if (s > tabs_->count()) {
            tabs_->addTab(name);
        } else {
            tabs_->setTabText(s - 1, name);
        }
    }
    tabs_->setCurrentIndex(activeSheet_ - 1);
    tabs_->setVisible(SheetCount() > 1);
    // Lowered before the selection is applied: bringing a new current row into sight must reach
    // the scroll bar's handler, which stores topRow, or applyScroll would scroll back to the old
    // place.
    syncing_ = false;
    applySelectionToView();
    applyScroll();
}

void FpSpread::applySelectionToView() {
    if (!viewFollows()) return;
    const GridModel& m = active();
    QItemSelection selection;
    // Blocks are trimmed to the sheet for the view only; blocks_ keeps them whole. With 12 rows, a
    // block of rows 5 to 20 selects 5 to 12, and one of 15 to 20 is skipped.
    for (const Block& b : blocks_) {
        const int c1 = b.col == -1 ? 1 : std::max(b.col, 1);
        const int c2 = b.col2 == -1 ? m.maxCols() : std::min(b.col2, m.maxCols());
        const int r1 = b.row == -1 ? 1 : std::max(b.row, 1);
        const int r2 = b.row2 == -1 ? m.maxRows() : std::min(b.row2, m.maxRows());
        if (c1 > c2 || r1 > r2) continue;
        selection.select(shown_->index(r1 - 1, c1 - 1), shown_->index(r2 - 1, c2 - 1));
    }
    // Without this, selectionChanged would have takeSelectionFromView replace blocks_ with the
    // trimmed selection.
    syncing_ = true;
    view_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    QModelIndex courant;
    // The request is kept until the row exists and the sheet picked for edits is the one shown,
    // and is then used up, so that later layouts do not pull the user back to it.
    if (rowToMakeCurrent_ >= 1 && rowToMakeCurrent_ <= m.maxRows() && showsCurrentSheet()) {
        // The current cell goes in the first column not hidden, or in the last one if all are.
        int colonne = 0;
        while (colonne < m.maxCols() - 1 && view_->isColumnHidden(colonne)) ++colonne;
        courant = shown_->index(rowToMakeCurrent_ - 1, colonne);
        view_->selectionModel()->setCurrentIndex(courant, QItemSelectionModel::NoUpdate);
        rowToMakeCurrent_ = 0;
    }
    syncing_ = false;
    // In sight; the first row shown is then the sheet's own.
    if (courant.isValid()) {
        view_->doItemsLayout();
        view_->scrollTo(courant);
    }
}

void FpSpread::applyScroll() {
    if (!viewFollows()) return;
    const GridModel& m = active();
    // The bar stops at its own maximum, and the handler must not store that as the sheet's choice.
    // With 20 of 100 rows in sight, asking for row 95 shows the end of the sheet while topRow
    // stays 95.
    syncing_ = true;
    // The scroll range follows the laid-out rows, which may not be laid out yet.
    view_->doItemsLayout();
    // The bars scroll by pixels, so the wanted row or column is turned into its pixel position. A
    // row past the end, as in an empty sheet, moves nothing.
    if (m.topRow <= m.maxRows()) {
        view_->verticalScrollBar()->setValue(
            view_->verticalHeader()->sectionPosition(m.topRow - 1));
    }
    if (m.leftCol <= m.maxCols()) {
        view_->horizontalScrollBar()->setValue(
            view_->horizontalHeader()->sectionPosition(m.leftCol - 1));
    }
    syncing_ = false;
}

void FpSpread::applyGeometry() {
    if (!container_) return;
    // A tab strip's page starts below the tabs; places count from the strip.
    const QWidget* parent = container_->parentWidget();
    // A parent without the property gives 0, so its children are placed as they are. Otherwise a
    // top of 900 with an origin of 300 lands at 600 twips.
    const int origine = parent ? parent->property(kProprieteOrigineTwips).toInt() : 0;
    container_->setGeometry(TwipsToPixels(left_), TwipsToPixels(top_ - origine),
                            TwipsToPixels(width_), TwipsToPixels(height_));
}

void FpSpread::takeSelectionFromView() {
    if (syncing_ || !view_) return;
    const bool rows = view_->selectionBehavior() == QAbstractItemView::SelectRows;
    blocks_.clear();
    for (const QItemSelectionRange& range : view_->selectionModel()->selection()) {
        Block b{range.left() + 1, range.top() + 1, range.right() + 1, range.bottom() + 1};
        // Whole rows are stored with -1 for the columns, as SetActiveRow and rangeTo store them,
        // so that equal selections compare equal and still hold if the number of columns changes.
        if (rows) b.col = b.col2 = -1;
        blocks_.push_back(b);
    }
    // The selection model promises no order for its ranges, while inputEnd compares the lists item
    // by item; unsorted, the same selection could pass for a change.
    std::sort(blocks_.begin(), blocks_.end(), [](const Block& a, const Block& b) {
        return a.row != b.row ? a.row < b.row : a.col < b.col;
    });
}

// The view reports a click while it handles the release, before releaseEnd lowers pressed_. The
// click is kept until then; one that comes with no press under way is posted with gesture 0.
void FpSpread::onClicked(const QModelIndex& index) {
    const Tell t{true, index.column() + 1, index.row() + 1, pressed_ ? gesture_ : 0};
    // Told after the change its release may still make.
    if (pressed_)
        clickOfRelease_ = t;
    else
        post(t);
}

// Builds the view at the first call; later calls return the same container and ignore the parent
// given.
QWidget* FpSpread::widget(QWidget* parent) {
    if (container_) return container_;
    container_ = new QWidget(parent);
    container_->setObjectName(objectName());
    auto* layout = new QVBoxLayout(container_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    view_ = new GridView(this, container_);
    tabs_ = new QTabBar(container_);
    layout->addWidget(view_);
    layout->addWidget(tabs_);
    shown_ = new GridTableModel(container_);
    if (!reDraw_) frozen_ = std::make_unique<GridModel>(active());
    shown_->show(reDraw_ ? &active() : frozen_.get());
    // setModel gives the view a new selection model, so the connections to selectionModel() below
    // must come after it.
    view_->setModel(shown_);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Narrow columns (a check box, a colour mark) keep the width they were given.
    view_->horizontalHeader()->setMinimumSectionSize(0);
    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    // Whole pixels, so that the first row shown is exactly the one asked for.
    view_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);

    connect(view_, &QAbstractItemView::clicked, this,
            [this](const QModelIndex& index) { onClicked(index); });
    connect(view_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        emit DblClick(index.column() + 1, index.row() + 1);
    });
    connect(view_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        const QModelIndex index = view_->indexAt(pos);
        if (index.isValid()) emit RightClick(index.column() + 1, index.row() + 1);
    });
    connect(view_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& now, const QModelIndex& before) {
                if (syncing_ || !now.isValid()) return;
                const int avant = before.isValid() ? before.row() + 1 : 0;
                // The user's: told once the input's handling is done.
                if (inputDepth_ > 0) return;
                // The program's own move.
                emit LeaveRow(avant, now.row() + 1);
            });
    // Header clicks are told at once, not through the queue, with row 0 for a column header and
    // column 0 for a row header.
    connect(view_->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int section) { emit Click(section + 1, 0); });
    connect(view_->verticalHeader(), &QHeaderView::sectionClicked, this,
            [this](int section) { emit Click(0, section + 1); });
    connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { takeSelectionFromView(); });
    connect(view_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        const int first = view_->verticalHeader()->logicalIndexAt(0);
        // Only the user's scrolling is stored, as the sheet's new first row. With no rows there is
        // no section at the top, first is -1 and topRow keeps its value.
        if (!syncing_ && viewFollows() && first >= 0) active().topRow = first + 1;
    });
    connect(view_->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        const int first = view_->horizontalHeader()->logicalIndexAt(0);
        if (!syncing_ && viewFollows() && first >= 0) active().leftCol = first + 1;
    });
    connect(tabs_, &QTabBar::currentChanged, this, [this](int index) {
        if (!syncing_) SetActiveSheet(index + 1);
    });

    // Places and sizes set before the view existed were only stored, and take effect now. With
    // ReDraw off the layout waits until reshowSheet.
    applyGeometry();
    if (reDraw_) applyLayout();
    return container_;
}

}  // namespace dz
