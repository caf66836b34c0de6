#include "LogRows.h"

#include <algorithm>

#include "LogText.h"

namespace ravavu {

namespace {

int PairStart(std::u16string_view text, int column) {
    if (column > 0 && column < static_cast<int>(text.size()) &&
        IsLowSurrogate(text[static_cast<std::size_t>(column)]) &&
        IsHighSurrogate(text[static_cast<std::size_t>(column) - 1])) {
        return column - 1;
    }
    return column;
}

}  // namespace

int LogRowLayout::RowOf(int column, bool atRowEnd) const {
    const auto found = std::upper_bound(rowStart.begin(), rowStart.end(), column);
    int row = std::max(0, static_cast<int>(found - rowStart.begin()) - 1);
    if (atRowEnd && row > 0 && rowStart[static_cast<std::size_t>(row)] == column) --row;
    return row;
}

int LogRowLayout::XOf(int row, int column) const {
    const int start = rowStart[static_cast<std::size_t>(row)];
    if (column <= start || right.empty()) return 0;
    const int base = start > 0 ? right[static_cast<std::size_t>(start) - 1] : 0;
    const std::size_t last = std::min(static_cast<std::size_t>(column), right.size()) - 1;
    return right[last] - base;
}

LogRowEnd RowEndOf(const LogRowLayout& layout, std::u16string_view text, int row) {
    if (row + 1 >= layout.Rows()) return {static_cast<int>(text.size()), false};
    const int next = layout.rowStart[static_cast<std::size_t>(row) + 1];
    // A row that broke at spaces ends before the last of them: its end itself is where the next
    // row starts. A row broken inside a word ends after its last character, shown on that row.
    if (next > 0 && text[static_cast<std::size_t>(next) - 1] == u' ') return {next - 1, false};
    return {next, true};
}

LogRowEnd ColumnAt(const LogRowLayout& layout, std::u16string_view text, int row, int x) {
    row = std::clamp(row, 0, layout.Rows() - 1);
    const int start = layout.rowStart[static_cast<std::size_t>(row)];
    const LogRowEnd end = RowEndOf(layout, text, row);
    int left = 0;
    for (int column = start; column < end.column; ++column) {
        const int right = layout.XOf(row, column + 1);
        // The caret goes to whichever edge of the character is nearer.
        if (x < (left + right + 1) / 2) return {PairStart(text, column), false};
        left = right;
    }
    return end;
}

LogRowLayout BreakRows(std::u16string_view text, std::vector<int> right, int width) {
    LogRowLayout layout;
    layout.rowStart.push_back(0);
    const int length = static_cast<int>(text.size());
    if (right.size() != text.size()) {
        // Unmeasured: one row, every character at the start.
        layout.right.assign(text.size(), 0);
        return layout;
    }
    layout.right = std::move(right);
    if (length == 0) return layout;
    width = std::max(1, width);
    const auto at = [&](int column) { return text[static_cast<std::size_t>(column)]; };
    int start = 0;
    for (;;) {
        const int base = start > 0 ? layout.right[static_cast<std::size_t>(start) - 1] : 0;
        // The first character that does not fit (the edges only grow).
        const int end = static_cast<int>(
            std::upper_bound(layout.right.begin() + start, layout.right.end(), base + width) -
            layout.right.begin());
        if (end >= length) break;
        int next;
        if (at(end) == u' ') {
            // Spaces at the end of a row hang past the edge, as in any editor.
            next = end;
            while (next < length && at(next) == u' ') ++next;
            if (next >= length) break;
        } else {
            next = end;
            while (next > start && at(next - 1) != u' ') --next;
            if (next == start) {
                // A word longer than the row is broken where it must be, at one character
                // at least and never inside a surrogate pair.
                next = std::max(end, start + 1);
                if (next < length && IsLowSurrogate(at(next))) {
                    next = next - 1 > start ? next - 1 : next + 1;
                }
                if (next >= length) break;
            }
        }
        layout.rowStart.push_back(next);
        start = next;
    }
    return layout;
}

}  // namespace ravavu
