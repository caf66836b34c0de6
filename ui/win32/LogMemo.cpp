/*
 * A self-drawn, multi-line text window for the log that answers the EDIT control's messages as
 * well as the standard window messages. The text, caret, selection, undo and scrolling live in
 * view_, which is built with this memo as its host. The memo turns window messages into calls on
 * the view, and answers the view's requests with measuring, drawing, clipboard access and change
 * notices. Each line is broken into rows by measuring it on a memory device context with the
 * window's font. Those row layouts are cached in layouts_, which is kept in step when lines change
 * and trimmed after each paint. The object lives from Attach to Detach, and the window class is
 * registered by the first Create.
 */
#include "LogMemo.h"

#include <windowsx.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

#include "LogLayouts.h"
#include "LogMemoAccessible.h"
#include "WindowProcedure.h"

namespace ravavu {

// The name Create registers and creates windows under; FromWindow checks the registered atom
// instead.
const wchar_t* const LogMemo::kClassName = L"RavavuLogMemo";

namespace {

// Every reinterpret_cast below between wchar_t and char16_t buffers rests on this.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows' wide characters are UTF-16 units");

using Position = LogMemo::Position;

// Timer identifiers on this window: one repeats the drag's auto-scroll, the other delays drawing
// the scroll bar by kScrollBarMs.
constexpr UINT_PTR kAutoScrollTimer = 1;
constexpr UINT_PTR kScrollBarTimer = 2;
constexpr UINT kScrollBarMs = 30;
// It differs from every other identifier in the context menu, whose other entries are the edit
// messages themselves; it is handled directly, never sent.
constexpr UINT kRedoCommand = WM_USER + 1;  // a menu entry no edit message stands for

// Zero until Create first registers the class; after a failed registration it stays 0, so the next
// Create tries again.
ATOM classAtom = 0;
// Set by SetExceptionHandler; Failed calls it, or beeps while it is null.
void (*exceptionHandler)() noexcept = nullptr;

// The same UTF-16 units, as the model and as the system take them.
std::u16string_view Units(const std::wstring& text) {
    // A view of the same buffer, not a copy: valid only while text is alive and unchanged.
    return {reinterpret_cast<const char16_t*>(text.data()), text.size()};
}
const wchar_t* Wide(const std::u16string& text) {
    return reinterpret_cast<const wchar_t*>(text.data());
}
std::wstring WideString(const std::u16string& text) { return {Wide(text), text.size()}; }

}  // namespace

// Registers the class once per process, then creates the window, always with WS_CHILD added;
// either failure throws.
HWND LogMemo::Create(DWORD exStyle, DWORD style, HWND parent, int id, int x, int y, int width,
                     int height) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    if (classAtom == 0) {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        // Without CS_DBLCLKS the window never receives WM_LBUTTONDBLCLK.
        windowClass.style = CS_DBLCLKS;
        windowClass.lpfnWndProc = &WindowProcedure<LogMemo>;
        windowClass.cbWndExtra = sizeof(LogMemo*);  // kSlot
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
    // The class atom is checked first, so the extra bytes of a window of any other class are never
    // read as a LogMemo.
    if (window == nullptr || classAtom == 0 || GetClassWord(window, GCW_ATOM) != classAtom) {
        return nullptr;
    }
    return reinterpret_cast<LogMemo*>(GetWindowLongPtrW(window, kSlot));
}

void LogMemo::SetExceptionHandler(void (*handler)() noexcept) { exceptionHandler = handler; }

// The measuring context is compatible with the screen. If it cannot be made, measure_ stays null:
// UpdateMetrics then changes nothing and LayOut puts every non-empty line on one row.
LogMemo::LogMemo(HWND handle) : handle_(handle), view_(*this, LogViewOptions::WindowsEdit()) {
    measure_ = CreateCompatibleDC(nullptr);
    UpdateMetrics();
}

LogMemo::~LogMemo() {
    if (measure_ != nullptr) DeleteDC(measure_);
}

// Nothing may be thrown back into the window procedure, so any failure of construction turns into
// a null result.
LogMemo* LogMemo::Attach(HWND hwnd, const CREATESTRUCTW&) noexcept {
    try {
        return new LogMemo(hwnd);
    } catch (...) {
        return nullptr;  // the window is not made
    }
}

// The object is gone after this; nothing of it may be used afterwards.
void LogMemo::Detach() noexcept { delete this; }

// The application installs ShowCurrentException here, which works only inside a catch block, so
// Failed must be called from one too. The message's result is 0 either way.
LRESULT LogMemo::Failed() noexcept {
    if (exceptionHandler != nullptr) {
        exceptionHandler();
    } else {
        MessageBeep(MB_ICONERROR);
    }
    return 0;
}

// ---- The text ----

void LogMemo::AppendLine(const std::wstring& line) {
    std::u16string units(Units(line));
    // Measured once: the layout made for the row count is the one kept for drawing.
    LogRowLayout layout = LayOut(units);
    // The row count is read before the layout is moved into the cache.
    const int rows = layout.Rows();
    layouts_.Append(view_, std::move(units), std::move(layout), rows);
    // Called for every appended line, so the parent receives EN_CHANGE once per line.
    Notify();
}

void LogMemo::Clear() {
    view_.Clear();
    Notify();
}

void LogMemo::SetText(const std::wstring& text) {
    view_.SetText(Units(text));
    Notify();
}

// Lines are joined with CR LF, as the EDIT control reports multi-line text.
std::wstring LogMemo::Text() const { return WideString(text().Text(u"\r\n")); }

// Fills at most capacity characters of the CR LF joined text, without a terminator, and returns
// how many were written; a line or break that does not fit is cut. Example: with capacity 5 and
// lines "abc" and "de", the buffer holds "abc" and CR LF, and the result is 5. A capacity of 0
// writes nothing.
std::size_t LogMemo::CopyText(wchar_t* buffer, std::size_t capacity) const noexcept {
    std::size_t copied = 0;
    const auto put = [&](const wchar_t* from, std::size_t count) {
        // Clamped to the room left, so writing stops exactly at capacity.
        count = std::min(count, capacity - copied);
        std::copy_n(from, count, buffer + copied);
        copied += count;
    };
    for (int line = 0; line < LineCount() && copied < capacity; ++line) {
        if (line > 0) put(L"\r\n", 2);
        const std::u16string& units = text().Line(line);
        put(Wide(units), units.size());
    }
    return copied;
}

std::wstring LogMemo::Line(int index) const { return WideString(text().Line(index)); }

void LogMemo::InsertText(const std::wstring& text) {
    view_.ReplaceSelection(Units(text), LogEditKind::Edit);
}

void LogMemo::Delete(bool forward) { view_.Delete(forward); }

void LogMemo::Undo() { view_.Undo(); }

void LogMemo::Redo() { view_.Redo(); }

// Sends EN_CHANGE the way an EDIT does: in a WM_COMMAND carrying the control identifier and this
// handle. The message is sent, so the parent's handler runs before this returns. Accessibility
// clients are then told that the value changed.
void LogMemo::Notify() {
    SendMessageW(GetParent(handle_), WM_COMMAND,
                 MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID(handle_)), EN_CHANGE),
                 reinterpret_cast<LPARAM>(handle_));
    NotifyWinEvent(EVENT_OBJECT_VALUECHANGE, handle_, OBJID_CLIENT, CHILDID_SELF);
}

void LogMemo::Edited(const LogText::Change&) { Notify(); }

// Keeps the layout cache in step with the view's lines as they are replaced, removed or added.
void LogMemo::LinesChanged(int first, int removed, int added) {
    layouts_.Drop(first, removed, added);
}

// ---- Caret and selection ----

void LogMemo::SetCursor(Position position, bool keepAnchor) {
    view_.SetCursor(position, keepAnchor);
}

void LogMemo::MoveCursor(Move move, bool keepAnchor) { view_.Move(move, keepAnchor); }

std::wstring LogMemo::SelectedText() const { return WideString(text().SelectedText(u"\r\n")); }

void LogMemo::SelectAll() { view_.SelectAll(); }

void LogMemo::Copy() { view_.Copy(); }

void LogMemo::Cut() { view_.Cut(); }

void LogMemo::Paste() { view_.Paste(); }

// If the clipboard cannot be opened, nothing changes. Otherwise it is emptied even when the memory
// cannot be had.
void LogMemo::SetClipboard(const std::u16string& units) {
    const std::wstring text = WideString(units);
    if (!OpenClipboard(handle_)) return;
    EmptyClipboard();
    // The terminator is copied too: size plus one wide characters.
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (memory != nullptr) {
        if (void* data = GlobalLock(memory)) {
            std::memcpy(data, text.c_str(), bytes);
            GlobalUnlock(memory);
            // Once SetClipboardData succeeds, the clipboard owns the memory; it is freed here only
            // on failure.
            if (SetClipboardData(CF_UNICODETEXT, memory) == nullptr) GlobalFree(memory);
        } else {
            GlobalFree(memory);
        }
    }
    CloseClipboard();
}

std::u16string LogMemo::Clipboard() {
    // Empty when no Unicode text is offered or when the clipboard cannot be opened.
    if (!IsClipboardFormatAvailable(CF_UNICODETEXT) || !OpenClipboard(handle_)) return {};
    std::wstring text;
    if (HANDLE memory = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* data = static_cast<const wchar_t*>(GlobalLock(memory))) {
            // Stops at the first terminator, but never reads past the size of the block.
            text.assign(data, wcsnlen(data, GlobalSize(memory) / sizeof(wchar_t)));
            GlobalUnlock(memory);
        }
    }
    CloseClipboard();
    return std::u16string(Units(text));
}

// ---- Layout ----

void LogMemo::UpdateMetrics() {
    // Selects the set font, or the system font while none is set, into the measuring context, so
    // LayOut measures with the same font Paint draws with.
    if (measure_ == nullptr) return;
    SelectObject(measure_,
                 font_ != nullptr ? static_cast<HGDIOBJ>(font_) : GetStockObject(SYSTEM_FONT));
    TEXTMETRICW metrics{};
    // If the metrics cannot be read, the row height and margin keep their old values.
    if (GetTextMetricsW(measure_, &metrics)) {
        rowHeight_ = std::max<int>(1, metrics.tmHeight);
        // Half an average character, at least 1: an average width of 7 gives a margin of 3.
        margin_ = std::max<int>(1, metrics.tmAveCharWidth / 2);
    }
}

// The whole client area; the margins are applied in WrapWidth, XOf, PlaceAt and Paint, not here.
RECT LogMemo::TextRect() const {
    RECT client{};
    GetClientRect(handle_, &client);
    return client;
}

int LogMemo::WrapWidth() const {
    const RECT client = TextRect();
    // Example: a 200-pixel client with a margin of 3 wraps at 194; a client narrower than its two
    // margins still wraps at 1.
    return std::max(1, static_cast<int>(client.right - client.left) - 2 * margin_);
}

LogRowGrid LogMemo::Grid() const {
    const RECT client = TextRect();
    return {0, rowHeight_, static_cast<int>(client.bottom - client.top)};
}

int LogMemo::VisibleRows() const { return Grid().WholeRows(); }

// Measures every prefix of the line in one call: right[i] is the pixel extent of units 0 to i,
// from which BreakRows finds the breaks for WrapWidth. Empty lines are not measured.
LogRowLayout LogMemo::LayOut(const std::u16string& text) const {
    std::vector<int> right(text.size());
    SIZE size{};
    if (!text.empty() &&
        (measure_ == nullptr ||
         !GetTextExtentExPointW(measure_, Wide(text), static_cast<int>(text.size()), 0, nullptr,
                                right.data(), &size))) {
        right.clear();  // unmeasurable: one row
    }
    return BreakRows(text, std::move(right), WrapWidth());
}

const LogRowLayout& LogMemo::LayoutOf(int line) const {
    // The cached layout, measured only the first time a line is asked for.
    return layouts_.Get(line, [&] { return LayOut(text().Line(line)); });
}

// Records the width the layouts are made for, so WM_SIZE lays out again only when the wrap width
// really changes.
void LogMemo::RelayoutAll() {
    layoutWidth_ = WrapWidth();
    view_.Relayout();
}

int LogMemo::RowsOf(const std::u16string& text) { return LayOut(text).Rows(); }

int LogMemo::RowOf(int line, int column, bool atRowEnd) {
    return LayoutOf(line).RowOf(column, atRowEnd);
}

int LogMemo::RowStartColumn(int line, int row) {
    // row must be one of the line's rows: the index is not checked.
    return LayoutOf(line).rowStart[static_cast<std::size_t>(row)];
}

LogPlace LogMemo::RowEnd(int line, int row) {
    const LogRowEnd end = RowEndOf(LayoutOf(line), text().Line(line), row);
    return {{line, end.column}, end.atRowEnd};
}

double LogMemo::XOf(int line, int column, bool atRowEnd) {
    const LogRowLayout& layout = LayoutOf(line);
    // A client x: the margin plus the column's offset within its row.
    return margin_ + layout.XOf(layout.RowOf(column, atRowEnd), column);
}

LogPlace LogMemo::PlaceAt(int line, int row, double x) {
    // The margin is taken off before the column is looked up, and any fraction of x is dropped.
    const LogRowEnd at =
        ColumnAt(LayoutOf(line), text().Line(line), row, static_cast<int>(x) - margin_);
    return {{line, at.column}, at.atRowEnd};
}

// ---- The view ----

void LogMemo::ScrollToRow(int row) { view_.ScrollToRow(row); }

// delta counts rows, positive towards the end, so the pixels move up by delta rows: with 16-pixel
// rows, a delta of 2 scrolls by -32. Beyond a screenful nothing on screen can be reused.
void LogMemo::Scrolled(int delta) {
    const RECT client = TextRect();
    if (std::abs(delta) <= VisibleRows()) {
        // The rows still on screen are moved, not drawn again.
        ScrollWindowEx(handle_, 0, -delta * rowHeight_, &client, &client, nullptr, nullptr,
                       SW_INVALIDATE);
    } else {
        InvalidateRect(handle_, nullptr, FALSE);
    }
    UpdateScrollBar();
}

void LogMemo::UpdateScrollBar() {
    SCROLLINFO info{};
    info.cbSize = sizeof(info);
    // The range counts rows, not lines; one page is the number of whole rows on screen. With 100
    // rows and 20 visible, nMax is 99 and nPage is 20.
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
    info.nMin = 0;
    info.nMax = RowCount() - 1;
    info.nPage = static_cast<UINT>(VisibleRows());
    info.nPos = view_.FirstRow();
    // When nothing has changed there is nothing to do; a cbSize of 0 means nothing has been set
    // yet.
    if (info.nMax == shownScroll_.nMax && info.nPage == shownScroll_.nPage &&
        info.nPos == shownScroll_.nPos && shownScroll_.cbSize != 0) {
        return;
    }
    shownScroll_ = info;
    // Under Wine drawing the scroll bar costs several times what the new row does, and a log
    // that grows a thousand lines a second would draw it each time: the bar takes its new
    // values at once and is drawn at most once per timer period.
    SetScrollInfo(handle_, SB_VERT, &info, FALSE);
    // Only the first change in a period sets the timer. Later changes just store their values, and
    // WM_TIMER draws the bar once.
    if (!scrollBarPending_) {
        scrollBarPending_ = SetTimer(handle_, kScrollBarTimer, kScrollBarMs, nullptr) != 0;
        if (!scrollBarPending_) DrawScrollBar();
    }
}

void LogMemo::DrawScrollBar() {
    // The frame beside the text, that is the scroll bar (and a bit of the border): drawn by the
    // system with the values it holds. The text itself is left alone.
    RECT beside = TextRect();
    // A strip that starts at the client's right edge, four scroll-bar widths wide, reaching into
    // the frame where the vertical bar sits; RDW_FRAME makes that part repaint.
    beside.left = beside.right;
    beside.right += 4 * GetSystemMetrics(SM_CXVSCROLL);
    RedrawWindow(handle_, &beside, nullptr, RDW_INVALIDATE | RDW_FRAME);
}

// Takes text rows and turns them into view rows by subtracting the first shown row, then
// invalidates their pixel band; an empty band invalidates nothing.
void LogMemo::InvalidateRows(int firstRow, int lastRow) {
    const int shown = view_.FirstRow();
    const auto [top, bottom] = Grid().BandOf(firstRow - shown, lastRow - shown);
    if (bottom <= top) return;
    RECT rows = TextRect();
    rows.bottom = rows.top + bottom;
    rows.top += top;
    InvalidateRect(handle_, &rows, FALSE);
}

void LogMemo::SelectionChanged(LogPosition oldCursor, LogPosition oldAnchor) {
    // Without the focus no selection is drawn (as an EDIT without ES_NOHIDESEL).
    if (!focused_) return;
    // Only the rows whose marking differs between the old cursor and anchor and the new ones are
    // repainted.
    const auto [from, to] = view_.RowsReselected(oldCursor, oldAnchor);
    InvalidateRows(from, to);
}

void LogMemo::UpdateCaret() {
    // The caret exists only while the memo has the focus (it is created on WM_SETFOCUS), so there
    // is nothing to move without it.
    if (!focused_) return;
    const RECT client = TextRect();
    // In the spaces that hang past the end of a wrapped row the caret stays at the edge, seen.
    const int x =
        std::min(static_cast<int>(view_.CaretX()), static_cast<int>(client.right) - CaretWidth());
    // Placed at the top of the caret's row, never left of 0.
    SetCaretPos(std::max(0, x), client.top + Grid().YOf(view_.CaretViewRow()));
}

// A sixteenth of the row height, at least 1: 1 pixel for rows up to 31 pixels, 2 for rows of 32 to
// 47.
int LogMemo::CaretWidth() const { return std::max(1, rowHeight_ / 16); }

// Draws only the rows that meet area, each one fully opaque, since WM_ERASEBKGND erases nothing.
// Rows past the end of the text are filled with the window colour. The text is grey while the
// window is disabled, and the selection shows only with the focus.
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
    const int shown = view_.FirstRow();
    const LogRowGrid grid = Grid();
    const auto [firstViewRow, lastViewRow] = grid.RowsIn(
        static_cast<int>(area.top - client.top), static_cast<int>(area.bottom - client.top));
    const int firstRow = shown + firstViewRow;
    const int lastRow = shown + lastViewRow;
    const int total = RowCount();
    // The line holding the first row; because rows are walked in order, line only ever moves
    // forward.
    int line = text().LineAtRow(firstRow);
    for (int row = firstRow; row <= lastRow; ++row) {
        RECT rowRect{client.left, client.top + grid.YOf(row - shown), client.right, 0};
        rowRect.bottom = rowRect.top + rowHeight_;
        if (row >= total) {
            SetBkColor(dc, paper);
            ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &rowRect, nullptr, 0, nullptr);
            continue;
        }
        while (row >= text().RowStart(line + 1)) ++line;
        const std::u16string& units = text().Line(line);
        const LogRowLayout& layout = LayoutOf(line);
        const std::size_t rowIndex = static_cast<std::size_t>(row - text().RowStart(line));
        const int start = layout.rowStart[rowIndex];
        const int end = rowIndex + 1 < layout.rowStart.size() ? layout.rowStart[rowIndex + 1]
                                                              : static_cast<int>(units.size());
        // The row covers columns start to end. base is the extent of the units before the row, so
        // xOf measures from the row's own left edge. Example: with rowStart {0, 10} and right[9] =
        // 80, column 12 in row 1 lies at the margin plus right[11] - 80.
        const int base = start > 0 ? layout.right[static_cast<std::size_t>(start) - 1] : 0;
        const auto xOf = [&](int column) {
            return static_cast<int>(client.left) + margin_ +
                   (column > start ? layout.right[static_cast<std::size_t>(column) - 1] - base : 0);
        };
        // The row in up to three runs: before, inside and after the selection.
        int markFrom = end, markTo = end;
        if (marked) {
            const auto [from, to] = view_.Marked(line);
            if (to > from) {
                // Clamped to the row, so a selection spanning rows marks only this row's part of
                // it.
                markFrom = std::clamp(from, start, end);
                markTo = std::clamp(to, start, end);
            }
        }
        const int bounds[4] = {start, markFrom, markTo, end};
        LONG left = client.left;
        for (int run = 0; run < 3; ++run) {
            const int from = bounds[run], to = bounds[run + 1];
            // The last run always goes on to the right edge, empty or not.
            if (from >= to && run < 2) continue;
            RECT runRect = rowRect;
            runRect.left = left;
            // The first run starts at the client's left edge, so the margin takes the background
            // colour of the row's first run.
            runRect.right = run == 2 ? client.right : xOf(to);
            SetBkColor(dc, run == 1 ? markedPaper : paper);
            SetTextColor(dc, run == 1 ? markedInk : ink);
            // ETO_OPAQUE fills runRect with the background colour under the text, which is clipped
            // to it.
            ExtTextOutW(dc, xOf(from), runRect.top, ETO_OPAQUE | ETO_CLIPPED, &runRect,
                        Wide(units) + from, static_cast<UINT>(std::max(0, to - from)), nullptr);
            left = runRect.right;
        }
    }
    SelectObject(dc, oldFont);
    // The layout cache is trimmed against the view after the rows have been drawn.
    layouts_.Trim(view_);
}

void LogMemo::ShowContextMenu(POINT screenPoint) {
    // The memo takes the focus first, so the caret and selection show while the menu is open.
    if (GetFocus() != handle_) SetFocus(handle_);
    // WM_CONTEXTMENU gives (-1, -1) when the keyboard opens the menu; the menu then opens below
    // the caret's row.
    if (screenPoint.x == -1 && screenPoint.y == -1) {
        // From the keyboard: at the caret.
        POINT caret{static_cast<int>(view_.CaretX()), Grid().YOf(view_.CaretViewRow() + 1)};
        ClientToScreen(handle_, &caret);
        screenPoint = caret;
    }
    HMENU menu = CreatePopupMenu();
    if (menu == nullptr) return;
    const auto item = [&](UINT id, const wchar_t* text, bool enabled) {
        AppendMenuW(menu, MF_STRING | (enabled ? MF_ENABLED : MF_GRAYED), id, text);
    };
    item(WM_UNDO, L"&Undo", CanUndo());
    if (view_.Options().redoInMenu) item(kRedoCommand, L"&Redo", CanRedo());
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    item(WM_CUT, L"Cu&t", HasSelection());
    item(WM_COPY, L"&Copy", HasSelection());
    item(WM_PASTE, L"&Paste", IsClipboardFormatAvailable(CF_UNICODETEXT) != FALSE);
    item(WM_CLEAR, L"&Delete", HasSelection());
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    item(EM_SETSEL, L"Select &All", !IsEmpty());
    // TPM_RETURNCMD returns the chosen identifier instead of posting WM_COMMAND; 0 means nothing
    // was chosen.
    const UINT chosen =
        static_cast<UINT>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY,
                                         screenPoint.x, screenPoint.y, 0, handle_, nullptr));
    DestroyMenu(menu);
    // EM_SETSEL sent with 0 and 0 would select nothing, so Select All is called directly; Redo has
    // no message of its own.
    if (chosen == EM_SETSEL) {
        SelectAll();
    } else if (chosen == kRedoCommand) {
        Redo();
    } else if (chosen != 0) {
        // The other entries are edit messages, handled by HandleMessage.
        SendMessageW(handle_, chosen, 0, 0);
    }
}

// A key held down has the high bit of GetKeyState set, hence the negative test. Shift keeps the
// anchor so that moves extend the selection; Ctrl turns character moves into word moves and row
// ends into text ends. Typed characters come separately, as WM_CHAR.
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
            // Shift+Delete, Ctrl+Insert and Shift+Insert are the older cut, copy and paste keys.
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
            // Ctrl+Shift+Z is tested first, so it redoes instead of undoing.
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
        // Not with Ctrl (Ctrl+Backspace, Ctrl+H), as the EDIT.
        if (GetKeyState(VK_CONTROL) >= 0) Delete(false);
        return;
    }
    // Return, and Ctrl+Return (a line feed), type a line break; other control characters come
    // with Ctrl shortcuts, handled as keys.
    const char16_t typed = static_cast<char16_t>(character);
    // Each WM_CHAR carries one UTF-16 unit, so a character outside the basic plane arrives as two
    // messages.
    view_.Type(std::u16string_view(&typed, 1));
}

// Messages that are not answered here, or that break out of the switch, go to DefWindowProc.
LRESULT LogMemo::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE:
            // Records the laid-out width, so the first WM_SIZE relays out only if the width
            // differs.
            layoutWidth_ = WrapWidth();
            UpdateScrollBar();
            return 0;
        case WM_PAINT: {
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(handle_, &paint);
            // EndPaint must pair with BeginPaint even when no context was given.
            if (dc != nullptr) Paint(dc, paint.rcPaint);
            EndPaint(handle_, &paint);
            return 0;
        }
        case WM_PRINTCLIENT:
            // Draws the whole client into the context the caller gives, for printing or capturing
            // the window.
            Paint(reinterpret_cast<HDC>(wParam), TextRect());
            return 0;
        case WM_ERASEBKGND:
            return 1;  // every pixel is painted with its row
        case WM_SIZE:
            // A new wrap width means every line must be laid out again; otherwise only the view is
            // told of the resize.
            if (WrapWidth() != layoutWidth_) {
                RelayoutAll();
            } else {
                view_.Resized();
            }
            return 0;
        case WM_SETFONT:
            // Only the handle is kept: the sender of WM_SETFONT keeps ownership of the font.
            font_ = reinterpret_cast<HFONT>(wParam);
            UpdateMetrics();
            // A caret that exists is remade for the new row height.
            if (focused_) {
                CreateCaret(handle_, nullptr, CaretWidth(), rowHeight_);
                ShowCaret(handle_);
            }
            RelayoutAll();
            // A nonzero low word of lParam asks for an immediate redraw.
            if (LOWORD(lParam)) UpdateWindow(handle_);
            return 0;
        case WM_GETFONT:
            return reinterpret_cast<LRESULT>(font_);
        case WM_SETTEXT:
            // A null text clears the log.
            SetText(lParam != 0 ? reinterpret_cast<const wchar_t*>(lParam) : L"");
            return TRUE;
        case WM_GETTEXT: {
            if (wParam == 0 || lParam == 0) return 0;
            const std::wstring text = Text();
            // wParam is the buffer size including the terminator, so a buffer of 5 receives 4
            // characters, and 4 is returned.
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
        case WM_KILLFOCUS: {
            // The selection is drawn only with the focus.
            focused_ = message == WM_SETFOCUS;
            // The caret is created each time the focus comes and destroyed each time it goes,
            // since the system keeps one caret per thread.
            if (focused_) {
                CreateCaret(handle_, nullptr, CaretWidth(), rowHeight_);
                UpdateCaret();
                ShowCaret(handle_);
            } else {
                DestroyCaret();
            }
            const auto [first, last] = view_.SelectionRows();
            InvalidateRows(first, last);
            return 0;
        }
        case WM_KEYDOWN:
            OnKeyDown(wParam);
            return 0;
        case WM_CHAR:
            OnChar(static_cast<wchar_t>(wParam));
            return 0;
        case WM_LBUTTONDOWN: {
            if (GetFocus() != handle_) SetFocus(handle_);
            // Shift+click extends the selection. Capturing the mouse keeps moves coming while the
            // button is held outside the window.
            view_.Press(Grid().RowAt(GET_Y_LPARAM(lParam)), GET_X_LPARAM(lParam),
                        (wParam & MK_SHIFT) != 0);
            SetCapture(handle_);
            return 0;
        }
        case WM_MOUSEMOVE:
            if (view_.Selecting()) {
                const LogRowGrid grid = Grid();
                const int y = GET_Y_LPARAM(lParam);
                // Drag is told whether y lies outside the rows. While it answers true, the timer
                // keeps calling DragTick every kDragScrollMs; otherwise the timer is stopped.
                if (view_.Drag(grid.RowAt(y), GET_X_LPARAM(lParam), grid.Outside(y))) {
                    SetTimer(handle_, kAutoScrollTimer, LogView::kDragScrollMs, nullptr);
                } else {
                    KillTimer(handle_, kAutoScrollTimer);
                }
            }
            return 0;
        case WM_TIMER:
            if (wParam == kAutoScrollTimer) view_.DragTick();
            // A repeating timer used as a one-shot: it is killed and the pending flag cleared
            // before the bar is drawn.
            if (wParam == kScrollBarTimer) {
                KillTimer(handle_, kScrollBarTimer);
                scrollBarPending_ = false;
                DrawScrollBar();
            }
            return 0;
        case WM_LBUTTONUP:
            if (view_.Selecting()) ReleaseCapture();  // WM_CAPTURECHANGED ends the selecting
            return 0;
        case WM_CAPTURECHANGED:
            // Reached both after ReleaseCapture and when another window takes the capture, so
            // selecting always ends here, together with its timer.
            view_.Release();
            KillTimer(handle_, kAutoScrollTimer);
            return 0;
        case WM_LBUTTONDBLCLK:
            view_.DoubleClick(Grid().RowAt(GET_Y_LPARAM(lParam)), GET_X_LPARAM(lParam));
            return 0;
        case WM_MOUSEWHEEL: {
            static_assert(LogView::kWheelNotch == WHEEL_DELTA, "a notch as the system counts it");
            // Three rows per notch is kept when the setting cannot be read; WHEEL_PAGESCROLL is
            // passed on as -1.
            UINT perNotch = 3;
            SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &perNotch, 0);
            view_.Wheel(GET_WHEEL_DELTA_WPARAM(wParam),
                        perNotch == WHEEL_PAGESCROLL ? -1 : static_cast<int>(perNotch));
            return 0;
        }
        case WM_VSCROLL: {
            switch (LOWORD(wParam)) {
                case SB_LINEUP:
                    view_.ScrollBy(-1);
                    break;
                case SB_LINEDOWN:
                    view_.ScrollBy(1);
                    break;
                case SB_PAGEUP:
                    view_.ScrollByPages(-1);
                    break;
                case SB_PAGEDOWN:
                    view_.ScrollByPages(1);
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
                    // Example: a tracking position of 70000 arrives as 4464 (70000 - 65536); the
                    // low 16 bits agree, so 70000 is used.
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
            // Compared as 32 bits, since the negative object identifier may arrive without sign
            // extension. A zero result from the accessible object, and every other identifier,
            // falls through to DefWindowProc.
            if (static_cast<LONG>(lParam) == static_cast<LONG>(OBJID_CLIENT)) {
                const LRESULT result = LogMemoAccessibleObject(handle_, wParam);
                if (result != 0) return result;
            }
            break;
        case EM_GETSEL: {
            const std::size_t start = OffsetOf(text().SelectionStart());
            const std::size_t end = OffsetOf(text().SelectionEnd());
            if (wParam != 0) *reinterpret_cast<DWORD*>(wParam) = static_cast<DWORD>(start);
            if (lParam != 0) *reinterpret_cast<DWORD*>(lParam) = static_cast<DWORD>(end);
            // The packed result caps each offset at 0xFFFF; the DWORD pointers receive the full
            // values.
            return MAKELRESULT(std::min<std::size_t>(start, 0xFFFF),
                               std::min<std::size_t>(end, 0xFFFF));
        }
        case EM_SETSEL: {
            // As the EDIT: a start of -1 takes the selection away, an end of -1 means the end;
            // the view does not move (EM_SCROLLCARET does that).
            const auto start = static_cast<long long>(static_cast<int>(wParam));
            const auto end = static_cast<long long>(static_cast<int>(lParam));
            const std::size_t length = TextLength();
            if (start < 0) {
                view_.Select(Cursor(), Cursor());
            } else {
                view_.Select(
                    PositionOf(std::min<std::size_t>(static_cast<std::size_t>(start), length)),
                    end < 0
                        ? text().End()
                        : PositionOf(std::min<std::size_t>(static_cast<std::size_t>(end), length)));
            }
            return 0;
        }
        case EM_REPLACESEL:
            view_.ReplaceSelection(
                Units(lParam != 0 ? reinterpret_cast<const wchar_t*>(lParam) : L""),
                wParam ? LogEditKind::Edit : LogEditKind::Untracked);
            return 0;
        case EM_GETLINECOUNT:
            // Counts rows, as the EDIT counts wrapped lines, not the log's lines.
            return RowCount();
        case EM_GETFIRSTVISIBLELINE:
            return view_.FirstRow();
        case EM_SCROLLCARET:
            view_.EnsureCaretVisible();
            return TRUE;
        case EM_CANUNDO:
            return CanUndo();
        case EM_UNDO:
        case WM_UNDO:
            Undo();
            return TRUE;
        case EM_EMPTYUNDOBUFFER:
            view_.ForgetEdits();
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
            // Removes only the selection; without one, nothing happens.
            if (HasSelection()) view_.ReplaceSelection(std::u16string_view(), LogEditKind::Edit);
            return 0;
        default:
            break;
    }
    return DefWindowProcW(handle_, message, wParam, lParam);
}

}  // namespace ravavu
