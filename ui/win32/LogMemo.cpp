#include "LogMemo.h"

#include <windowsx.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <new>
#include <stdexcept>
#include <utility>

#include "Application.h"
#include "LogMemoAccessible.h"

namespace ravavu {

const wchar_t* const LogMemo::kClassName = L"RavavuLogMemo";

namespace {

using Position = LogMemo::Position;

// The undo history keeps at most this many edits and this much text.
constexpr std::size_t kUndoEdits = 100;
constexpr std::size_t kUndoChars = std::size_t(1) << 22;

// Layouts of lines off screen are kept only until there are more than this many.
constexpr std::size_t kSpareLayouts = 64;

constexpr UINT_PTR kAutoScrollTimer = 1;
constexpr UINT kAutoScrollMs = 50;
constexpr UINT_PTR kScrollBarTimer = 2;
constexpr UINT kScrollBarMs = 30;

ATOM classAtom = 0;

bool IsHighSurrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
bool IsWordCharacter(wchar_t c) {
    return std::iswalnum(c) || c == L'_' || IsHighSurrogate(c) || IsLowSurrogate(c);
}

// Line breaks of any kind as "\n".
std::wstring WithLineFeeds(const std::wstring& text) {
    std::wstring result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'\r') {
            result += L'\n';
            if (i + 1 < text.size() && text[i + 1] == L'\n') ++i;
        } else {
            result += text[i];
        }
    }
    return result;
}

std::wstring WithCrLf(const std::wstring& text) {
    std::wstring result;
    result.reserve(text.size() + text.size() / 32);
    for (wchar_t c : text) {
        if (c == L'\n') result += L'\r';
        result += c;
    }
    return result;
}

std::vector<std::wstring> SplitLines(const std::wstring& text) {
    std::vector<std::wstring> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos) break;
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    lines.push_back(text.substr(start));
    return lines;
}

// Where the caret ends after inserting text ("\n" breaks) at from.
Position PositionAfter(Position from, const std::wstring& text) {
    const std::size_t lastBreak = text.rfind(L'\n');
    if (lastBreak == std::wstring::npos) {
        return {from.line, from.column + static_cast<int>(text.size())};
    }
    return {from.line + static_cast<int>(std::count(text.begin(), text.end(), L'\n')),
            static_cast<int>(text.size() - lastBreak - 1)};
}

// A column not inside a surrogate pair: moved back to the pair's start.
int PairStart(const std::wstring& text, int column) {
    if (column > 0 && column < static_cast<int>(text.size()) &&
        IsLowSurrogate(text[static_cast<std::size_t>(column)]) &&
        IsHighSurrogate(text[static_cast<std::size_t>(column) - 1])) {
        return column - 1;
    }
    return column;
}

}  // namespace

HWND LogMemo::Create(DWORD exStyle, DWORD style, HWND parent, int id, int x, int y, int width,
                     int height) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    if (classAtom == 0) {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.style = CS_DBLCLKS;
        windowClass.lpfnWndProc = &LogMemo::WindowProc;
        windowClass.cbWndExtra = sizeof(LogMemo*);
        windowClass.hInstance = instance;
        windowClass.hCursor = LoadCursorW(nullptr, IDC_IBEAM);
        windowClass.lpszClassName = kClassName;
        classAtom = RegisterClassExW(&windowClass);
        if (classAtom == 0)
            throw std::runtime_error("The log's window class could not be registered.");
    }
    HWND window =
        CreateWindowExW(exStyle, kClassName, L"", WS_CHILD | style, x, y, width, height, parent,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
    if (window == nullptr) throw std::runtime_error("The log could not be created.");
    return window;
}

LogMemo* LogMemo::FromWindow(HWND window) {
    if (window == nullptr || classAtom == 0 || GetClassWord(window, GCW_ATOM) != classAtom) {
        return nullptr;
    }
    return reinterpret_cast<LogMemo*>(GetWindowLongPtrW(window, 0));
}

LogMemo::LogMemo(HWND handle) : handle_(handle), lines_(1), rowEnd_(1, 1) {
    measure_ = CreateCompatibleDC(nullptr);
    UpdateMetrics();
}

LogMemo::~LogMemo() {
    if (measure_ != nullptr) DeleteDC(measure_);
}

LRESULT CALLBACK LogMemo::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        LogMemo* created = new (std::nothrow) LogMemo(hwnd);
        if (created == nullptr) return FALSE;
        SetWindowLongPtrW(hwnd, 0, reinterpret_cast<LONG_PTR>(created));
    }
    auto* memo = reinterpret_cast<LogMemo*>(GetWindowLongPtrW(hwnd, 0));
    if (memo == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(hwnd, 0, 0);
        delete memo;
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    // Nothing may unwind through the window procedure (out of memory for a long text, say).
    try {
        return memo->HandleMessage(message, wParam, lParam);
    } catch (...) {
        ShowCurrentException();
        return 0;
    }
}

// ---- The text ----

void LogMemo::AppendLine(const std::wstring& line) {
    const int visible = VisibleRows();
    const bool followed = firstRow_ + visible >= RowCount();
    Layout layout = LayOut(line);
    const auto rows = static_cast<std::uint32_t>(layout.rowStart.size());
    int firstNewRow;
    if (IsEmpty()) {
        lines_[0] = line;
        rowEnd_[0] = rows;
        layouts_[0] = std::move(layout);
        firstNewRow = 0;
    } else {
        firstNewRow = RowCount();
        lines_.push_back(line);
        rowEnd_.push_back(rowEnd_.back() + rows);
        layouts_[LineCount() - 1] = std::move(layout);
    }
    chars_ += line.size();
    // Scrolled first: the rows on screen move up, and then only the new ones are drawn.
    if (followed) ScrollToRow(RowCount() - visible);
    InvalidateRows(firstNewRow, RowCount() - 1);
    UpdateScrollBar();
    UpdateCaret();
    // Also while nothing is painted (a hidden window): the layouts kept stay few.
    TrimLayouts();
    Changed();
}

void LogMemo::ResetContent() {
    lines_.assign(1, std::wstring());
    rowEnd_.assign(1, 1);
    chars_ = 0;
    layouts_.clear();
    firstRow_ = 0;
    cursor_ = anchor_ = Position{};
    desiredX_ = -1;
    ForgetEdits();
}

void LogMemo::Clear() {
    ResetContent();
    InvalidateRect(handle_, nullptr, FALSE);
    UpdateScrollBar();
    UpdateCaret();
    Changed();
}

void LogMemo::SetText(const std::wstring& text) {
    ResetContent();
    std::vector<std::wstring> lines = SplitLines(WithLineFeeds(text));
    ReplaceLines(0, 0, std::move(lines));
    InvalidateRect(handle_, nullptr, FALSE);
    UpdateScrollBar();
    UpdateCaret();
    Changed();
}

std::wstring LogMemo::Text() const {
    std::wstring text;
    text.reserve(TextLength());
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (i > 0) text += L"\r\n";
        text += lines_[i];
    }
    return text;
}

std::size_t LogMemo::TextLength() const { return chars_ + 2 * (lines_.size() - 1); }

bool LogMemo::IsEmpty() const { return lines_.size() == 1 && lines_[0].empty(); }

int LogMemo::RowsOfLine(int line) const {
    return static_cast<int>(rowEnd_[static_cast<std::size_t>(line)]) - RowStartOf(line);
}

void LogMemo::ReplaceLines(int first, int last, std::vector<std::wstring> newLines) {
    const std::uint32_t oldEnd = rowEnd_[static_cast<std::size_t>(last)];
    std::vector<std::uint32_t> newEnds;
    newEnds.reserve(newLines.size());
    std::uint32_t rows = static_cast<std::uint32_t>(RowStartOf(first));
    for (const std::wstring& line : newLines) {
        rows += static_cast<std::uint32_t>(LayOut(line).rowStart.size());
        newEnds.push_back(rows);
        chars_ += line.size();
    }
    for (int i = first; i <= last; ++i) chars_ -= Line(i).size();
    const int removed = last - first + 1;
    const int added = static_cast<int>(newLines.size());
    if (removed == added) {
        for (int i = first; i <= last; ++i) layouts_.erase(i);
    } else {
        layouts_.clear();  // the lines below are numbered anew
    }
    lines_.erase(lines_.begin() + first, lines_.begin() + last + 1);
    lines_.insert(lines_.begin() + first, std::make_move_iterator(newLines.begin()),
                  std::make_move_iterator(newLines.end()));
    rowEnd_.erase(rowEnd_.begin() + first, rowEnd_.begin() + last + 1);
    rowEnd_.insert(rowEnd_.begin() + first, newEnds.begin(), newEnds.end());
    // The lines below move by as many rows as the replaced ones gained or lost.
    for (std::size_t i = static_cast<std::size_t>(first + added); i < rowEnd_.size(); ++i) {
        rowEnd_[i] = rowEnd_[i] - oldEnd + rows;
    }
}

std::wstring LogMemo::TextBetween(Position from, Position to) const {
    if (to < from) std::swap(from, to);
    if (from.line == to.line) {
        return Line(from.line).substr(static_cast<std::size_t>(from.column),
                                      static_cast<std::size_t>(to.column - from.column));
    }
    std::wstring text = Line(from.line).substr(static_cast<std::size_t>(from.column));
    for (int line = from.line + 1; line < to.line; ++line) {
        text += L'\n';
        text += Line(line);
    }
    text += L'\n';
    text += Line(to.line).substr(0, static_cast<std::size_t>(to.column));
    return text;
}

Position LogMemo::ReplaceRange(Position from, Position to, const std::wstring& text) {
    std::vector<std::wstring> pieces = SplitLines(text);
    const Position end{
        from.line + static_cast<int>(pieces.size()) - 1,
        static_cast<int>(pieces.back().size()) + (pieces.size() == 1 ? from.column : 0)};
    pieces.front().insert(0, Line(from.line), 0, static_cast<std::size_t>(from.column));
    pieces.back() += Line(to.line).substr(static_cast<std::size_t>(to.column));
    ReplaceLines(from.line, to.line, std::move(pieces));
    // Everything from the first changed row down may have moved.
    firstRow_ = std::min(firstRow_, std::max(0, RowCount() - VisibleRows()));
    InvalidateRows(RowStartOf(from.line), std::max(RowCount(), firstRow_ + VisibleRows() + 1));
    UpdateScrollBar();
    return end;
}

void LogMemo::ReplaceSelection(const std::wstring& text, EditKind kind) {
    const std::wstring inserted = WithLineFeeds(text);
    if (!HasSelection() && inserted.empty()) return;
    const Position from = std::min(cursor_, anchor_);
    const Position to = std::max(cursor_, anchor_);
    std::wstring removed = TextBetween(from, to);
    const Position end = ReplaceRange(from, to, inserted);
    if (kind != EditKind::Untracked) {
        RecordEdit(from, std::move(removed), inserted, kind == EditKind::Typed);
    }
    cursor_ = anchor_ = end;
    desiredX_ = -1;
    EnsureCursorVisible();
    UpdateCaret();
    Changed();
}

void LogMemo::InsertText(const std::wstring& text) { ReplaceSelection(text, EditKind::Edit); }

void LogMemo::Delete(bool forward) {
    if (!HasSelection()) {
        const Position target =
            Moved(cursor_, forward ? Move::NextCharacter : Move::PreviousCharacter);
        if (target == cursor_) return;
        anchor_ = target;
    }
    ReplaceSelection(std::wstring(), EditKind::Edit);
}

void LogMemo::RecordEdit(Position from, std::wstring removed, std::wstring inserted, bool typed) {
    redo_.clear();
    // Typing goes back in one step per run of typed text, not per character.
    if (typed && typing_ && removed.empty() && !undo_.empty() && inserted != L"\n" &&
        PositionAfter(undo_.back().from, undo_.back().inserted) == from) {
        undo_.back().inserted += inserted;
    } else {
        undo_.push_back(Edit{from, std::move(removed), std::move(inserted)});
    }
    std::size_t held = 0;  // text the history holds
    for (const Edit& edit : undo_) held += edit.removed.size() + edit.inserted.size();
    while (undo_.size() > 1 && (undo_.size() > kUndoEdits || held > kUndoChars)) {
        held -= undo_.front().removed.size() + undo_.front().inserted.size();
        undo_.erase(undo_.begin());
    }
    typing_ = typed;
}

void LogMemo::ForgetEdits() {
    undo_.clear();
    redo_.clear();
    typing_ = false;
}

void LogMemo::ReplayEdit(std::vector<Edit>& from, std::vector<Edit>& to, bool takeBack) {
    if (from.empty()) return;
    Edit edit = std::move(from.back());
    from.pop_back();
    const std::wstring& present = takeBack ? edit.inserted : edit.removed;
    const std::wstring& restored = takeBack ? edit.removed : edit.inserted;
    const Position start = Clamped(edit.from);
    const Position end = Clamped(PositionAfter(start, present));
    const Position after = ReplaceRange(start, end, restored);
    anchor_ = start;
    cursor_ = after;
    desiredX_ = -1;
    typing_ = false;
    to.push_back(std::move(edit));
    EnsureCursorVisible();
    UpdateCaret();
    Changed();
}

void LogMemo::Undo() { ReplayEdit(undo_, redo_, true); }
void LogMemo::Redo() { ReplayEdit(redo_, undo_, false); }

void LogMemo::Changed() {
    SendMessageW(GetParent(handle_), WM_COMMAND,
                 MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID(handle_)), EN_CHANGE),
                 reinterpret_cast<LPARAM>(handle_));
    NotifyWinEvent(EVENT_OBJECT_VALUECHANGE, handle_, OBJID_CLIENT, CHILDID_SELF);
}

// ---- Caret and selection ----

Position LogMemo::Clamped(Position position) const {
    position.line = std::clamp(position.line, 0, LineCount() - 1);
    position.column = std::clamp(position.column, 0, static_cast<int>(Line(position.line).size()));
    return position;
}

void LogMemo::SetCursor(Position position, bool keepAnchor) {
    const Position oldCursor = cursor_;
    const Position oldAnchor = anchor_;
    cursor_ = Clamped(position);
    cursor_.column = PairStart(Line(cursor_.line), cursor_.column);
    if (!keepAnchor) anchor_ = cursor_;
    desiredX_ = -1;
    typing_ = false;
    EnsureCursorVisible();
    SelectionChanged(oldCursor, oldAnchor);
    UpdateCaret();
}

void LogMemo::MoveCursor(Move move, bool keepAnchor) {
    const bool vertical = move == Move::RowUp || move == Move::RowDown || move == Move::PageUp ||
                          move == Move::PageDown;
    const int x = desiredX_ >= 0 ? desiredX_ : XOf(cursor_);
    if (move == Move::PageUp) ScrollToRow(firstRow_ - VisibleRows());
    if (move == Move::PageDown) ScrollToRow(firstRow_ + VisibleRows());
    SetCursor(Moved(cursor_, move), keepAnchor);
    if (vertical) desiredX_ = x;
}

Position LogMemo::Moved(Position from, Move move) const {
    const std::wstring& text = Line(from.line);
    const int length = static_cast<int>(text.size());
    const auto at = [&](int column) { return text[static_cast<std::size_t>(column)]; };
    switch (move) {
        case Move::PreviousCharacter:
            if (from.column > 0) return {from.line, PairStart(text, from.column - 1)};
            if (from.line > 0) return {from.line - 1, static_cast<int>(Line(from.line - 1).size())};
            return from;
        case Move::NextCharacter:
            if (from.column < length) {
                const int next = from.column + 1;
                return {from.line, next < length && IsLowSurrogate(at(next)) &&
                                           IsHighSurrogate(at(from.column))
                                       ? next + 1
                                       : next};
            }
            if (from.line + 1 < LineCount()) return {from.line + 1, 0};
            return from;
        case Move::PreviousWord: {
            if (from.column == 0) return Moved(from, Move::PreviousCharacter);
            int column = from.column;
            while (column > 0 && !IsWordCharacter(at(column - 1))) --column;
            while (column > 0 && IsWordCharacter(at(column - 1))) --column;
            return {from.line, column};
        }
        case Move::NextWord: {
            if (from.column == length) return Moved(from, Move::NextCharacter);
            int column = from.column;
            while (column < length && IsWordCharacter(at(column))) ++column;
            while (column < length && !IsWordCharacter(at(column))) ++column;
            return {from.line, column};
        }
        case Move::RowStart:
        case Move::RowEnd: {
            const Layout& layout = LayoutOf(from.line);
            const int row = RowOf(from) - RowStartOf(from.line);
            if (move == Move::RowStart)
                return {from.line, layout.rowStart[static_cast<std::size_t>(row)]};
            if (static_cast<std::size_t>(row) + 1 == layout.rowStart.size())
                return {from.line, length};
            // Before the last character of a wrapped row (the space it broke at, mostly): the
            // row's end itself is where the next row starts.
            return {from.line,
                    PairStart(text, layout.rowStart[static_cast<std::size_t>(row) + 1] - 1)};
        }
        case Move::RowUp:
        case Move::RowDown:
        case Move::PageUp:
        case Move::PageDown: {
            const int x = desiredX_ >= 0 ? desiredX_ : XOf(from);
            const int step = move == Move::RowUp || move == Move::RowDown ? 1 : VisibleRows();
            const bool up = move == Move::RowUp || move == Move::PageUp;
            const int row = RowOf(from);
            if (up && row == 0) return {0, 0};
            if (!up && row + 1 >= RowCount()) return Moved(from, Move::TextEnd);
            return PositionAt(std::clamp(row + (up ? -step : step), 0, RowCount() - 1), x);
        }
        case Move::TextStart:
            return {0, 0};
        case Move::TextEnd:
            return {LineCount() - 1, static_cast<int>(Line(LineCount() - 1).size())};
    }
    return from;
}

std::wstring LogMemo::SelectedText() const { return WithCrLf(TextBetween(anchor_, cursor_)); }

void LogMemo::SelectAll() {
    const Position oldCursor = cursor_;
    const Position oldAnchor = anchor_;
    anchor_ = {0, 0};
    cursor_ = Moved(cursor_, Move::TextEnd);
    desiredX_ = -1;
    typing_ = false;
    SelectionChanged(oldCursor, oldAnchor);
    UpdateCaret();
}

void LogMemo::Copy() const {
    if (!HasSelection()) return;
    const std::wstring text = SelectedText();
    if (!OpenClipboard(handle_)) return;
    EmptyClipboard();
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (memory != nullptr) {
        if (void* data = GlobalLock(memory)) {
            std::memcpy(data, text.c_str(), bytes);
            GlobalUnlock(memory);
            if (SetClipboardData(CF_UNICODETEXT, memory) == nullptr) GlobalFree(memory);
        } else {
            GlobalFree(memory);
        }
    }
    CloseClipboard();
}

void LogMemo::Cut() {
    if (!HasSelection()) return;
    Copy();
    ReplaceSelection(std::wstring(), EditKind::Edit);
}

void LogMemo::Paste() {
    if (!IsClipboardFormatAvailable(CF_UNICODETEXT) || !OpenClipboard(handle_)) return;
    std::wstring text;
    if (HANDLE memory = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* data = static_cast<const wchar_t*>(GlobalLock(memory))) {
            text.assign(data, wcsnlen(data, GlobalSize(memory) / sizeof(wchar_t)));
            GlobalUnlock(memory);
        }
    }
    CloseClipboard();
    if (!text.empty()) ReplaceSelection(text, EditKind::Edit);
}

std::size_t LogMemo::OffsetOf(Position position) const {
    position = Clamped(position);
    std::size_t offset = 0;
    for (int line = 0; line < position.line; ++line) offset += Line(line).size() + 2;
    return offset + static_cast<std::size_t>(position.column);
}

Position LogMemo::PositionOf(std::size_t offset) const {
    for (int line = 0; line < LineCount(); ++line) {
        const std::size_t length = Line(line).size();
        if (offset <= length) return {line, PairStart(Line(line), static_cast<int>(offset))};
        // An offset between "\r" and "\n" stays at the line's end.
        if (offset < length + 2) return {line, static_cast<int>(length)};
        offset -= length + 2;
    }
    return Moved({}, Move::TextEnd);
}

// ---- Layout ----

void LogMemo::UpdateMetrics() {
    if (measure_ == nullptr) return;
    SelectObject(measure_,
                 font_ != nullptr ? static_cast<HGDIOBJ>(font_) : GetStockObject(SYSTEM_FONT));
    TEXTMETRICW metrics{};
    if (GetTextMetricsW(measure_, &metrics)) {
        rowHeight_ = std::max<int>(1, metrics.tmHeight);
        margin_ = std::max<int>(1, metrics.tmAveCharWidth / 2);
    }
}

RECT LogMemo::TextRect() const {
    RECT client{};
    GetClientRect(handle_, &client);
    return client;
}

int LogMemo::WrapWidth() const {
    const RECT client = TextRect();
    return std::max(1, static_cast<int>(client.right - client.left) - 2 * margin_);
}

int LogMemo::VisibleRows() const {
    const RECT client = TextRect();
    return std::max(1, static_cast<int>(client.bottom - client.top) / rowHeight_);
}

LogMemo::Layout LogMemo::LayOut(const std::wstring& text) const {
    Layout layout;
    layout.rowStart.push_back(0);
    const int length = static_cast<int>(text.size());
    if (length == 0) return layout;
    layout.right.resize(text.size());
    SIZE size{};
    if (measure_ == nullptr || !GetTextExtentExPointW(measure_, text.data(), length, 0, nullptr,
                                                      layout.right.data(), &size)) {
        // Unmeasurable: one row, every character at the start.
        std::fill(layout.right.begin(), layout.right.end(), 0);
        return layout;
    }
    const int width = WrapWidth();
    const auto at = [&](int column) { return text[static_cast<std::size_t>(column)]; };
    int start = 0;
    for (;;) {
        const int base = start > 0 ? layout.right[static_cast<std::size_t>(start) - 1] : 0;
        // The first character that does not fit (the extents only grow).
        const int end = static_cast<int>(
            std::upper_bound(layout.right.begin() + start, layout.right.end(), base + width) -
            layout.right.begin());
        if (end >= length) break;
        int next;
        if (at(end) == L' ') {
            // Spaces at the end of a row hang past the edge, as in any editor.
            next = end;
            while (next < length && at(next) == L' ') ++next;
            if (next >= length) break;
        } else {
            next = end;
            while (next > start && at(next - 1) != L' ') --next;
            if (next == start) {
                // A word longer than the row is broken where it must be, at one character
                // at least and never inside a surrogate pair.
                next = std::max(end, start + 1);
                if (next < length && IsLowSurrogate(at(next))) {
                    next = next - 1 > start ? next - 1 : next + 1;
                }
                if (next >= length) break;
            }
        }
        layout.rowStart.push_back(next);
        start = next;
    }
    return layout;
}

const LogMemo::Layout& LogMemo::LayoutOf(int line) const {
    auto found = layouts_.find(line);
    if (found == layouts_.end()) {
        found = layouts_.emplace(line, LayOut(Line(line))).first;
    }
    return found->second;
}

void LogMemo::RelayoutAll() {
    const int topLine = LineAtRow(firstRow_);
    const bool followed = firstRow_ + VisibleRows() >= RowCount();
    layouts_.clear();
    layoutWidth_ = WrapWidth();
    std::uint32_t rows = 0;
    for (int line = 0; line < LineCount(); ++line) {
        rows += static_cast<std::uint32_t>(LayOut(Line(line)).rowStart.size());
        rowEnd_[static_cast<std::size_t>(line)] = rows;
    }
    firstRow_ = followed ? std::max(0, RowCount() - VisibleRows()) : RowStartOf(topLine);
    InvalidateRect(handle_, nullptr, FALSE);
    UpdateScrollBar();
    UpdateCaret();
}

void LogMemo::TrimLayouts() const {
    if (layouts_.size() <= kSpareLayouts) return;
    const int first = LineAtRow(firstRow_);
    const int last = LineAtRow(firstRow_ + VisibleRows());
    for (auto it = layouts_.begin(); it != layouts_.end();) {
        const bool needed = (it->first >= first && it->first <= last) || it->first == cursor_.line;
        it = needed ? std::next(it) : layouts_.erase(it);
    }
}

int LogMemo::LineAtRow(int row) const {
    const auto found = std::upper_bound(rowEnd_.begin(), rowEnd_.end(),
                                        static_cast<std::uint32_t>(std::max(0, row)));
    return std::min(static_cast<int>(found - rowEnd_.begin()), LineCount() - 1);
}

int LogMemo::RowOf(Position position) const {
    const Layout& layout = LayoutOf(position.line);
    const auto row =
        std::upper_bound(layout.rowStart.begin(), layout.rowStart.end(), position.column) -
        layout.rowStart.begin() - 1;
    return RowStartOf(position.line) + static_cast<int>(std::max<std::ptrdiff_t>(0, row));
}

int LogMemo::XOf(Position position) const {
    const Layout& layout = LayoutOf(position.line);
    const int row = RowOf(position) - RowStartOf(position.line);
    const int start = layout.rowStart[static_cast<std::size_t>(row)];
    if (position.column <= start) return margin_;
    const int base = start > 0 ? layout.right[static_cast<std::size_t>(start) - 1] : 0;
    return margin_ + layout.right[static_cast<std::size_t>(position.column) - 1] - base;
}

Position LogMemo::PositionAt(int row, int x) const {
    if (row < 0) return {0, 0};
    if (row >= RowCount()) return Moved({}, Move::TextEnd);
    const int line = LineAtRow(row);
    const Layout& layout = LayoutOf(line);
    const std::size_t rowIndex = static_cast<std::size_t>(row - RowStartOf(line));
    const int start = layout.rowStart[rowIndex];
    const bool lastRow = rowIndex + 1 == layout.rowStart.size();
    const int end = lastRow ? static_cast<int>(Line(line).size())
                            : PairStart(Line(line), layout.rowStart[rowIndex + 1] - 1);
    const int base = start > 0 ? layout.right[static_cast<std::size_t>(start) - 1] : 0;
    const int wanted = x - margin_;
    int left = 0;
    for (int column = start; column < end; ++column) {
        const int right = layout.right[static_cast<std::size_t>(column)] - base;
        // The caret goes to whichever edge of the character is nearer.
        if (wanted < (left + right + 1) / 2) return {line, PairStart(Line(line), column)};
        left = right;
    }
    return {line, end};
}

Position LogMemo::PositionAtPoint(POINT point) const {
    const int row =
        firstRow_ + (point.y >= 0 ? point.y / rowHeight_ : -1 - (-point.y - 1) / rowHeight_);
    return PositionAt(std::clamp(row, 0, RowCount() - 1), point.x);
}

// ---- The view ----

void LogMemo::ScrollToRow(int row) {
    row = std::clamp(row, 0, std::max(0, RowCount() - VisibleRows()));
    const int delta = row - firstRow_;
    if (delta == 0) return;
    firstRow_ = row;
    const RECT client = TextRect();
    if (std::abs(delta) <= VisibleRows()) {
        // The rows still on screen are moved, not drawn again.
        ScrollWindowEx(handle_, 0, -delta * rowHeight_, &client, &client, nullptr, nullptr,
                       SW_INVALIDATE);
    } else {
        InvalidateRect(handle_, nullptr, FALSE);
    }
    UpdateScrollBar();
    UpdateCaret();
}

void LogMemo::UpdateScrollBar() {
    SCROLLINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
    info.nMin = 0;
    info.nMax = RowCount() - 1;
    info.nPage = static_cast<UINT>(VisibleRows());
    info.nPos = firstRow_;
    if (info.nMax == shownScroll_.nMax && info.nPage == shownScroll_.nPage &&
        info.nPos == shownScroll_.nPos && shownScroll_.cbSize != 0) {
        return;
    }
    shownScroll_ = info;
    // Under Wine drawing the scroll bar costs several times what the new row does, and a log
    // that grows a thousand lines a second would draw it each time: the bar takes its new
    // values at once and is drawn at most once per timer period.
    SetScrollInfo(handle_, SB_VERT, &info, FALSE);
    if (!scrollBarPending_) {
        scrollBarPending_ = SetTimer(handle_, kScrollBarTimer, kScrollBarMs, nullptr) != 0;
        if (!scrollBarPending_) DrawScrollBar();
    }
}

void LogMemo::DrawScrollBar() {
    // The frame beside the text, that is the scroll bar (and a bit of the border): drawn by the
    // system with the values it holds. The text itself is left alone.
    RECT beside = TextRect();
    beside.left = beside.right;
    beside.right += 4 * GetSystemMetrics(SM_CXVSCROLL);
    RedrawWindow(handle_, &beside, nullptr, RDW_INVALIDATE | RDW_FRAME);
}

void LogMemo::EnsureCursorVisible() {
    const int row = RowOf(cursor_);
    if (row < firstRow_) {
        ScrollToRow(row);
    } else if (row >= firstRow_ + VisibleRows()) {
        ScrollToRow(row - VisibleRows() + 1);
    }
}

void LogMemo::InvalidateRows(int firstRow, int lastRow) {
    const RECT client = TextRect();
    const int visible = (client.bottom - client.top) / rowHeight_ + 1;
    firstRow = std::max(firstRow, firstRow_);
    lastRow = std::min(lastRow, firstRow_ + visible);
    if (lastRow < firstRow) return;
    RECT rows = client;
    rows.top = client.top + (firstRow - firstRow_) * rowHeight_;
    rows.bottom =
        std::min<LONG>(client.bottom, client.top + (lastRow + 1 - firstRow_) * rowHeight_);
    InvalidateRect(handle_, &rows, FALSE);
}

void LogMemo::SelectionChanged(Position oldCursor, Position oldAnchor) {
    const bool hadSelection = oldCursor != oldAnchor;
    if (!focused_ || (!hadSelection && !HasSelection())) return;
    // Only the rows whose highlight changed are drawn again.
    Position from, to;
    if (oldAnchor == anchor_ && hadSelection && HasSelection()) {
        from = std::min(oldCursor, cursor_);
        to = std::max(oldCursor, cursor_);
    } else {
        from = std::min({oldCursor, oldAnchor, cursor_, anchor_});
        to = std::max({oldCursor, oldAnchor, cursor_, anchor_});
    }
    InvalidateRows(RowOf(from), RowOf(to));
}

void LogMemo::UpdateCaret() {
    if (!focused_) return;
    const int row = RowOf(cursor_);
    const RECT text = TextRect();
    // In the spaces that hang past the end of a wrapped row the caret stays at the edge, seen.
    const int x = std::min(XOf(cursor_), static_cast<int>(text.right) - CaretWidth());
    SetCaretPos(std::max(0, x), text.top + (row - firstRow_) * rowHeight_);
}

int LogMemo::CaretWidth() const { return std::max(1, rowHeight_ / 16); }

void LogMemo::Paint(HDC dc, const RECT& area) {
    const RECT client = TextRect();
    HGDIOBJ oldFont = SelectObject(
        dc, font_ != nullptr ? static_cast<HGDIOBJ>(font_) : GetStockObject(SYSTEM_FONT));
    const COLORREF paper = GetSysColor(COLOR_WINDOW);
    const COLORREF ink =
        IsWindowEnabled(handle_) ? GetSysColor(COLOR_WINDOWTEXT) : GetSysColor(COLOR_GRAYTEXT);
    const COLORREF markedPaper = GetSysColor(COLOR_HIGHLIGHT);
    const COLORREF markedInk = GetSysColor(COLOR_HIGHLIGHTTEXT);
    const bool marked = focused_ && HasSelection();
    const Position selectionFrom = std::min(cursor_, anchor_);
    const Position selectionTo = std::max(cursor_, anchor_);

    const int firstRow =
        firstRow_ + std::max(0, static_cast<int>(area.top - client.top)) / rowHeight_;
    const int lastRow =
        firstRow_ + std::max(0, static_cast<int>(area.bottom - client.top) - 1) / rowHeight_;
    const int total = RowCount();
    int line = LineAtRow(firstRow);
    for (int row = firstRow; row <= lastRow; ++row) {
        RECT rowRect{client.left, client.top + (row - firstRow_) * rowHeight_, client.right, 0};
        rowRect.bottom = rowRect.top + rowHeight_;
        if (row >= total) {
            SetBkColor(dc, paper);
            ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &rowRect, nullptr, 0, nullptr);
            continue;
        }
        while (row >= static_cast<int>(rowEnd_[static_cast<std::size_t>(line)])) ++line;
        const std::wstring& text = Line(line);
        const Layout& layout = LayoutOf(line);
        const std::size_t rowIndex = static_cast<std::size_t>(row - RowStartOf(line));
        const int start = layout.rowStart[rowIndex];
        const int end = rowIndex + 1 < layout.rowStart.size() ? layout.rowStart[rowIndex + 1]
                                                              : static_cast<int>(text.size());
        const int base = start > 0 ? layout.right[static_cast<std::size_t>(start) - 1] : 0;
        const auto xOf = [&](int column) {
            return static_cast<int>(client.left) + margin_ +
                   (column > start ? layout.right[static_cast<std::size_t>(column) - 1] - base : 0);
        };
        // The row in up to three runs: before, inside and after the selection.
        int markFrom = end, markTo = end;
        if (marked && selectionFrom.line <= line && line <= selectionTo.line) {
            markFrom =
                selectionFrom.line < line ? start : std::clamp(selectionFrom.column, start, end);
            markTo = selectionTo.line > line ? end : std::clamp(selectionTo.column, start, end);
        }
        const int bounds[4] = {start, markFrom, markTo, end};
        LONG left = client.left;
        for (int run = 0; run < 3; ++run) {
            const int from = bounds[run], to = bounds[run + 1];
            // The last run always goes on to the right edge, empty or not.
            if (from >= to && run < 2) continue;
            RECT runRect = rowRect;
            runRect.left = left;
            runRect.right = run == 2 ? client.right : xOf(to);
            SetBkColor(dc, run == 1 ? markedPaper : paper);
            SetTextColor(dc, run == 1 ? markedInk : ink);
            ExtTextOutW(dc, xOf(from), runRect.top, ETO_OPAQUE | ETO_CLIPPED, &runRect,
                        text.data() + from, static_cast<UINT>(std::max(0, to - from)), nullptr);
            left = runRect.right;
        }
    }
    SelectObject(dc, oldFont);
    TrimLayouts();
}

void LogMemo::AutoScroll() {
    const RECT client = TextRect();
    if (dragPoint_.y < client.top) {
        ScrollToRow(firstRow_ - 1);
    } else if (dragPoint_.y >= client.bottom) {
        ScrollToRow(firstRow_ + 1);
    }
    const Position oldCursor = cursor_;
    const Position oldAnchor = anchor_;
    cursor_ = PositionAtPoint(dragPoint_);
    SelectionChanged(oldCursor, oldAnchor);
    UpdateCaret();
}

void LogMemo::ShowContextMenu(POINT screenPoint) {
    if (GetFocus() != handle_) SetFocus(handle_);
    if (screenPoint.x == -1 && screenPoint.y == -1) {
        // From the keyboard: at the caret.
        POINT caret{XOf(cursor_), (RowOf(cursor_) - firstRow_ + 1) * rowHeight_};
        ClientToScreen(handle_, &caret);
        screenPoint = caret;
    }
    HMENU menu = CreatePopupMenu();
    if (menu == nullptr) return;
    const auto item = [&](UINT id, const wchar_t* text, bool enabled) {
        AppendMenuW(menu, MF_STRING | (enabled ? MF_ENABLED : MF_GRAYED), id, text);
    };
    item(WM_UNDO, L"&Undo", CanUndo());
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    item(WM_CUT, L"Cu&t", HasSelection());
    item(WM_COPY, L"&Copy", HasSelection());
    item(WM_PASTE, L"&Paste", IsClipboardFormatAvailable(CF_UNICODETEXT) != FALSE);
    item(WM_CLEAR, L"&Delete", HasSelection());
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    item(EM_SETSEL, L"Select &All", !IsEmpty());
    const UINT chosen =
        static_cast<UINT>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY,
                                         screenPoint.x, screenPoint.y, 0, handle_, nullptr));
    DestroyMenu(menu);
    if (chosen == EM_SETSEL) {
        SelectAll();
    } else if (chosen != 0) {
        SendMessageW(handle_, chosen, 0, 0);
    }
}

void LogMemo::OnKeyDown(WPARAM key) {
    const bool shift = GetKeyState(VK_SHIFT) < 0;
    const bool control = GetKeyState(VK_CONTROL) < 0;
    switch (key) {
        case VK_LEFT:
            MoveCursor(control ? Move::PreviousWord : Move::PreviousCharacter, shift);
            break;
        case VK_RIGHT:
            MoveCursor(control ? Move::NextWord : Move::NextCharacter, shift);
            break;
        case VK_UP:
            MoveCursor(Move::RowUp, shift);
            break;
        case VK_DOWN:
            MoveCursor(Move::RowDown, shift);
            break;
        case VK_PRIOR:
            MoveCursor(Move::PageUp, shift);
            break;
        case VK_NEXT:
            MoveCursor(Move::PageDown, shift);
            break;
        case VK_HOME:
            MoveCursor(control ? Move::TextStart : Move::RowStart, shift);
            break;
        case VK_END:
            MoveCursor(control ? Move::TextEnd : Move::RowEnd, shift);
            break;
        case VK_DELETE:
            if (shift) {
                Cut();
            } else {
                Delete(true);
            }
            break;
        case VK_INSERT:
            if (control) Copy();
            if (shift) Paste();
            break;
        case 'A':
            if (control) SelectAll();
            break;
        case 'C':
            if (control) Copy();
            break;
        case 'X':
            if (control) Cut();
            break;
        case 'V':
            if (control) Paste();
            break;
        case 'Z':
            if (control && shift) {
                Redo();
            } else if (control) {
                Undo();
            }
            break;
        case 'Y':
            if (control) Redo();
            break;
        default:
            break;
    }
}

void LogMemo::OnChar(wchar_t character) {
    if (character == L'\b') {
        Delete(false);
        return;
    }
    // Return, and Ctrl+Return (a line feed), type a line break.
    if (character == L'\r' || character == L'\n') {
        ReplaceSelection(L"\n", EditKind::Typed);
        return;
    }
    // Other control characters come with Ctrl shortcuts, handled as keys.
    if (character < 0x20 || character == 0x7F) return;
    ReplaceSelection(std::wstring(1, character), EditKind::Typed);
}

LRESULT LogMemo::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE:
            layoutWidth_ = WrapWidth();
            UpdateScrollBar();
            return 0;
        case WM_PAINT: {
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(handle_, &paint);
            if (dc != nullptr) Paint(dc, paint.rcPaint);
            EndPaint(handle_, &paint);
            return 0;
        }
        case WM_PRINTCLIENT:
            Paint(reinterpret_cast<HDC>(wParam), TextRect());
            return 0;
        case WM_ERASEBKGND:
            return 1;  // every pixel is painted with its row
        case WM_SIZE:
            if (WrapWidth() != layoutWidth_) {
                RelayoutAll();
            } else {
                const bool followed = firstRow_ + VisibleRows() >= RowCount();
                firstRow_ = std::clamp(followed ? RowCount() - VisibleRows() : firstRow_, 0,
                                       std::max(0, RowCount() - VisibleRows()));
                InvalidateRect(handle_, nullptr, FALSE);
                UpdateScrollBar();
                UpdateCaret();
            }
            return 0;
        case WM_SETFONT:
            font_ = reinterpret_cast<HFONT>(wParam);
            UpdateMetrics();
            if (focused_) {
                CreateCaret(handle_, nullptr, CaretWidth(), rowHeight_);
                ShowCaret(handle_);
            }
            RelayoutAll();
            if (LOWORD(lParam)) UpdateWindow(handle_);
            return 0;
        case WM_GETFONT:
            return reinterpret_cast<LRESULT>(font_);
        case WM_SETTEXT:
            SetText(lParam != 0 ? reinterpret_cast<const wchar_t*>(lParam) : L"");
            return TRUE;
        case WM_GETTEXT: {
            if (wParam == 0 || lParam == 0) return 0;
            const std::wstring text = Text();
            const std::size_t count = std::min<std::size_t>(text.size(), wParam - 1);
            auto* buffer = reinterpret_cast<wchar_t*>(lParam);
            std::copy_n(text.data(), count, buffer);
            buffer[count] = L'\0';
            return static_cast<LRESULT>(count);
        }
        case WM_GETTEXTLENGTH:
            return static_cast<LRESULT>(TextLength());
        case WM_GETDLGCODE: {
            // No DLGC_HASSETSEL: tabbing in keeps the caret and the selection, as on Linux.
            LRESULT code = DLGC_WANTCHARS | DLGC_WANTARROWS;
            // Return types a line break here instead of pressing the window's default button.
            const auto* keyMessage = reinterpret_cast<const MSG*>(lParam);
            if (keyMessage != nullptr && keyMessage->message == WM_KEYDOWN &&
                keyMessage->wParam == VK_RETURN) {
                code |= DLGC_WANTMESSAGE;
            }
            return code;
        }
        case WM_SETFOCUS:
            focused_ = true;
            CreateCaret(handle_, nullptr, CaretWidth(), rowHeight_);
            UpdateCaret();
            ShowCaret(handle_);
            if (HasSelection())
                InvalidateRows(RowOf(std::min(cursor_, anchor_)),
                               RowOf(std::max(cursor_, anchor_)));
            return 0;
        case WM_KILLFOCUS:
            focused_ = false;
            DestroyCaret();
            if (HasSelection())
                InvalidateRows(RowOf(std::min(cursor_, anchor_)),
                               RowOf(std::max(cursor_, anchor_)));
            return 0;
        case WM_KEYDOWN:
            OnKeyDown(wParam);
            return 0;
        case WM_CHAR:
            OnChar(static_cast<wchar_t>(wParam));
            return 0;
        case WM_LBUTTONDOWN: {
            if (GetFocus() != handle_) SetFocus(handle_);
            const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            SetCursor(PositionAtPoint(point), (wParam & MK_SHIFT) != 0);
            selecting_ = true;
            dragPoint_ = point;
            SetCapture(handle_);
            return 0;
        }
        case WM_MOUSEMOVE:
            if (selecting_) {
                dragPoint_ = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
                AutoScroll();
                const RECT client = TextRect();
                if (dragPoint_.y < client.top || dragPoint_.y >= client.bottom) {
                    SetTimer(handle_, kAutoScrollTimer, kAutoScrollMs, nullptr);
                } else {
                    KillTimer(handle_, kAutoScrollTimer);
                }
            }
            return 0;
        case WM_TIMER:
            if (wParam == kAutoScrollTimer && selecting_) AutoScroll();
            if (wParam == kScrollBarTimer) {
                KillTimer(handle_, kScrollBarTimer);
                scrollBarPending_ = false;
                DrawScrollBar();
            }
            return 0;
        case WM_LBUTTONUP:
            if (selecting_) ReleaseCapture();  // WM_CAPTURECHANGED ends the selecting
            return 0;
        case WM_CAPTURECHANGED:
            selecting_ = false;
            KillTimer(handle_, kAutoScrollTimer);
            return 0;
        case WM_LBUTTONDBLCLK: {
            // The word under the pointer, or the run of other characters there.
            const Position at = PositionAtPoint(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            const std::wstring& text = Line(at.line);
            const int length = static_cast<int>(text.size());
            int column = std::min(at.column, std::max(0, length - 1));
            if (length == 0) return 0;
            const bool word = IsWordCharacter(text[static_cast<std::size_t>(column)]);
            int from = column, to = column;
            while (from > 0 && IsWordCharacter(text[static_cast<std::size_t>(from) - 1]) == word)
                --from;
            while (to < length && IsWordCharacter(text[static_cast<std::size_t>(to)]) == word) ++to;
            SetCursor({at.line, from});
            SetCursor({at.line, to}, true);
            return 0;
        }
        case WM_MOUSEWHEEL: {
            UINT perNotch = 3;
            SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &perNotch, 0);
            const int rowsPerNotch =
                perNotch == WHEEL_PAGESCROLL ? VisibleRows() : static_cast<int>(perNotch);
            if (rowsPerNotch == 0) return 0;
            wheelDelta_ += GET_WHEEL_DELTA_WPARAM(wParam);
            const int rows = wheelDelta_ * rowsPerNotch / WHEEL_DELTA;
            if (rows != 0) {
                wheelDelta_ -= rows * WHEEL_DELTA / rowsPerNotch;
                ScrollToRow(firstRow_ - rows);
            }
            return 0;
        }
        case WM_VSCROLL: {
            switch (LOWORD(wParam)) {
                case SB_LINEUP:
                    ScrollToRow(firstRow_ - 1);
                    break;
                case SB_LINEDOWN:
                    ScrollToRow(firstRow_ + 1);
                    break;
                case SB_PAGEUP:
                    ScrollToRow(firstRow_ - VisibleRows());
                    break;
                case SB_PAGEDOWN:
                    ScrollToRow(firstRow_ + VisibleRows());
                    break;
                case SB_TOP:
                    ScrollToRow(0);
                    break;
                case SB_BOTTOM:
                    ScrollToRow(RowCount());
                    break;
                case SB_THUMBTRACK:
                case SB_THUMBPOSITION: {
                    // The message's position is cut to 16 bits: while the thumb is dragged the
                    // whole one is the scroll bar's tracking position, which then agrees with it
                    // in its low 16 bits. A message sent by a program means its own position.
                    const int sent = HIWORD(wParam);
                    SCROLLINFO info{};
                    info.cbSize = sizeof(info);
                    info.fMask = SIF_TRACKPOS;
                    const bool dragged =
                        GetScrollInfo(handle_, SB_VERT, &info) && (info.nTrackPos & 0xFFFF) == sent;
                    ScrollToRow(dragged ? info.nTrackPos : sent);
                    break;
                }
                default:
                    break;
            }
            return 0;
        }
        case WM_CONTEXTMENU:
            ShowContextMenu(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            return 0;
        case WM_ENABLE:
        case WM_SYSCOLORCHANGE:
            InvalidateRect(handle_, nullptr, FALSE);
            return 0;
        case WM_DESTROY:
            KillTimer(handle_, kAutoScrollTimer);
            KillTimer(handle_, kScrollBarTimer);
            return 0;
        case WM_GETOBJECT:
            if (static_cast<LONG>(lParam) == static_cast<LONG>(OBJID_CLIENT)) {
                const LRESULT result = LogMemoAccessibleObject(handle_, wParam);
                if (result != 0) return result;
            }
            break;
        case EM_GETSEL: {
            const std::size_t start = OffsetOf(std::min(cursor_, anchor_));
            const std::size_t end = OffsetOf(std::max(cursor_, anchor_));
            if (wParam != 0) *reinterpret_cast<DWORD*>(wParam) = static_cast<DWORD>(start);
            if (lParam != 0) *reinterpret_cast<DWORD*>(lParam) = static_cast<DWORD>(end);
            return MAKELRESULT(std::min<std::size_t>(start, 0xFFFF),
                               std::min<std::size_t>(end, 0xFFFF));
        }
        case EM_SETSEL: {
            // As the EDIT: a start of -1 takes the selection away, an end of -1 means the end;
            // the view does not move (EM_SCROLLCARET does that).
            const Position oldCursor = cursor_;
            const Position oldAnchor = anchor_;
            const auto start = static_cast<long long>(static_cast<int>(wParam));
            const auto end = static_cast<long long>(static_cast<int>(lParam));
            const std::size_t length = TextLength();
            if (start < 0) {
                anchor_ = cursor_;
            } else {
                anchor_ =
                    PositionOf(std::min<std::size_t>(static_cast<std::size_t>(start), length));
                cursor_ =
                    end < 0
                        ? Moved({}, Move::TextEnd)
                        : PositionOf(std::min<std::size_t>(static_cast<std::size_t>(end), length));
            }
            desiredX_ = -1;
            typing_ = false;
            SelectionChanged(oldCursor, oldAnchor);
            UpdateCaret();
            return 0;
        }
        case EM_REPLACESEL:
            ReplaceSelection(lParam != 0 ? reinterpret_cast<const wchar_t*>(lParam) : L"",
                             wParam ? EditKind::Edit : EditKind::Untracked);
            return 0;
        case EM_GETLINECOUNT:
            return RowCount();
        case EM_GETFIRSTVISIBLELINE:
            return firstRow_;
        case EM_SCROLLCARET:
            EnsureCursorVisible();
            return TRUE;
        case EM_CANUNDO:
            return CanUndo();
        case EM_UNDO:
        case WM_UNDO:
            Undo();
            return TRUE;
        case EM_EMPTYUNDOBUFFER:
            ForgetEdits();
            return 0;
        case WM_CUT:
            Cut();
            return 0;
        case WM_COPY:
            Copy();
            return 0;
        case WM_PASTE:
            Paste();
            return 0;
        case WM_CLEAR:
            if (HasSelection()) ReplaceSelection(std::wstring(), EditKind::Edit);
            return 0;
        default:
            break;
    }
    return DefWindowProcW(handle_, message, wParam, lParam);
}

}  // namespace ravavu
