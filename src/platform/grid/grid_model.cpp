/*
 * Holds a sheet's cells sparsely: each row is a line of (column, cell) pairs sorted by column, and
 * reading a missing cell does not create it. Row numbers go through lineAt and cells through
 * cellAt, which first runs the row's filler if one still waits; texts, searches and sorting build
 * on that. Colours, cell type and alignment can be set on the sheet, a row, a column or a cell.
 * Each setting takes a stamp from one shared clock, and reading a data cell's attribute keeps the
 * latest, whatever its level.
 */
#include "platform/grid/grid_model.h"

#include <algorithm>
#include <numeric>
#include <optional>

namespace dz {

namespace {

constexpr quint32 DefaultOf(GridModel::Attr which) {
    switch (which) {
        case GridModel::Attr::Back:
            return GridModel::DefaultBack;
        case GridModel::Attr::Fore:
            return GridModel::DefaultFore;
        case GridModel::Attr::Type:
            return GridModel::CellTypeEdit;
        case GridModel::Attr::Align:
            return GridModel::TypeHAlignLeft;
    }
    return 0;
}

// Numbers before texts, so that the order stays a strict weak one.
bool SortsBefore(const QString& a, const QString& b) {
    // An empty text is not a number, so it sorts after the numbers but before other texts: "9",
    // "10", "", "abc".
    bool aNumber = false;
    bool bNumber = false;
    const double x = a.toDouble(&aNumber);
    const double y = b.toDouble(&bNumber);
    if (aNumber && bNumber) return x < y;
    if (aNumber != bNumber) return aNumber;
    return QString::compare(a, b, Qt::CaseInsensitive) < 0;
}

}  // namespace

// The order matters: setMaxCols creates columns_[0], the row-header column, whose width is then
// set apart from the default.
GridModel::GridModel() {
    headers_.resize(1);
    setMaxCols(10);
    setMaxRows(10);
    columns_[0].width = 4.0;
}

GridModel::Line GridModel::blankLine() const {
    return Line{};
}

namespace {

// Where the column's cell is, or would go, in a line's cells.
template <class Cells>
auto PlaceDe(Cells& cells, int col) {
    // Needs the cells sorted by column, each column once; whoever inserts must do so at this place
    // to keep it so.
    return std::lower_bound(cells.begin(), cells.end(), col,
                            [](const auto& c, int colonne) { return c.first < colonne; });
}

template <class Cells>
auto CelluleDe(Cells& cells, int col) {
    const auto it = PlaceDe(cells, col);
    return it != cells.end() && it->first == col ? it : cells.end();
}

// Sets a field of the layout; whether it changed.
template <typename T>
bool Poser(T& champ, T valeur) {
    const bool change = champ != valeur;
    champ = valeur;
    return change;
}

}  // namespace

// columns_ holds count + 1 entries, index 0 being the row headers. Columns that stay keep their
// settings, and only the added ones take the default width.
void GridModel::setMaxCols(int count) {
    count = std::max(count, 0);
    Column fresh;
    fresh.width = defaultWidth_;
    columns_.resize(static_cast<size_t>(count) + 1, fresh);
    // The columns dropped take their cells with them.
    const auto plusLoin = [count](const auto& c) { return c.first > count; };
    for (std::vector<Line>* lignes : {&headers_, &rows_})
        for (Line& line : *lignes)
            line.cells.erase(std::remove_if(line.cells.begin(), line.cells.end(), plusLoin),
                             line.cells.end());
}

void GridModel::setMaxRows(int count) {
    rows_.resize(static_cast<size_t>(std::max(count, 0)), blankLine());
}

// At least one header line stays, because lineAt reads headers_[0] for row 0 without a check.
void GridModel::setHeaderRows(int count) {
    headers_.resize(static_cast<size_t>(std::max(count, 1)), blankLine());
}

// The tag is part of the line, so it follows its row through inserts, deletes and whole-row sorts.
// Header rows have none.
QString GridModel::rowTag(int row) const {
    if (row < 1 || row > maxRows()) return {};
    return rows_[static_cast<size_t>(row) - 1].tag;
}

void GridModel::setRowTag(int row, const QString& tag) {
    if (row >= 1 && row <= maxRows()) rows_[static_cast<size_t>(row) - 1].tag = tag;
}

GridModel::Line* GridModel::lineAt(int row) {
    return const_cast<Line*>(static_cast<const GridModel*>(this)->lineAt(row));
}

// Row 0 and SpreadHeader (-1000) are the same first header line; -999 is the second. Other
// addresses, -1 included, give null. The pointer goes into a vector, so a change of the row count
// can invalidate it.
const GridModel::Line* GridModel::lineAt(int row) const {
    if (row >= 1 && row <= maxRows()) return &rows_[static_cast<size_t>(row) - 1];
    if (row == 0) return &headers_[0];
    if (row >= SpreadHeader && row < SpreadHeader + headerRows()) {
        return &headers_[static_cast<size_t>(row - SpreadHeader)];
    }
    return nullptr;
}

// The rows share one filler, and each keeps its index within this batch: 3 rows appended to 10
// become rows 11 to 13 with indexes 0 to 2.
void GridModel::appendDeferredRows(std::shared_ptr<const RowFiller> filler, int count) {
    if (!filler || count <= 0) return;
    const size_t debut = rows_.size();
    rows_.resize(debut + static_cast<size_t>(count), blankLine());
    for (int i = 0; i < count; ++i) {
        Line& l = rows_[debut + static_cast<size_t>(i)];
        l.filler = filler;
        l.fillerIndex = i;
    }
}

// Runs a deferred row's filler at most once. Both cellAt call it before touching the cells, so a
// later write is never overwritten by the filler's text.
void GridModel::fill(const Line& line) const {
    if (!line.filler) return;
    // The rows are this model's own: only the accessor was const.
    Line& l = const_cast<Line&>(line);
    // Detached before the call, so that a filler reading its own row does not start itself again;
    // the local copy keeps it alive meanwhile.
    const std::shared_ptr<const RowFiller> filler = std::move(l.filler);
    l.filler.reset();
    std::vector<std::pair<int, QString>> textes;
    (*filler)(l.fillerIndex, textes);
    l.fillerIndex = -1;
    for (auto& [col, texte] : textes) {
        // Columns are checked against the sheet as it is now, not as it was when the rows were
        // appended. If a column is given twice, the last non-empty text wins.
        if (col < 1 || col > maxCols() || texte.isEmpty()) continue;
        auto it = PlaceDe(l.cells, col);
        if (it != l.cells.end() && it->first == col)
            it->second.text = std::move(texte);
        else
            l.cells.insert(it, {col, Cell{std::move(texte), {}}});
    }
}

// Null means an address outside the sheet; a cell that was never made gives one shared blank cell,
// so reading adds nothing to the row.
const GridModel::Cell* GridModel::cellAt(int col, int row) const {
    static const Cell vide;
    const Line* line = lineAt(row);
    if (line == nullptr || col < 0 || col > maxCols()) return nullptr;
    fill(*line);
    const auto it = CelluleDe(line->cells, col);
    return it != line->cells.end() ? &it->second : &vide;
}

// Up to this many columns, a row written takes room for all of them at once.
constexpr int kLargeurReservee = 128;

// Makes the cell if it is missing. A later insertion in the same row can move the cells, so the
// pointer should not be kept across one.
GridModel::Cell* GridModel::cellAt(int col, int row) {
    Line* line = lineAt(row);
    if (line == nullptr || col < 0 || col > maxCols()) return nullptr;
    fill(*line);
    // A row written cell by cell takes its room at once, not in steps: a
    // table of a hundred thousand rows, or a thousand rows of a hundred
    // columns, would otherwise spend its fill in the allocator. A wide sheet
    // (a minute per column) holds only what it shows.
    if (line->cells.capacity() == 0)
        line->cells.reserve(size_t(maxCols() + 1 <= kLargeurReservee ? maxCols() + 1 : 16));
    auto it = PlaceDe(line->cells, col);
    if (it == line->cells.end() || it->first != col) it = line->cells.insert(it, {col, Cell{}});
    return &it->second;
}

bool GridModel::isCheckBox(int col, int row) const {
    return isCell(col, row) && attr(col, row, Attr::Type) == CellTypeCheckBox;
}

QString GridModel::text(int col, int row) const {
    const Cell* cell = cellAt(col, row);
    if (cell == nullptr) return {};
    // The type may come from the column, row or sheet as well as the cell, so the same stored text
    // can read differently once that setting changes.
    if (isCheckBox(col, row)) {
        // Only "1" ticks: a padded " 1" or any other text is no order to run.
        const bool ticked = cell->text == QStringLiteral("1");
        return ticked ? QStringLiteral("1") : QStringLiteral("0");
    }
    return cell->text;
}

void GridModel::setText(int col, int row, const QString& text) {
    // Blanking a blank cell makes no cell.
    if (text.isEmpty()) {
        // The cast picks the reading cellAt, which does not insert. A cell that has text goes on
        // to be emptied below and keeps its style.
        const Cell* lu = static_cast<const GridModel*>(this)->cellAt(col, row);
        if (lu == nullptr || lu->text.isEmpty()) return;
    }
    if (Cell* cell = cellAt(col, row)) cell->text = text;
}

// An unticked check box counts as no data. The address must be inside the sheet, as cellAt's
// result is used without a null check.
bool GridModel::hasData(int col, int row) const {
    if (isCheckBox(col, row)) return text(col, row) == QStringLiteral("1");
    return !cellAt(col, row)->text.isEmpty();
}

// Row maxRows() + 1 is accepted and appends. Inserting 2 rows at 3 moves the old row 3 to 5; the
// new lines have no text or style of their own.
void GridModel::insertRows(int row, int count) {
    if (count <= 0 || row < 1 || row > maxRows() + 1) return;
    rows_.insert(rows_.begin() + (row - 1), static_cast<size_t>(count), blankLine());
}

void GridModel::deleteRows(int row, int count) {
    if (count <= 0 || row < 1 || row > maxRows()) return;
    // Cut to the rows that exist: with 10 rows, deleting 5 from row 9 removes min(5, 2) = 2.
    const int n = std::min(count, maxRows() - row + 1);
    rows_.erase(rows_.begin() + (row - 1), rows_.begin() + (row - 1 + n));
}

// With -1 for the column or row, gives only what was set at that level, not what its cells show.
// For a cell, a column colour stamped 5 loses to the cell's own stamped 6, and both lose to a
// sheet colour stamped 7.
quint32 GridModel::attr(int col, int row, Attr which) const {
    const auto a = static_cast<size_t>(which);
    const auto levelValue = [&](const Stamped& s) {
        return s.stamp != 0 ? s.value : DefaultOf(which);
    };
    if (col == -1 && row == -1) return levelValue(sheet_[a]);
    if (col == -1) {
        const Line* line = lineAt(row);
        return line != nullptr ? levelValue(line->style[a]) : DefaultOf(which);
    }
    if (row == -1) {
        return col >= 0 && col <= maxCols()
                   ? levelValue(columns_[static_cast<size_t>(col)].style[a])
                   : DefaultOf(which);
    }
    const Cell* cell = cellAt(col, row);
    if (cell == nullptr) return DefaultOf(which);

    // Stamp 0 means never set, so any real setting beats it.
    Stamped best = cell->style.get(a);
    const auto consider = [&best](const Stamped& s) {
        if (s.stamp > best.stamp) best = s;
    };
    // Row, column and sheet settings are for the data cells; headers keep
    // their own look (and a check-box column keeps a text header).
    if (row >= 1 && col >= 1) {
        consider(lineAt(row)->style[a]);
        consider(columns_[static_cast<size_t>(col)].style[a]);
        consider(sheet_[a]);
        if (which == Attr::Back || which == Attr::Fore) {
            // Same order as setOddEvenRowColor stores: odd back, odd fore, even back, even fore.
            // The text colour of row 4 is at 2 + 1 = 3.
            const size_t index = (row % 2 == 1 ? 0 : 2) + (which == Attr::Fore ? 1 : 0);
            consider(Stamped{oddEvenColors_[index], oddEven_.stamp});
        }
    }
    return best.stamp != 0 ? best.value : DefaultOf(which);
}

// A wider setting does not erase narrower ones; its newer stamp merely outranks them. Setting a
// whole column or the sheet therefore touches no cell.
void GridModel::setAttr(int col, int row, Attr which, quint32 value) {
    const auto a = static_cast<size_t>(which);
    Stamped* target = nullptr;
    if (col == -1 && row == -1) {
        target = &sheet_[a];
    } else if (col == -1) {
        if (Line* line = lineAt(row)) target = &line->style[a];
    } else if (row == -1) {
        if (col >= 0 && col <= maxCols()) target = &columns_[static_cast<size_t>(col)].style[a];
    } else if (Cell* cell = cellAt(col, row)) {
        target = &cell->style.set(a);
    }
    if (target != nullptr) *target = Stamped{value, ++clock_};
}

void GridModel::setOddEvenRowColor(QRgb oddBack, QRgb oddFore, QRgb evenBack, QRgb evenFore) {
    oddEvenColors_ = {oddBack, oddFore, evenBack, evenFore};
    // Only the stamp is used here; the colours are in the array, and all four count as set at this
    // moment.
    oddEven_ = Stamped{0, ++clock_};
}

// The four colours are written in either case; the result tells whether they were ever set.
bool GridModel::oddEvenRowColor(QRgb& oddBack, QRgb& oddFore, QRgb& evenBack,
                                QRgb& evenFore) const {
    oddBack = oddEvenColors_[0];
    oddFore = oddEvenColors_[1];
    evenBack = oddEvenColors_[2];
    evenFore = oddEvenColors_[3];
    return oddEven_.stamp != 0;
}

// For -1 this is the width that added columns will take, which existing columns may no longer
// have.
double GridModel::colWidth(int col) const {
    if (col == -1) return defaultWidth_;
    if (col < 0 || col > maxCols()) return 0.0;
    return columns_[static_cast<size_t>(col)].width;
}

bool GridModel::setColWidth(int col, double width) {
    width = std::max(width, 0.0);
    bool change = false;
    if (col == -1) {
        change |= Poser(defaultWidth_, width);
        // Starts at 1, so the row-header column keeps its width. The |= does not short-circuit, so
        // every column is set even after a first change.
        for (size_t c = 1; c < columns_.size(); ++c) change |= Poser(columns_[c].width, width);
    } else if (col >= 0 && col <= maxCols()) {
        change |= Poser(columns_[static_cast<size_t>(col)].width, width);
    }
    return change;
}

bool GridModel::colHidden(int col) const {
    if (col == -1) {
        // The size check is needed because all_of is true for an empty range: a sheet without
        // columns is not reported as hidden.
        return maxCols() > 0 && std::all_of(columns_.begin() + 1, columns_.end(),
                                            [](const Column& c) { return c.hidden; });
    }
    return col >= 0 && col <= maxCols() && columns_[static_cast<size_t>(col)].hidden;
}

bool GridModel::setColHidden(int col, bool hidden) {
    bool change = false;
    if (col == -1) {
        for (size_t c = 1; c < columns_.size(); ++c) change |= Poser(columns_[c].hidden, hidden);
    } else if (col >= 0 && col <= maxCols()) {
        change |= Poser(columns_[static_cast<size_t>(col)].hidden, hidden);
    }
    return change;
}

bool GridModel::rowHidden(int row) const {
    if (row == -1) {
        return !rows_.empty() &&
               std::all_of(rows_.begin(), rows_.end(), [](const Line& l) { return l.hidden; });
    }
    const Line* line = lineAt(row);
    return line != nullptr && line->hidden;
}

bool GridModel::anyRowHidden() const {
    return std::any_of(rows_.begin(), rows_.end(), [](const Line& l) { return l.hidden; });
}

// -1 reaches the data rows only, but a header row can be hidden by its own address.
bool GridModel::setRowHidden(int row, bool hidden) {
    bool change = false;
    if (row == -1) {
        for (Line& line : rows_) change |= Poser(line.hidden, hidden);
    } else if (Line* line = lineAt(row)) {
        change |= Poser(line->hidden, hidden);
    }
    return change;
}

// False means the request is not supported (not by rows, or no such key column); a range with
// nothing to reorder still returns true. Reversed bounds are swapped, then cut to the sheet.
bool GridModel::sort(int col, int row, int col2, int row2, int sortBy, int keyCol, int order) {
    if (sortBy != SortByRow || keyCol < 1 || keyCol > maxCols()) return false;
    int first = row == -1 ? 1 : row;
    int last = row2 == -1 ? maxRows() : row2;
    if (first > last) std::swap(first, last);
    first = std::max(first, 1);
    last = std::min(last, maxRows());
    int firstCol = col == -1 ? 1 : col;
    int lastCol = col2 == -1 ? maxCols() : col2;
    if (firstCol > lastCol) std::swap(firstCol, lastCol);
    firstCol = std::max(firstCol, 1);
    lastCol = std::min(lastCol, maxCols());
    if (first >= last || firstCol > lastCol) return true;

    // After sorting, source[i] is the old row that goes to row first + i. Keys "10", "9", "a" in
    // rows 2 to 4 give 3, 2, 4 ascending.
    std::vector<int> source(static_cast<size_t>(last - first + 1));
    std::iota(source.begin(), source.end(), first);
    std::vector<QString> keys(static_cast<size_t>(maxRows()) + 1);
    // Reading the key also runs the fillers still waiting in the range. The moves below rely on
    // it, as they take the cells directly.
    for (int r = first; r <= last; ++r) keys[static_cast<size_t>(r)] = text(keyCol, r);
    const bool descending = order == SortOrderDescending;
    std::stable_sort(source.begin(), source.end(), [&](int a, int b) {
        const QString& ka = keys[static_cast<size_t>(a)];
        const QString& kb = keys[static_cast<size_t>(b)];
        // Descending swaps the operands rather than reversing the result, so rows with equal keys
        // keep their order both ways.
        return descending ? SortsBefore(kb, ka) : SortsBefore(ka, kb);
    });

    const bool wholeRows = firstCol == 1 && lastCol == maxCols();
    if (wholeRows) {
        // Whole lines carry their tag, row style, hidden flag and header cell along; the
        // cell-by-cell path below leaves those in place. The temporary is needed because a target
        // row may not have been moved out yet.
        std::vector<Line> moved;
        moved.reserve(source.size());
        for (int r : source) moved.push_back(std::move(rows_[static_cast<size_t>(r) - 1]));
        std::move(moved.begin(), moved.end(), rows_.begin() + (first - 1));
        return true;
    }
    // Column by column: every cell of the rows' range is taken out, then put
    // back in its row's new place.
    std::vector<std::optional<Cell>> moved(source.size());
    for (int c = firstCol; c <= lastCol; ++c) {
        for (size_t i = 0; i < source.size(); ++i) {
            auto& cells = rows_[static_cast<size_t>(source[i]) - 1].cells;
            const auto it = CelluleDe(cells, c);
            // Clears what the previous column left, so that a missing cell stays missing in its
            // new row.
            moved[i].reset();
            if (it == cells.end()) continue;
            moved[i] = std::move(it->second);
            cells.erase(it);
        }
        for (size_t i = 0; i < source.size(); ++i)
            if (moved[i]) *cellAt(c, first + int(i)) = std::move(*moved[i]);
    }
    return true;
}

// Gives the number of the last row with data, not how many have some: texts in rows 3 and 7 give
// 7. Column 0 is not looked at.
int GridModel::dataRowCount() const {
    for (int r = maxRows(); r >= 1; --r) {
        for (int c = 1; c <= maxCols(); ++c) {
            if (hasData(c, r)) return r;
        }
    }
    return 0;
}

// Compares what text() returns, so a check box matches "1" or "0" and an empty wanted text finds
// the first blank cell. A start below 1 begins at row 1, and -1 is returned when nothing matches.
int GridModel::searchCol(int col, int row, int row2, const QString& wanted) const {
    if (col < 0 || col > maxCols()) return -1;
    const int last = row2 == -1 ? maxRows() : std::min(row2, maxRows());
    for (int r = std::max(row, 1); r <= last; ++r) {
        if (QString::compare(text(col, r), wanted, Qt::CaseInsensitive) == 0) return r;
    }
    return -1;
}

}  // namespace dz
