// One sheet of the spreadsheet grid as plain data: cells, header rows, row
// and column attributes. Tables, histories and lists keep their contents here
// and read and write them without any widget; the grid's view only shows it.
//
// Addresses are the control's: columns and rows count from 1; column 0 is the
// row-header column, row 0 the column header; with several header rows they
// are rows SpreadHeader (-1000), -999, ... and row 0 is the first of them.
// -1 stands for every column or every row where an operation allows it.
#pragma once

#include <QRgb>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace dz {

// The control's named values, shared by the model and the control object.
struct SpreadConstants {
    static constexpr int SpreadHeader = -1000;

    static constexpr int CellTypeEdit = 1;
    static constexpr int CellTypeCheckBox = 10;

    static constexpr int TypeHAlignLeft = 0;
    static constexpr int TypeHAlignRight = 1;
    static constexpr int TypeHAlignCenter = 2;

    static constexpr int SelModeNormal = 0;
    static constexpr int SelModeSingleRow = 2;
    static constexpr int SelModeMultiRow = 5;

    static constexpr int BorderStyleNone = 0;
    static constexpr int BorderStyleFixedSingle = 1;

    static constexpr int SortByRow = 0;
    static constexpr int SortByCol = 1;
    static constexpr int SortOrderAscending = 1;
    static constexpr int SortOrderDescending = 2;

    static constexpr int TwipsPerColWidthUnit = 120;
    static constexpr int TwipsPerPixel = 15;
};

class GridModel : public SpreadConstants {
  public:
    enum class Attr { Back, Fore, Type, Align };

    static constexpr QRgb DefaultBack = 0xFFFFFFFF;
    static constexpr QRgb DefaultFore = 0xFF000000;
    static constexpr double DefaultColWidth = 9.0;

    GridModel();

    QString name;
    // First row and column shown; kept here so a sheet scrolls back where it was.
    int topRow = 1;
    int leftCol = 1;

    int maxCols() const { return static_cast<int>(columns_.size()) - 1; }
    int maxRows() const { return static_cast<int>(rows_.size()); }
    int headerRows() const { return static_cast<int>(headers_.size()); }
    // A smaller count drops what lies beyond it; a larger one appends blanks.
    void setMaxCols(int count);
    void setMaxRows(int count);
    void setHeaderRows(int count);  // at least 1

    // True for one addressable cell, header cells included.
    bool isCell(int col, int row) const { return cellAt(col, row) != nullptr; }
    // A check-box cell reads "1" ticked and "0" not; other cells as written.
    QString text(int col, int row) const;
    void setText(int col, int row, const QString& text);
    bool isCheckBox(int col, int row) const;
    void insertRows(int row, int count);
    // Removes rows, with their colours; the rows below move up.
    void deleteRows(int row, int count);
    // A text kept beside a data row, never shown: it moves with the row when
    // rows are inserted, deleted or sorted whole. Empty for a new row.
    QString rowTag(int row) const;
    void setRowTag(int row, const QString& tag);

    // Rows whose cells are written the first time anything reads or writes
    // one of them: a long listing keeps what it read and formats only the
    // rows looked at. The filler gives the texts of the row it is asked for
    // (its index, 0 for the first row appended), by column.
    using RowFiller = std::function<void(int index, std::vector<std::pair<int, QString>>& texts)>;
    void appendDeferredRows(std::shared_ptr<const RowFiller> filler, int count);

    // The value a cell shows, or with -1 what the row, column or whole sheet
    // carries. The write made last wins over every level, so colouring a row
    // after a column recolours their crossing, and the reverse.
    quint32 attr(int col, int row, Attr which) const;
    void setAttr(int col, int row, Attr which, quint32 value);
    void setOddEvenRowColor(QRgb oddBack, QRgb oddFore, QRgb evenBack, QRgb evenFore);
    // False (and the defaults) when never set.
    bool oddEvenRowColor(QRgb& oddBack, QRgb& oddFore, QRgb& evenBack, QRgb& evenFore) const;

    // Width in the grid's unit; -1 sets every column and the width of columns
    // added later.
    double colWidth(int col) const;
    // Each setter of the layout says whether it changed anything.
    bool setColWidth(int col, double width);
    // -1 means every column or row (read: true when all are hidden).
    bool colHidden(int col) const;
    bool setColHidden(int col, bool hidden);
    bool rowHidden(int row) const;
    // Whether any row below the headers is hidden.
    bool anyRowHidden() const;
    bool setRowHidden(int row, bool hidden);

    // Reorders rows row..row2 (-1: all) by the key column; cells of columns
    // col..col2 move, whole rows (attributes too) when that covers every
    // column. Numbers sort by value before texts, texts without regard to
    // case; equal keys keep their order. Sorting columns is not offered.
    bool sort(int col, int row, int col2, int row2, int sortBy, int keyCol, int order);
    // The last row holding text or a ticked box; 0 when none.
    int dataRowCount() const;
    // First row of row..row2 (-1: to the end; header rows skipped) whose text
    // in the column equals the text, without regard to case; -1 when none.
    int searchCol(int col, int row, int row2, const QString& text) const;

  private:
    struct Stamped {
        quint32 value = 0;
        quint32 stamp = 0;  // 0: never written
    };
    using Style = std::array<Stamped, 4>;
    // A cell's own look, made only for a cell given one: most cells of a
    // long table hold a text alone, and a table of a hundred thousand rows
    // would otherwise carry tens of megabytes of unused looks.
    class CellStyle {
      public:
        CellStyle() = default;
        CellStyle(const CellStyle& o)
            : style_(o.style_ ? std::make_unique<Style>(*o.style_) : nullptr) {}
        CellStyle& operator=(const CellStyle& o) {
            if (this != &o) style_ = o.style_ ? std::make_unique<Style>(*o.style_) : nullptr;
            return *this;
        }
        CellStyle(CellStyle&&) noexcept = default;
        CellStyle& operator=(CellStyle&&) noexcept = default;
        Stamped get(size_t which) const { return style_ ? (*style_)[which] : Stamped{}; }
        Stamped& set(size_t which) {
            if (!style_) style_ = std::make_unique<Style>();
            return (*style_)[which];
        }

      private:
        std::unique_ptr<Style> style_;
    };
    struct Cell {
        QString text;
        CellStyle style;
    };
    struct Line {
        // The cells written, by column in column order: a column not here is
        // blank. A wide sheet (a minute per column) holds only what it shows.
        std::vector<std::pair<int, Cell>> cells;
        Style style;
        bool hidden = false;
        QString tag;
        // Cells still to be written by the filler, this row's index in it.
        std::shared_ptr<const RowFiller> filler;
        int fillerIndex = -1;
    };
    struct Column {
        Style style;
        double width = DefaultColWidth;
        bool hidden = false;
    };

    Line blankLine() const;
    // A deferred row's cells, written now.
    void fill(const Line& line) const;
    Line* lineAt(int row);
    const Line* lineAt(int row) const;
    const Cell* cellAt(int col, int row) const;
    // Made when missing: only for a write.
    Cell* cellAt(int col, int row);
    bool hasData(int col, int row) const;

    std::vector<Line> headers_;
    std::vector<Line> rows_;
    std::vector<Column> columns_;  // [0] is the row-header column
    Style sheet_;
    Stamped oddEven_;
    std::array<QRgb, 4> oddEvenColors_{DefaultBack, DefaultFore, DefaultBack, DefaultFore};
    double defaultWidth_ = DefaultColWidth;
    quint32 clock_ = 0;
};

}  // namespace dz
