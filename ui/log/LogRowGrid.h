// The rows of a log view on screen, in the host's pixels: a margin above and below them and rows
// of one height. Which view row a point or a painted band falls in, where a row is drawn, what to
// draw again for some rows, and which way dragging past the view scrolls. Plain values, no
// toolkit.
#pragma once

#include <algorithm>
#include <cmath>
#include <utility>

namespace ravavu {

struct LogRowGrid {
    int margin = 0;     // above the first row and below the last whole one
    int rowHeight = 1;  // at least one
    int height = 0;     // the area the rows are drawn in, margins included

    // Whole rows the area shows: at least one.
    int WholeRows() const { return std::max(1, (height - 2 * margin) / rowHeight); }
    // The view row under `y` (negative above the first).
    int RowAt(double y) const { return static_cast<int>(std::floor((y - margin) / rowHeight)); }
    // The top of view row `row`.
    int YOf(int row) const { return margin + row * rowHeight; }
    // Where a pointer dragged to `y` lies: -1 above the area, 1 below it, 0 inside.
    int Outside(double y) const { return y < 0 ? -1 : y >= height ? 1 : 0; }
    // The view rows [first, last] a band [top, bottom) of the area touches.
    std::pair<int, int> RowsIn(int top, int bottom) const {
        return {std::max(0, top - margin) / rowHeight,
                std::max(0, bottom - 1 - margin) / rowHeight};
    }
    // The band [top, bottom) that shows view rows [first, last], with the part row below the
    // whole ones; the margins go with the rows beside them. Empty (top >= bottom) when none of
    // them is on screen.
    std::pair<int, int> BandOf(int first, int last) const {
        const int bottomRow = WholeRows() + 1;
        first = std::max(first, 0);
        last = std::min(last, bottomRow);
        if (last < first) return {0, 0};
        return {first == 0 ? 0 : YOf(first), std::min(height, YOf(last + 1))};
    }
};

}  // namespace ravavu
