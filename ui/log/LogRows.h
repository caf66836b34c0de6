// One line of the log broken into rows from the measured right edges of its characters, as the
// Windows log box lays text out: the rows, where the caret stands in them and where a point
// falls. Plain values, no toolkit; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ravavu {

struct LogRowLayout {
    // right[i]: the right edge of character i from the line's start (they only grow).
    std::vector<int> right;
    // rowStart[r]: the column row r starts at; rowStart[0] is 0, an empty line has one row.
    std::vector<int> rowStart;

    int Rows() const { return static_cast<int>(rowStart.size()); }
    // The row a caret at `column` is on; atRowEnd puts a caret where a row broken inside a word
    // ends at the end of that row rather than at the start of the next.
    int RowOf(int column, bool atRowEnd = false) const;
    // Pixels from the row's left edge to the caret at `column` in `row`.
    int XOf(int row, int column) const;
};

// Where End takes the caret in `row`, and whether it stands at the row's end (see RowOf): before
// the space a wrapped row broke at, after the last character of a row broken inside a word.
struct LogRowEnd {
    int column;
    bool atRowEnd;
};
LogRowEnd RowEndOf(const LogRowLayout& layout, std::u16string_view text, int row);

// The caret place nearest to `x` pixels from the left edge of `row`; right of the row, its end.
LogRowEnd ColumnAt(const LogRowLayout& layout, std::u16string_view text, int row, int x);

// Breaks a line into rows of at most `width` pixels: after spaces where it can (spaces at the end
// of a row hang past the edge), inside a word longer than a row where it must, never inside a
// surrogate pair and at one character a row at least. `right` as in LogRowLayout.
LogRowLayout BreakRows(std::u16string_view text, std::vector<int> right, int width);

}  // namespace ravavu
