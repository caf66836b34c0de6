// The log's text model on its own: lines and their rows, replacing, line breaks, offsets, the
// moves that need no layout, and the user's edit history.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LogText.h"

namespace ravavu {

// PrintTo sits directly in LogPosition's namespace, not the unnamed one, because gtest finds it by
// argument-dependent lookup; it makes failed position checks print as {line, column}.
void PrintTo(const LogPosition& p, std::ostream* out) {
    *out << "{" << p.line << ", " << p.column << "}";
}

namespace {

using Position = LogPosition;

// A row for every started ten characters, as a view ten characters wide would count them.
std::uint32_t TenPerRow(const std::u16string& line) {
    // Ceiling of the length over ten, with an empty line still one row. For example, 10 characters
    // give 1 row, 11 give 2, and 26 give (26+9)/10 = 3.
    return static_cast<std::uint32_t>(line.empty() ? 1 : (line.size() + 9) / 10);
}

std::string Narrow(const std::u16string& text) {
    std::string narrow;
    for (char16_t c : text) narrow += c < 0x80 ? static_cast<char>(c) : '?';
    return narrow;
}

// Row ends must always be the running sum of every line's own rows.
void ExpectRowsAgree(const LogText& text) {
    // Walks the lines with a running row total. It checks that each line starts where the ones
    // before it end, that its rows are what TenPerRow gives for its text, and that every row
    // inside it maps back to it.
    int rows = 0;
    for (int line = 0; line < text.LineCount(); ++line) {
        EXPECT_EQ(text.RowStart(line), rows) << "line " << line;
        EXPECT_EQ(text.RowsOfLine(line), static_cast<int>(TenPerRow(text.Line(line))));
        // For example, a 26-character line starting at row 2 must own rows 2, 3 and 4.
        for (int r = 0; r < text.RowsOfLine(line); ++r) EXPECT_EQ(text.LineAtRow(rows + r), line);
        rows += text.RowsOfLine(line);
    }
    EXPECT_EQ(text.RowCount(), rows);
}

// An empty text still has one line and one row. Append returns the index of the line it filled,
// and the row counts passed to it must match TenPerRow or ExpectRowsAgree fails: the 26-character
// line is given 3.
TEST(LogText, AppendedLinesKeepARunningRowCount) {
    LogText text(TenPerRow);
    EXPECT_TRUE(text.IsEmpty());
    EXPECT_EQ(text.LineCount(), 1);
    EXPECT_EQ(text.RowCount(), 1);

    EXPECT_EQ(text.Append(u"USB: first", 1), 0);  // takes the empty box's line
    EXPECT_EQ(text.Append(u"", 1), 1);            // an empty line is still a line
    EXPECT_EQ(text.Append(u"USB: a line of twenty five", 3), 2);
    EXPECT_EQ(Narrow(text.Text()), "USB: first\n\nUSB: a line of twenty five");
    EXPECT_EQ(Narrow(text.Text(u"\r\n")), "USB: first\r\n\r\nUSB: a line of twenty five");
    // Length takes the break's length. Lines of 10, 0 and 26 units with two breaks give 36+2*2 =
    // 40 for CRLF and 36+2 = 38 for LF.
    EXPECT_EQ(text.Length(2), text.Text(u"\r\n").size());
    EXPECT_EQ(text.Length(1), text.Text().size());
    ExpectRowsAgree(text);
    EXPECT_EQ(text.LineAtRow(-5), 0);
    EXPECT_EQ(text.LineAtRow(1000), 2);
    EXPECT_FALSE(text.CanUndo());  // appended lines are not the user's edits

    // Clear goes back to the empty box's state: one empty line, one row, no characters.
    text.Clear();
    EXPECT_TRUE(text.IsEmpty());
    EXPECT_EQ(text.RowCount(), 1);
    EXPECT_EQ(text.Length(2), 0u);
}

// A text to set and the lines it must split into, narrowed for comparison.
struct BreakCase {
    const char* name;
    std::u16string in;
    std::vector<std::string> lines;
};

class LineBreaks : public ::testing::TestWithParam<BreakCase> {};

// SetText leaves the caret at the start and no undo history. The same text put in by
// ReplaceSelection must give identical lines, with the caret after the inserted text.
TEST_P(LineBreaks, EveryKindSplitsLinesAndComesOutAsAsked) {
    const BreakCase& c = GetParam();
    LogText text(TenPerRow);
    text.SetText(c.in);
    std::vector<std::string> lines;
    for (int i = 0; i < text.LineCount(); ++i) lines.push_back(Narrow(text.Line(i)));
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(text.Cursor(), (Position{}));
    EXPECT_FALSE(text.CanUndo());
    ExpectRowsAgree(text);

    // Typed or pasted text breaks the same way.
    LogText typed(TenPerRow);
    typed.ReplaceSelection(c.in, LogEditKind::Edit);
    EXPECT_EQ(typed.Text(), text.Text());
    EXPECT_EQ(typed.Cursor(), text.End());
}

// CR LF counts as one break only in that order. In "cr_cr_lf_is_two", the lone CR breaks and then
// CR LF breaks again, leaving an empty line. In "lf_cr_is_two", LF then CR are two breaks. A
// trailing break leaves an empty last line.
INSTANTIATE_TEST_SUITE_P(
    LogText, LineBreaks,
    ::testing::Values(BreakCase{"none", u"one", {"one"}}, BreakCase{"lf", u"a\nb", {"a", "b"}},
                      BreakCase{"crlf", u"a\r\nb", {"a", "b"}},
                      BreakCase{"cr", u"a\rb", {"a", "b"}},
                      BreakCase{"paragraph_separator", u"a\u2029b", {"a", "b"}},
                      BreakCase{"cr_cr_lf_is_two", u"a\r\r\nb", {"a", "", "b"}},
                      BreakCase{"lf_cr_is_two", u"a\n\rb", {"a", "", "b"}},
                      BreakCase{
                          "mixed_and_trailing", u"a\r\nb\nc\rd\r\n", {"a", "b", "c", "d", ""}},
                      BreakCase{"only_a_break", u"\r\n", {"", ""}}, BreakCase{"empty", u"", {""}}),
    [](const auto& info) { return std::string(info.param.name); });

// A range and its replacement, then the text, caret and Change record expected afterwards; removed
// is the replaced text with LF breaks.
struct ReplaceCase {
    const char* name;
    Position from, to;
    std::u16string insert;
    std::string after;
    Position cursor;
    int firstLine, removedLines, addedLines;
    std::string removed;
};

class Replacing : public ::testing::TestWithParam<ReplaceCase> {};

// The start text has lines of 10, 3 and 42 characters, so replacements can cross line ends and
// change row counts.
TEST_P(Replacing, ChangesTheLinesTheirRowsAndTheCaret) {
    const ReplaceCase& c = GetParam();
    LogText text(TenPerRow);
    text.SetText(u"first line\ntwo\nthe third line, long enough for three rows");
    const LogText::Change change = text.Replace(c.from, c.to, c.insert, LogEditKind::Edit);
    EXPECT_EQ(Narrow(text.Text()), c.after);
    EXPECT_EQ(text.Cursor(), c.cursor);
    EXPECT_FALSE(text.HasSelection());
    // The change's end position is where the inserted text ends, which is also where the caret
    // goes.
    EXPECT_EQ(change.to, c.cursor);
    EXPECT_EQ(change.firstLine, c.firstLine);
    EXPECT_EQ(change.removedLines, c.removedLines);
    EXPECT_EQ(change.addedLines, c.addedLines);
    EXPECT_EQ(Narrow(change.removed), c.removed);
    ExpectRowsAgree(text);
}

// removedLines counts every line the range touched and addedLines every line that replaced them,
// so an insert inside a line is 1 removed and 1 added. A reversed range is taken in order, {0,6}
// to {1,3} here. An end past the text clamps to the last line's end, {2,42}.
INSTANTIATE_TEST_SUITE_P(
    LogText, Replacing,
    ::testing::Values(ReplaceCase{"insert_in_a_line",
                                  {1, 1},
                                  {1, 1},
                                  u"-",
                                  "first line\nt-wo\nthe third line, long enough for three rows",
                                  {1, 2},
                                  1,
                                  1,
                                  1,
                                  ""},
                      ReplaceCase{"break_a_line",
                                  {0, 5},
                                  {0, 5},
                                  u"\r\n",
                                  "first\n line\ntwo\nthe third line, long enough for three rows",
                                  {1, 0},
                                  0,
                                  1,
                                  2,
                                  ""},
                      ReplaceCase{"join_lines",
                                  {0, 10},
                                  {1, 0},
                                  u"",
                                  "first linetwo\nthe third line, long enough for three rows",
                                  {0, 10},
                                  0,
                                  2,
                                  1,
                                  "\n"},
                      ReplaceCase{"across_three_lines",
                                  {0, 6},
                                  {2, 15},
                                  u"X",
                                  "first X long enough for three rows",
                                  {0, 7},
                                  0,
                                  3,
                                  1,
                                  "line\ntwo\nthe third line,"},
                      ReplaceCase{"reversed_range",
                                  {1, 3},
                                  {0, 6},
                                  u"",
                                  "first \nthe third line, long enough for three rows",
                                  {0, 6},
                                  0,
                                  2,
                                  1,
                                  "line\ntwo"},
                      ReplaceCase{"clamped_past_the_end",
                                  {2, 0},
                                  {9, 99},
                                  u"end",
                                  "first line\ntwo\nend",
                                  {2, 3},
                                  2,
                                  1,
                                  1,
                                  "the third line, long enough for three rows"},
                      ReplaceCase{
                          "many_lines_in",
                          {1, 3},
                          {1, 3},
                          u"\na\nb\n",
                          "first line\ntwo\na\nb\n\nthe third line, long enough for three rows",
                          {4, 0},
                          1,
                          1,
                          4,
                          ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A break length of 1 counts offsets as with LF breaks, 2 as with CR LF; back is the offset the
// expected position turns into again.
struct OffsetCase {
    const char* name;
    std::size_t breakLength;
    std::size_t offset;
    Position position;
    std::size_t back;  // the offset of position
};

class Offsets : public ::testing::TestWithParam<OffsetCase> {};

// Lines "ab", "cde", "" and "f" start at offsets 0, 3, 7 and 8 with LF breaks, and at 0, 4, 9 and
// 11 with CR LF; the end is 9 or 12.
TEST_P(Offsets, CountABreakAsTheInterfaceDoes) {
    const OffsetCase& c = GetParam();
    LogText text(TenPerRow);
    text.SetText(u"ab\ncde\n\nf");
    EXPECT_EQ(text.PositionOf(c.offset, c.breakLength), c.position);
    EXPECT_EQ(text.OffsetOf(c.position, c.breakLength), c.back);
}

INSTANTIATE_TEST_SUITE_P(LogText, Offsets,
                         ::testing::Values(OffsetCase{"lf_start", 1, 0, {0, 0}, 0},
                                           OffsetCase{"lf_line_end", 1, 2, {0, 2}, 2},
                                           OffsetCase{"lf_next_line", 1, 3, {1, 0}, 3},
                                           OffsetCase{"lf_empty_line", 1, 7, {2, 0}, 7},
                                           OffsetCase{"lf_end", 1, 9, {3, 1}, 9},
                                           OffsetCase{"lf_past_the_end", 1, 99, {3, 1}, 9},
                                           OffsetCase{"crlf_line_end", 2, 2, {0, 2}, 2},
                                           OffsetCase{"crlf_between_cr_and_lf", 2, 3, {0, 2}, 2},
                                           OffsetCase{"crlf_next_line", 2, 4, {1, 0}, 4},
                                           OffsetCase{"crlf_end", 2, 12, {3, 1}, 12}),
                         [](const auto& info) { return std::string(info.param.name); });

// A move applied from one position and where it must land.
struct MoveCase {
    const char* name;
    LogMove move;
    Position from;
    Position to;
};

class Moves : public ::testing::TestWithParam<MoveCase> {};

TEST_P(Moves, GoWhereAnEditorGoes) {
    const MoveCase& c = GetParam();
    LogText text(TenPerRow);
    // A pair of surrogates (U+1F600) at columns 4 and 5 of line 1.
    text.SetText(u"USB: one, two\nab  \U0001F600x\n");
    EXPECT_EQ(text.Moved(c.from, c.move), c.to);
}

// Word moves land at the start of the next word, so from {0,0} they go past "USB: " to {0,5}, and
// from there past ", " to {0,10}. At a line end, a word or character move crosses to the other
// line. Row moves need the view's rows, so LogText alone leaves the position where it was.
INSTANTIATE_TEST_SUITE_P(
    LogText, Moves,
    ::testing::Values(
        MoveCase{"right", LogMove::NextCharacter, {0, 0}, {0, 1}},
        MoveCase{"right_to_the_next_line", LogMove::NextCharacter, {0, 13}, {1, 0}},
        MoveCase{"right_over_a_pair", LogMove::NextCharacter, {1, 4}, {1, 6}},
        MoveCase{"right_at_the_end", LogMove::NextCharacter, {2, 0}, {2, 0}},
        MoveCase{"left_over_a_pair", LogMove::PreviousCharacter, {1, 6}, {1, 4}},
        MoveCase{"left_to_the_line_before", LogMove::PreviousCharacter, {1, 0}, {0, 13}},
        MoveCase{"left_at_the_start", LogMove::PreviousCharacter, {0, 0}, {0, 0}},
        MoveCase{"word_right", LogMove::NextWord, {0, 0}, {0, 5}},
        MoveCase{"word_right_over_punctuation", LogMove::NextWord, {0, 5}, {0, 10}},
        MoveCase{"word_right_at_the_line_end", LogMove::NextWord, {0, 13}, {1, 0}},
        MoveCase{"word_left", LogMove::PreviousWord, {0, 13}, {0, 10}},
        MoveCase{"word_left_over_spaces", LogMove::PreviousWord, {1, 4}, {1, 0}},
        MoveCase{"word_left_at_the_line_start", LogMove::PreviousWord, {1, 0}, {0, 13}},
        MoveCase{"text_start", LogMove::TextStart, {1, 3}, {0, 0}},
        MoveCase{"text_end", LogMove::TextEnd, {0, 3}, {2, 0}},
        MoveCase{"rows_need_the_view", LogMove::RowDown, {0, 3}, {0, 3}}),
    [](const auto& info) { return std::string(info.param.name); });

// A caret at column 2 would split the pair at columns 1 and 2, so it is put at 1. PositionOf snaps
// the same way. The selection's start also moves to 1, so the pair comes along with the "b".
TEST(LogText, ACaretIsNeverInsideASurrogatePair) {
    LogText text(TenPerRow);
    text.SetText(u"a\U0001F600b");
    text.SetCursor({0, 2});
    EXPECT_EQ(text.Cursor(), (Position{0, 1}));
    EXPECT_EQ(text.PositionOf(2, 2), (Position{0, 1}));
    text.Select({0, 2}, {0, 4});
    EXPECT_EQ(Narrow(text.SelectedText()), "??b");
}

// Steps a user takes; after each, the text that undo goes back through.
struct Step {
    // Type enters characters one by one as typing; Press is Return; Move sets the caret; Paste and
    // Backspace are single edits.
    enum Kind { Type, Press, Move, Paste, Backspace } kind;
    std::u16string text = {};
    Position at = {};
};

// Expected texts run from the final one back to where undo can go no further.
struct UndoCase {
    const char* name;
    std::vector<Step> steps;
    // The text after the steps, then after each undo until nothing is left to take back.
    std::vector<std::string> undone;
};

class UndoRule : public ::testing::TestWithParam<UndoCase> {};

// Each case starts from "log" with the caret at its end. Only Type and Press use the Typed kind,
// which lets consecutive characters merge into one undo step.
TEST_P(UndoRule, TakesEditsBackAWordAtATimeAndRedoesThem) {
    const UndoCase& c = GetParam();
    LogText text(TenPerRow);
    text.SetText(u"log");
    text.SetCursor(text.End());
    for (const Step& step : c.steps) {
        switch (step.kind) {
            case Step::Type:
                for (char16_t ch : step.text) {
                    text.ReplaceSelection(std::u16string(1, ch), LogEditKind::Typed);
                }
                break;
            case Step::Press:  // Return
                text.ReplaceSelection(u"\n", LogEditKind::Typed);
                break;
            case Step::Move:
                text.SetCursor(step.at);
                break;
            case Step::Paste:
                text.ReplaceSelection(step.text, LogEditKind::Edit);
                break;
            case Step::Backspace:
                // Backspace selects back by one character from the caret and deletes it, so it
                // removes a whole pair when the caret follows one.
                text.Select(text.Moved(text.Cursor(), LogMove::PreviousCharacter), text.Cursor());
                text.ReplaceSelection(u"", LogEditKind::Edit);
                break;
        }
    }
    // The first entry is the text after all steps; each undo adds one more.
    std::vector<std::string> seen{Narrow(text.Text())};
    while (text.CanUndo()) {
        text.Undo();
        seen.push_back(Narrow(text.Text()));
    }
    EXPECT_EQ(seen, c.undone);
    // And forward again, to the text the steps made.
    while (text.CanRedo()) text.Redo();
    EXPECT_EQ(Narrow(text.Text()), c.undone.front());
}

// A typed word goes back together with the spaces typed after it, so " one two  three" undoes as
// "three", "two  ", "one " and the first space. Return, a paste, a caret move and each Backspace
// start a new step.
INSTANTIATE_TEST_SUITE_P(
    LogText, UndoRule,
    ::testing::Values(
        UndoCase{"one_word", {{Step::Type, u"wise"}}, {"logwise", "log"}},
        UndoCase{"a_word_with_its_spaces",
                 {{Step::Type, u" one two  three"}},
                 {"log one two  three", "log one two  ", "log one ", "log ", "log"}},
        UndoCase{"a_line_break_alone",
                 {{Step::Type, u"ab"}, {Step::Press}, {Step::Type, u"cd"}},
                 {"logab\ncd", "logab\n", "logab", "log"}},
        UndoCase{"a_caret_move_ends_the_word",
                 {{Step::Type, u"ab"}, {Step::Move, u"", {0, 0}}, {Step::Type, u"cd"}},
                 {"cdlogab", "logab", "log"}},
        UndoCase{"typing_elsewhere_without_a_move_is_its_own",
                 {{Step::Type, u"ab"}, {Step::Paste, u"P"}, {Step::Type, u"cd"}},
                 {"logabPcd", "logabP", "logab", "log"}},
        UndoCase{"backspace_is_one_edit_each",
                 {{Step::Type, u"ab"}, {Step::Backspace}, {Step::Backspace}},
                 {"log", "loga", "logab", "log"}},
        UndoCase{"paste_with_breaks", {{Step::Paste, u"1\r\n2"}}, {"log1\n2", "log"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The first typed character replaces the selected "first", and undo takes that and all four
// characters back together. It restores the selection as anchor {0,0} and caret {0,5}, so the next
// edit replaces it again and empties redo.
TEST(LogText, UndoSelectsWhatItPutBackAndANewEditDropsRedo) {
    LogText text(TenPerRow);
    text.SetText(u"first line");
    text.Select({0, 0}, {0, 5});
    for (char16_t c : std::u16string(u"last")) {
        text.ReplaceSelection(std::u16string(1, c), LogEditKind::Typed);
    }
    EXPECT_EQ(Narrow(text.Text()), "last line");
    text.Undo();  // the typing and the selection it replaced go back as one
    EXPECT_EQ(Narrow(text.Text()), "first line");
    EXPECT_EQ(text.Anchor(), (Position{0, 0}));
    EXPECT_EQ(text.Cursor(), (Position{0, 5}));
    EXPECT_TRUE(text.CanRedo());
    text.ReplaceSelection(u"X", LogEditKind::Edit);
    EXPECT_FALSE(text.CanRedo());
    EXPECT_EQ(Narrow(text.Text()), "X line");
}

// An Untracked replace, SetText and Clear each forget every edit, and HistoryChars drops to zero
// as well.
TEST(LogText, TextPutThereByTheProgramForgetsTheEdits) {
    LogText text(TenPerRow);
    text.ReplaceSelection(u"typed", LogEditKind::Typed);
    ASSERT_TRUE(text.CanUndo());
    text.Replace({0, 0}, {0, 0}, u"set ", LogEditKind::Untracked);
    EXPECT_FALSE(text.CanUndo());
    EXPECT_EQ(text.HistoryChars(), 0u);
    text.ReplaceSelection(u"x", LogEditKind::Edit);
    text.SetText(u"new");
    EXPECT_FALSE(text.CanUndo());
    text.ReplaceSelection(u"x", LogEditKind::Edit);
    text.Clear();
    EXPECT_FALSE(text.CanUndo());
}

// 150 edits leave only kUndoEdits in history. The 151 lines become 51 after 100 undos: fifty "x"
// lines and the empty last one.
TEST(LogText, TheHistoryKeepsAHundredEditsAndBoundedText) {
    LogText text(TenPerRow);
    for (int i = 0; i < 150; ++i) text.ReplaceSelection(u"x\n", LogEditKind::Edit);
    EXPECT_EQ(text.HistoryEdits(), LogText::kUndoEdits);
    int undone = 0;
    while (text.CanUndo()) {
        text.Undo();
        ++undone;
    }
    EXPECT_EQ(undone, 100);
    EXPECT_EQ(text.LineCount(), 51);  // the 50 oldest stay

    // Text: beyond the newest edit, whatever its size, the oldest go first.
    LogText big(TenPerRow);
    // Each piece is just over a third of kUndoChars, so four of them exceed it and the oldest is
    // dropped, leaving three. The huge edit is kept whole as the newest even though it alone is
    // twice the limit.
    const std::u16string third(LogText::kUndoChars / 3 + 1, u'a');
    for (int i = 0; i < 4; ++i) big.ReplaceSelection(third, LogEditKind::Edit);
    EXPECT_EQ(big.HistoryEdits(), 3u);
    EXPECT_LE(big.HistoryChars(), LogText::kUndoChars + third.size());
    const std::u16string huge(LogText::kUndoChars * 2, u'b');
    big.ReplaceSelection(huge, LogEditKind::Edit);
    EXPECT_EQ(big.HistoryEdits(), 3u);
    EXPECT_LE(big.HistoryChars(), LogText::kUndoChars + huge.size());
    // Undo takes back only the huge paste; the four older pastes stay in the text even though the
    // first of them has left the history.
    big.Undo();
    EXPECT_EQ(big.Length(1), 4 * third.size());
}

// The user empties the log, a device line arrives, the user takes the emptying back: the old
// text comes back above the new line, each line whole.
TEST(LogText, UndoAfterTheUserEmptiedTheLogPutsTheOldLinesAboveTheNewOne) {
    LogText text(TenPerRow);
    text.Append(u"USB: one", 1);
    text.Append(u"USB: two", 1);
    text.SelectAll();
    text.ReplaceSelection(u"", LogEditKind::Edit);
    ASSERT_TRUE(text.IsEmpty());

    EXPECT_EQ(text.Append(u"USB: three", 1), 1);
    EXPECT_EQ(Narrow(text.Text()), "\nUSB: three");
    text.Undo();
    EXPECT_EQ(Narrow(text.Text()), "USB: one\nUSB: two\nUSB: three");
    ExpectRowsAgree(text);
    text.Redo();
    EXPECT_EQ(Narrow(text.Text()), "\nUSB: three");

    // Emptied by the program, the box takes the next line in its first.
    text.Clear();
    // After Clear, nothing is left to undo, so the next append fills the empty line again, at
    // index 0.
    EXPECT_EQ(text.Append(u"USB: four", 1), 0);
    EXPECT_EQ(Narrow(text.Text()), "USB: four");
}

// Appending leaves the anchor and caret where they were. The next undo still takes back only the
// typed "X", leaving the line that arrived after it.
TEST(LogText, AppendingLeavesTheCaretTheSelectionAndTheTypingAlone) {
    LogText text(TenPerRow);
    text.Append(u"USB: one", 1);
    text.SetCursor({0, 8});
    text.ReplaceSelection(u"X", LogEditKind::Typed);
    text.Select({0, 2}, {0, 4});
    text.Append(u"USB: two", 1);
    EXPECT_EQ(text.Anchor(), (Position{0, 2}));
    EXPECT_EQ(text.Cursor(), (Position{0, 4}));
    text.Undo();
    EXPECT_EQ(Narrow(text.Text()), "USB: one\nUSB: two");
}

TEST(LogText, RecountTakesNewRowCounts) {
    int perRow = 10;
    LogText text([&perRow](const std::u16string& line) {
        return static_cast<std::uint32_t>(line.empty() ? 1 : (line.size() + perRow - 1) / perRow);
    });
    text.SetText(u"0123456789012345678901234\nab\n");
    EXPECT_EQ(text.RowCount(), 5);
    perRow = 5;
    text.Recount();
    EXPECT_EQ(text.RowCount(), 7);
    EXPECT_EQ(text.LineAtRow(5), 1);
    EXPECT_EQ(text.RowStart(2), 6);
}

}  // namespace
}  // namespace ravavu
