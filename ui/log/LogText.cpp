/*
 * Implements the log box's text model, which keeps its lines without their breaks, a running count
 * of the rows through each line in rowEnd_, and the character total in chars_. All changes to the
 * lines pass through ReplaceLines, which splices new lines in and shifts the row counts of every
 * line below. Replace and ReplaceSelection call it and then hand the change to Record, which keeps
 * the undo history. Undo and Redo call it directly through Replay, so replaying an edit never adds
 * a new one. Positions from callers are first passed through Clamped, so they always land inside
 * the text and never in the middle of a surrogate pair.
 */
#include "LogText.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace ravavu {

namespace {

using Position = LogText::Position;

// Always returns at least one piece, which ReplaceLines relies on for front() and back(). For
// example, "a\nb\n" gives "a", "b", "", and empty text gives one empty line.
std::vector<std::u16string> SplitLines(std::u16string_view text) {
    std::vector<std::u16string> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(u'\n', start);
        if (end == std::u16string_view::npos) break;
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    lines.emplace_back(text.substr(start));
    return lines;
}

// A column not inside a surrogate pair: moved back to the pair's start.
int PairStart(const std::u16string& text, int column) {
    // Only a column strictly inside the line can split a pair; columns 0 and size() are returned
    // unchanged.
    if (column > 0 && column < static_cast<int>(text.size()) &&
        IsLowSurrogate(text[static_cast<std::size_t>(column)]) &&
        IsHighSurrogate(text[static_cast<std::size_t>(column) - 1])) {
        return column - 1;
    }
    return column;
}

// Only Record uses this, to decide where typed text starts a new undo step.
bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == 0x00A0 || c == 0x3000; }

}  // namespace

// Surrogate units (0xD800–0xDFFF) fall through to true, so both halves of a pair count as word
// characters.
bool IsLogWordCharacter(char16_t c) {
    if (c < 0x80) {
        return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
               c == u'_';
    }
    // Letters of other scripts, but not the punctuation, symbol and space blocks.
    if (c < 0xC0 || c == 0xD7 || c == 0xF7) return false;
    if (c >= 0x2000 && c <= 0x2BFF) return false;
    if (c >= 0x3000 && c <= 0x303F) return false;
    if (c >= 0xFE30 && c <= 0xFE4F) return false;
    if (c >= 0xFF00 && c <= 0xFF0F) return false;
    return true;
}

// Example: from {2,5}, "ab" gives {2,7}, while "ab\ncd" gives {3,2}, because the column restarts
// after the last break.
LogPosition PositionAfter(LogPosition from, std::u16string_view text) {
    const std::size_t lastBreak = text.rfind(u'\n');
    if (lastBreak == std::u16string_view::npos) {
        return {from.line, from.column + static_cast<int>(text.size())};
    }
    return {from.line + static_cast<int>(std::count(text.begin(), text.end(), u'\n')),
            static_cast<int>(text.size() - lastBreak - 1)};
}

// Starts with one empty line taking one row, so rowEnd_.back() and lines_.back() always exist.
LogText::LogText(RowCounter rows) : rows_(std::move(rows)), lines_(1), rowEnd_(1, 1) {}

// ---- Content ----

std::size_t LogText::Length(std::size_t breakLength) const {
    // Example: lines "ab" and "c" with breakLength 2 give 3 + 2 = 5.
    return chars_ + breakLength * (lines_.size() - 1);
}

std::u16string LogText::Text(std::u16string_view lineBreak) const {
    return Between({}, End(), lineBreak);
}

// Callers may pass the ends in either order or out of range. Example: {0,1} to {2,1} over "ab",
// "c", "de" with "\n" gives "b\nc\nd".
std::u16string LogText::Between(Position from, Position to, std::u16string_view lineBreak) const {
    from = Clamped(from);
    to = Clamped(to);
    if (to < from) std::swap(from, to);
    const std::u16string& first = Line(from.line);
    if (from.line == to.line) {
        return first.substr(static_cast<std::size_t>(from.column),
                            static_cast<std::size_t>(to.column - from.column));
    }
    // Reserves for whole first and last lines, slightly more than needed, so the string never
    // reallocates.
    std::size_t size = lineBreak.size() * static_cast<std::size_t>(to.line - from.line);
    for (int line = from.line; line <= to.line; ++line) size += Line(line).size();
    std::u16string text;
    text.reserve(size);
    text.append(first, static_cast<std::size_t>(from.column));
    for (int line = from.line + 1; line < to.line; ++line) {
        text += lineBreak;
        text += Line(line);
    }
    text += lineBreak;
    text.append(Line(to.line), 0, static_cast<std::size_t>(to.column));
    return text;
}

// Example: "a\r\nb\rc" becomes "a\nb\nc"; a "\r\n" pair collapses to one break, not two.
std::u16string LogText::WithLineFeeds(std::u16string_view text) {
    std::u16string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == u'\r') {
            result += u'\n';
            if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        } else if (c == 0x2029) {
            result += u'\n';
        } else {
            result += c;
        }
    }
    return result;
}

int LogText::Append(std::u16string line, std::uint32_t rows) {
    // Lines are kept for as long as the device stays open, so spare capacity is given back.
    if (line.capacity() > line.size()) line.shrink_to_fit();  // kept while the device is open
    chars_ += line.size();
    // Only a box with no edits to take back: an edit's place is in the text it was made in.
    if (IsEmpty() && undo_.empty() && redo_.empty()) {
        lines_[0] = std::move(line);
        // rowEnd_ holds cumulative ends, and every line takes at least one row even if the counter
        // returns 0.
        rowEnd_[0] = std::max<std::uint32_t>(1, rows);
        return 0;
    }
    lines_.push_back(std::move(line));
    rowEnd_.push_back(rowEnd_.back() + std::max<std::uint32_t>(1, rows));
    return LineCount() - 1;
}

void LogText::Clear() {
    lines_ = std::vector<std::u16string>(1);  // gives the memory back, unlike clearing in place
    // Unlike the constructor, this asks the row counter about the empty line, clamped to at least
    // one row.
    rowEnd_ = std::vector<std::uint32_t>(1, std::max<std::uint32_t>(1, rows_(lines_[0])));
    chars_ = 0;
    cursor_ = anchor_ = Position{};
    atRowEnd_ = false;
    ForgetEdits();
}

void LogText::SetText(std::u16string_view text) {
    Clear();
    // Calls ReplaceLines directly rather than Replace, so nothing is recorded. The caret is reset
    // afterwards because ReplaceLines never moves it.
    ReplaceLines({}, {}, WithLineFeeds(text));
    cursor_ = anchor_ = Position{};
}

// Expects from and to already clamped and ordered. Records change.to and the removed text before
// the lines are spliced, while from and to still refer to the old text.
LogText::Change LogText::ReplaceLines(Position from, Position to, std::u16string_view text) {
    Change change;
    change.from = from;
    change.removed = Between(from, to);
    std::vector<std::u16string> pieces = SplitLines(text);
    change.to = PositionAfter(from, text);
    // The first new line takes the head of the from line and the last new line takes the tail of
    // the to line, so the text outside [from, to) survives the splice.
    pieces.front().insert(0, Line(from.line), 0, static_cast<std::size_t>(from.column));
    pieces.back() += std::u16string_view(Line(to.line)).substr(static_cast<std::size_t>(to.column));

    const int first = from.line;
    const int last = to.line;
    std::vector<std::uint32_t> ends;
    ends.reserve(pieces.size());
    // New row ends count on from the rows above the first replaced line.
    std::uint32_t rows = static_cast<std::uint32_t>(RowStart(first));
    for (const std::u16string& piece : pieces) {
        rows += std::max<std::uint32_t>(1, rows_(piece));
        ends.push_back(rows);
        chars_ += piece.size();
    }
    for (int line = first; line <= last; ++line) chars_ -= Line(line).size();
    const std::uint32_t oldEnd = rowEnd_[static_cast<std::size_t>(last)];

    change.firstLine = first;
    change.removedLines = last - first + 1;
    change.addedLines = static_cast<int>(pieces.size());
    lines_.erase(lines_.begin() + first, lines_.begin() + last + 1);
    lines_.insert(lines_.begin() + first, std::make_move_iterator(pieces.begin()),
                  std::make_move_iterator(pieces.end()));
    rowEnd_.erase(rowEnd_.begin() + first, rowEnd_.begin() + last + 1);
    rowEnd_.insert(rowEnd_.begin() + first, ends.begin(), ends.end());
    // The lines below move by as many rows as the replaced ones gained or lost.
    for (std::size_t i = static_cast<std::size_t>(first + change.addedLines); i < rowEnd_.size();
         ++i) {
        rowEnd_[i] = rowEnd_[i] - oldEnd + rows;
    }
    change.inserted = std::u16string(text);
    return change;
}

LogText::Change LogText::Replace(Position from, Position to, std::u16string_view text,
                                 LogEditKind kind) {
    from = Clamped(from);
    to = Clamped(to);
    if (to < from) std::swap(from, to);
    const std::u16string inserted = WithLineFeeds(text);
    // Receives text with "\n" breaks only, so change.inserted, and any Edit recorded from it,
    // replays exactly.
    Change change = ReplaceLines(from, to, inserted);
    cursor_ = anchor_ = change.to;
    atRowEnd_ = false;
    // A replacement that neither removes nor inserts text leaves the history alone, typing run
    // included.
    if (change.changed()) Record(change, kind);
    return change;
}

LogText::Change LogText::ReplaceSelection(std::u16string_view text, LogEditKind kind) {
    return Replace(anchor_, cursor_, text, kind);
}

// ---- Rows ----

int LogText::LineAtRow(int row) const {
    const auto found = std::upper_bound(rowEnd_.begin(), rowEnd_.end(),
                                        static_cast<std::uint32_t>(std::max(0, row)));
    return std::min(static_cast<int>(found - rowEnd_.begin()), LineCount() - 1);
}

// rowEnd_ already has one entry per line, so it is overwritten in place.
void LogText::Recount() {
    std::uint32_t rows = 0;
    for (std::size_t line = 0; line < lines_.size(); ++line) {
        rows += std::max<std::uint32_t>(1, rows_(lines_[line]));
        rowEnd_[line] = rows;
    }
}

// ---- Positions ----

Position LogText::Clamped(Position position) const {
    position.line = std::clamp(position.line, 0, LineCount() - 1);
    const std::u16string& text = Line(position.line);
    // Clamps the column to the line length first, then pulls it out of any surrogate pair.
    position.column =
        PairStart(text, std::clamp(position.column, 0, static_cast<int>(text.size())));
    return position;
}

std::size_t LogText::OffsetOf(Position position, std::size_t breakLength) const {
    position = Clamped(position);
    std::size_t offset = 0;
    // Linear in the number of lines above the position.
    for (int line = 0; line < position.line; ++line) offset += Line(line).size() + breakLength;
    return offset + static_cast<std::size_t>(position.column);
}

// Example: over "ab" and "c" with breakLength 2, offset 3 falls inside the break and gives {0,2}.
// Offset 4 gives {1,0}, and any offset past the text gives End().
Position LogText::PositionOf(std::size_t offset, std::size_t breakLength) const {
    for (int line = 0; line < LineCount(); ++line) {
        const std::size_t length = Line(line).size();
        if (offset <= length) return Clamped({line, static_cast<int>(offset)});
        if (offset < length + breakLength) return {line, static_cast<int>(length)};
        offset -= length + breakLength;
    }
    return End();
}

Position LogText::Moved(Position from, Move move) const {
    from = Clamped(from);
    const std::u16string& text = Line(from.line);
    const int length = static_cast<int>(text.size());
    const auto word = [&](int column) {
        return IsLogWordCharacter(text[static_cast<std::size_t>(column)]);
    };
    switch (move) {
        case Move::PreviousCharacter:
            // At a line's start the caret steps to the end of the line above, which stands in for
            // crossing the break.
            if (from.column > 0) return {from.line, PairStart(text, from.column - 1)};
            if (from.line > 0) return {from.line - 1, static_cast<int>(Line(from.line - 1).size())};
            return from;
        case Move::NextCharacter:
            if (from.column < length) {
                const int next = from.column + 1;
                const bool pair = next < length && IsLowSurrogate(text[std::size_t(next)]) &&
                                  IsHighSurrogate(text[std::size_t(from.column)]);
                return {from.line, pair ? next + 1 : next};
            }
            if (from.line + 1 < LineCount()) return {from.line + 1, 0};
            return from;
        case Move::PreviousWord: {
            // To the start of the word before the caret, over the spaces and marks before it.
            if (from.column == 0) return Moved(from, Move::PreviousCharacter);
            int column = from.column;
            while (column > 0 && !word(column - 1)) --column;
            while (column > 0 && word(column - 1)) --column;
            return {from.line, column};
        }
        case Move::NextWord: {
            // To the start of the next word: over the rest of this one and what follows it.
            if (from.column == length) return Moved(from, Move::NextCharacter);
            int column = from.column;
            while (column < length && word(column)) ++column;
            while (column < length && !word(column)) ++column;
            return {from.line, column};
        }
        case Move::TextStart:
            return {};
        case Move::TextEnd:
            return End();
        // Row and page moves need the layout, so they return the caret unchanged.
        default:
            return from;
    }
}

// ---- Caret and selection ----

void LogText::SetCursor(Position position, bool keepAnchor, bool atRowEnd) {
    cursor_ = Clamped(position);
    if (!keepAnchor) anchor_ = cursor_;
    atRowEnd_ = atRowEnd;
    // Clearing typing_ makes the next typed text start a new undo step.
    typing_ = false;
}

void LogText::Select(Position anchor, Position cursor) {
    anchor_ = Clamped(anchor);
    cursor_ = Clamped(cursor);
    atRowEnd_ = false;
    typing_ = false;
}

// ---- The user's edits ----

void LogText::DropRedo() {
    // Keeps historyChars_ equal to the text held by both stacks.
    for (const Edit& edit : redo_) historyChars_ -= edit.size();
    redo_.clear();
}

void LogText::Record(const Change& change, LogEditKind kind) {
    if (kind == LogEditKind::Untracked) {
        // Text the program put there: the history's places no longer hold.
        ForgetEdits();
        return;
    }
    // A new tracked edit makes everything in redo_ unreachable.
    DropRedo();
    const bool typed = kind == LogEditKind::Typed;
    // Typing goes back a word at a time: typed text joins the typing just before it (which may
    // have begun by replacing a selection), unless that ended in a space and this starts a new
    // word, or either is a line break.
    if (typed && typing_ && !undo_.empty() && change.removed.empty() && change.inserted != u"\n") {
        Edit& last = undo_.back();
        const bool newWord = IsSpace(last.inserted.back()) && !IsSpace(change.inserted.front());
        if (!last.inserted.empty() && last.inserted != u"\n" && !newWord &&
            PositionAfter(last.from, last.inserted) == change.from) {
            last.inserted += change.inserted;
            historyChars_ += change.inserted.size();
            typing_ = true;
            return;
        }
    }
    undo_.push_back(Edit{change.from, change.removed, change.inserted});
    historyChars_ += undo_.back().size();
    // The newest edit is never dropped, however large it is. Older ones go from the front until
    // the count and the text outside the newest fit.
    while (undo_.size() > 1 &&
           (undo_.size() > kUndoEdits || historyChars_ - undo_.back().size() > kUndoChars)) {
        historyChars_ -= undo_.front().size();
        undo_.erase(undo_.begin());
    }
    typing_ = typed;
}

void LogText::ForgetEdits() {
    undo_.clear();
    redo_.clear();
    historyChars_ = 0;
    typing_ = false;
}

// With takeBack the text holds edit.inserted at edit.from and it is replaced by edit.removed;
// otherwise the two swap roles. historyChars_ is unchanged because the edit only moves between
// stacks.
LogText::Change LogText::Replay(std::vector<Edit>& from, std::vector<Edit>& to, bool takeBack) {
    if (from.empty()) return Change{};
    Edit edit = std::move(from.back());
    from.pop_back();
    const std::u16string& present = takeBack ? edit.inserted : edit.removed;
    const std::u16string& restored = takeBack ? edit.removed : edit.inserted;
    const Position start = Clamped(edit.from);
    Change change = ReplaceLines(start, Clamped(PositionAfter(start, present)), restored);
    // Selects the restored text, with the anchor at its start and the caret at its end.
    anchor_ = start;
    cursor_ = change.to;
    atRowEnd_ = false;
    typing_ = false;
    to.push_back(std::move(edit));
    return change;
}

LogText::Change LogText::Undo() { return Replay(undo_, redo_, true); }

LogText::Change LogText::Redo() { return Replay(redo_, undo_, false); }

}  // namespace ravavu
