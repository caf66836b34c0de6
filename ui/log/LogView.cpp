/*
 * Keeps a log box's text, caret, selection, scroll position and edits in one LogText, and works
 * out every move, edit and scroll from what a LogViewHost reports about line layout and visible
 * rows. Each change then goes back to the host as a set of calls: which layouts are stale, which
 * rows to redraw, how far the view scrolled, the scroll bar's range, and where the caret and
 * selection now are. Edits pass through ReplaceSelection into Changed, which clamps the scroll
 * position before redrawing and announcing the edit. Caret changes pass through SetCaret or
 * CaretChanged. The desired x, drag state and wheel remainder persist between calls so that
 * repeated keys, timer ticks and small wheel turns add up.
 */
#include "LogView.h"

#include <algorithm>
#include <tuple>

namespace ravavu {

namespace {

// Only these moves keep desiredX_ when keepColumn is set; Move checks this before the caret moves.
bool IsVertical(LogMove move) {
    return move == LogMove::RowUp || move == LogMove::RowDown || move == LogMove::PageUp ||
           move == LogMove::PageDown;
}

// A break after a delimiter, as the EDIT's default word-break procedure has it.
bool IsEditDelimiter(char16_t c) { return c == u' ' || c == u'\t'; }

// True at a column whose previous character is a space or tab and whose own character is neither.
// Column 0 and the line's end never count, so the callers' loops stop there on their own.
bool EditWordStartsAt(std::u16string_view line, int column) {
    return column > 0 && column < static_cast<int>(line.size()) &&
           IsEditDelimiter(line[std::size_t(column) - 1]) &&
           !IsEditDelimiter(line[std::size_t(column)]);
}

}  // namespace

// Starts one column left of `column` (clamped into the line) and walks left to a word start or 0.
// For "ab  cd": from 5 it gives 4, and from 4 it gives 0, because being already at a word start
// moves the caret to the previous word.
int LogEditWordBefore(std::u16string_view line, int column) {
    column = std::max(0, std::min(column, static_cast<int>(line.size())) - 1);
    while (column > 0 && !EditWordStartsAt(line, column)) --column;
    return column;
}

// Walks right from the clamped column to a word start or the line's length. For "ab  cd": from 1
// it gives 4, and from 5 it gives 6. A column that is already a word start is returned as it
// stands.
int LogEditWordAfter(std::u16string_view line, int column) {
    const int length = static_cast<int>(line.size());
    column = std::clamp(column, 0, length);
    while (column < length && !EditWordStartsAt(line, column)) ++column;
    return column;
}

// The row counter reads host_, which is declared and set before text_. Every line counts at least
// one row even if the host says 0.
LogView::LogView(LogViewHost& host, LogViewOptions options)
    : host_(&host), options_(options), text_([this](const std::u16string& line) {
          return static_cast<std::uint32_t>(std::max(1, host_->RowsOf(line)));
      }) {}

// ---- Content ---------------------------------------------------------------------------------

int LogView::AppendLine(std::u16string line, int rows) {
    // Taken before the append: once the line is in, the old end is no longer on screen, so
    // Following() would be false.
    const bool followed = Following();
    const int index = text_.Append(std::move(line), static_cast<std::uint32_t>(std::max(1, rows)));
    const int firstNewRow = text_.RowStart(index);
    // Scrolled first: the rows on screen move up, and then only the new ones are drawn.
    if (followed) ScrollToRow(LastTopRow());
    Sync();
    // Only the appended rows need drawing; rows that were scrolled are moved by the host's
    // Scrolled.
    host_->InvalidateRows(firstNewRow, RowCount() - 1);
    return index;
}

// Every layout is dropped and every row redrawn. Drag and desired-x state are cleared, but the
// wheel remainder is not.
void LogView::Reset() {
    host_->LinesChanged(0, -1, -1);
    firstRow_ = 0;
    hasDesiredX_ = false;
    selecting_ = false;
    host_->InvalidateRows(0, INT_MAX);
    Sync();
    host_->CaretMoved();
}

void LogView::Clear() {
    text_.Clear();
    Reset();
}

// The text goes into the just-cleared text as untracked, so Undo cannot take it back. The caret
// goes to a default-constructed position before Reset tells the host.
LogText::Change LogView::SetText(std::u16string_view text) {
    text_.Clear();
    const LogText::Change change = text_.Replace({}, {}, text, LogEditKind::Untracked);
    text_.SetCursor({});
    Reset();
    return change;
}

// ---- The user's edits ------------------------------------------------------------------------

void LogView::Changed(const LogText::Change& change) {
    // The host drops stale layouts before anything below asks for row positions.
    host_->LinesChanged(change.firstLine, change.removedLines, change.addedLines);
    const int oldFirst = firstRow_;
    // The text may have shrunk below the old scroll position.
    firstRow_ = std::min(firstRow_, LastTopRow());
    // Everything from the first changed row down may have moved; all of it when the view did.
    host_->InvalidateRows(firstRow_ != oldFirst ? firstRow_ : text_.RowStart(change.firstLine),
                          std::max(RowCount(), firstRow_ + VisibleRows() + 1));
    // Runs after the invalidation so the scroll bar sees the new row count. The caret is then
    // shown and the edit announced last, when the view is consistent.
    Sync();
    hasDesiredX_ = false;
    EnsureCaretVisible();
    host_->CaretMoved();
    host_->Edited(change);
}

void LogView::ReplaceSelection(std::u16string_view text, LogEditKind kind) {
    // Nothing selected and nothing to insert: no Change is made or announced.
    if (!text_.HasSelection() && text.empty()) return;
    Changed(text_.ReplaceSelection(text, kind));
}

void LogView::Type(std::u16string_view text) {
    std::u16string typed;
    typed.reserve(text.size());
    for (const char16_t c : text) {
        // Each of '\r' and '\n' gives one break. Other characters below 0x20 (tab included) and
        // DEL are dropped.
        if (c == u'\r' || c == u'\n') {
            typed += u'\n';
        } else if (c >= 0x20 && c != 0x7F) {
            typed += c;
        }
    }
    if (!typed.empty()) ReplaceSelection(typed, LogEditKind::Typed);
}

LogPosition LogView::CharacterStop(LogPosition from, bool forward, bool cluster) const {
    const int length = static_cast<int>(text_.Line(from.line).size());
    // The host's cluster stops apply only inside the line. At a line's edge, LogText's move
    // crosses to the neighbouring line.
    if (cluster && (forward ? from.column < length : from.column > 0)) {
        return {from.line, host_->Stop(from.line, from.column, LogStop::Character, forward)};
    }
    return text_.Moved(from, forward ? LogMove::NextCharacter : LogMove::PreviousCharacter);
}

void LogView::Delete(bool forward) {
    if (!text_.HasSelection()) {
        const LogPosition cursor = text_.Cursor();
        // Backward always one code point: a mistyped accent goes on its own.
        const LogPosition target =
            CharacterStop(cursor, forward, forward && options_.deleteCluster);
        // At the very start or end of the text there is nothing to delete.
        if (target == cursor) return;
        text_.Select(target, cursor);
    }
    ReplaceSelection(std::u16string_view(), LogEditKind::Edit);
}

void LogView::DeleteWord(bool forward) {
    if (!text_.HasSelection()) {
        const LogPosition cursor = text_.Cursor();
        // Uses the same word stops as the arrow keys (layoutStops or the EDIT's words), starting
        // from the caret's place, atRowEnd included.
        const LogPosition target =
            Moved(Caret(), forward ? LogMove::NextWord : LogMove::PreviousWord).position;
        if (target == cursor) return;
        text_.Select(cursor, target);
    }
    ReplaceSelection(std::u16string_view(), LogEditKind::Edit);
}

void LogView::Undo() {
    if (text_.CanUndo()) Changed(text_.Undo());
}

void LogView::Redo() {
    if (text_.CanRedo()) Changed(text_.Redo());
}

void LogView::Copy() {
    // Lines are joined with the option's break: "\r\n" for WindowsEdit, "\n" for QtPlainTextEdit.
    if (text_.HasSelection()) host_->SetClipboard(text_.SelectedText(options_.clipboardBreak));
}

void LogView::Cut() {
    if (!text_.HasSelection()) return;
    // Copied before the selection is replaced, while it still exists.
    Copy();
    ReplaceSelection(std::u16string_view(), LogEditKind::Edit);
}

void LogView::Paste() {
    const std::u16string text = host_->Clipboard();
    if (!text.empty()) ReplaceSelection(text, LogEditKind::Edit);
}

// ---- Caret and selection ---------------------------------------------------------------------

void LogView::CaretChanged(LogPosition oldCursor, LogPosition oldAnchor) {
    // The host gets the old cursor and anchor so that RowsReselected can limit the redraw.
    host_->SelectionChanged(oldCursor, oldAnchor);
    host_->CaretMoved();
}

void LogView::SetCaret(LogPlace place, bool keepAnchor) {
    // Captured before the change so the host can tell which highlight rows differ.
    const LogPosition oldCursor = text_.Cursor();
    const LogPosition oldAnchor = text_.Anchor();
    text_.SetCursor(place.position, keepAnchor, place.atRowEnd);
    hasDesiredX_ = false;
    EnsureCaretVisible();
    CaretChanged(oldCursor, oldAnchor);
}

void LogView::Select(LogPosition anchor, LogPosition cursor) {
    const LogPosition oldCursor = text_.Cursor();
    const LogPosition oldAnchor = text_.Anchor();
    text_.Select(anchor, cursor);
    hasDesiredX_ = false;
    // No EnsureCaretVisible here, so the view stays where it is.
    CaretChanged(oldCursor, oldAnchor);
}

void LogView::SelectAll() {
    const LogPosition oldCursor = text_.Cursor();
    const LogPosition oldAnchor = text_.Anchor();
    text_.SelectAll();
    hasDesiredX_ = false;
    if (options_.selectAllShowsCaret) EnsureCaretVisible();
    CaretChanged(oldCursor, oldAnchor);
}

void LogView::Move(LogMove move, bool select) {
    const LogPlace from = Caret();
    const bool vertical = IsVertical(move);
    // Taken before the caret moves: a run of vertical moves keeps the x the first one started
    // from.
    const double x = hasDesiredX_ ? desiredX_ : CaretX();
    LogPlace target;
    if (!select && options_.collapseToEdge && text_.HasSelection() &&
        (move == LogMove::PreviousCharacter || move == LogMove::NextCharacter)) {
        target = LogPlace{move == LogMove::PreviousCharacter ? text_.SelectionStart()
                                                             : text_.SelectionEnd()};
    } else {
        if (options_.pageScrollsView && move == LogMove::PageUp) {
            // The view moves a page first, and then the caret moves a page from its own row;
            // SetCaret only scrolls further if the caret would be off screen.
            ScrollToRow(firstRow_ - VisibleRows());
        } else if (options_.pageScrollsView && move == LogMove::PageDown) {
            ScrollToRow(firstRow_ + VisibleRows());
        }
        target = Moved(from, move);
    }
    // SetCaret clears hasDesiredX_, so it has to be set again after SetCaret returns.
    SetCaret(target, select);
    if (vertical && options_.keepColumn) {
        desiredX_ = x;
        hasDesiredX_ = true;
    }
}

LogPlace LogView::Moved(LogPlace from, LogMove move) const {
    // `from` may lie outside the text; every case works from the clamped position.
    const LogPosition at = text_.Clamped(from.position);
    const int length = static_cast<int>(text_.Line(at.line).size());
    switch (move) {
        case LogMove::PreviousCharacter:
        case LogMove::PreviousWord:
            // Inside a line by the view's stops if it has them; across lines as the text has it.
            if (options_.layoutStops && at.column > 0) {
                const LogStop stop =
                    move == LogMove::PreviousWord ? LogStop::Word : LogStop::Character;
                return {{at.line, host_->Stop(at.line, at.column, stop, false)}};
            }
            if (move == LogMove::PreviousWord && at.column > 0) {
                return {{at.line, LogEditWordBefore(text_.Line(at.line), at.column)}};
            }
            return {text_.Moved(at, LogMove::PreviousCharacter)};
        case LogMove::NextCharacter:
        case LogMove::NextWord:
            if (options_.layoutStops && at.column < length) {
                const LogStop stop = move == LogMove::NextWord ? LogStop::Word : LogStop::Character;
                return {{at.line, host_->Stop(at.line, at.column, stop, true)}};
            }
            if (move == LogMove::NextWord && at.column < length) {
                // Starts one past the caret so a caret already at a word start reaches the next
                // word: in "ab  cd" at 4 it goes to 6.
                return {{at.line, LogEditWordAfter(text_.Line(at.line), at.column + 1)}};
            }
            return {text_.Moved(at, LogMove::NextCharacter)};
        case LogMove::RowStart:
        case LogMove::RowEnd: {
            // A row-end caret belongs to the row it ends, not the next, so atRowEnd has to go in.
            const int row = host_->RowOf(at.line, at.column, from.atRowEnd);
            if (move == LogMove::RowStart) return {{at.line, host_->RowStartColumn(at.line, row)}};
            return RowEnd(at.line, row);
        }
        case LogMove::RowUp:
        case LogMove::RowDown:
        case LogMove::PageUp:
        case LogMove::PageDown: {
            const bool up = move == LogMove::RowUp || move == LogMove::PageUp;
            // A page is VisibleRows() rows; PlaceAt clamps the target, so PageDown near the end
            // lands on the last row.
            const int step = move == LogMove::RowUp || move == LogMove::RowDown ? 1 : VisibleRows();
            const int row = RowOf(at, from.atRowEnd);
            // Both stock boxes stay on the first row and on the last.
            if (up ? row == 0 : row + 1 >= RowCount()) return from;
            const double x =
                hasDesiredX_ ? desiredX_ : host_->XOf(at.line, at.column, from.atRowEnd);
            return PlaceAt(row + (up ? -step : step), x);
        }
        case LogMove::TextStart:
        case LogMove::TextEnd:
            return {text_.Moved(at, move)};
    }
    return from;
}

// ---- The mouse -------------------------------------------------------------------------------

void LogView::Press(int viewRow, double x, bool extend) {
    // Pressing starts a selection; Drag does nothing until then, and after Release.
    SetCaret(PlaceAtViewRow(viewRow, x), extend);
    selecting_ = true;
}

bool LogView::Drag(int viewRow, double x, int outside) {
    if (!selecting_) return false;
    dragRow_ = viewRow;
    dragX_ = x;
    // Only the sign is kept; DragTick scrolls one row at a time whatever the distance.
    dragOutside_ = outside < 0 ? -1 : outside > 0 ? 1 : 0;
    // The caret follows the pointer; the view moves only by DragTick, a row at a time.
    const LogPosition oldCursor = text_.Cursor();
    const LogPosition oldAnchor = text_.Anchor();
    const LogPlace at = PlaceAtViewRow(viewRow, x);
    text_.SetCursor(at.position, true, at.atRowEnd);
    hasDesiredX_ = false;
    CaretChanged(oldCursor, oldAnchor);
    // True tells the host to keep its timer running.
    return dragOutside_ != 0;
}

void LogView::DragTick() {
    if (!selecting_ || dragOutside_ == 0) return;
    ScrollBy(dragOutside_);
    // The pointer keeps the same view row while the text under it scrolls, so the selection grows
    // a row each tick.
    Drag(dragRow_, dragX_, dragOutside_);
}

void LogView::DoubleClick(int viewRow, double x) {
    selecting_ = false;
    const LogPlace place = PlaceAtViewRow(viewRow, x);
    const LogPosition at = place.position;
    const std::u16string& text = text_.Line(at.line);
    const int length = static_cast<int>(text.size());
    int from = at.column, to = at.column;
    if (options_.layoutWords) {
        // The host's word bounds are used as given; an empty pair leaves just a caret.
        std::tie(from, to) = host_->WordAt(at.line, at.column);
    } else {
        // The word of the character under the pointer, with the spaces after it.
        if (length == 0) return;
        // Right of a wrapped row, its last character.
        const int column = std::clamp(at.column - (place.atRowEnd ? 1 : 0), 0, length - 1);
        // Passing column + 1 finds the word that contains `column`. In "ab  cd", a click on column
        // 1 or on the space at 2 selects [0, 4); a click on 4 selects [4, 6).
        from = LogEditWordBefore(text, column + 1);
        to = LogEditWordAfter(text, column + 1);
    }
    // Two calls: the first collapses the selection to the word's start, and the second extends it
    // to the end with the anchor kept.
    SetCursor({at.line, from});
    SetCursor({at.line, to}, true);
}

// ---- The view --------------------------------------------------------------------------------

int LogView::VisibleRows() const { return std::max(1, host_->VisibleRows()); }

void LogView::ScrollToRow(int row) {
    // Clamped, so the view can neither scroll above the text nor scroll past the row that shows
    // the last row.
    row = std::clamp(row, 0, LastTopRow());
    const int delta = row - firstRow_;
    if (delta == 0) return;
    firstRow_ = row;
    // The host moves the shown text itself. The caret's screen row changed, so it is shown again.
    host_->Scrolled(delta);
    host_->CaretMoved();
}

void LogView::ShowPosition(LogPosition position) {
    const int row = RowOf(position);
    // A row off screen becomes the top row, not the nearest edge.
    if (row < firstRow_ || row >= firstRow_ + VisibleRows()) ScrollToRow(row);
}

void LogView::EnsureCaretVisible() {
    // Scrolls as little as possible. With 10 visible rows, top 0 and the caret on row 12, the top
    // becomes 3 and rows 3..12 show.
    const int row = CaretRow();
    if (row < firstRow_) {
        ScrollToRow(row);
    } else if (row >= firstRow_ + VisibleRows()) {
        ScrollToRow(row - VisibleRows() + 1);
    }
}

void LogView::Wheel(int delta, int rowsPerNotch) {
    // With a negative rowsPerNotch a notch is a page; with 0 the wheel does nothing and nothing
    // accumulates.
    const int perNotch = rowsPerNotch < 0 ? VisibleRows() : rowsPerNotch;
    if (perNotch == 0) return;
    wheelDelta_ += delta;
    // With 3 rows a notch, delta 40 gives 40*3/120 = 1 row, and 40 is taken off the remainder.
    // Delta 30 gives 0 rows and stays in wheelDelta_ for the next turn.
    const int rows = wheelDelta_ * perNotch / kWheelNotch;
    if (rows == 0) return;
    wheelDelta_ -= rows * kWheelNotch / perNotch;
    // Positive delta turns the wheel away from the user, which scrolls up, toward row 0.
    ScrollBy(-rows);
}

bool LogView::FollowedBefore() const {
    // As many rows as the scroll bar was last told of: the view may have just changed height.
    return firstRow_ + (shownRows_ > 0 ? shownRows_ : VisibleRows()) >= RowCount();
}

void LogView::Sync() {
    shownRows_ = VisibleRows();
    host_->RangeChanged();
}

void LogView::Relayout() {
    // Taken before Recount, because row numbers change with the new width and only the line stays
    // meaningful.
    const int topLine = text_.LineAtRow(firstRow_);
    const bool followed = FollowedBefore();
    // The host's layouts are dropped before the rows are counted again.
    host_->LinesChanged(0, -1, -1);
    text_.Recount();
    const int last = LastTopRow();
    if (followed) {
        // A view that showed the end goes on showing it, whatever the option says.
        firstRow_ = last;
    } else if (options_.resizeKeepsTopLine) {
        firstRow_ = std::min(text_.RowStart(topLine), last);
    } else {
        firstRow_ = std::min(firstRow_, last);
        const int row = CaretRow();
        if (row < firstRow_) firstRow_ = row;
        // Scrolls only as far as needed to bring the caret row in, as EnsureCaretVisible does.
        if (row >= firstRow_ + VisibleRows()) firstRow_ = row - VisibleRows() + 1;
    }
    host_->InvalidateRows(firstRow_, INT_MAX);
    Sync();
    host_->CaretMoved();
}

void LogView::Resized() {
    const int last = LastTopRow();
    // A view that showed the end goes on showing it (a log box is read at its end).
    firstRow_ = std::clamp(FollowedBefore() ? last : firstRow_, 0, last);
    host_->InvalidateRows(firstRow_, INT_MAX);
    Sync();
    host_->CaretMoved();
}

// ---- Geometry --------------------------------------------------------------------------------

int LogView::RowOf(LogPosition position, bool atRowEnd) const {
    position = text_.Clamped(position);
    // A line's first row plus the row inside it; the position is clamped first, so any position
    // maps to some row.
    return text_.RowStart(position.line) + host_->RowOf(position.line, position.column, atRowEnd);
}

double LogView::CaretX() const {
    const LogPosition cursor = text_.Cursor();
    return host_->XOf(cursor.line, cursor.column, text_.CursorAtRowEnd());
}

LogPlace LogView::PlaceAt(int row, double x) const {
    // Rows above or below the text map to the first or last row, so a drag past the view still
    // finds a place.
    row = std::clamp(row, 0, RowCount() - 1);
    const int line = text_.LineAtRow(row);
    const int lineRow = row - text_.RowStart(line);
    const LogPlace place = host_->PlaceAt(line, lineRow, x);
    if (options_.rowEndAfterSpaces) {
        const LogPlace end = host_->RowEnd(line, lineRow);
        // Only a place equal to the host's own row end is moved; RowEnd then puts it after the
        // spaces the row broke at.
        if (place.position == end.position && place.atRowEnd == end.atRowEnd) {
            return RowEnd(line, lineRow);
        }
    }
    return place;
}

LogPlace LogView::RowEnd(int line, int row) const {
    // The line's last row has no next row, so its end comes from the host.
    if (options_.rowEndAfterSpaces && row + 1 < text_.RowsOfLine(line)) {
        return {{line, host_->RowStartColumn(line, row + 1)}, true};
    }
    return host_->RowEnd(line, row);
}

LogPlace LogView::PlaceAtViewRow(int viewRow, double x) const {
    return PlaceAt(firstRow_ + viewRow, x);
}

std::pair<int, int> LogView::Marked(int line) const {
    if (!text_.HasSelection()) return {0, 0};
    const LogPosition start = text_.SelectionStart();
    const LogPosition end = text_.SelectionEnd();
    if (line < start.line || line > end.line) return {0, 0};
    return {line == start.line ? start.column : 0,
            line == end.line ? end.column : static_cast<int>(text_.Line(line).size())};
}

std::pair<int, int> LogView::SelectionRows() const {
    // {0, -1}, with first greater than last, says there is nothing to draw.
    if (!text_.HasSelection()) return {0, -1};
    return {RowOf(text_.SelectionStart()), RowOf(text_.SelectionEnd())};
}

std::pair<int, int> LogView::RowsReselected(LogPosition oldCursor, LogPosition oldAnchor) const {
    const bool had = oldCursor != oldAnchor;
    const bool has = text_.HasSelection();
    if (!had && !has) return {0, -1};
    const LogPosition cursor = text_.Cursor();
    const LogPosition anchor = text_.Anchor();
    // With the same anchor, only the rows between the old and new caret changed highlight.
    if (had && has && oldAnchor == anchor) {
        return {RowOf(std::min(oldCursor, cursor)), RowOf(std::max(oldCursor, cursor))};
    }
    // Otherwise the rows spanned by both selections are redrawn, which covers a selection that
    // jumped or collapsed.
    return {RowOf(std::min({oldCursor, oldAnchor, cursor, anchor})),
            RowOf(std::max({oldCursor, oldAnchor, cursor, anchor}))};
}

}  // namespace ravavu
