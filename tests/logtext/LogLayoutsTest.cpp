// What both log boxes keep and measure the same way: the layouts of lines, kept and dropped as
// the text and the view change, and the view's rows in pixels.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "LogLayouts.h"
#include "LogRowGrid.h"
#include "LogView.h"

namespace ravavu {
namespace {

// ---- The layouts kept ------------------------------------------------------------------------

// One row a line, ten rows on screen; a layout is the line's text and how often it was made.
class OneRowView final : public LogViewHost {
public:
    int RowsOf(const std::u16string&) override { return 1; }
    int RowOf(int, int, bool) override { return 0; }
    int RowStartColumn(int, int) override { return 0; }
    LogPlace RowEnd(int line, int) override { return {{line, 0}}; }
    double XOf(int, int column, bool) override { return column; }
    LogPlace PlaceAt(int line, int, double x) override { return {{line, int(x)}}; }
    int VisibleRows() override { return 10; }
    void LinesChanged(int first, int removed, int added) override {
        if (cache != nullptr) cache->Drop(first, removed, added);
    }
    void InvalidateRows(int, int) override {}
    void Scrolled(int) override {}
    void RangeChanged() override {}
    void CaretMoved() override {}
    void SelectionChanged(LogPosition, LogPosition) override {}
    void Edited(const LogText::Change&) override {}
    void SetClipboard(const std::u16string&) override {}
    std::u16string Clipboard() override { return {}; }

    LogLayoutCache<std::u16string>* cache = nullptr;
};

struct Kept {
    OneRowView host;
    LogView view{host, LogViewOptions::WindowsEdit()};
    LogLayoutCache<std::u16string> cache;
    int made = 0;
    Kept() { host.cache = &cache; }
    const std::u16string& Get(int line) {
        return cache.Get(line, [&] {
            ++made;
            return view.Text().Line(line);
        });
    }
    void Append(const std::u16string& line) { cache.Append(view, line, line, 1); }
};

// An appended line keeps the layout its rows were counted from; any other is made once, when
// first asked for, and kept.
TEST(LogLayoutCache, ALineIsLaidOutOnce) {
    Kept k;
    k.Append(u"appended");
    EXPECT_EQ(k.Get(0), u"appended");
    EXPECT_EQ(k.made, 0);
    k.view.SetText(u"one\ntwo");
    EXPECT_EQ(k.Get(1), u"two");
    EXPECT_EQ(k.Get(1), u"two");
    EXPECT_EQ(k.made, 1);
}

// An edit inside a line drops that line's layout only; one that adds or removes lines drops all
// (the lines after it moved); so do new text and a new width.
TEST(LogLayoutCache, WhatAnEditMadeStaleIsMadeAgain) {
    Kept k;
    k.view.SetText(u"one\ntwo\nthree");
    for (int line = 0; line < 3; ++line) k.Get(line);
    k.made = 0;

    k.view.SetCursor({1, 3});
    k.view.Type(u"!");
    EXPECT_EQ(k.cache.size(), 2u);
    EXPECT_EQ(k.Get(1), u"two!");
    EXPECT_EQ(k.made, 1);

    k.view.Type(u"\n");
    EXPECT_EQ(k.cache.size(), 0u);
    EXPECT_EQ(k.Get(3), u"three");

    k.view.Relayout();
    EXPECT_EQ(k.cache.size(), 0u);
}

// Appending a long log keeps few layouts even when nothing is drawn (a hidden window): those on
// screen, the caret's and a few spare.
TEST(LogLayoutCache, AppendingKeepsFew) {
    Kept k;
    k.Append(u"first");
    k.view.SetCursor({0, 2});
    for (int i = 0; i < 1000; ++i) k.Append(u"line " + std::u16string(1, char16_t('a' + i % 26)));
    EXPECT_LE(k.cache.size(), 10 + 1 + kSpareLayouts + 1);
    k.made = 0;
    EXPECT_EQ(k.Get(0), u"first");  // the caret's line was kept
    EXPECT_EQ(k.made, 0);
}

// ---- The rows in pixels ----------------------------------------------------------------------

// A margin of 4, rows of 10, an area 47 high: three whole rows (4-34), a part one (34-44).
constexpr LogRowGrid kGrid{4, 10, 47};

TEST(LogRowGrid, RowsUnderPointsAndTheirTops) {
    EXPECT_EQ(kGrid.WholeRows(), 3);
    const std::pair<double, int> rowAt[] = {
        {4, 0}, {13.9, 0}, {14, 1}, {0, -1}, {-7, -2}, {40, 3}, {100, 9},
    };
    for (const auto& [y, row] : rowAt) EXPECT_EQ(kGrid.RowAt(y), row) << "y " << y;
    EXPECT_EQ(kGrid.YOf(0), 4);
    EXPECT_EQ(kGrid.YOf(2), 24);
    EXPECT_EQ(kGrid.YOf(-1), -6);
    // Never none: a box lower than a row still shows one.
    EXPECT_EQ((LogRowGrid{4, 10, 5}.WholeRows()), 1);
}

TEST(LogRowGrid, TheRowsABandTouches) {
    struct Case {
        int top, bottom;
        std::pair<int, int> rows;
    };
    const Case cases[] = {
        {0, 47, {0, 4}},   // the whole area, margins and the part row
        {0, 4, {0, 0}},    // the top margin goes with the first row
        {14, 24, {1, 1}},  // exactly one row
        {13, 15, {0, 1}},  // across a row's edge
        {33, 34, {2, 2}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kGrid.RowsIn(c.top, c.bottom), c.rows) << c.top << "-" << c.bottom;
    }
}

TEST(LogRowGrid, TheBandToDrawAgainForRows) {
    struct Case {
        int first, last;
        std::pair<int, int> band;
    };
    const Case cases[] = {
        {1, 1, {14, 24}},  {0, 1, {0, 24}},  // with the top margin
        {2, 4, {24, 47}},                    // the part row, and the bottom margin with it
        {-5, 99, {0, 47}},                   // clamped to what is on screen
        {-5, -1, {0, 0}},                    // above the view: nothing
        {5, 9, {0, 0}},                      // below it: nothing
        {3, 3, {34, 44}},                    // the part row alone
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kGrid.BandOf(c.first, c.last), c.band) << c.first << "-" << c.last;
    }
}

TEST(LogRowGrid, DraggingPastTheAreaScrollsThatWay) {
    EXPECT_EQ(kGrid.Outside(-0.5), -1);
    EXPECT_EQ(kGrid.Outside(0), 0);  // the margins are inside
    EXPECT_EQ(kGrid.Outside(46), 0);
    EXPECT_EQ(kGrid.Outside(47), 1);
}

}  // namespace
}  // namespace ravavu
