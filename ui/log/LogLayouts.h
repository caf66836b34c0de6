// The layouts a log view keeps, keyed by line: those on screen, the caret's, and a few more.
// Plain values, no toolkit; the view's thread only.
#pragma once

#include <cstddef>
#include <iterator>

namespace ravavu {

// Layouts of lines off screen are kept until there are more than this many: scrolling back and
// forth should not lay the same lines out again each time.
constexpr std::size_t kSpareLayouts = 64;

// Drops the layouts of lines outside [firstLine, lastLine] but `caretLine`, once there are more
// than kSpareLayouts of them.
template <typename Layouts>
void TrimLayouts(Layouts& layouts, int firstLine, int lastLine, int caretLine) {
    if (layouts.size() <= static_cast<std::size_t>(lastLine - firstLine + 1) + kSpareLayouts) {
        return;
    }
    for (auto it = layouts.begin(); it != layouts.end();) {
        const bool keep =
            (it->first >= firstLine && it->first <= lastLine) || it->first == caretLine;
        it = keep ? std::next(it) : layouts.erase(it);
    }
}

// Drops the layouts LogViewHost::LinesChanged says are gone: lines [first, first + added) when the
// number of lines stayed, every one when it changed (the lines after moved) or removed < 0.
template <typename Layouts>
void DropLayouts(Layouts& layouts, int first, int removed, int added) {
    if (removed >= 0 && removed == added) {
        for (int i = 0; i < added; ++i) layouts.erase(first + i);
    } else {
        layouts.clear();
    }
}

}  // namespace ravavu
