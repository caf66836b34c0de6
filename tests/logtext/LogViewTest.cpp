// The log's view-controller against a fixed-width fake view: caret moves, selections, edits and
// undo, word stops, the clipboard, scrolling and following the end, the mouse, new widths, and
// what the view is told. One table runs each case under the options it names: the Windows box's
// (as a multi-line EDIT does), the Qt box's (as QPlainTextEdit does), or both when they agree.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "LogRows.h"
#include "LogView.h"

namespace ravavu {
namespace {

constexpr int kCharWidth = 10;

// Every character kCharWidth wide, lines broken as the Windows box breaks them (LogRows); its own
// word rule for the layout's stops (runs of what is not a space, so "a.b" is one word) and a
// combining acute accent joined to the character before it, as a layout's clusters do.
class FakeView final : public LogViewHost {
public:
    FakeView(int columns, int rows) : columns_(columns), rows_(rows) {}
    void Attach(const LogView& view) { view_ = &view; }
    void SetColumns(int columns) { columns_ = columns; }
    void SetRows(int rows) { rows_ = rows; }

    int RowsOf(const std::u16string& text) override { return Layout(text).Rows(); }
    int RowOf(int line, int column, bool atRowEnd) override {
        return Layout(Line(line)).RowOf(column, atRowEnd);
    }
    int RowStartColumn(int line, int row) override {
        return Layout(Line(line)).rowStart[std::size_t(row)];
    }
    LogPlace RowEnd(int line, int row) override {
        const LogRowEnd end = RowEndOf(Layout(Line(line)), Line(line), row);
        return {{line, end.column}, end.atRowEnd};
    }
    double XOf(int line, int column, bool atRowEnd) override {
        const LogRowLayout layout = Layout(Line(line));
        return layout.XOf(layout.RowOf(column, atRowEnd), column);
    }
    LogPlace PlaceAt(int line, int row, double x) override {
        const LogRowEnd at = ColumnAt(Layout(Line(line)), Line(line), row, int(x));
        return {{line, at.column}, at.atRowEnd};
    }
    int Stop(int line, int column, LogStop stop, bool forward) override {
        const std::u16string& text = Line(line);
        const int length = int(text.size());
        const auto mark = [&](int i) { return i < length && text[std::size_t(i)] == u'\u0301'; };
        const auto space = [&](int i) { return text[std::size_t(i)] == u' '; };
        if (stop == LogStop::Character) {
            // Over a surrogate pair and the marks after a character.
            int next = column + (forward ? 1 : -1);
            while (next > 0 && next < length && IsLowSurrogate(text[std::size_t(next)])) {
                next += forward ? 1 : -1;
            }
            while (forward ? mark(next) : next > 0 && mark(next)) next += forward ? 1 : -1;
            return next;
        }
        if (forward) {  // to the next word's start
            while (column < length && !space(column)) ++column;
            while (column < length && space(column)) ++column;
        } else {
            while (column > 0 && space(column - 1)) --column;
            while (column > 0 && !space(column - 1)) --column;
        }
        return column;
    }
    std::pair<int, int> WordAt(int line, int column) override {
        const std::u16string& text = Line(line);
        int from = column, to = column;
        while (from > 0 && text[std::size_t(from) - 1] != u' ') --from;
        while (to < int(text.size()) && text[std::size_t(to)] != u' ') ++to;
        return {from, to};
    }
    int VisibleRows() override { return rows_; }

    void LinesChanged(int, int, int) override { ++linesChanged; }
    void InvalidateRows(int first, int last) override { invalidated.push_back({first, last}); }
    void Scrolled(int delta) override { scrolls.push_back(delta); }
    void RangeChanged() override { ++rangeChanges; }
    void CaretMoved() override { ++caretMoves; }
    void SelectionChanged(LogPosition, LogPosition) override { ++selectionChanges; }
    void Edited(const LogText::Change& change) override { edits.push_back(change); }
    void SetClipboard(const std::u16string& text) override { clipboard = text; }
    std::u16string Clipboard() override { return clipboard; }

    void Forget() {
        invalidated.clear();
        scrolls.clear();
        edits.clear();
        linesChanged = rangeChanges = caretMoves = selectionChanges = 0;
    }

    std::vector<std::pair<int, int>> invalidated;
    std::vector<int> scrolls;
    std::vector<LogText::Change> edits;
    int linesChanged = 0;
    int rangeChanges = 0;
    int caretMoves = 0;
    int selectionChanges = 0;
    std::u16string clipboard;

private:
    const std::u16string& Line(int line) const { return view_->Text().Line(line); }
    LogRowLayout Layout(const std::u16string& text) const {
        std::vector<int> right;
        for (std::size_t i = 0; i < text.size(); ++i) right.push_back(kCharWidth * int(i + 1));
        return BreakRows(text, right, columns_ * kCharWidth);
    }

    const LogView* view_ = nullptr;
    int columns_;
    int rows_;
};

struct Fixture {
    FakeView fake;
    LogView view;
    Fixture(LogViewOptions options, int columns = 10, int rows = 3)
        : fake(columns, rows), view(fake, options) {
        fake.Attach(view);
    }
    void Append(const std::u16string& line) { view.AppendLine(line, fake.RowsOf(line)); }
    bool dragTicks = false;  // what the last Drag told the host's timer
};

// ---- The table -------------------------------------------------------------------------------

enum class Box { Both, Windows, Qt };

struct Case {
    const char* name;
    Box box;
    std::u16string text;  // "\n" between lines, set as the program's text (not an edit)
    LogPosition anchor;   // the selection before the steps
    LogPosition cursor;
    // Steps, by spaces: Left Right Up Down Home End PgUp PgDn Top Bottom (a leading + selects),
    // wLeft wRight (words), Del BS wDel wBS, t:TEXT (typed; _ a space, | a line break), c:CODE
    // (one character typed, by its code), Undo Redo All Copy Cut Paste, P:row,x (press; SP: with
    // Shift), M:row,x[,outside] (drag; -1 above the view, 1 below), Tick (the drag timer's, while
    // the last M asked for it), Rel, DC:row,x (double click), Scroll:row, Lines:n, Pages:n,
    // Show:line,column (shown as found text is),
    // Wheel:delta,rowsPerNotch, Width:columns, Rows:n, Append:TEXT.
    const char* steps;
    LogPosition wantAnchor;
    LogPosition wantCursor;
    int wantFirstRow = -1;               // -1: not checked
    const char16_t* wantText = nullptr;  // null: not checked
    const char16_t* wantClipboard = nullptr;
};

std::u16string Decode(const std::string& text) {
    std::u16string out;
    for (char c : text) out += c == '_' ? u' ' : c == '|' ? u'\n' : char16_t(c);
    return out;
}

std::vector<int> Numbers(const std::string& text) {
    std::vector<int> numbers;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, ',');) numbers.push_back(std::stoi(part));
    return numbers;
}

void Step(Fixture& f, const std::string& step) {
    LogView& v = f.view;
    static const std::map<std::string, LogMove> kMoves = {
        {"Left", LogMove::PreviousCharacter},
        {"Right", LogMove::NextCharacter},
        {"wLeft", LogMove::PreviousWord},
        {"wRight", LogMove::NextWord},
        {"Home", LogMove::RowStart},
        {"End", LogMove::RowEnd},
        {"Up", LogMove::RowUp},
        {"Down", LogMove::RowDown},
        {"PgUp", LogMove::PageUp},
        {"PgDn", LogMove::PageDown},
        {"Top", LogMove::TextStart},
        {"Bottom", LogMove::TextEnd},
    };
    const bool select = step[0] == '+';
    if (auto move = kMoves.find(select ? step.substr(1) : step); move != kMoves.end()) {
        v.Move(move->second, select);
        return;
    }
    const std::size_t colon = step.find(':');
    const std::string verb = step.substr(0, colon);
    const std::string argument = colon == std::string::npos ? "" : step.substr(colon + 1);
    if (verb == "Del") return v.Delete(true);
    if (verb == "BS") return v.Delete(false);
    if (verb == "wDel") return v.DeleteWord(true);
    if (verb == "wBS") return v.DeleteWord(false);
    if (verb == "t") return v.Type(Decode(argument));
    if (verb == "Undo") return v.Undo();
    if (verb == "Redo") return v.Redo();
    if (verb == "All") return v.SelectAll();
    if (verb == "Copy") return v.Copy();
    if (verb == "Cut") return v.Cut();
    if (verb == "Paste") return v.Paste();
    if (verb == "Rel") return v.Release();
    if (verb == "Tick") {
        // The host's timer runs only while the last drag asked for it.
        if (f.dragTicks) v.DragTick();
        return;
    }
    if (verb == "Append") return f.Append(Decode(argument));
    const std::vector<int> n = Numbers(argument);
    if (verb == "P" || verb == "SP") return v.Press(n[0], n[1], verb == "SP");
    if (verb == "M") {
        f.dragTicks = v.Drag(n[0], n[1], n.size() > 2 ? n[2] : 0);
        return;
    }
    if (verb == "DC") return v.DoubleClick(n[0], n[1]);
    if (verb == "c") return v.Type(std::u16string(1, char16_t(n[0])));
    if (verb == "Scroll") return v.ScrollToRow(n[0]);
    if (verb == "Lines") return v.ScrollBy(n[0]);
    if (verb == "Show") return v.ShowPosition({n[0], n[1]});
    if (verb == "Pages") return v.ScrollByPages(n[0]);
    if (verb == "Wheel") return v.Wheel(n[0], n[1]);
    if (verb == "Width") {
        f.fake.SetColumns(n[0]);
        return v.Relayout();
    }
    if (verb == "Rows") {
        f.fake.SetRows(n[0]);
        return v.Resized();
    }
    FAIL() << "unknown step " << step;
}

std::string Show(LogPosition p) { return std::to_string(p.line) + ":" + std::to_string(p.column); }

std::string Narrow(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) out += c < 0x80 ? char(c) : '?';
    return out;
}

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class Table : public ::testing::TestWithParam<Case> {};

TEST_P(Table, EndsWhereTheBoxShould) {
    const Case& c = GetParam();
    for (Box box : {Box::Windows, Box::Qt}) {
        if (c.box != Box::Both && c.box != box) continue;
        SCOPED_TRACE(box == Box::Windows ? "Windows" : "Qt");
        Fixture f(box == Box::Windows ? LogViewOptions::WindowsEdit()
                                      : LogViewOptions::QtPlainTextEdit());
        f.view.SetText(c.text);
        f.view.Select(c.anchor, c.cursor);
        std::stringstream steps(c.steps);
        for (std::string step; steps >> step;) Step(f, step);
        EXPECT_EQ(Show(f.view.Text().Anchor()), Show(c.wantAnchor)) << "anchor";
        EXPECT_EQ(Show(f.view.Text().Cursor()), Show(c.wantCursor)) << "caret";
        if (c.wantFirstRow >= 0) {
            EXPECT_EQ(f.view.FirstRow(), c.wantFirstRow) << "top row";
        }
        if (c.wantText != nullptr) {
            EXPECT_EQ(Narrow(f.view.Text().Text()), Narrow(c.wantText));
        }
        if (c.wantClipboard != nullptr) {
            EXPECT_EQ(Narrow(f.fake.clipboard), Narrow(c.wantClipboard));
        }
        // Whatever happened, the top row is one the view can show.
        EXPECT_GE(f.view.FirstRow(), 0);
        EXPECT_LE(f.view.FirstRow(), std::max(0, f.view.RowCount() - f.view.VisibleRows()));
    }
}

// Ten columns, three rows on screen. "aaaa bbbb cccc" takes two rows: "aaaa bbbb " and "cccc".
const std::u16string kWrapped = u"aaaa bbbb cccc";
// Ten short lines: one row each.
const std::u16string kTen = u"l0\nl1\nl2\nl3\nl4\nl5\nl6\nl7\nl8\nl9";

INSTANTIATE_TEST_SUITE_P(
    LogView, Table,
    ::testing::Values(
        // -- Characters and lines
        Case{"RightGoesOneCharacter",
             Box::Both,
             u"abc",
             {0, 0},
             {0, 0},
             "Right Right",
             {0, 2},
             {0, 2}},
        Case{"RightStepsOverASurrogatePair",
             Box::Both,
             u"a\U0001F600b",
             {0, 1},
             {0, 1},
             "Right",
             {0, 3},
             {0, 3}},
        Case{"LeftAtALineStartGoesToTheLineAbove",
             Box::Both,
             u"ab\ncd",
             {1, 0},
             {1, 0},
             "Left",
             {0, 2},
             {0, 2}},
        Case{"RightAtALineEndGoesToTheLineBelow",
             Box::Both,
             u"ab\ncd",
             {0, 2},
             {0, 2},
             "Right",
             {1, 0},
             {1, 0}},
        Case{"LeftStepsOverASurrogatePair",
             Box::Both,
             u"\U0001F600b",
             {0, 3},
             {0, 3},
             "Left Left",
             {0, 0},
             {0, 0}},
        Case{"LeftAndRightStopAtTheTextsEnds",
             Box::Both,
             u"ab\ncd",
             {0, 0},
             {0, 0},
             "Left Bottom Right",
             {1, 2},
             {1, 2}},
        Case{"ShiftLeftSelectsTheBreak",
             Box::Both,
             u"ab\ncd",
             {1, 0},
             {1, 0},
             "+Left",
             {1, 0},
             {0, 2}},
        Case{"ShiftRightSelectsAndShiftLeftTakesItBack",
             Box::Both,
             u"abcd",
             {0, 1},
             {0, 1},
             "+Right +Right +Left",
             {0, 1},
             {0, 2}},
        Case{"TopAndBottom",
             Box::Both,
             u"ab\ncd\nef",
             {1, 1},
             {1, 1},
             "Bottom +Top",
             {2, 2},
             {0, 0}},
        // A selection and Left or Right: the EDIT moves on from the caret, QPlainTextEdit takes
        // the selection away at the edge on that side.
        Case{"LeftWithASelectionMovesFromTheCaret",
             Box::Windows,
             u"abcdef",
             {0, 1},
             {0, 4},
             "Left",
             {0, 3},
             {0, 3}},
        Case{"LeftWithASelectionGoesToItsStart",
             Box::Qt,
             u"abcdef",
             {0, 1},
             {0, 4},
             "Left",
             {0, 1},
             {0, 1}},
        Case{"RightWithASelectionGoesToItsEnd",
             Box::Qt,
             u"abcdef",
             {0, 4},
             {0, 1},
             "Right",
             {0, 4},
             {0, 4}},
        // -- Rows
        // Over a short line: QPlainTextEdit keeps the column the moves began at, the EDIT goes
        // on from where the short line left the caret.
        Case{"DownKeepsTheColumnOverAShortLine",
             Box::Qt,
             u"abcdef\nab\nabcdef",
             {0, 5},
             {0, 5},
             "Down Down",
             {2, 5},
             {2, 5}},
        Case{"UpKeepsTheColumnOverAShortLine",
             Box::Qt,
             u"abcdef\nab\nabcdef",
             {2, 5},
             {2, 5},
             "Up Up",
             {0, 5},
             {0, 5}},
        Case{"UpOntoAShorterLineStopsAtItsEnd",
             Box::Both,
             u"ab\nabcdef",
             {1, 5},
             {1, 5},
             "Up",
             {0, 2},
             {0, 2}},
        Case{"DownTakesTheShortLinesColumn",
             Box::Windows,
             u"abcdef\nab\nabcdef",
             {0, 5},
             {0, 5},
             "Down Down",
             {2, 2},
             {2, 2}},
        Case{"DownGoesThroughWrappedRows",
             Box::Both,
             kWrapped,
             {0, 1},
             {0, 1},
             "Down",
             {0, 11},
             {0, 11}},
        // Up on the first row and Down on the last: both stock boxes stay.
        Case{"UpOnTheFirstRowStays", Box::Both, u"abc\ndef", {0, 2}, {0, 2}, "Up", {0, 2}, {0, 2}},
        Case{"DownOnTheLastRowStays",
             Box::Both,
             u"abc\ndef",
             {1, 1},
             {1, 1},
             "Down",
             {1, 1},
             {1, 1}},
        Case{"ShiftUpOnTheFirstRowKeepsTheSelection",
             Box::Both,
             u"abc\ndef",
             {0, 1},
             {0, 2},
             "+Up",
             {0, 1},
             {0, 2}},
        // End on a row broken at a space: the EDIT goes past it (to where the next row starts,
        // shown on this row), QPlainTextEdit stops before it. On a row broken inside a word, after
        // its last character (still on that row).
        Case{"EndGoesPastTheSpaceARowBrokeAt",
             Box::Windows,
             kWrapped,
             {0, 1},
             {0, 1},
             "End",
             {0, 10},
             {0, 10}},
        Case{"EndPastTheSpaceStaysOnTheRow",
             Box::Windows,
             kWrapped,
             {0, 1},
             {0, 1},
             "End Home",
             {0, 0},
             {0, 0}},
        Case{"PressRightOfAWrappedRowGoesPastItsSpace",
             Box::Windows,
             kWrapped,
             {0, 0},
             {0, 0},
             "P:0,200",
             {0, 10},
             {0, 10}},
        Case{"EndStopsBeforeTheSpaceARowBrokeAt",
             Box::Qt,
             kWrapped,
             {0, 1},
             {0, 1},
             "End",
             {0, 9},
             {0, 9}},
        Case{"EndOfARowBrokenInsideAWord",
             Box::Both,
             u"abcdefghijklmn",
             {0, 2},
             {0, 2},
             "End Home",
             {0, 0},
             {0, 0}},
        Case{"HomeOnTheSecondRow", Box::Both, kWrapped, {0, 12}, {0, 12}, "Home", {0, 10}, {0, 10}},
        // -- Pages and the view
        Case{"PageDownGoesAPage", Box::Both, kTen, {0, 1}, {0, 1}, "PgDn", {3, 1}, {3, 1}},
        Case{"PageDownScrollsThePageFirst",
             Box::Windows,
             kTen,
             {0, 1},
             {0, 1},
             "PgDn PgDn",
             {6, 1},
             {6, 1},
             6},
        Case{
            "PageDownShowsTheCaret", Box::Qt, kTen, {0, 1}, {0, 1}, "PgDn PgDn", {6, 1}, {6, 1}, 4},
        Case{"ScrollingLeavesTheCaret",
             Box::Both,
             kTen,
             {0, 0},
             {0, 0},
             "Scroll:5",
             {0, 0},
             {0, 0},
             5},
        Case{"ScrollingStopsAtTheLastPage",
             Box::Both,
             kTen,
             {0, 0},
             {0, 0},
             "Scroll:99",
             {0, 0},
             {0, 0},
             7},
        Case{"ScrollingByRowsAndPages",
             Box::Both,
             kTen,
             {0, 0},
             {0, 0},
             "Lines:2 Pages:1 Lines:-1",
             {0, 0},
             {0, 0},
             4},
        // A place shown (text found): at the top, unless it is on screen; the caret stays.
        Case{"ShowingAPlaceOffScreenPutsItAtTheTop",
             Box::Both,
             kTen,
             {0, 0},
             {0, 0},
             "Show:6,1 Show:2,0",
             {0, 0},
             {0, 0},
             2},
        Case{"ShowingAPlaceOnScreenLeavesTheView",
             Box::Both,
             kTen,
             {0, 0},
             {0, 0},
             "Scroll:5 Show:7,1",
             {0, 0},
             {0, 0},
             5},
        // The wheel: a notch is kWheelNotch, turns smaller than a notch add up, a negative count
        // of rows a notch scrolls a page; the caret stays.
        Case{"TheWheelScrollsTheViewNotTheCaret",
             Box::Both,
             kTen,
             {9, 0},
             {9, 0},
             "Scroll:7 Wheel:120,2",
             {9, 0},
             {9, 0},
             5},
        Case{"HalfNotchesAddUp",
             Box::Both,
             kTen,
             {9, 0},
             {9, 0},
             "Scroll:7 Wheel:60,1 Wheel:60,1",
             {9, 0},
             {9, 0},
             6},
        Case{"ASmallTurnWaits",
             Box::Both,
             kTen,
             {9, 0},
             {9, 0},
             "Scroll:7 Wheel:40,1",
             {9, 0},
             {9, 0},
             7},
        Case{"AWheelPageANotch",
             Box::Both,
             kTen,
             {9, 0},
             {9, 0},
             "Scroll:7 Wheel:120,-1",
             {9, 0},
             {9, 0},
             4},
        Case{"TheWheelStopsAtTheEnd",
             Box::Both,
             kTen,
             {0, 0},
             {0, 0},
             "Wheel:-1200,3",
             {0, 0},
             {0, 0},
             7},
        Case{"AMoveShowsTheCaret",
             Box::Both,
             kTen,
             {0, 0},
             {0, 0},
             "Scroll:5 Right",
             {0, 1},
             {0, 1},
             0},
        // Select All: QPlainTextEdit shows the caret at the end, the EDIT leaves the view.
        Case{
            "SelectAllLeavesTheView", Box::Windows, kTen, {0, 0}, {0, 0}, "All", {0, 0}, {9, 2}, 0},
        Case{"SelectAllShowsTheEnd", Box::Qt, kTen, {0, 0}, {0, 0}, "All", {0, 0}, {9, 2}, 7},
        // -- Words
        // The EDIT's words run from a space to the next, punctuation and all.
        Case{"WordRightToTheNextWordAfterSpaces",
             Box::Windows,
             u"foo.bar  baz",
             {0, 0},
             {0, 0},
             "wRight",
             {0, 9},
             {0, 9}},
        Case{"WordRightOverTrailingSpacesToTheLineEnd",
             Box::Windows,
             u"ab  ",
             {0, 1},
             {0, 1},
             "wRight",
             {0, 4},
             {0, 4}},
        Case{"WordRightByTheLayoutsWords",
             Box::Qt,
             u"foo.bar baz",
             {0, 0},
             {0, 0},
             "wRight",
             {0, 8},
             {0, 8}},
        Case{"WordLeftToTheStartOfWordsBetweenSpaces",
             Box::Windows,
             u"foo.bar baz",
             {0, 11},
             {0, 11},
             "wLeft wLeft",
             {0, 0},
             {0, 0}},
        Case{"WordRightFromAnEmptyLineGoesToTheNext",
             Box::Windows,
             u"\nab",
             {0, 0},
             {0, 0},
             "wRight wRight",
             {1, 2},
             {1, 2}},
        Case{"WordLeftOverLeadingSpaces",
             Box::Windows,
             u"  ab",
             {0, 2},
             {0, 2},
             "wLeft",
             {0, 0},
             {0, 0}},
        Case{"WordLeftByTheLayoutsWords",
             Box::Qt,
             u"foo.bar baz",
             {0, 11},
             {0, 11},
             "wLeft wLeft",
             {0, 0},
             {0, 0}},
        Case{"WordLeftAtALineStartGoesToTheLineAbove",
             Box::Both,
             u"ab\ncd",
             {1, 0},
             {1, 0},
             "wLeft",
             {0, 2},
             {0, 2}},
        // -- Editing and undo
        Case{"TypingReplacesTheSelection",
             Box::Both,
             u"abcdef",
             {0, 1},
             {0, 4},
             "t:XY",
             {0, 3},
             {0, 3},
             -1,
             u"aXYef"},
        Case{"TypingIsUndoneAWordAtATime",
             Box::Both,
             u"",
             {0, 0},
             {0, 0},
             "t:ab t:c Undo",
             {0, 0},
             {0, 0},
             -1,
             u""},
        // Typed a key at a time, as keys type: undo takes back a word with its space.
        Case{"UndoTakesBackTheLastWord",
             Box::Both,
             u"",
             {0, 0},
             {0, 0},
             "t:o t:n t:e t:_ t:t t:w t:o Undo",
             {0, 4},
             {0, 4},
             -1,
             u"one "},
        Case{"UndoTwiceTakesBackBothWords",
             Box::Both,
             u"",
             {0, 0},
             {0, 0},
             "t:o t:n t:e t:_ t:t t:w t:o Undo Undo",
             {0, 0},
             {0, 0},
             -1,
             u""},
        Case{"RedoDoesTheFirstWordAgain",
             Box::Both,
             u"",
             {0, 0},
             {0, 0},
             "t:o t:n t:e t:_ t:t t:w t:o Undo Undo Redo",
             {0, 0},
             {0, 4},
             -1,
             u"one "},
        Case{"RedoTypesItAgain",
             Box::Both,
             u"",
             {0, 0},
             {0, 0},
             "t:ab Undo Redo",
             {0, 0},
             {0, 2},
             -1,
             u"ab"},
        Case{"ReturnBreaksTheLine",
             Box::Both,
             u"abcd",
             {0, 2},
             {0, 2},
             "t:|",
             {1, 0},
             {1, 0},
             -1,
             u"ab\ncd"},
        // Control characters come with shortcuts: typed, they put nothing in the text. A carriage
        // return breaks the line as a line feed does.
        Case{"ControlCharactersTypeNothing",
             Box::Both,
             u"ab",
             {0, 1},
             {0, 1},
             "c:9 c:27 c:127 c:0 Undo",
             {0, 1},
             {0, 1},
             -1,
             u"ab"},
        Case{"CarriageReturnBreaksTheLine",
             Box::Both,
             u"abcd",
             {0, 2},
             {0, 2},
             "c:13",
             {1, 0},
             {1, 0},
             -1,
             u"ab\ncd"},
        Case{"ReturnReplacesTheSelection",
             Box::Both,
             u"ab\ncd",
             {0, 1},
             {1, 1},
             "t:| Undo Redo",
             {0, 1},
             {1, 0},
             -1,
             u"a\nd"},
        Case{"BackspaceJoinsLines",
             Box::Both,
             u"ab\ncd",
             {1, 0},
             {1, 0},
             "BS",
             {0, 2},
             {0, 2},
             -1,
             u"abcd"},
        Case{"BackspaceAtTheStartDoesNothing",
             Box::Both,
             u"ab",
             {0, 0},
             {0, 0},
             "BS Undo",
             {0, 0},
             {0, 0},
             -1,
             u"ab"},
        Case{"BackspaceTakesTheSelection",
             Box::Both,
             u"ab\ncd",
             {0, 1},
             {1, 1},
             "BS",
             {0, 1},
             {0, 1},
             -1,
             u"ad"},
        Case{"BackspaceTakesOnlyTheAccent",
             Box::Both,
             u"e\u0301x",
             {0, 2},
             {0, 2},
             "BS",
             {0, 1},
             {0, 1},
             -1,
             u"ex"},
        Case{"BackspaceTakesAWholeSurrogatePair",
             Box::Both,
             u"a\U0001F600",
             {0, 3},
             {0, 3},
             "BS",
             {0, 1},
             {0, 1},
             -1,
             u"a"},
        // Delete: the EDIT takes a code point, QPlainTextEdit the whole cluster.
        Case{"DeleteTakesACodePoint",
             Box::Windows,
             u"e\u0301x",
             {0, 0},
             {0, 0},
             "Del",
             {0, 0},
             {0, 0},
             -1,
             u"?x"},
        Case{"DeleteTakesACluster",
             Box::Qt,
             u"e\u0301x",
             {0, 0},
             {0, 0},
             "Del",
             {0, 0},
             {0, 0},
             -1,
             u"x"},
        Case{"DeleteTakesTheSelection",
             Box::Both,
             u"abcdef",
             {0, 4},
             {0, 1},
             "Del Undo",
             {0, 1},
             {0, 4},
             -1,
             u"abcdef"},
        Case{"DeleteAtALineEndJoins",
             Box::Both,
             u"ab\ncd",
             {0, 2},
             {0, 2},
             "Del",
             {0, 2},
             {0, 2},
             -1,
             u"abcd"},
        Case{"DeleteAtTheEndDoesNothing",
             Box::Both,
             u"ab",
             {0, 2},
             {0, 2},
             "Del Undo",
             {0, 2},
             {0, 2},
             -1,
             u"ab"},
        // Every edit of the user's is taken back and done again whole; the lines the program
        // appends are not the user's.
        Case{"AJoinIsUndoneAndRedone",
             Box::Both,
             u"ab\ncd",
             {1, 0},
             {1, 0},
             "BS Undo Undo Redo",
             {0, 2},
             {0, 2},
             -1,
             u"abcd"},
        Case{"TypingOverASelectionIsUndoneWithIt",
             Box::Both,
             u"first line",
             {0, 0},
             {0, 5},
             "t:last Undo",
             {0, 0},
             {0, 5},
             -1,
             u"first line"},
        Case{"APasteIsOneEdit",
             Box::Both,
             u"ab",
             {0, 1},
             {0, 1},
             "Right +Left Copy Bottom Paste t:x Undo Undo Redo",
             {0, 2},
             {0, 3},
             -1,
             u"abb"},
        Case{"ACutIsUndone",
             Box::Both,
             u"ab\ncd",
             {0, 1},
             {1, 1},
             "Cut Undo",
             {0, 1},
             {1, 1},
             -1,
             u"ab\ncd"},
        Case{"ANewEditEndsWhatRedoCouldDo",
             Box::Both,
             u"",
             {0, 0},
             {0, 0},
             "t:ab Undo t:x Redo",
             {0, 1},
             {0, 1},
             -1,
             u"x"},
        Case{"AppendedLinesAreNotUndone",
             Box::Both,
             u"one",
             {0, 3},
             {0, 3},
             "t:X Append:two Undo Undo Redo",
             {0, 3},
             {0, 4},
             -1,
             u"oneX\ntwo"},
        Case{"UndoAfterEmptyingPutsTheOldLinesAboveANewOne",
             Box::Both,
             u"one\ntwo",
             {0, 0},
             {0, 0},
             "All Del Append:three Undo",
             {0, 0},
             {1, 3},
             -1,
             u"one\ntwo\nthree"},
        Case{"DeleteWordBackAndForth",
             Box::Qt,
             u"one two three",
             {0, 7},
             {0, 7},
             "wBS wDel",
             {0, 4},
             {0, 4},
             -1,
             u"one three"},
        // -- The clipboard: lines as each platform's programs put them there
        Case{"CopyWithTheEditsLineBreaks",
             Box::Windows,
             u"ab\ncd",
             {0, 1},
             {1, 1},
             "Copy",
             {0, 1},
             {1, 1},
             -1,
             nullptr,
             u"b\r\nc"},
        Case{"CopyWithQtsLineBreaks",
             Box::Qt,
             u"ab\ncd",
             {0, 1},
             {1, 1},
             "Copy",
             {0, 1},
             {1, 1},
             -1,
             nullptr,
             u"b\nc"},
        Case{"CutThenPaste",
             Box::Both,
             u"abcdef",
             {0, 1},
             {0, 3},
             "Cut Right Paste",
             {0, 4},
             {0, 4},
             -1,
             u"adbcef"},
        Case{"CutWithoutASelectionKeepsTheClipboard",
             Box::Both,
             u"abc",
             {0, 1},
             {0, 1},
             "Cut Paste",
             {0, 1},
             {0, 1},
             -1,
             u"abc"},
        // -- The mouse (x in tenths of a character)
        Case{"PressPutsTheCaretAtTheNearerEdge",
             Box::Both,
             u"abcdef",
             {0, 0},
             {0, 0},
             "P:0,26",
             {0, 3},
             {0, 3}},
        Case{"PressBelowTheTextGoesToItsEnd",
             Box::Both,
             u"abc\ndef",
             {0, 0},
             {0, 0},
             "P:2,0",
             {1, 0},
             {1, 0}},
        Case{"ShiftPressExtends", Box::Both, u"abcdef", {0, 1}, {0, 1}, "SP:0,40", {0, 1}, {0, 4}},
        Case{"DragSelects",
             Box::Both,
             u"abc\ndef",
             {0, 0},
             {0, 0},
             "P:0,10 M:1,20 Rel M:0,0",
             {0, 1},
             {1, 2}},
        Case{"DragBelowTheViewScrollsARowATime",
             Box::Both,
             kTen,
             {0, 0},
             {0, 0},
             "P:0,10 M:3,10,1 Tick Tick",
             {0, 1},
             {5, 1},
             2},
        Case{"DragAboveTheViewScrollsUp",
             Box::Both,
             kTen,
             {0, 0},
             {0, 0},
             "Scroll:5 P:0,10 M:-1,10,-1 Tick",
             {5, 1},
             {3, 1},
             4},
        // Back inside the view, or the button let go: the timer's ticks no longer scroll.
        Case{"DragBackInsideStopsScrolling",
             Box::Both,
             kTen,
             {0, 0},
             {0, 0},
             "P:0,10 M:3,10,1 M:1,10 Tick",
             {0, 1},
             {1, 1},
             0},
        Case{"ReleaseStopsScrolling",
             Box::Both,
             kTen,
             {0, 0},
             {0, 0},
             "P:0,10 M:3,10,1 Rel Tick Tick",
             {0, 1},
             {3, 1},
             0},
        // A double click: the EDIT's word with the spaces after it, the layout's word alone.
        Case{"DoubleClickSelectsTheWordAndItsSpaces",
             Box::Windows,
             u"ab foo.bar baz",
             {0, 0},
             {0, 0},
             "DC:0,45",
             {0, 3},
             {0, 11}},
        Case{"DoubleClickSelectsTheLayoutsWord",
             Box::Qt,
             u"ab foo.bar baz",
             {0, 0},
             {0, 0},
             "DC:0,45",
             {0, 3},
             {0, 10}},
        Case{"DoubleClickRightOfAWrappedRowSelectsItsLastWord",
             Box::Windows,
             kWrapped,
             {0, 0},
             {0, 0},
             "DC:0,200",
             {0, 5},
             {0, 10}},
        Case{"DoubleClickOnAnEmptyLineSelectsNothing",
             Box::Both,
             u"ab\n\ncd",
             {0, 1},
             {0, 1},
             "P:1,5 Rel DC:1,5",
             {1, 0},
             {1, 0}},
        Case{"DoubleClickOnSpacesSelectsTheWordBefore",
             Box::Windows,
             u"ab   cd",
             {0, 0},
             {0, 0},
             "DC:0,35",
             {0, 0},
             {0, 5}},
        // -- Appending, and new widths
        Case{"AppendingFollowsTheEnd",
             Box::Both,
             kTen,
             {0, 0},
             {0, 0},
             "Scroll:7 Append:x",
             {0, 0},
             {0, 0},
             8},
        Case{"AppendingBelowAScrolledUpViewLeavesIt",
             Box::Both,
             kTen,
             {0, 0},
             {0, 0},
             "Scroll:3 Append:x",
             {0, 0},
             {0, 0},
             3},
        Case{"ANarrowerViewShowingTheEndGoesOnShowingIt",
             Box::Both,
             u"aaaa bbbb\nl1\nl2\nl3",
             {0, 0},
             {0, 0},
             "Scroll:1 Width:5",
             {0, 0},
             {0, 0},
             2},
        // A new width: the EDIT keeps the top line at the top, QPlainTextEdit shows the caret.
        Case{"ANewWidthKeepsTheTopLine",
             Box::Windows,
             u"aaaa bbbb\nl1\nl2\nl3\nl4",
             {0, 0},
             {0, 0},
             "Scroll:1 Width:5",
             {0, 0},
             {0, 0},
             2},
        Case{"ANewWidthShowsTheCaret",
             Box::Qt,
             u"aaaa bbbb\nl1\nl2\nl3\nl4",
             {0, 0},
             {0, 0},
             "Scroll:1 Width:5",
             {0, 0},
             {0, 0},
             0},
        Case{"AShorterViewShowingTheEndGoesOnShowingIt",
             Box::Both,
             kTen,
             {0, 0},
             {0, 0},
             "Scroll:7 Rows:2",
             {0, 0},
             {0, 0},
             8}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- What the view is told -------------------------------------------------------------------

// An appended line on a view following the end: the rows on screen move up one, only the new
// row is drawn; on a view scrolled up, nothing on screen moves.
TEST(LogViewTells, AnAppendDrawsOnlyTheNewRow) {
    Fixture f(LogViewOptions::WindowsEdit());
    for (int i = 0; i < 5; ++i) f.Append(u"line");
    f.fake.Forget();
    f.Append(u"new");
    EXPECT_EQ(f.fake.scrolls, std::vector<int>{1});
    ASSERT_EQ(f.fake.invalidated.size(), 1u);
    EXPECT_EQ(f.fake.invalidated[0], std::make_pair(5, 5));
    EXPECT_EQ(f.fake.linesChanged, 0);  // no other line's layout is lost
    EXPECT_TRUE(f.fake.edits.empty());  // not an edit

    f.view.ScrollToRow(0);
    f.fake.Forget();
    f.Append(u"below");
    EXPECT_TRUE(f.fake.scrolls.empty());
    EXPECT_EQ(f.view.FirstRow(), 0);
}

// An edit drops the changed lines' layouts, redraws from the changed row down and is announced
// once; moving the caret is a selection change, not an edit.
TEST(LogViewTells, AnEditIsAnnouncedAndRedrawnFromItsRow) {
    Fixture f(LogViewOptions::QtPlainTextEdit(), 10, 5);
    f.view.SetText(u"a\nb\nc");
    f.view.SetCursor({1, 1});
    f.fake.Forget();
    f.view.ReplaceSelection(u"x", LogEditKind::Typed);
    ASSERT_EQ(f.fake.edits.size(), 1u);
    EXPECT_EQ(Narrow(f.fake.edits[0].inserted), "x");
    EXPECT_EQ(f.fake.linesChanged, 1);
    ASSERT_FALSE(f.fake.invalidated.empty());
    EXPECT_EQ(f.fake.invalidated[0].first, 1);
    EXPECT_GE(f.fake.invalidated[0].second, 4);

    f.fake.Forget();
    f.view.Move(LogMove::PreviousCharacter, true);
    EXPECT_TRUE(f.fake.edits.empty());
    EXPECT_EQ(f.fake.selectionChanges, 1);
    EXPECT_GE(f.fake.caretMoves, 1);
}

// Deleting lines below while the view shows the end: the view moves up, and everything on
// screen is drawn again (the rows above the change moved too).
TEST(LogViewTells, ShorterTextMovesTheViewAndRedrawsAllOfIt) {
    Fixture f(LogViewOptions::WindowsEdit());
    f.view.SetText(kTen);
    f.view.ScrollToRow(7);
    f.view.Select({7, 2}, {9, 2});
    f.fake.Forget();
    f.view.Delete(false);
    EXPECT_EQ(f.view.FirstRow(), 5);
    ASSERT_FALSE(f.fake.invalidated.empty());
    EXPECT_EQ(f.fake.invalidated[0].first, 5);
}

// The rows a host draws again when the selection changes: those whose highlight changed, and
// no row for a caret moving without a selection.
TEST(LogViewTells, TheRowsWhoseHighlightChanged) {
    struct Change {
        const char* name;
        LogPosition oldAnchor, oldCursor, anchor, cursor;
        std::pair<int, int> rows;  // first > last: none
    };
    const Change changes[] = {
        {"a caret alone", {2, 0}, {2, 0}, {5, 0}, {5, 0}, {0, -1}},
        {"grown from the same anchor", {1, 0}, {3, 0}, {1, 0}, {5, 1}, {3, 5}},
        {"shrunk to the same anchor", {1, 0}, {6, 0}, {1, 0}, {4, 1}, {4, 6}},
        {"a new selection elsewhere", {1, 0}, {3, 0}, {6, 0}, {7, 1}, {1, 7}},
        {"taken away", {2, 0}, {4, 0}, {8, 0}, {8, 0}, {2, 8}},
        {"made from a caret", {8, 1}, {8, 1}, {8, 1}, {6, 0}, {6, 8}},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        Fixture f(LogViewOptions::WindowsEdit(), 10, 10);
        f.view.SetText(kTen);
        f.view.Select(c.oldAnchor, c.oldCursor);
        f.view.Select(c.anchor, c.cursor);
        const auto rows = f.view.RowsReselected(c.oldCursor, c.oldAnchor);
        if (c.rows.first > c.rows.second) {
            EXPECT_GT(rows.first, rows.second);
        } else {
            EXPECT_EQ(rows, c.rows);
        }
    }
    Fixture f(LogViewOptions::WindowsEdit());
    f.view.SetText(kWrapped + u"\nnext");
    EXPECT_GT(f.view.SelectionRows().first, f.view.SelectionRows().second);
    f.view.Select({1, 2}, {0, 11});  // from the wrapped line's second row
    EXPECT_EQ(f.view.SelectionRows(), std::make_pair(1, 2));
}

// The layouts a view keeps: those on screen and the caret's, once there are many more.
TEST(LogViewTells, TrimmingKeepsTheRowsOnScreenAndTheCaretsLine) {
    Fixture f(LogViewOptions::WindowsEdit());
    for (int i = 0; i < 200; ++i) f.Append(u"line");
    f.view.SetCursor({3, 0});
    f.view.ScrollToRow(100);
    std::map<int, int> layouts;
    for (int i = 0; i < 200; ++i) layouts[i] = i;
    f.view.TrimLayouts(layouts);
    std::vector<int> kept;
    for (const auto& [line, layout] : layouts) kept.push_back(line);
    EXPECT_EQ(kept, (std::vector<int>{3, 100, 101, 102, 103}));

    // Few enough: nothing is dropped.
    std::map<int, int> few{{0, 0}, {150, 0}};
    f.view.TrimLayouts(few);
    EXPECT_EQ(few.size(), 2u);
}

// The program's text is not an edit: nothing to take back, and the view starts at the top.
TEST(LogViewTells, SettingTheTextForgetsTheEditsAndTheView) {
    Fixture f(LogViewOptions::WindowsEdit());
    f.view.SetText(kTen);
    f.view.ReplaceSelection(u"x", LogEditKind::Typed);
    f.view.ScrollToRow(5);
    const LogText::Change change = f.view.SetText(u"new\ntext");
    EXPECT_EQ(Narrow(change.inserted), "new\ntext");
    EXPECT_FALSE(f.view.Text().CanUndo());
    EXPECT_EQ(f.view.FirstRow(), 0);
    EXPECT_EQ(Show(f.view.Text().Cursor()), "0:0");
    f.view.Clear();
    EXPECT_TRUE(f.view.Text().IsEmpty());
}

}  // namespace
}  // namespace ravavu
