// The log box's view-controller, the same under both front ends' log boxes: it owns the text, the
// caret and the selection, the edits and their history, the moves and commands, the scroll
// position, dragging and double clicks. It asks its host view only for what only a view knows
// (how one line is laid out at its width, how many rows it shows) and tells it what to redraw,
// where the caret and the scroll bar go, and what changed. The host maps its toolkit's events
// onto it and paints.
//
// Where the two platforms' stock text boxes differ (Up on the first row, Left with a selection,
// word stops, ...), LogViewOptions says which one a box follows.
//
// Not thread-safe: the user-interface thread owns it.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "LogLayouts.h"
#include "LogPosition.h"
#include "LogText.h"

namespace ravavu {

// A caret place: a position, and whether it stands at the end of a row wrapped inside a word
// rather than at the start of the next row.
struct LogPlace {
    LogPosition position;
    bool atRowEnd = false;
};

enum class LogStop { Character, Word };

// The words of the EDIT's default word-break procedure: a word runs from a character after a
// space (or the line's start) to the next such character, the spaces after it included. The
// words around `column`: where the one a move left from there goes to (before it), and where
// the next one begins (after it).
int LogEditWordBefore(std::u16string_view line, int column);
int LogEditWordAfter(std::u16string_view line, int column);

// How a box behaves where the stock text boxes of the platforms differ: each follows its own
// platform's (a multi-line EDIT on Windows, QPlainTextEdit under Qt).
struct LogViewOptions {
    // Character and word moves inside a line stop where the view's layout says (grapheme
    // clusters, its words) rather than at code points and at the EDIT's words (LogEditWordBefore).
    bool layoutStops = false;
    // Delete takes the grapheme cluster after the caret rather than one code point.
    bool deleteCluster = false;
    // Left or Right without Shift takes a selection away at its edge on that side, rather than
    // moving on from the caret.
    bool collapseToEdge = false;
    // Up, Down and the page keys keep the x the caret had where they began, across shorter
    // lines, rather than starting each time from where the caret is.
    bool keepColumn = false;
    // Page Up and Page Down scroll the view a page as the caret goes a page.
    bool pageScrollsView = false;
    // A wrapped row ends after the spaces it broke at (where the next row starts, shown on this
    // row) for End, a click right of the row and moves into it, rather than where the view
    // ends it (before them).
    bool rowEndAfterSpaces = false;
    // A double click selects the view's word (its layout's word boundaries) rather than the
    // EDIT's word under the pointer, with the spaces after it.
    bool layoutWords = false;
    // A new width keeps the top line at the top, rather than showing the caret (a view that
    // showed the end goes on showing it either way).
    bool resizeKeepsTopLine = false;
    // Select All shows the caret (at the end of the text), rather than leaving the view alone.
    bool selectAllShowsCaret = false;
    // Keys and menu entries the stock box has, which the host maps or shows.
    bool deleteWordKeys = false;
    bool redoInMenu = false;
    // Between lines of text put on the clipboard.
    std::u16string_view clipboardBreak = u"\n";

    // As Windows' multi-line EDIT does. Page Up and Down scroll a page as Windows' EDIT does,
    // where Wine's scrolls only as far as the caret needs.
    static constexpr LogViewOptions WindowsEdit() {
        LogViewOptions options;
        options.pageScrollsView = true;
        options.rowEndAfterSpaces = true;
        options.resizeKeepsTopLine = true;
        options.clipboardBreak = u"\r\n";
        return options;
    }
    // As Qt's QPlainTextEdit does.
    static constexpr LogViewOptions QtPlainTextEdit() {
        LogViewOptions options;
        options.layoutStops = true;
        options.deleteCluster = true;
        options.collapseToEdge = true;
        options.keepColumn = true;
        options.layoutWords = true;
        options.selectAllShowsCaret = true;
        options.deleteWordKeys = true;
        options.redoInMenu = true;
        return options;
    }
};

// What the controller asks of the view it runs under. Rows and columns are a line's own (row 0
// is the line's first); x is in whatever unit the view measures, the same going in and out.
class LogViewHost {
public:
    // ---- One line laid out at the view's width ----
    // Rows `text` takes (at least one); the text need not be in the box yet.
    virtual int RowsOf(const std::u16string& text) = 0;
    // The row of the line a caret at `column` is on.
    virtual int RowOf(int line, int column, bool atRowEnd) = 0;
    // The column `row` of the line starts at.
    virtual int RowStartColumn(int line, int row) = 0;
    // Where End takes the caret in that row.
    virtual LogPlace RowEnd(int line, int row) = 0;
    virtual double XOf(int line, int column, bool atRowEnd) = 0;
    // The caret place nearest to `x` in the row; right of its text, its end.
    virtual LogPlace PlaceAt(int line, int row, double x) = 0;
    // The next (or previous) stop of a character or word move strictly inside the line, for
    // LogViewOptions::layoutStops; `column` is inside the line's bounds in that direction.
    virtual int Stop(int line, int column, LogStop stop, bool forward) {
        (void)line, (void)stop;
        return column + (forward ? 1 : -1);
    }
    // The word a double click at `column` selects, for LogViewOptions::layoutWords.
    virtual std::pair<int, int> WordAt(int line, int column) {
        (void)line;
        return {column, column};
    }
    // Whole rows the view shows: at least one.
    virtual int VisibleRows() = 0;

    // ---- What the view does when told ----
    // Lines [first, first + removed) were replaced by [first, first + added): their layouts,
    // and those of every line after when the count changed, are gone. removed < 0: all lines.
    virtual void LinesChanged(int first, int removed, int added) = 0;
    // Rows [first, last] of the text need drawing again (last may lie past the view).
    virtual void InvalidateRows(int first, int last) = 0;
    // The view's top row moved by `delta` rows (the text on screen moves the other way); the
    // scroll bar follows.
    virtual void Scrolled(int delta) = 0;
    // The scroll bar takes the rows, the rows shown and the top row as they are now; nothing on
    // screen moves.
    virtual void RangeChanged() = 0;
    // The caret is shown at CaretRow() and CaretX().
    virtual void CaretMoved() = 0;
    // The caret or the selection changed from these (redraw the highlight, tell assistive
    // technology).
    virtual void SelectionChanged(LogPosition oldCursor, LogPosition oldAnchor) = 0;
    // An edit of the user's changed the text (announce it).
    virtual void Edited(const LogText::Change& change) = 0;
    virtual void SetClipboard(const std::u16string& text) = 0;
    virtual std::u16string Clipboard() = 0;

protected:
    ~LogViewHost() = default;
};

class LogView {
public:
    LogView(LogViewHost& host, LogViewOptions options);
    LogView(const LogView&) = delete;
    LogView& operator=(const LogView&) = delete;

    const LogText& Text() const { return text_; }
    const LogViewOptions& Options() const { return options_; }

    // ---- Content (not the user's edits: the host announces them) ----
    // Adds one line at the end that takes `rows` rows (the host measured it); the view follows
    // the end if it showed the end. Returns the line's index.
    int AppendLine(std::u16string line, int rows);
    // One empty line; no caret, selection, history or scroll position left.
    void Clear();
    // Clear, then `text` (not an edit to take back).
    LogText::Change SetText(std::u16string_view text);

    // ---- The user's edits ----
    // Replaces the selection; the caret ends after the text.
    void ReplaceSelection(std::u16string_view text, LogEditKind kind);
    // Typed text: "\r" and "\n" type a line break, other control characters nothing (they come
    // with shortcuts).
    void Type(std::u16string_view text);
    // Deletes the selection, or else one character after (forward) or before the caret.
    void Delete(bool forward);
    // Deletes the selection, or else to the word stop after or before the caret.
    void DeleteWord(bool forward);
    void Undo();
    void Redo();
    void ForgetEdits() { text_.ForgetEdits(); }
    void Copy();
    void Cut();
    void Paste();

    // ---- Caret and selection ----
    // Moves the caret (clamped); keepAnchor extends the selection. The view shows the caret.
    void SetCaret(LogPlace place, bool keepAnchor);
    void SetCursor(LogPosition position, bool keepAnchor = false) {
        SetCaret(LogPlace{position}, keepAnchor);
    }
    // Selects [anchor, cursor) as EM_SETSEL does: the view does not move.
    void Select(LogPosition anchor, LogPosition cursor);
    void SelectAll();
    // A cursor key: the caret moves (select: the selection grows).
    void Move(LogMove move, bool select);
    // Where a move takes the caret from `from`, without moving it.
    LogPlace Moved(LogPlace from, LogMove move) const;

    // ---- The mouse: rows counted from the view's top (negative above it) ----
    // While the pointer is held past the view, the host calls DragTick this often.
    static constexpr int kDragScrollMs = 50;
    void Press(int viewRow, double x, bool extend);
    // The pointer moved with the button held, `outside` the view above it (-1) or below it (1)
    // or not (0): the selection grows to it. Returns whether the host's timer is to call
    // DragTick (the pointer is past the view while selecting) or to stop.
    bool Drag(int viewRow, double x, int outside = 0);
    // A tick of that timer: one row towards the pointer, the selection growing to it.
    void DragTick();
    void Release() { selecting_ = false; }
    bool Selecting() const { return selecting_; }
    void DoubleClick(int viewRow, double x);

    // ---- The view ----
    int FirstRow() const { return firstRow_; }
    int VisibleRows() const;
    int RowCount() const { return text_.RowCount(); }
    // The view shows the last row.
    bool Following() const { return firstRow_ + VisibleRows() >= RowCount(); }
    // The top row that shows the last: the scroll position's greatest.
    int LastTopRow() const { return std::max(0, RowCount() - VisibleRows()); }
    // Makes `row` the top row (clamped).
    void ScrollToRow(int row);
    // Shows `position`: at the top, unless it is on screen already (as text found is shown).
    void ShowPosition(LogPosition position);
    void ScrollBy(int rows) { ScrollToRow(firstRow_ + rows); }
    void ScrollByPages(int pages) { ScrollBy(pages * VisibleRows()); }
    // The wheel turned by `delta` (kWheelNotch a notch, positive away from the user: up),
    // `rowsPerNotch` rows a notch (negative: a page). Turns smaller than a notch add up.
    static constexpr int kWheelNotch = 120;
    void Wheel(int delta, int rowsPerNotch);
    void EnsureCaretVisible();
    // The width or the font changed: every line's rows are counted again.
    void Relayout();
    // Only the height changed.
    void Resized();

    // ---- Geometry for painting and placing ----
    int RowOf(LogPosition position, bool atRowEnd = false) const;
    LogPlace Caret() const { return {text_.Cursor(), text_.CursorAtRowEnd()}; }
    int CaretRow() const { return RowOf(text_.Cursor(), text_.CursorAtRowEnd()); }
    // Counted from the view's top row.
    int ViewRowOf(LogPosition position) const { return RowOf(position) - firstRow_; }
    int CaretViewRow() const { return CaretRow() - firstRow_; }
    double CaretX() const;
    // The text row `viewRow` rows below the top (clamped into the text) and the place at x in it.
    LogPlace PlaceAt(int row, double x) const;
    LogPlace PlaceAtViewRow(int viewRow, double x) const;
    // The columns of `line` the selection covers, [first, second); empty when none.
    std::pair<int, int> Marked(int line) const;
    // The rows [first, last] the selection covers; first > last when there is none.
    std::pair<int, int> SelectionRows() const;
    // The rows whose highlight changed since the selection was (oldCursor, oldAnchor): only those
    // between the old and the new caret while the anchor stayed; first > last when none did.
    std::pair<int, int> RowsReselected(LogPosition oldCursor, LogPosition oldAnchor) const;
    // Drops the layouts a host keeps for lines far off screen (see TrimLayouts).
    template <typename Layouts>
    void TrimLayouts(Layouts& layouts) const {
        ravavu::TrimLayouts(layouts, text_.LineAtRow(firstRow_),
                            text_.LineAtRow(firstRow_ + VisibleRows()), text_.Cursor().line);
    }

private:
    void Changed(const LogText::Change& change);
    void CaretChanged(LogPosition oldCursor, LogPosition oldAnchor);
    void Reset();
    // The scroll bar takes the view as it is now.
    void Sync();
    bool FollowedBefore() const;
    LogPosition CharacterStop(LogPosition from, bool forward, bool cluster) const;
    // Where `row` of `line` ends, by the view and rowEndAfterSpaces.
    LogPlace RowEnd(int line, int row) const;

    LogViewHost* host_;
    LogViewOptions options_;
    LogText text_;
    int firstRow_ = 0;
    int shownRows_ = 0;  // the rows on screen the scroll bar was last told of
    double desiredX_ = 0;
    bool hasDesiredX_ = false;  // kept while moving up and down, so the column survives short rows
    bool selecting_ = false;
    // Where the pointer was last dragged to, and which way past the view.
    int dragRow_ = 0;
    double dragX_ = 0;
    int dragOutside_ = 0;
    int wheelDelta_ = 0;  // turned, not yet scrolled
};

}  // namespace ravavu
