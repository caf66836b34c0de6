// The log box: a multi-line, editable plain-text control for a text that grows at its end for as
// long as a controller stays open, possibly to hundreds of thousands of lines.
//
// The system's multi-line EDIT walks its whole line list on every insertion and caret move, so a
// line appended to a long log costs more and more. This control keeps the text in LogText (each
// line a string plus one running row count, the edits and their history), appends in constant
// time, lays out only the lines it shows (LogRows breaks them) and, while the view follows the
// end, scrolls the rows on screen up and draws only the new one. Long lines wrap at the control's
// width; it scrolls by rows with a vertical scroll bar (style WS_VSCROLL).
//
// Still an edit box: caret and selection by keyboard and mouse, typing, Return for a line break,
// the clipboard, undo and redo of the user's own edits, a context menu, the mouse wheel, and the
// edit messages a caller or assistive technology may send (WM_SETTEXT, WM_GETTEXT,
// WM_GETTEXTLENGTH, WM_SETFONT, EM_SETSEL, EM_GETSEL, EM_REPLACESEL, EM_GETLINECOUNT,
// EM_GETFIRSTVISIBLELINE, EM_SCROLLCARET, EM_CANUNDO, EM_UNDO, WM_UNDO, WM_CUT, WM_COPY,
// WM_PASTE, WM_CLEAR). Offsets in those messages count a line break as two characters ("\r\n"),
// and line numbers count rows, as the EDIT's do. The parent gets EN_CHANGE after every change of
// the text, as an EDIT sends it, and Active Accessibility reads the control as an editable text
// whose value is the text.
//
// The caret, the selection, the edits, the moves and the scrolling are LogView's, with the
// choices a multi-line EDIT makes; this control maps the messages onto it, lays lines out,
// paints, and serves Active Accessibility.
//
// User-interface thread only, like every window.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "LogLayouts.h"
#include "LogPosition.h"
#include "LogRowGrid.h"
#include "LogRows.h"
#include "LogText.h"
#include "LogView.h"

namespace ravavu {

class LogMemo final : private LogViewHost {
public:
    using Position = LogPosition;
    using Move = LogMove;

    // The window class, registered by Create.
    static const wchar_t* const kClassName;

    // Registers the class (once) and creates the control as a child window of `parent`; the
    // control lives as long as its window. Throws std::runtime_error when it cannot be made.
    static HWND Create(DWORD exStyle, DWORD style, HWND parent, int id, int x = 0, int y = 0,
                       int width = 0, int height = 0);
    // The control behind a window made by Create; nullptr for any other window.
    static LogMemo* FromWindow(HWND window);
    // Called inside the catch block when handling a message failed (out of memory for a long
    // text, say): nothing unwinds through the window procedure. Without one the failure is
    // dropped with the system's error sound. Set once at start-up.
    static void SetExceptionHandler(void (*handler)() noexcept);

    HWND Handle() const { return handle_; }

    // Adds one line at the end (see LogText::Append). The view keeps following the end if it
    // showed the end before; the caret and the selection stay where they were.
    void AppendLine(const std::wstring& line);
    // Empties the box and forgets the caret, the selection, the edits and the scroll position.
    void Clear();
    // Replaces the whole text; lines are separated by "\r\n", "\n", "\r" or U+2029.
    void SetText(const std::wstring& text);

    // The whole text, lines joined by "\r\n".
    std::wstring Text() const;
    // Characters of Text(), without making it.
    std::size_t TextLength() const { return text().Length(2); }
    // Copies Text() into `buffer` (at most `capacity` characters, no terminator) without
    // allocating; returns the characters copied.
    std::size_t CopyText(wchar_t* buffer, std::size_t capacity) const noexcept;
    bool IsEmpty() const { return text().IsEmpty(); }
    // Lines of text; an empty box has one (empty) line, as a text editor does.
    int LineCount() const { return text().LineCount(); }
    std::wstring Line(int index) const;
    // Rows on screen the whole text takes at the current width, and those of one line.
    int RowCount() const { return text().RowCount(); }
    int RowsOfLine(int line) const { return text().RowsOfLine(line); }
    // The top row on screen, and how many whole rows the control shows.
    int FirstVisibleRow() const { return view_.FirstRow(); }
    int VisibleRows() const;
    int VisibleRows() override { return static_cast<const LogMemo*>(this)->VisibleRows(); }
    int RowHeight() const { return rowHeight_; }

    Position Cursor() const { return text().Cursor(); }
    Position Anchor() const { return text().Anchor(); }
    // Moves the caret (clamped into the text); keepAnchor extends the selection to it. The view
    // scrolls to show the caret.
    void SetCursor(Position position, bool keepAnchor = false);
    void MoveCursor(Move move, bool keepAnchor = false);
    bool HasSelection() const { return text().HasSelection(); }
    std::wstring SelectedText() const;  // line breaks as "\r\n"
    // As typed or pasted: replaces the selection, leaves the caret after the text.
    void InsertText(const std::wstring& text);
    void SelectAll();
    void Copy();
    void Cut();
    void Paste();
    // Deletes the selection, or else the character after (forward) or before the caret.
    void Delete(bool forward);
    // The user's own edits (typing, pasting, deleting), not the lines appended; emptying the box
    // or setting its text forgets them.
    void Undo();
    void Redo();
    bool CanUndo() const { return text().CanUndo(); }
    bool CanRedo() const { return text().CanRedo(); }

    // Scrolls so that `row` is the top row (clamped).
    void ScrollToRow(int row);
    // Offsets counting a line break as two characters, as EM_SETSEL and EM_GETSEL do.
    std::size_t OffsetOf(Position position) const { return text().OffsetOf(position, 2); }
    Position PositionOf(std::size_t offset) const { return text().PositionOf(offset, 2); }

    LogMemo(const LogMemo&) = delete;
    LogMemo& operator=(const LogMemo&) = delete;

private:
    template <typename Owner>
    friend LRESULT CALLBACK WindowProcedure(HWND, UINT, WPARAM, LPARAM);
    // What WindowProcedure asks of its window's object: the object is made with the window and
    // goes with it; a message whose handling threw goes to the exception handler.
    static constexpr int kSlot = 0;
    static LogMemo* Attach(HWND hwnd, const CREATESTRUCTW& create) noexcept;
    void Detach() noexcept;
    static LRESULT Failed() noexcept;

    explicit LogMemo(HWND handle);
    ~LogMemo();
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

    // ---- LogViewHost: one line laid out, and what the controller tells the view ----
    int RowsOf(const std::u16string& text) override;
    int RowOf(int line, int column, bool atRowEnd) override;
    int RowStartColumn(int line, int row) override;
    LogPlace RowEnd(int line, int row) override;
    double XOf(int line, int column, bool atRowEnd) override;
    LogPlace PlaceAt(int line, int row, double x) override;
    void LinesChanged(int first, int removed, int added) override;
    void InvalidateRows(int first, int last) override;
    void Scrolled(int delta) override;
    void RangeChanged() override { UpdateScrollBar(); }
    void CaretMoved() override { UpdateCaret(); }
    void SelectionChanged(LogPosition oldCursor, LogPosition oldAnchor) override;
    void Edited(const LogText::Change& change) override;
    void SetClipboard(const std::u16string& text) override;
    std::u16string Clipboard() override;

    const LogText& text() const { return view_.Text(); }
    void Notify();

    // Layout.
    void UpdateMetrics();
    int WrapWidth() const;
    const LogRowLayout& LayoutOf(int line) const;
    LogRowLayout LayOut(const std::u16string& text) const;
    void RelayoutAll();
    RECT TextRect() const;
    // The client area's rows, as the grid has them now.
    LogRowGrid Grid() const;

    // View.
    void UpdateScrollBar();
    void DrawScrollBar();
    void UpdateCaret();
    int CaretWidth() const;
    void Paint(HDC dc, const RECT& area);
    void ShowContextMenu(POINT screenPoint);
    void OnKeyDown(WPARAM key);
    void OnChar(wchar_t character);

    HWND handle_;
    HDC measure_ = nullptr;  // a memory DC holding the font, for measuring text
    HFONT font_ = nullptr;
    int rowHeight_ = 16;
    int margin_ = 2;
    int layoutWidth_ = -1;

    mutable LogLayoutCache<LogRowLayout> layouts_;
    LogView view_;

    SCROLLINFO shownScroll_{};       // what the scroll bar was last told
    bool scrollBarPending_ = false;  // told, but not drawn yet
    bool focused_ = false;
};

}  // namespace ravavu
