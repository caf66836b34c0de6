// The layouts a log view keeps, keyed by line: those on screen, the caret's, and a few more.
// Plain values, no toolkit; the view's thread only.
#pragma once

#include <cstddef>
#include <iterator>
#include <string>
#include <unordered_map>
#include <utility>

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

// A view's layouts of lines, made when first asked for; what the text model says is gone is
// dropped, and those far off screen are trimmed.
template <typename Layout>
class LogLayoutCache {
public:
    // The layout of `line`, from `make()` when there is none.
    template <typename Make>
    Layout& Get(int line, Make&& make) {
        auto found = layouts_.find(line);
        if (found == layouts_.end()) found = layouts_.emplace(line, make()).first;
        return found->second;
    }
    // Adds a line at the end of `view` with the layout its rows were counted from, kept for
    // drawing them: a line is laid out once. Returns the line's index.
    template <typename View>
    int Append(View& view, std::u16string line, Layout layout, int rows) {
        const int index = view.AppendLine(std::move(line), rows);
        layouts_[index] = std::move(layout);
        // Also while nothing is painted (a hidden window): the layouts kept stay few.
        Trim(view);
        return index;
    }
    // What LogViewHost::LinesChanged says is gone.
    void Drop(int first, int removed, int added) { DropLayouts(layouts_, first, removed, added); }
    // Keeps those on the view's screen and the caret's line (see TrimLayouts).
    template <typename View>
    void Trim(const View& view) {
        view.TrimLayouts(layouts_);
    }
    std::size_t size() const { return layouts_.size(); }

private:
    std::unordered_map<int, Layout> layouts_;
};

}  // namespace ravavu
