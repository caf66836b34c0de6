// The Windows log's rows from measured character edges: where a line breaks, and where End, a
// click and the caret go in the rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LogRows.h"

namespace ravavu {
namespace {

// Every character ten pixels wide.
std::vector<int> Edges(const std::u16string& text) {
    std::vector<int> right;
    for (std::size_t i = 0; i < text.size(); ++i) right.push_back(10 * int(i + 1));
    return right;
}

LogRowLayout Break(const std::u16string& text, int width) {
    return BreakRows(text, Edges(text), width);
}

struct BreakCase {
    const char* name;
    std::u16string text;
    int width;
    std::vector<int> rowStart;
};

class Breaking : public ::testing::TestWithParam<BreakCase> {};

TEST_P(Breaking, RowsFitTheWidth) {
    const BreakCase& c = GetParam();
    const LogRowLayout layout = Break(c.text, c.width);
    EXPECT_EQ(layout.rowStart, c.rowStart);
    // Every row but those whose overflow is hanging spaces or a single character fits.
    for (int row = 0; row < layout.Rows(); ++row) {
        const int start = layout.rowStart[std::size_t(row)];
        int end =
            row + 1 < layout.Rows() ? layout.rowStart[std::size_t(row) + 1] : int(c.text.size());
        while (end > start + 1 && c.text[std::size_t(end) - 1] == u' ') --end;
        const bool oneCharacter =
            end == start + 1 || (end == start + 2 && c.text[std::size_t(start) + 1] >= 0xDC00 &&
                                 c.text[std::size_t(start) + 1] <= 0xDFFF);
        if (!oneCharacter) {
            EXPECT_LE(layout.XOf(row, end), c.width) << "row " << row;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    LogRows, Breaking,
    ::testing::Values(BreakCase{"fits", u"USB: short", 100, {0}}, BreakCase{"empty", u"", 50, {0}},
                      BreakCase{"after_a_space", u"aaaa bbbb", 50, {0, 5}},
                      BreakCase{"spaces_hang_past_the_edge", u"aaaa    bbbb", 50, {0, 8}},
                      BreakCase{"trailing_spaces_stay_on_the_row", u"aaaa      ", 50, {0}},
                      BreakCase{"at_the_last_space_that_fits", u"aa bb cc dd", 60, {0, 6}},
                      BreakCase{"inside_a_long_run", u"aaaaaaaaaa", 35, {0, 3, 6, 9}},
                      BreakCase{"a_run_after_a_word", u"ab cdefghijkl", 50, {0, 3, 8}},
                      BreakCase{"one_character_at_least", u"abc", 5, {0, 1, 2}},
                      BreakCase{"never_inside_a_pair", u"aa\U0001F600bb", 30, {0, 2, 5}},
                      BreakCase{
                          "a_pair_alone_wider_than_the_row", u"\U0001F600\U0001F600", 10, {0, 2}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LogRows, UnmeasuredTextIsOneRow) {
    const LogRowLayout layout = BreakRows(u"aaaa bbbb", {}, 20);
    EXPECT_EQ(layout.Rows(), 1);
    EXPECT_EQ(layout.XOf(0, 5), 0);
}

// Row ends: the last column End reaches and whether the caret is drawn at the end of the row.
struct EndCase {
    const char* name;
    std::u16string text;
    int width;
    int row;
    int column;
    bool atRowEnd;
    int caretRow;  // the row the caret is drawn on
    int caretX;
};

class RowEnds : public ::testing::TestWithParam<EndCase> {};

TEST_P(RowEnds, EndAndAClickRightOfTheRowReachItsLastCharacter) {
    const EndCase& c = GetParam();
    const LogRowLayout layout = Break(c.text, c.width);
    const LogRowEnd end = RowEndOf(layout, c.text, c.row);
    EXPECT_EQ(end.column, c.column);
    EXPECT_EQ(end.atRowEnd, c.atRowEnd);
    EXPECT_EQ(layout.RowOf(end.column, end.atRowEnd), c.caretRow);
    EXPECT_EQ(layout.XOf(c.caretRow, end.column), c.caretX);

    // A click far right of the row lands at the same place.
    const LogRowEnd clicked = ColumnAt(layout, c.text, c.row, 10000);
    EXPECT_EQ(clicked.column, c.column);
    EXPECT_EQ(clicked.atRowEnd, c.atRowEnd);
}

INSTANTIATE_TEST_SUITE_P(
    LogRows, RowEnds,
    ::testing::Values(
        // Broken inside a long unbroken run: after the row's last character, on that row.
        EndCase{"run_first_row", u"aaaaaaaaaa", 35, 0, 3, true, 0, 30},
        EndCase{"run_middle_row", u"aaaaaaaaaa", 35, 1, 6, true, 1, 30},
        EndCase{"run_last_row", u"aaaaaaaaaa", 35, 3, 10, false, 3, 10},
        // Broken at a space: before the space, which hangs at the edge.
        EndCase{"at_a_space", u"aaaa bbbb", 50, 0, 4, false, 0, 40},
        EndCase{"last_row", u"aaaa bbbb", 50, 1, 9, false, 1, 40},
        EndCase{"one_row", u"abc", 100, 0, 3, false, 0, 30}),
    [](const auto& info) { return std::string(info.param.name); });

struct ClickCase {
    const char* name;
    int row;
    int x;
    int column;
};

class Clicks : public ::testing::TestWithParam<ClickCase> {};

TEST_P(Clicks, GoToTheNearerEdgeOfTheCharacter) {
    const ClickCase& c = GetParam();
    const std::u16string text = u"abcdef ghijkl";
    const LogRowLayout layout = Break(text, 60);  // rows "abcdef " and "ghijkl"
    ASSERT_EQ(layout.rowStart, (std::vector<int>{0, 7}));
    EXPECT_EQ(ColumnAt(layout, text, c.row, c.x).column, c.column);
}

INSTANTIATE_TEST_SUITE_P(LogRows, Clicks,
                         ::testing::Values(ClickCase{"left_of_the_row", 0, -20, 0},
                                           ClickCase{"left_half", 0, 14, 1},
                                           ClickCase{"right_half", 0, 15, 2},
                                           ClickCase{"second_row", 1, 24, 9},
                                           ClickCase{"right_of_the_last_row", 1, 500, 13},
                                           ClickCase{"row_clamped", 7, 0, 7}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LogRows, ACaretAtARowStartIsOnThatRowUnlessItStandsAtTheRowBefore) {
    const LogRowLayout layout = Break(u"aaaaaaaaaa", 35);
    EXPECT_EQ(layout.RowOf(0), 0);
    EXPECT_EQ(layout.RowOf(3), 1);
    EXPECT_EQ(layout.RowOf(3, true), 0);
    EXPECT_EQ(layout.RowOf(4, true), 1);  // not at a row's start: the flag changes nothing
    EXPECT_EQ(layout.RowOf(0, true), 0);
    EXPECT_EQ(layout.RowOf(10), 3);
}

}  // namespace
}  // namespace ravavu
