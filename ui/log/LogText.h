// The log box's text, the same in both front ends: its lines with a running count of the rows
// each takes on screen, the caret and the selection, replacing a range, offsets for the
// accessibility and edit interfaces, the user's edit history and the caret moves that need no
// layout. Plain values, no toolkit: the view lays lines out and tells the rows.
//
// Text is UTF-16 (what both toolkits hold); positions count UTF-16 units. Lines are kept without
// their breaks; text going in may break lines with "\r\n", "\n", "\r" or U+2029, text coming out
// breaks them with the separator the caller asks for.
//
// Not thread-safe: one thread (the user-interface thread) owns it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "LogPosition.h"

namespace ravavu {

// How a replacement is remembered for undo.
enum class LogEditKind {
    Untracked,  // not the user's edit: nothing to take back
    Edit,       // one step of its own
    Typed,      // typed text: joins the typing just before it, a word at a time
};

class LogText {
public:
    using Position = LogPosition;
    using Move = LogMove;
    // Rows `line` takes on screen at the view's width: at least one.
    using RowCounter = std::function<std::uint32_t(const std::u16string& line)>;

    // The undo history keeps at most this many edits and, beyond the newest edit, this much
    // text: one edit never lost, the history never more than the text many times over.
    static constexpr std::size_t kUndoEdits = 100;
    static constexpr std::size_t kUndoChars = std::size_t(1) << 22;

    // What a change did, for the view to draw and announce it.
    struct Change {
        Position from;           // where the text changed
        Position to;             // end of the new text
        std::u16string removed;  // line breaks as "\n"
        std::u16string inserted;
        int firstLine = 0;     // lines [firstLine, firstLine + removedLines) became
        int removedLines = 0;  // [firstLine, firstLine + addedLines)
        int addedLines = 0;
        bool changed() const { return !removed.empty() || !inserted.empty(); }
    };

    explicit LogText(RowCounter rows);

    // ---- Content ----
    int LineCount() const { return static_cast<int>(lines_.size()); }
    const std::u16string& Line(int index) const { return lines_[static_cast<std::size_t>(index)]; }
    bool IsEmpty() const { return lines_.size() == 1 && lines_[0].empty(); }
    // Characters of the whole text with each break counted as `breakLength` characters.
    std::size_t Length(std::size_t breakLength) const;
    std::u16string Text(std::u16string_view lineBreak = u"\n") const;
    std::u16string Between(Position from, Position to, std::u16string_view lineBreak = u"\n") const;
    // Every break of `text` as "\n".
    static std::u16string WithLineFeeds(std::u16string_view text);

    // Adds one line at the end. An empty box's line takes it, unless the box is empty because
    // the user emptied it: then the line goes below, so that taking the edit back puts the old
    // text above the new line, as it was. The caret and the selection stay where they were.
    // `rows` is the line's row count. Returns the line's index.
    int Append(std::u16string line, std::uint32_t rows);
    // One empty line; no caret, selection or history left.
    void Clear();
    // Clear, then `text` (not an edit to take back).
    void SetText(std::u16string_view text);
    // Replaces [from, to) (in either order, clamped) with `text` and puts the caret after it.
    Change Replace(Position from, Position to, std::u16string_view text, LogEditKind kind);
    Change ReplaceSelection(std::u16string_view text, LogEditKind kind);

    // ---- Rows ----
    int RowCount() const { return static_cast<int>(rowEnd_.back()); }
    int RowStart(int line) const {
        return line <= 0 ? 0 : static_cast<int>(rowEnd_[static_cast<std::size_t>(line) - 1]);
    }
    int RowsOfLine(int line) const { return RowStart(line + 1) - RowStart(line); }
    // The line the row belongs to (clamped into the text).
    int LineAtRow(int row) const;
    // Counts every line's rows again (a new width or font).
    void Recount();

    // ---- Positions ----
    Position Clamped(Position position) const;  // into the text, never inside a surrogate pair
    Position End() const { return {LineCount() - 1, static_cast<int>(lines_.back().size())}; }
    // Offsets into the whole text, a break counting `breakLength` characters; an offset inside a
    // break is the end of its line.
    std::size_t OffsetOf(Position position, std::size_t breakLength) const;
    Position PositionOf(std::size_t offset, std::size_t breakLength) const;
    // Where a move that needs no layout takes `from`: characters (code points), words, the
    // text's start and end. Row moves need the view and return `from`.
    Position Moved(Position from, Move move) const;

    // ---- Caret and selection ----
    Position Cursor() const { return cursor_; }
    Position Anchor() const { return anchor_; }
    bool HasSelection() const { return cursor_ != anchor_; }
    Position SelectionStart() const { return cursor_ < anchor_ ? cursor_ : anchor_; }
    Position SelectionEnd() const { return cursor_ < anchor_ ? anchor_ : cursor_; }
    std::u16string SelectedText(std::u16string_view lineBreak = u"\n") const {
        return Between(anchor_, cursor_, lineBreak);
    }
    // Moves the caret (clamped); keepAnchor extends the selection to it. `atRowEnd` says that a
    // caret where a wrapped row ends inside a word is shown at the end of that row, not at the
    // start of the next one. Any caret move ends the typing that undo takes back as one.
    void SetCursor(Position position, bool keepAnchor = false, bool atRowEnd = false);
    void Select(Position anchor, Position cursor);
    void SelectAll() { Select({}, End()); }
    bool CursorAtRowEnd() const { return atRowEnd_; }

    // ---- The user's edits ----
    bool CanUndo() const { return !undo_.empty(); }
    bool CanRedo() const { return !redo_.empty(); }
    // Takes the last edit back (or does it again) and selects the text it put back.
    Change Undo();
    Change Redo();
    void ForgetEdits();
    // Text the history holds.
    std::size_t HistoryChars() const { return historyChars_; }
    std::size_t HistoryEdits() const { return undo_.size() + redo_.size(); }

private:
    struct Edit {
        Position from;
        std::u16string removed;
        std::u16string inserted;
        std::size_t size() const { return removed.size() + inserted.size(); }
    };

    Change ReplaceLines(Position from, Position to, std::u16string_view text);
    void Record(const Change& change, LogEditKind kind);
    Change Replay(std::vector<Edit>& from, std::vector<Edit>& to, bool takeBack);
    void DropRedo();

    RowCounter rows_;
    std::vector<std::u16string> lines_;
    std::vector<std::uint32_t> rowEnd_;  // rows through each line: rowEnd_.back() is the total
    std::size_t chars_ = 0;              // characters in lines_, breaks not counted

    Position cursor_;
    Position anchor_;
    bool atRowEnd_ = false;

    std::vector<Edit> undo_;
    std::vector<Edit> redo_;
    std::size_t historyChars_ = 0;
    bool typing_ = false;  // the last edit was typed and the caret stayed after it
};

// Where the caret ends after inserting `text` ("\n" breaks) at `from`.
LogPosition PositionAfter(LogPosition from, std::u16string_view text);

constexpr bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
constexpr bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
// Letters, digits and the underscore (and anything outside the Basic Multilingual Plane) make
// words for the word moves and double clicks.
bool IsLogWordCharacter(char16_t c);

}  // namespace ravavu
