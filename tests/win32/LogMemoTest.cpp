// The log box of the Windows window, used as a user uses it: in a visible window of the test's
// own, with keys and the mouse sent through the system's input queue (SendInput) and the thread's
// message loop, the real clipboard, what the screen shows, and what Active Accessibility reads.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "ActiveAccessibility.h"
#include "BoxHost.h"
#include "FailingAllocations.h"
#include "Input.h"
#include "LogMemo.h"
#include "Messages.h"

namespace ravavu {

// Failures name places as line:column.
void PrintTo(const LogMemo::Position& position, std::ostream* out) {
    *out << position.line << ":" << position.column;
}

namespace test {
namespace {

using Position = LogMemo::Position;
using Move = LogMemo::Move;

// The control id the host's procedure counts EN_CHANGE notices for; the second box of TwoBoxes
// takes kOtherBoxId, so its notices fall through to DefWindowProcW and never touch heard.
constexpr int kBoxId = 301;
constexpr int kOtherBoxId = 302;

// Bit flags, combined with |: kCtrl | kShift is 3 and holds both keys. AddModifiers presses Ctrl
// before Shift and releases them in that same order.
enum Modifiers { kPlain = 0, kShift = 1, kCtrl = 2 };

// What the test's window hears from the log box.
struct Notifications {
    // Tests reset this to zero right before the action they check and then expect at least one,
    // since one edit may be announced more than once.
    int changes = 0;  // EN_CHANGE
    // The control handle the last counted notice came from, taken from the WM_COMMAND lParam.
    HWND sender = nullptr;
};

// The window procedure of the shared host in every test, since SharedHost keeps the procedure of
// its first call. It finds the current test's Notifications through GWLP_USERDATA, which SetUp
// sets and TearDown zeroes, so notices arriving while no test holds it are dropped.
LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND && HIWORD(wParam) == EN_CHANGE && LOWORD(wParam) == kBoxId) {
        auto* heard = reinterpret_cast<Notifications*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (heard != nullptr) {
            ++heard->changes;
            heard->sender = reinterpret_cast<HWND>(lParam);
        }
        // Returning 0 marks the notice handled; any other command or message goes to the default
        // procedure.
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// CRLF goes between lines and not after the last: {"a", "b"} gives "a\r\nb", one element gives
// that element alone, and no elements give an empty string.
std::wstring Joined(const std::vector<std::wstring>& lines) {
    std::wstring text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += L"\r\n";
        text += lines[i];
    }
    return text;
}

// Words that wrap at spaces, one unbroken run, and both in one line.
std::wstring Words(int count) {
    // i % 8 cycles through the eight words, so Words(10) is the eight words and then "alpha
    // bravo"; Words(0) is empty, and no word is ever followed by a space.
    static const wchar_t* const kWords[] = {L"alpha", L"bravo",   L"charlie", L"delta",
                                            L"echo",  L"foxtrot", L"golf",    L"hotel"};
    std::wstring text;
    for (int i = 0; i < count; ++i) {
        if (i > 0) text += L' ';
        text += kWords[i % 8];
    }
    return text;
}

// The text through the messages a caller or a screen reader sends.
std::wstring TextByMessage(HWND box) {
    // Room for the terminator on top of the reported length; WM_GETTEXT returns the characters
    // copied without it, so the resize trims to the text: length 5, buffer 6, copied 5.
    const LRESULT length = SendMessageW(box, WM_GETTEXTLENGTH, 0, 0);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const LRESULT copied =
        SendMessageW(box, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(&text[0]));
    text.resize(static_cast<std::size_t>(copied));
    return text;
}

struct Selection {
    // Offsets as EM_GETSEL reports them, where a line break counts as two characters.
    DWORD start = 0;
    DWORD end = 0;
    friend bool operator==(Selection a, Selection b) {
        return a.start == b.start && a.end == b.end;
    }
    // Lets gtest print a failing Selection as start..end, such as 1..7.
    friend void PrintTo(Selection s, std::ostream* out) { *out << s.start << ".." << s.end; }
};

Selection SelectionByMessage(HWND box) {
    Selection selection;
    SendMessageW(box, EM_GETSEL, reinterpret_cast<WPARAM>(&selection.start),
                 reinterpret_cast<LPARAM>(&selection.end));
    return selection;
}

// Only the position is asked for; tests compare it with FirstVisibleRow, so the bar's unit is one
// row.
int ScrollBarPosition(HWND box) {
    SCROLLINFO bar{};
    bar.cbSize = sizeof(bar);
    bar.fMask = SIF_POS;
    EXPECT_TRUE(GetScrollInfo(box, SB_VERT, &bar)) << "no vertical scroll bar";
    return bar.nPos;
}

// The text on the clipboard, as another program would paste it.
std::wstring ClipboardText(HWND owner) {
    std::wstring text;
    bool opened = false;
    // Wine's clipboard may be held for a moment by its own manager.
    EXPECT_TRUE(PumpMessagesUntil([&] { return opened = OpenClipboard(owner) != FALSE; }));
    // When the clipboard never opened, the failed expectation is already recorded and an empty
    // string comes back.
    if (!opened) return text;
    // Only CF_UNICODETEXT is read; a missing format or a failed lock also leaves the text empty.
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
            text = chars;
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

void PutOnClipboard(HWND owner, const std::wstring& text) {
    bool opened = false;
    ASSERT_TRUE(PumpMessagesUntil([&] { return opened = OpenClipboard(owner) != FALSE; }));
    // Emptying makes this window the clipboard's owner and drops what another program left there
    // in any format.
    EmptyClipboard();
    // Movable global memory for the text plus its terminator, as CF_UNICODETEXT takes it; once
    // SetClipboardData succeeds the system owns the handle, so it is not freed here.
    HGLOBAL data = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
    ASSERT_NE(data, nullptr);
    auto* chars = static_cast<wchar_t*>(GlobalLock(data));
    std::copy(text.c_str(), text.c_str() + text.size() + 1, chars);
    GlobalUnlock(data);
    EXPECT_NE(SetClipboardData(CF_UNICODETEXT, data), nullptr);
    CloseClipboard();
}

// A window's client area as the screen shows it.
struct Picture {
    // Pixels are row-major from the top: pixel (x, y) sits at index y * width + x.
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

Picture Capture(HWND window) {
    Picture picture;
    RECT client;
    GetClientRect(window, &client);
    // A client rectangle's left and top are 0, so right and bottom are the width and height.
    picture.width = client.right;
    picture.height = client.bottom;
    HDC screen = GetDC(window);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = picture.width;
    // A negative height makes the DIB top-down, matching the row-major order SamePicture decodes.
    info.bmiHeader.biHeight = -picture.height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap != nullptr) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        EXPECT_TRUE(BitBlt(memory, 0, 0, picture.width, picture.height, screen, 0, 0, SRCCOPY));
        // Flushes batched GDI calls so the bits are complete before they are read through the raw
        // pointer.
        GdiFlush();
        const auto* first = static_cast<const std::uint32_t*>(bits);
        // The pixels are copied out before the bitmap is deleted, since bits points into the DIB
        // section's own memory.
        picture.pixels.assign(first, first + picture.width * picture.height);
        SelectObject(memory, old);
        DeleteObject(bitmap);
    }
    DeleteDC(memory);
    ReleaseDC(window, screen);
    EXPECT_FALSE(picture.pixels.empty()) << "the window could not be captured";
    return picture;
}

// Pixels that are not the background (the bottom-right pixel, under no text in these tests).
int Ink(const Picture& picture) {
    if (picture.pixels.empty()) return 0;
    // The bottom-right pixel is the reference background; every pixel of another value counts as
    // ink, text and caret alike.
    const std::uint32_t background = picture.pixels.back();
    return static_cast<int>(
        std::count_if(picture.pixels.begin(), picture.pixels.end(),
                      [&](std::uint32_t pixel) { return pixel != background; }));
}

::testing::AssertionResult SamePicture(const Picture& a, const Picture& b) {
    // Different sizes fail at once, before the pixel loop indexes b by a's size.
    if (a.width != b.width || a.height != b.height) {
        return ::testing::AssertionFailure() << "sizes differ: " << a.width << "x" << a.height
                                             << " and " << b.width << "x" << b.height;
    }
    int differing = 0;
    int firstX = -1;
    int firstY = -1;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        if (a.pixels[i] == b.pixels[i]) continue;
        // Only the first differing pixel's place is kept: index 305 in a picture 299 wide is (6,
        // 1).
        if (differing++ == 0) {
            firstX = static_cast<int>(i) % a.width;
            firstY = static_cast<int>(i) / a.width;
        }
    }
    if (differing == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << differing << " pixels differ, the first at (" << firstX << ", " << firstY << ")";
}

class LogMemoTest : public ::testing::Test {
public:
    // The order matters: the host exists before the box is made in it, and the user data points at
    // heard before the box sends notices. heard is reset at the end, so notices from making the
    // box, setting its font and focusing it do not count.
    void SetUp() override {
        font = Tahoma(8);
        ASSERT_NE(font, nullptr);
        current = font;
        host = SharedHost(HostProc);
        ASSERT_NE(host, nullptr);
        SetWindowLongPtrW(host, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&heard));
        box = MakeBox(kBoxId, kGap);
        memo = LogMemo::FromWindow(box);
        ASSERT_NE(memo, nullptr);
        // Asked only when another window is in front, then waited for together with the focus,
        // since both arrive through the message queue.
        if (GetForegroundWindow() != host) SetForegroundWindow(host);
        SetFocus(box);
        ASSERT_TRUE(PumpMessagesUntil([&] {
            return GetForegroundWindow() == host && GetFocus() == box;
        })) << "the test's window did not get the keyboard";
        Drain();
        heard = Notifications{};
    }

    void TearDown() override {
        // Boxes are destroyed before the user data is cleared and before draining, and fonts are
        // deleted last, once no box of this test uses them.
        for (HWND made : boxes) DestroyWindow(made);
        if (host != nullptr) SetWindowLongPtrW(host, GWLP_USERDATA, 0);
        Drain();
        if (font != nullptr) DeleteObject(font);
        if (bigFont != nullptr) DeleteObject(bigFont);
    }

    HWND MakeBox(int id, int left) {
        // The same styles and size for every box made, so two boxes holding the same text draw the
        // same picture.
        HWND made = LogMemo::Create(WS_EX_CLIENTEDGE, WS_TABSTOP | WS_VSCROLL, host, id, left, kGap,
                                    kBoxWidth, kBoxHeight);
        EXPECT_NE(made, nullptr);
        boxes.push_back(made);
        // Shown without activating, so the foreground window and the focus stay where they were.
        ShowWindow(made, SW_SHOWNA);
        // Redraw is asked for (TRUE); the box is already in boxes, so TearDown destroys it.
        SendMessageW(made, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
        return made;
    }

    // Handles everything queued so far. What SendInput sends is queued before it returns.
    void Drain() {
        // The high word of GetQueueStatus holds the kinds of message now in the queue; zero means
        // everything sent has been handled.
        EXPECT_TRUE(PumpMessagesUntil([] { return HIWORD(GetQueueStatus(QS_ALLINPUT)) == 0; }))
            << "the message queue never emptied";
    }

    void Send(std::vector<INPUT> inputs) {
        const UINT sent = SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
        // SendInput returns how many events it inserted; fewer means input was refused, and the
        // last error tells why.
        EXPECT_EQ(sent, inputs.size()) << "SendInput refused: " << GetLastError();
        Drain();
    }

    static void AddModifiers(std::vector<INPUT>& inputs, int modifiers, bool up) {
        // Called with the same flags for the downs and the ups around a key or click.
        if (modifiers & kCtrl) inputs.push_back(KeyInput(VK_CONTROL, up));
        if (modifiers & kShift) inputs.push_back(KeyInput(VK_SHIFT, up));
    }

    // One key stroke, with modifiers held around it, all queued at once so that no key stays
    // down whatever happens.
    void Press(WORD key, int modifiers = kPlain) {
        std::vector<INPUT> inputs;
        AddModifiers(inputs, modifiers, false);
        // The key's down and up between the modifiers' downs and ups, all in one SendInput call so
        // they cannot be split.
        inputs.push_back(KeyInput(key, false));
        inputs.push_back(KeyInput(key, true));
        AddModifiers(inputs, modifiers, true);
        Send(inputs);
    }

    // Characters typed on the keyboard (the US layout Wine gives the test).
    void Type(const std::wstring& text) {
        // One Press per character. VkKeyScanW packs the virtual key in the low byte and the shift
        // state in the high one, whose bit 0 is Shift: 'D' needs Shift, 'd' does not; -1 means the
        // layout has no key for it and the test stops.
        for (wchar_t c : text) {
            const SHORT scan = VkKeyScanW(c);
            ASSERT_NE(scan, -1) << "no key types " << static_cast<int>(c);
            Press(LOBYTE(scan), (HIBYTE(scan) & 1) ? kShift : kPlain);
        }
    }

    POINT OnScreen(HWND window, POINT client) const {
        ClientToScreen(window, &client);
        return client;
    }

    // A left click at a point of the box's client area.
    void Click(POINT client, int modifiers = kPlain) {
        // The pointer moves to the point first, so press and release land there; the client point
        // becomes a screen point because MouseInput takes screen coordinates.
        const POINT at = OnScreen(box, client);
        std::vector<INPUT> inputs;
        AddModifiers(inputs, modifiers, false);
        inputs.push_back(MouseInput(at, 0));
        inputs.push_back(MouseInput(at, MOUSEEVENTF_LEFTDOWN));
        inputs.push_back(MouseInput(at, MOUSEEVENTF_LEFTUP));
        AddModifiers(inputs, modifiers, true);
        Send(inputs);
    }

    void DoubleClick(POINT client) {
        const POINT at = OnScreen(box, client);
        // Two down-up pairs at one point, queued at once so they fall within the double-click
        // time.
        Send({MouseInput(at, 0), MouseInput(at, MOUSEEVENTF_LEFTDOWN),
              MouseInput(at, MOUSEEVENTF_LEFTUP), MouseInput(at, MOUSEEVENTF_LEFTDOWN),
              MouseInput(at, MOUSEEVENTF_LEFTUP)});
    }

    // Presses the left button at `from`, moves to `to` on the way, releases it there (screen
    // points).
    void DragOnScreen(POINT from, POINT to) {
        // The halfway move gives the box a mouse move with the button held before the pointer
        // reaches the end.
        const POINT middle{(from.x + to.x) / 2, (from.y + to.y) / 2};
        Send({MouseInput(from, 0), MouseInput(from, MOUSEEVENTF_LEFTDOWN), MouseInput(middle, 0),
              MouseInput(to, 0), MouseInput(to, MOUSEEVENTF_LEFTUP)});
    }

    void Wheel(int delta) {
        RECT client;
        GetClientRect(box, &client);
        // The pointer goes to the box's centre first, so the wheel turns over the box; a delta of
        // WHEEL_DELTA is one notch up, a negative delta goes down, its bits kept through the DWORD
        // cast.
        const POINT at = OnScreen(box, POINT{client.right / 2, client.bottom / 2});
        Send({MouseInput(at, 0), MouseInput(at, MOUSEEVENTF_WHEEL, static_cast<DWORD>(delta))});
    }

    // Where the caret shows at a place of the text (the box has the keyboard focus).
    POINT CaretAt(Position position) {
        // Moves the cursor as a side effect, so callers set the cursor again before the action
        // they test.
        memo->SetCursor(position);
        POINT caret{-1, -1};
        EXPECT_TRUE(GetCaretPos(&caret));
        return caret;
    }

    // The first column of each row of a line, found as Home finds them.
    std::vector<int> RowStarts(int line) {
        // Every column up to and including the line's end is sent to its row start; the set
        // removes duplicates and sorts, so a line whose rows start at 0, 40 and 81 gives {0, 40,
        // 81}.
        std::set<int> starts;
        const int length = static_cast<int>(memo->Line(line).size());
        for (int column = 0; column <= length; ++column) {
            memo->SetCursor({line, column});
            memo->MoveCursor(Move::RowStart);
            starts.insert(memo->Cursor().column);
        }
        return std::vector<int>(starts.begin(), starts.end());
    }

    int TextWidth(const std::wstring& text) const {
        HDC dc = GetDC(box);
        // Measured with current, the font last handed to the box, so widths match what the box
        // draws.
        HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(current));
        SIZE size{0, 0};
        GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
        SelectObject(dc, old);
        ReleaseDC(box, dc);
        return size.cx;
    }

    int ClientWidth() const {
        RECT client;
        GetClientRect(box, &client);
        return client.right;
    }

    // A line of the box (shown whole, from the top) wraps into rows that fit the box, at
    // spaces where there are any, and no earlier than needed.
    void ExpectWrappedToFit(int line) {
        const std::wstring& text = memo->Line(line);
        const int width = ClientWidth();
        // The text area is the client area less a margin; a margin is a few pixels at most.
        const int fullRow = width - 16;
        const std::vector<int> starts = RowStarts(line);
        // Home must find as many rows as the box says the line has.
        ASSERT_EQ(static_cast<int>(starts.size()), memo->RowsOfLine(line)) << Narrow(text);

        // The caret reaches every place inside the box, on as many rows (counted from the
        // text's top: showing the caret may scroll); in spaces that hang past a row's end it
        // stays at the edge, where it is seen.
        std::set<LONG> caretRows;
        std::vector<int> outside;
        for (int column = 0; column <= static_cast<int>(text.size()); ++column) {
            const POINT caret = CaretAt({line, column});
            // Columns whose caret x lies off the client area are gathered for the message below.
            if (caret.x < 0 || caret.x >= width) outside.push_back(column);
            // Adding the height of the rows scrolled off makes every y a distance from the text's
            // top, so rows stay comparable even when showing the caret scrolls the view.
            caretRows.insert(caret.y + memo->FirstVisibleRow() * memo->RowHeight());
        }
        EXPECT_TRUE(outside.empty())
            << outside.size() << " places outside the box, the first " << outside.front();
        EXPECT_EQ(static_cast<int>(caretRows.size()), memo->RowsOfLine(line));

        for (std::size_t row = 0; row < starts.size(); ++row) {
            const int start = starts[row];
            // A row ends where the next one starts; the last row ends at the line's end.
            const int end =
                row + 1 < starts.size() ? starts[row + 1] : static_cast<int>(text.size());
            std::wstring shown = text.substr(start, end - start);
            while (!shown.empty() && shown.back() == L' ') shown.pop_back();  // may hang over
            EXPECT_LE(TextWidth(shown), width) << "row " << row << ": " << Narrow(shown);
            if (row + 1 == starts.size()) break;

            const auto isSpace = [&](int i) { return text[static_cast<std::size_t>(i)] == L' '; };
            int wordStart = end;
            int wordEnd = end;
            // Neither the character before the break nor the one at it is a space: the break falls
            // inside a word.
            if (!isSpace(end - 1) && !isSpace(end)) {
                // Split inside a word: only a word that does not fit a row of its own.
                while (wordStart > 0 && !isSpace(wordStart - 1)) --wordStart;
                while (wordEnd < static_cast<int>(text.size()) && !isSpace(wordEnd)) ++wordEnd;
                // The word is widened to the spaces on both sides of the break and must be wider
                // than a full row.
                EXPECT_GT(TextWidth(text.substr(wordStart, wordEnd - wordStart)), fullRow)
                    << "a word that fits a row is split at row " << row;
                // And then the row is full: one more character would not have fitted.
                EXPECT_GT(TextWidth(text.substr(start, end + 1 - start)), fullRow)
                    << "row " << row << " ends early: " << Narrow(shown);
            } else {
                // Broken at a space: the next word would not have fitted on this row.
                while (wordEnd < static_cast<int>(text.size()) && isSpace(wordEnd)) ++wordEnd;
                while (wordEnd < static_cast<int>(text.size()) && !isSpace(wordEnd)) ++wordEnd;
                // From the row start through the spaces after the break and the whole next word;
                // wider than a full row means that word had to move down.
                EXPECT_GT(TextWidth(text.substr(start, wordEnd - start)), fullRow)
                    << "row " << row << " ends early: " << Narrow(shown);
            }
        }
    }

    void SetFont(HFONT newFont) {
        // current is set first, so later TextWidth calls measure with the new font.
        current = newFont;
        SendMessageW(box, WM_SETFONT, reinterpret_cast<WPARAM>(newFont), TRUE);
        Drain();
    }

    void SetBoxWidth(int width) {
        // Only the width changes; SWP_NOMOVE and SWP_NOZORDER keep the place and stacking, and the
        // drain lets the box handle its resize before the test reads its rows.
        SetWindowPos(box, nullptr, 0, 0, width, kBoxHeight, SWP_NOMOVE | SWP_NOZORDER);
        Drain();
    }

    // Places the cursor and anchor as the user would have left them.
    void Select(Position anchor, Position cursor) {
        // The first call puts anchor and cursor together; the second, with true, moves only the
        // cursor and so selects from anchor to cursor.
        memo->SetCursor(anchor);
        memo->SetCursor(cursor, true);
    }

    bool FollowsTheEnd() const {
        // The last first row that still fills the view, or 0 when the text is shorter than the
        // view: 110 rows with 30 visible give 80.
        return memo->FirstVisibleRow() == std::max(0, memo->RowCount() - memo->VisibleRows());
    }

    HWND host = nullptr;
    HWND box = nullptr;
    std::vector<HWND> boxes;  // made by this test
    LogMemo* memo = nullptr;
    HFONT font = nullptr;
    // Made only by tests that need it; TearDown deletes it when set.
    HFONT bigFont = nullptr;
    // The font the box now uses, font or bigFont; TextWidth measures with it.
    HFONT current = nullptr;
    // HostProc writes here through the host's user data; tests reset it whenever only a later
    // action's notices should count.
    Notifications heard;
};

// --- Appending -------------------------------------------------------------------------------

using Appending = LogMemoTest;

// An empty box has one empty line, and the first append fills that line instead of adding another.
TEST_F(Appending, LinesComeInOrderAndEveryWayOfReadingAgrees) {
    EXPECT_TRUE(memo->IsEmpty());
    EXPECT_EQ(memo->LineCount(), 1);
    EXPECT_EQ(TextByMessage(box), L"");
    EXPECT_EQ(SendMessageW(box, WM_GETTEXTLENGTH, 0, 0), 0);

    memo->AppendLine(L"USB: first");
    EXPECT_EQ(memo->LineCount(), 1) << "the first line takes the empty box's line";
    EXPECT_EQ(Narrow(memo->Text()), "USB: first");

    memo->AppendLine(L"USB: second");
    memo->AppendLine(L"");
    memo->AppendLine(L"USB: fourth");
    const std::string expected = "USB: first\r\nUSB: second\r\n\r\nUSB: fourth";
    EXPECT_FALSE(memo->IsEmpty());
    ASSERT_EQ(memo->LineCount(), 4);
    EXPECT_EQ(Narrow(memo->Line(0)), "USB: first");
    EXPECT_EQ(Narrow(memo->Line(2)), "");
    EXPECT_EQ(Narrow(memo->Line(3)), "USB: fourth");
    EXPECT_EQ(Narrow(memo->Text()), expected);
    // Each break counts two: 10 + 2 + 11 + 2 + 0 + 2 + 11 = 38 characters.
    EXPECT_EQ(memo->TextLength(), expected.size());
    EXPECT_EQ(Narrow(TextByMessage(box)), expected);
    EXPECT_EQ(SendMessageW(box, WM_GETTEXTLENGTH, 0, 0), static_cast<LRESULT>(expected.size()));
    EXPECT_EQ(SendMessageW(box, EM_GETLINECOUNT, 0, 0), 4);

    // A buffer too small gets what fits, terminated, as from an EDIT.
    wchar_t small[6] = {L'#', L'#', L'#', L'#', L'#', L'#'};
    // Five characters and the terminator fill the six places; the count returned leaves the
    // terminator out.
    EXPECT_EQ(SendMessageW(box, WM_GETTEXT, 6, reinterpret_cast<LPARAM>(small)), 5);
    EXPECT_EQ(std::wstring(small), L"USB: ");
}

TEST_F(Appending, TheViewFollowsTheEndOnlyWhileItShowsTheEnd) {
    for (int i = 0; i < 10; ++i) memo->AppendLine(L"USB: line " + std::to_wstring(i));
    EXPECT_EQ(memo->FirstVisibleRow(), 0) << "a box not yet full does not scroll";

    for (int i = 10; i < 100; ++i) memo->AppendLine(L"USB: line " + std::to_wstring(i));
    Drain();
    // The log must be longer than the view, or following the end would prove nothing.
    ASSERT_GT(memo->RowCount(), memo->VisibleRows());
    EXPECT_TRUE(FollowsTheEnd()) << memo->FirstVisibleRow() << " of " << memo->RowCount();
    EXPECT_EQ(ScrollBarPosition(box), memo->FirstVisibleRow())
        << "the scroll bar shows where the view is";

    // The user scrolls up a few rows: the view stays there while lines arrive.
    for (int i = 0; i < 5; ++i) SendMessageW(box, WM_VSCROLL, MAKEWPARAM(SB_LINEUP, 0), 0);
    Drain();
    const int reading = memo->FirstVisibleRow();
    // Strictly above the last first row, so the view is no longer at the end.
    EXPECT_LT(reading, memo->RowCount() - memo->VisibleRows());
    for (int i = 100; i < 110; ++i) memo->AppendLine(L"USB: line " + std::to_wstring(i));
    Drain();
    EXPECT_EQ(memo->FirstVisibleRow(), reading);
    EXPECT_EQ(ScrollBarPosition(box), reading);

    // Back at the end, it follows again.
    SendMessageW(box, WM_VSCROLL, MAKEWPARAM(SB_BOTTOM, 0), 0);
    Drain();
    EXPECT_TRUE(FollowsTheEnd());
    memo->AppendLine(Words(60));  // several rows at once
    memo->AppendLine(L"USB: last");
    Drain();
    EXPECT_TRUE(FollowsTheEnd()) << memo->FirstVisibleRow() << " of " << memo->RowCount();
}

TEST_F(Appending, CaretAndSelectionStayWhereTheyWere) {
    memo->SetText(L"abc\r\ndef");
    SendMessageW(box, EM_SETSEL, 1, 7);  // "bc\r\nde"
    // Anchor {0, 1} and cursor {1, 2}, kept to compare after the appends.
    const Position anchor = memo->Anchor();
    const Position cursor = memo->Cursor();
    memo->AppendLine(L"USB: ghi");
    memo->AppendLine(L"USB: jkl");
    Drain();
    EXPECT_EQ(memo->Anchor(), anchor);
    EXPECT_EQ(memo->Cursor(), cursor);
    EXPECT_EQ(SelectionByMessage(box), (Selection{1, 7}));
    EXPECT_EQ(Narrow(memo->SelectedText()), "bc\r\nde");

    // The caret at the very end does not ride along with new lines either.
    memo->SetCursor({3, 8});
    memo->AppendLine(L"USB: mno");
    EXPECT_EQ(memo->Cursor(), (Position{3, 8}));
    EXPECT_FALSE(memo->HasSelection());
    Type(L"!");
    EXPECT_EQ(Narrow(memo->Line(3)), "USB: jkl!");
    EXPECT_EQ(Narrow(memo->Line(4)), "USB: mno");
}

TEST_F(Appending, ClearEmptiesTheBoxAndItsView) {
    for (int i = 0; i < 200; ++i) memo->AppendLine(L"USB: line " + std::to_wstring(i));
    // The caret deep in a scrolled log, so Clear must reset both it and the view.
    memo->SetCursor({150, 3});
    memo->Clear();
    Drain();
    EXPECT_TRUE(memo->IsEmpty());
    EXPECT_EQ(memo->LineCount(), 1);
    EXPECT_EQ(memo->FirstVisibleRow(), 0);
    EXPECT_EQ(memo->Cursor(), (Position{0, 0}));
    EXPECT_EQ(TextByMessage(box), L"");
    EXPECT_EQ(ScrollBarPosition(box), 0);
    memo->AppendLine(L"USB: again");
    EXPECT_EQ(Narrow(memo->Text()), "USB: again");
}

// --- Wrapping --------------------------------------------------------------------------------

struct WrapCase {
    const char* name;
    // Lets gtest name the case in failures.
    friend void PrintTo(const WrapCase& c, std::ostream* out) { *out << c.name; }
    std::wstring line;
};

class Wrapping : public LogMemoTest, public ::testing::WithParamInterface<WrapCase> {};

TEST_P(Wrapping, LongLinesTakeRowsThatFitTheBox) {
    memo->AppendLine(L"USB: before");
    // The line under test sits between two one-row lines, so its rows are the count less 2.
    memo->AppendLine(GetParam().line);
    memo->AppendLine(L"USB: after");
    ASSERT_EQ(memo->FirstVisibleRow(), 0);
    EXPECT_GE(memo->RowsOfLine(1), 3) << "the line is longer than two rows";
    EXPECT_EQ(memo->RowsOfLine(0), 1);
    EXPECT_EQ(memo->RowCount(), memo->RowsOfLine(1) + 2);
    EXPECT_EQ(SendMessageW(box, EM_GETLINECOUNT, 0, 0), memo->RowCount()) << "rows, as an EDIT's";
    ExpectWrappedToFit(1);
}

// NoSpaces breaks only inside a word and Words only at spaces; the third mixes both around a
// 120-character run, and ManySpaces has 200 spaces that hang past a row's end.
INSTANTIATE_TEST_SUITE_P(
    LogMemo, Wrapping,
    ::testing::Values(WrapCase{"NoSpaces", std::wstring(300, L'x')},
                      WrapCase{"Words", L"USB: " + Words(40)},
                      WrapCase{"WordsAndARunLongerThanARow",
                               Words(7) + L" " + std::wstring(120, L'm') + L" " + Words(9)},
                      WrapCase{"ManySpaces", L"a" + std::wstring(200, L' ') + L"b " + Words(12)}),
    [](const auto& info) { return std::string(info.param.name); });

using Rewrapping = LogMemoTest;

TEST_F(Rewrapping, ANewFontOrWidthWrapsAgain) {
    const std::wstring words = L"USB: " + Words(40);
    const std::wstring run(300, L'x');
    memo->AppendLine(words);
    memo->AppendLine(run);
    const int wordRows = memo->RowsOfLine(0);
    const int runRows = memo->RowsOfLine(1);
    // Row counts and height at 8 points and the box's first width, compared after each change.
    const int rowHeight = memo->RowHeight();

    bigFont = Tahoma(16);
    ASSERT_NE(bigFont, nullptr);
    SetFont(bigFont);
    // Tahoma at 16 points makes taller rows and fewer characters per row, so both lines take more
    // rows.
    EXPECT_GT(memo->RowHeight(), rowHeight);
    EXPECT_GT(memo->RowsOfLine(0), wordRows);
    EXPECT_GT(memo->RowsOfLine(1), runRows);
    EXPECT_EQ(memo->RowCount(), memo->RowsOfLine(0) + memo->RowsOfLine(1));
    ExpectWrappedToFit(0);
    ExpectWrappedToFit(1);

    SetFont(font);
    // The first font again, then twice the width: the row height returns and both lines take fewer
    // rows.
    SetBoxWidth(2 * kBoxWidth);
    EXPECT_EQ(memo->RowHeight(), rowHeight);
    EXPECT_LT(memo->RowsOfLine(0), wordRows);
    EXPECT_LT(memo->RowsOfLine(1), runRows);
    ExpectWrappedToFit(0);
    ExpectWrappedToFit(1);

    SetBoxWidth(kBoxWidth);
    // The first width again gives the first counts: the wrap follows the font and width, not what
    // came before.
    EXPECT_EQ(memo->RowsOfLine(0), wordRows);
    EXPECT_EQ(memo->RowsOfLine(1), runRows);
    EXPECT_EQ(memo->RowCount(), wordRows + runRows);
}

// --- Keyboard --------------------------------------------------------------------------------

using Keyboard = LogMemoTest;

TEST_F(Keyboard, TypingAndReturnMakeLines) {
    Type(L"abc");
    Press(VK_RETURN);
    Type(L"De f");
    EXPECT_EQ(Narrow(memo->Text()), "abc\r\nDe f");
    EXPECT_EQ(memo->LineCount(), 2);
    EXPECT_EQ(memo->Cursor(), (Position{1, 4}));
    EXPECT_GE(heard.changes, 1);

    // Return in the middle of a line splits it.
    memo->SetCursor({0, 1});
    Press(VK_RETURN);
    EXPECT_EQ(Narrow(memo->Text()), "a\r\nbc\r\nDe f");
    EXPECT_EQ(memo->Cursor(), (Position{1, 0}));
}

// One key on a text with the caret (and maybe a selection) somewhere: each edit key reaches the
// box. What every edit does is the controller's table's (tests/logtext/LogViewTest.cpp).
struct KeyEditCase {
    const char* name;
    friend void PrintTo(const KeyEditCase& c, std::ostream* out) { *out << c.name; }
    // Equal anchor and cursor mean no selection before the key; after every case the selection
    // must be gone.
    Position anchor;
    Position cursor;
    WORD key;
    int modifiers;
    const char* after;
    Position cursorAfter;
};

class KeyEdit : public LogMemoTest, public ::testing::WithParamInterface<KeyEditCase> {};

TEST_P(KeyEdit, ChangesTheTextAsAnEditorDoes) {
    const KeyEditCase& c = GetParam();
    // "ab" and "cd" take offsets 0-1 and 4-5 around a two-character break.
    memo->SetText(L"ab\r\ncd");
    Select(c.anchor, c.cursor);
    Press(c.key, c.modifiers);
    EXPECT_EQ(Narrow(memo->Text()), c.after);
    EXPECT_EQ(memo->Cursor(), c.cursorAfter);
    EXPECT_FALSE(memo->HasSelection());
}

// On "ab\r\ncd": Backspace at {0, 2} removes b; Delete at {1, 0} removes c; Shift+X over "b\r\nc"
// from {0, 1} to {1, 1} leaves "aXd" with the caret after X at {0, 2}.
INSTANTIATE_TEST_SUITE_P(
    LogMemo, KeyEdit,
    ::testing::Values(
        KeyEditCase{
            "BackspaceDeletesOneCharacter", {0, 2}, {0, 2}, VK_BACK, kPlain, "a\r\ncd", {0, 1}},
        KeyEditCase{
            "DeleteDeletesOneCharacter", {1, 0}, {1, 0}, VK_DELETE, kPlain, "ab\r\nd", {1, 0}},
        KeyEditCase{"TypingReplacesTheSelection", {0, 1}, {1, 1}, 'X', kShift, "aXd", {0, 2}}),
    [](const auto& info) { return std::string(info.param.name); });

// A cursor key on three lines that start alike (so up and down keep the column): each key and
// modifier reaches the box. Where every move goes is the controller's table's.
struct NavigationCase {
    const char* name;
    friend void PrintTo(const NavigationCase& c, std::ostream* out) { *out << c.name; }
    Position from;
    WORD key;
    int modifiers;
    Position cursor;
    Position anchor;
};

class Navigation : public LogMemoTest, public ::testing::WithParamInterface<NavigationCase> {};

TEST_P(Navigation, MovesTheCaretAndShiftSelects) {
    const NavigationCase& c = GetParam();
    memo->SetText(L"line one\r\nline two\r\nline three");
    memo->SetCursor(c.from);
    Press(c.key, c.modifiers);
    EXPECT_EQ(memo->Cursor(), c.cursor);
    EXPECT_EQ(memo->Anchor(), c.anchor);
    // Offsets count each break as two, so {1, 3} is 8 + 2 + 3 = 13; EM_GETSEL must give the
    // smaller offset first whichever way the selection runs.
    const std::size_t cursor = memo->OffsetOf(c.cursor);
    const std::size_t anchor = memo->OffsetOf(c.anchor);
    EXPECT_EQ(SelectionByMessage(box), (Selection{static_cast<DWORD>(std::min(cursor, anchor)),
                                                  static_cast<DWORD>(std::max(cursor, anchor))}));
    EXPECT_EQ(Narrow(memo->Text()), "line one\r\nline two\r\nline three") << "keys only move";
}

// Without Shift the anchor moves with the cursor; with Shift it stays at the starting place, as
// the Shift rows show.
INSTANTIATE_TEST_SUITE_P(
    LogMemo, Navigation,
    ::testing::Values(
        NavigationCase{"LeftCrossesTheBreak", {1, 0}, VK_LEFT, kPlain, {0, 8}, {0, 8}},
        NavigationCase{"RightCrossesTheBreak", {0, 8}, VK_RIGHT, kPlain, {1, 0}, {1, 0}},
        NavigationCase{"HomeGoesToTheLineStart", {1, 4}, VK_HOME, kPlain, {1, 0}, {1, 0}},
        NavigationCase{"EndGoesToTheLineEnd", {1, 1}, VK_END, kPlain, {1, 8}, {1, 8}},
        NavigationCase{"UpKeepsTheColumn", {2, 3}, VK_UP, kPlain, {1, 3}, {1, 3}},
        NavigationCase{"DownKeepsTheColumn", {0, 3}, VK_DOWN, kPlain, {1, 3}, {1, 3}},
        NavigationCase{"CtrlHomeGoesToTheTextStart", {1, 3}, VK_HOME, kCtrl, {0, 0}, {0, 0}},
        NavigationCase{"CtrlEndGoesToTheTextEnd", {0, 2}, VK_END, kCtrl, {2, 10}, {2, 10}},
        NavigationCase{"ShiftRightSelects", {0, 0}, VK_RIGHT, kShift, {0, 1}, {0, 0}},
        NavigationCase{"ShiftDownSelects", {0, 2}, VK_DOWN, kShift, {1, 2}, {0, 2}},
        NavigationCase{"ShiftEndSelects", {1, 2}, VK_END, kShift, {1, 8}, {1, 2}},
        NavigationCase{
            "CtrlShiftEndSelectsToTheEnd", {0, 4}, VK_END, kCtrl | kShift, {2, 10}, {0, 4}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Keyboard, ArrowsSelectOneByOneAndAPlainArrowEndsTheSelection) {
    memo->SetText(L"hello world");
    memo->SetCursor({0, 6});
    // Five Shift+Right from column 6 select columns 6 to 11, "world"; typing then replaces the
    // selection.
    for (int i = 0; i < 5; ++i) Press(VK_RIGHT, kShift);
    EXPECT_EQ(Narrow(memo->SelectedText()), "world");
    Type(L"there");
    EXPECT_EQ(Narrow(memo->Text()), "hello there");
    // From the end of "hello there", Shift+Home selects back to column 0, the whole line; a plain
    // Right then drops the selection.
    Press(VK_HOME, kShift);
    EXPECT_EQ(Narrow(memo->SelectedText()), "hello there");
    Press(VK_RIGHT);
    EXPECT_FALSE(memo->HasSelection());
}

TEST_F(Keyboard, HomeEndUpAndDownWorkOnTheRowsOfAWrappedLine) {
    memo->AppendLine(L"USB: " + Words(40));
    memo->AppendLine(L"after");
    ASSERT_GE(memo->RowsOfLine(0), 3);
    const int rowHeight = memo->RowHeight();
    // The caret's place at the line's start, with the cursor left there for the keys below.
    const POINT origin = CaretAt({0, 0});

    Press(VK_DOWN);
    EXPECT_EQ(memo->Cursor().line, 0) << "down goes to the next row, not the next line";
    POINT caret{};
    GetCaretPos(&caret);
    // One row down on the same line, so the caret is exactly one row height lower.
    EXPECT_EQ(caret.y, origin.y + rowHeight);

    Press(VK_HOME);
    const Position rowStart = memo->Cursor();
    GetCaretPos(&caret);
    EXPECT_EQ(rowStart.line, 0);
    EXPECT_GT(rowStart.column, 0) << "home goes to the row's start, not the line's";
    // The row's start is drawn at the same x as the line's start, the left edge of the text.
    EXPECT_EQ(caret.x, origin.x);
    EXPECT_EQ(caret.y, origin.y + rowHeight);

    Press(VK_END);
    const Position rowEnd = memo->Cursor();
    EXPECT_EQ(rowEnd.line, 0);
    EXPECT_GT(rowEnd.column, rowStart.column);
    EXPECT_LT(rowEnd.column, static_cast<int>(memo->Line(0).size()))
        << "end goes to the row's end, not the line's";

    Press(VK_END, kCtrl);
    EXPECT_EQ(memo->Cursor(), (Position{1, 5}));
    Press(VK_UP);
    EXPECT_EQ(memo->Cursor().line, 0) << "up from the next line reaches the last row";
    GetCaretPos(&caret);
    EXPECT_EQ(caret.y, origin.y + (memo->RowsOfLine(0) - 1) * rowHeight);
}

TEST_F(Keyboard, SelectAllCopyCutAndPasteUseTheClipboard) {
    memo->SetText(L"line one\r\nline two");
    // Something else already on the clipboard, so the copy is seen to replace it.
    PutOnClipboard(host, L"stale");

    Press('A', kCtrl);
    // Ctrl+A selects all 18 characters: 8 + 2 + 8.
    EXPECT_EQ(SelectionByMessage(box), (Selection{0, 18}));
    Press('C', kCtrl);
    EXPECT_EQ(Narrow(ClipboardText(host)), "line one\r\nline two");
    EXPECT_EQ(Narrow(memo->Text()), "line one\r\nline two") << "no control character typed";

    Press(VK_END, kCtrl);
    Press('V', kCtrl);
    EXPECT_EQ(Narrow(memo->Text()), "line one\r\nline twoline one\r\nline two");
    EXPECT_EQ(memo->Cursor(), (Position{2, 8}));
    EXPECT_EQ(memo->LineCount(), 3);

    // Cut: "two" and the line break after it.
    Select({1, 5}, {2, 0});
    Press('X', kCtrl);
    EXPECT_EQ(Narrow(ClipboardText(host)), "twoline one\r\n");
    EXPECT_EQ(Narrow(memo->Text()), "line one\r\nline line two");

    // What another program put there.
    PutOnClipboard(host, L"A\r\nB");
    memo->SetCursor({0, 0});
    Press('V', kCtrl);
    EXPECT_EQ(Narrow(memo->Text()), "A\r\nBline one\r\nline line two");
    EXPECT_EQ(memo->Cursor(), (Position{1, 1}));
}

// Ctrl+Z takes the typing back, Ctrl+Y and Ctrl+Shift+Z do it again, and EM_CANUNDO says so.
// What each edit's undo puts back is the controller's table's.
TEST_F(Keyboard, UndoAndRedoKeysReachTheBox) {
    memo->SetText(L"first line\r\nsecond");
    EXPECT_FALSE(memo->CanUndo());
    memo->SetCursor({1, 6});
    // Four typed characters, taken back below by one Ctrl+Z, after which nothing is left to undo.
    Type(L"wise");
    ASSERT_EQ(Narrow(memo->Text()), "first line\r\nsecondwise");
    EXPECT_TRUE(SendMessageW(box, EM_CANUNDO, 0, 0));

    Press('Z', kCtrl);
    EXPECT_EQ(Narrow(memo->Text()), "first line\r\nsecond");
    EXPECT_FALSE(SendMessageW(box, EM_CANUNDO, 0, 0));
    Press('Y', kCtrl);
    EXPECT_EQ(Narrow(memo->Text()), "first line\r\nsecondwise");
    Press('Z', kCtrl);
    // Ctrl+Z then Ctrl+Shift+Z: undone and done again, so the text ends as typed.
    Press('Z', kCtrl | kShift);
    EXPECT_EQ(Narrow(memo->Text()), "first line\r\nsecondwise");
}

// A row broken inside a long unbroken run ends after its last character: End, Shift+End and
// Home stay on that row, and the caret is drawn at its end.
TEST_F(Keyboard, EndReachesTheLastCharacterOfARowBrokenInsideAWord) {
    // No space after "USB:", so the line is one word of 404 characters and every break falls
    // inside it.
    memo->AppendLine(L"USB:" + std::wstring(400, L'w'));
    const std::vector<int> starts = RowStarts(0);
    ASSERT_GE(starts.size(), 3u);
    const POINT origin = CaretAt({0, 0});
    const int rowHeight = memo->RowHeight();

    Press(VK_END);
    // End stops at starts[1], the column where row 1 begins, yet the caret is drawn on row 0.
    EXPECT_EQ(memo->Cursor(), (Position{0, starts[1]}));
    POINT caret{};
    GetCaretPos(&caret);
    EXPECT_EQ(caret.y, origin.y) << "the caret is drawn at the end of the first row";
    EXPECT_GT(caret.x, origin.x);
    Press(VK_END);
    EXPECT_EQ(memo->Cursor(), (Position{0, starts[1]})) << "a second End stays";
    Press(VK_HOME);
    EXPECT_EQ(memo->Cursor(), (Position{0, 0})) << "Home from a row's end: that row's start";

    Press(VK_END, kShift);
    EXPECT_EQ(Narrow(memo->SelectedText()), Narrow(memo->Line(0).substr(0, starts[1])));

    // The same column set directly; End from there goes to the end of row 1, starts[2], drawn one
    // row lower.
    memo->SetCursor({0, starts[1]});
    Press(VK_END);
    EXPECT_EQ(memo->Cursor(), (Position{0, starts[2]}));
    GetCaretPos(&caret);
    EXPECT_EQ(caret.y, origin.y + rowHeight);
    Type(L"X");
    // The typed character goes in at starts[2], where the cursor was.
    EXPECT_EQ(memo->Line(0)[static_cast<std::size_t>(starts[2])], L'X');
}

// Clear and SetWindowTextW both drop the undo history, so Ctrl+Z afterwards changes nothing.
TEST_F(Keyboard, ClearingOrSettingTheTextForgetsTheEdits) {
    memo->AppendLine(L"USB: one");
    memo->SetCursor({0, 8});
    Type(L"abc");
    memo->Clear();
    EXPECT_FALSE(memo->CanUndo());
    Press('Z', kCtrl);
    EXPECT_TRUE(memo->IsEmpty());

    Type(L"abc");
    SetWindowTextW(box, L"set");
    EXPECT_FALSE(memo->CanUndo());
    EXPECT_FALSE(SendMessageW(box, EM_CANUNDO, 0, 0));
    Press('Z', kCtrl);
    EXPECT_EQ(Narrow(memo->Text()), "set");
}

// --- Mouse -----------------------------------------------------------------------------------

using Mouse = LogMemoTest;

TEST_F(Mouse, AClickPlacesTheCaretAtTheCharacterUnderIt) {
    memo->AppendLine(L"USB: " + Words(40));
    memo->AppendLine(L"after");
    ASSERT_GE(memo->RowsOfLine(0), 3);
    const std::vector<int> starts = RowStarts(0);
    ASSERT_GE(starts.size(), 2u);

    // The left half of a character on the wrapped line's second row.
    const int target = starts[1] + 2;
    const POINT left = CaretAt({0, target});
    const POINT right = CaretAt({0, target + 1});
    ASSERT_EQ(left.y, right.y);
    // The character must be at least 3 pixels wide, so a point left of its middle lies inside it.
    ASSERT_GE(right.x - left.x, 3);
    // The cursor is moved away first, so only the click can bring it to the target.
    memo->SetCursor({1, 0});
    const int rowHeight = memo->RowHeight();
    // One pixel left of the character's middle and halfway down its row: the left half puts the
    // caret before the character.
    Click({left.x + (right.x - left.x) / 2 - 1, left.y + rowHeight / 2});
    EXPECT_EQ(memo->Cursor(), (Position{0, target}));
    EXPECT_FALSE(memo->HasSelection());
    EXPECT_EQ(GetFocus(), box);

    // Right of a short line: its end. Below the text: the last row, under the point.
    const POINT after = CaretAt({1, 0});
    const POINT second = CaretAt({1, 2});
    // Reset before each click, so each result comes from that click alone.
    memo->SetCursor({0, 0});
    Click({ClientWidth() - 10, after.y + rowHeight / 2});
    EXPECT_EQ(memo->Cursor(), (Position{1, 5}));
    memo->SetCursor({0, 0});
    // Five rows below the last row, at column 2's x: the caret goes to the last row at column 2.
    Click({second.x + 1, after.y + 5 * rowHeight});
    EXPECT_EQ(memo->Cursor(), (Position{1, 2}));
}

TEST_F(Mouse, AClickRightOfARowBrokenInsideAWordReachesItsLastCharacter) {
    memo->AppendLine(L"USB:" + std::wstring(400, L'w'));
    const std::vector<int> starts = RowStarts(0);
    ASSERT_GE(starts.size(), 3u);
    const POINT origin = CaretAt({0, 0});
    const int rowHeight = memo->RowHeight();
    // 3 pixels from the right edge on the second row: the caret goes to that row's end, starts[2],
    // and is drawn on that row, not the next.
    Click({ClientWidth() - 3, origin.y + rowHeight + rowHeight / 2});
    EXPECT_EQ(memo->Cursor(), (Position{0, starts[2]}));
    POINT caret{};
    GetCaretPos(&caret);
    EXPECT_EQ(caret.y, origin.y + rowHeight);
}

TEST_F(Mouse, ShiftClickAndDragSelect) {
    memo->SetText(L"alpha bravo\r\ncharlie delta\r\necho");
    const int rowHeight = memo->RowHeight();
    const POINT a = CaretAt({0, 6});  // "bravo"
    const POINT b = CaretAt({2, 2});
    memo->SetCursor({1, 0});

    // A plain click sets anchor and cursor at {0, 6}; the Shift click then moves only the cursor.
    Click({a.x + 1, a.y + rowHeight / 2});
    EXPECT_EQ(memo->Cursor(), (Position{0, 6}));
    Click({b.x + 1, b.y + rowHeight / 2}, kShift);
    EXPECT_EQ(memo->Anchor(), (Position{0, 6}));
    EXPECT_EQ(memo->Cursor(), (Position{2, 2}));
    EXPECT_EQ(Narrow(memo->SelectedText()), "bravo\r\ncharlie delta\r\nec");

    // A drag from the second line back into the first.
    const POINT from = CaretAt({1, 8});
    const POINT to = CaretAt({0, 2});
    // The cursor starts elsewhere, so the anchor can only come from the press.
    memo->SetCursor({2, 4});
    DragOnScreen(OnScreen(box, {from.x + 1, from.y + rowHeight / 2}),
                 OnScreen(box, {to.x + 1, to.y + rowHeight / 2}));
    // The press sets the anchor at {1, 8} and the release the cursor at {0, 2}; the selection runs
    // backwards.
    EXPECT_EQ(memo->Anchor(), (Position{1, 8}));
    EXPECT_EQ(memo->Cursor(), (Position{0, 2}));
    EXPECT_EQ(Narrow(memo->SelectedText()), "pha bravo\r\ncharlie ");
}

TEST_F(Mouse, ADoubleClickSelectsAWord) {
    memo->SetText(L"USB: alpha bravo charlie");
    const int rowHeight = memo->RowHeight();
    // Column 13 is inside "bravo", which takes columns 11 to 15.
    const POINT inside = CaretAt({0, 13});  // "bravo"
    memo->SetCursor({0, 0});
    DoubleClick({inside.x + 1, inside.y + rowHeight / 2});
    std::string selected = Narrow(memo->SelectedText());
    // Whether the space after the word comes along is the system's habit; the word must.
    if (!selected.empty() && selected.back() == ' ') selected.pop_back();
    EXPECT_EQ(selected, "bravo");
    // The word starts at column 11, whichever end holds the anchor.
    EXPECT_EQ(std::min(memo->Anchor(), memo->Cursor()), (Position{0, 11}));
}

TEST_F(Mouse, TheWheelScrollsTheViewNotTheCaret) {
    for (int i = 0; i < 200; ++i) memo->AppendLine(L"USB: line " + std::to_wstring(i));
    memo->SetCursor({199, 0});
    Drain();
    ASSERT_TRUE(FollowsTheEnd());
    const int end = memo->FirstVisibleRow();
    // 3 is kept if the system query fails.
    UINT perNotch = 3;
    SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &perNotch, 0);
    ASSERT_GT(perNotch, 0u);

    Wheel(WHEEL_DELTA);
    EXPECT_EQ(memo->FirstVisibleRow(), end - static_cast<int>(perNotch));
    Wheel(2 * WHEEL_DELTA);
    // Two notches in one event move twice as far: 3 * perNotch rows above the end in all.
    EXPECT_EQ(memo->FirstVisibleRow(), end - 3 * static_cast<int>(perNotch));
    EXPECT_EQ(memo->Cursor(), (Position{199, 0}));
    EXPECT_EQ(ScrollBarPosition(box), memo->FirstVisibleRow());

    // Ten notches down would pass the end; the view stops at the last full view.
    Wheel(-10 * WHEEL_DELTA);
    EXPECT_EQ(memo->FirstVisibleRow(), end) << "it stops at the end";
    // At the end again, so this append is followed.
    memo->AppendLine(L"USB: follows");
    EXPECT_TRUE(FollowsTheEnd());
}

// Another program (or assistive technology) moves the view by the scroll bar's messages, the
// position in the message as an EDIT takes it.
using Scrolling = LogMemoTest;

TEST_F(Scrolling, ThumbMessagesFromAnotherProgramMoveTheView) {
    for (int i = 0; i < 300; ++i) memo->AppendLine(L"USB: line " + std::to_wstring(i));
    Drain();
    // The position rides in the high word of wParam, so at most 65535 here; thumb tracking moves
    // the view at once.
    SendMessageW(box, WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, 120), 0);
    EXPECT_EQ(memo->FirstVisibleRow(), 120);
    SendMessageW(box, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 100), 0);
    // SB_ENDSCROLL after SB_THUMBPOSITION leaves the view at 100.
    SendMessageW(box, WM_VSCROLL, MAKEWPARAM(SB_ENDSCROLL, 0), 0);
    EXPECT_EQ(memo->FirstVisibleRow(), 100);
    EXPECT_EQ(ScrollBarPosition(box), 100);
}

// --- Edit messages ---------------------------------------------------------------------------

// "ab", "cd", "", "ef": offsets 0-1, break 2-3, 4-5, break 6-7, (8), break 8-9, 10-11; 12 in all.
struct SelectionCase {
    const char* name;
    friend void PrintTo(const SelectionCase& c, std::ostream* out) { *out << c.name; }
    int start;
    int end;
    Position anchor;
    Position cursor;
    Selection reported;
};

class SelectionOffsets : public LogMemoTest, public ::testing::WithParamInterface<SelectionCase> {};

TEST_P(SelectionOffsets, CountALineBreakAsTwo) {
    const SelectionCase& c = GetParam();
    memo->SetText(L"ab\r\ncd\r\n\r\nef");
    // Casting -1 through LPARAM keeps all bits set, which EM_SETSEL takes as the end of the text.
    SendMessageW(box, EM_SETSEL, static_cast<WPARAM>(c.start), static_cast<LPARAM>(c.end));
    EXPECT_EQ(memo->Anchor(), c.anchor);
    EXPECT_EQ(memo->Cursor(), c.cursor);
    EXPECT_EQ(SelectionByMessage(box), c.reported);
    // The return value packs start and end into the low and high words, exact here since every
    // offset is at most 12.
    EXPECT_EQ(SendMessageW(box, EM_GETSEL, 0, 0),
              static_cast<LRESULT>(MAKELONG(c.reported.start, c.reported.end)));
    const std::size_t anchor = memo->OffsetOf(c.anchor);
    const std::size_t cursor = memo->OffsetOf(c.cursor);
    EXPECT_EQ(std::min(anchor, cursor), c.reported.start);
    EXPECT_EQ(std::max(anchor, cursor), c.reported.end);
    // Offsets convert back to the same positions.
    EXPECT_EQ(memo->PositionOf(cursor), c.cursor);
    EXPECT_EQ(memo->PositionOf(anchor), c.anchor);
}

// Backwards keeps the anchor at 5 and reports 4..5; offset 8 is the empty line's start {2, 0}; -1
// selects all 12; 100 is cut to 12.
INSTANTIATE_TEST_SUITE_P(
    LogMemo, SelectionOffsets,
    ::testing::Values(SelectionCase{"Start", 0, 0, {0, 0}, {0, 0}, {0, 0}},
                      SelectionCase{"AfterABreak", 4, 5, {1, 0}, {1, 1}, {4, 5}},
                      SelectionCase{"Backwards", 5, 4, {1, 1}, {1, 0}, {4, 5}},
                      SelectionCase{"OverBreaksAndAnEmptyLine", 2, 8, {0, 2}, {2, 0}, {2, 8}},
                      SelectionCase{"LastLine", 10, 12, {3, 0}, {3, 2}, {10, 12}},
                      SelectionCase{"AllWithMinusOne", 0, -1, {0, 0}, {3, 2}, {0, 12}},
                      SelectionCase{"PastTheEndIsClamped", 11, 100, {3, 1}, {3, 2}, {11, 12}}),
    [](const auto& info) { return std::string(info.param.name); });

using EditMessages = LogMemoTest;

TEST_F(EditMessages, ReplaceSelLeavesTheCaretAfterTheText) {
    memo->SetText(L"alpha\r\nomega");
    SendMessageW(box, EM_SETSEL, 2, 9);  // "pha\r\nom"
    SendMessageW(box, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(L"X\r\nY"));
    // "pha\r\nom" gives way to X, a break and Y, so "al" and "ega" meet the new text; the caret
    // after Y is offset 2 + 1 + 2 + 1 = 6.
    EXPECT_EQ(Narrow(memo->Text()), "alX\r\nYega");
    EXPECT_EQ(memo->Cursor(), (Position{1, 1}));
    EXPECT_EQ(SelectionByMessage(box), (Selection{6, 6}));

    // An empty selection at the end appends, as the window once fed its EDIT.
    const auto length = static_cast<WPARAM>(SendMessageW(box, WM_GETTEXTLENGTH, 0, 0));
    // A collapsed selection at the text's length.
    SendMessageW(box, EM_SETSEL, length, static_cast<LPARAM>(length));
    SendMessageW(box, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L"\r\nUSB: z"));
    EXPECT_EQ(Narrow(memo->Text()), "alX\r\nYega\r\nUSB: z");
    // The leading break in the inserted text starts a third line.
    EXPECT_EQ(memo->LineCount(), 3);
}

TEST_F(EditMessages, ClipboardAndUndoMessagesWorkAsKeysDo) {
    memo->SetText(L"one two");
    SendMessageW(box, EM_SETSEL, 0, 3);
    // WM_COPY copies "one" without changing the text; WM_CUT then removes it.
    SendMessageW(box, WM_COPY, 0, 0);
    EXPECT_EQ(Narrow(ClipboardText(host)), "one");
    SendMessageW(box, WM_CUT, 0, 0);
    EXPECT_EQ(Narrow(memo->Text()), " two");
    SendMessageW(box, EM_SETSEL, 4, 4);
    SendMessageW(box, WM_PASTE, 0, 0);
    EXPECT_EQ(Narrow(memo->Text()), " twoone");
    SendMessageW(box, EM_SETSEL, 0, 1);
    SendMessageW(box, WM_CLEAR, 0, 0);
    EXPECT_EQ(Narrow(memo->Text()), "twoone");

    EXPECT_TRUE(SendMessageW(box, EM_CANUNDO, 0, 0));
    // EM_UNDO takes back the WM_CLEAR and WM_UNDO the paste before it: each undo goes one edit
    // further back.
    SendMessageW(box, EM_UNDO, 0, 0);
    EXPECT_EQ(Narrow(memo->Text()), " twoone");
    SendMessageW(box, WM_UNDO, 0, 0);
    EXPECT_EQ(Narrow(memo->Text()), " two");
}

struct SetTextCase {
    const char* name;
    friend void PrintTo(const SetTextCase& c, std::ostream* out) { *out << c.name; }
    const wchar_t* text;
    std::vector<std::string> lines;
};

class SetTextBreaks : public LogMemoTest, public ::testing::WithParamInterface<SetTextCase> {};

TEST_P(SetTextBreaks, SplitLinesAtEveryKindOfBreak) {
    const SetTextCase& c = GetParam();
    // An old line first, so the test shows WM_SETTEXT replaces the text instead of adding to it.
    memo->AppendLine(L"USB: old");
    EXPECT_TRUE(SendMessageW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(c.text)));
    ASSERT_EQ(memo->LineCount(), static_cast<int>(c.lines.size()));
    std::string joined;
    for (int i = 0; i < memo->LineCount(); ++i) {
        EXPECT_EQ(Narrow(memo->Line(i)), c.lines[static_cast<std::size_t>(i)]) << "line " << i;
        // Any of CR, LF and CRLF splits lines, but the text read back joins them with CRLF.
        joined += (i > 0 ? "\r\n" : "") + c.lines[static_cast<std::size_t>(i)];
    }
    EXPECT_EQ(Narrow(TextByMessage(box)), joined);
    EXPECT_EQ(SendMessageW(box, WM_GETTEXTLENGTH, 0, 0), static_cast<LRESULT>(joined.size()));
    EXPECT_EQ(SendMessageW(box, EM_GETLINECOUNT, 0, 0), memo->LineCount());
}

// A trailing break leaves an empty last line, and empty text leaves one empty line.
INSTANTIATE_TEST_SUITE_P(
    LogMemo, SetTextBreaks,
    ::testing::Values(SetTextCase{"CrLf", L"a\r\nb", {"a", "b"}},
                      SetTextCase{"Lf", L"a\nb", {"a", "b"}},
                      SetTextCase{"Cr", L"a\rb", {"a", "b"}},
                      SetTextCase{"Mixed", L"a\nb\r\nc\rd", {"a", "b", "c", "d"}},
                      SetTextCase{"EmptyLines", L"a\r\n\r\nb\n\nc", {"a", "", "b", "", "c"}},
                      SetTextCase{"TrailingBreak", L"a\r\n", {"a", ""}},
                      SetTextCase{"Empty", L"", {""}}),
    [](const auto& info) { return std::string(info.param.name); });

// Something that changes the text, and what it leaves.
struct ChangeCase {
    const char* name;
    friend void PrintTo(const ChangeCase& c, std::ostream* out) { *out << c.name; }
    // Takes the fixture so a case can type, press keys or send messages with its helpers.
    std::function<void(LogMemoTest&)> change;
    const char* after;
};

class ChangeNotice : public LogMemoTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(ChangeNotice, ReachesTheParent) {
    memo->SetText(L"log");
    memo->SetCursor({0, 3});
    Drain();
    // Reset after the setup text and cursor, so only the change counts.
    heard = Notifications{};
    GetParam().change(*this);
    Drain();
    EXPECT_EQ(Narrow(memo->Text()), GetParam().after);
    EXPECT_GE(heard.changes, 1);
    // The notice must name the box as its sender.
    EXPECT_EQ(heard.sender, box);
}

INSTANTIATE_TEST_SUITE_P(
    LogMemo, ChangeNotice,
    ::testing::Values(ChangeCase{"Append", [](LogMemoTest& t) { t.memo->AppendLine(L"USB: x"); },
                                 "log\r\nUSB: x"},
                      ChangeCase{"Clear", [](LogMemoTest& t) { t.memo->Clear(); }, ""},
                      ChangeCase{"SetText", [](LogMemoTest& t) { SetWindowTextW(t.box, L"new"); },
                                 "new"},
                      ChangeCase{"Typing", [](LogMemoTest& t) { t.Type(L"s"); }, "logs"},
                      ChangeCase{"Return", [](LogMemoTest& t) { t.Press(VK_RETURN); }, "log\r\n"},
                      ChangeCase{"Backspace", [](LogMemoTest& t) { t.Press(VK_BACK); }, "lo"},
                      ChangeCase{"Paste",
                                 [](LogMemoTest& t) {
                                     PutOnClipboard(t.host, L"!");
                                     t.Press('V', kCtrl);
                                 },
                                 "log!"},
                      ChangeCase{"Cut",
                                 [](LogMemoTest& t) {
                                     // Shift+Home from the end selects all of "log", and the cut
                                     // leaves nothing.
                                     t.Press(VK_HOME, kShift);
                                     t.Press('X', kCtrl);
                                 },
                                 ""},
                      ChangeCase{"Undo",
                                 [](LogMemoTest& t) {
                                     t.Type(L"s");
                                     // Reset after typing, so the count belongs to the undo alone.
                                     t.heard = Notifications{};
                                     t.Press('Z', kCtrl);
                                 },
                                 "log"},
                      ChangeCase{"ReplaceSel",
                                 [](LogMemoTest& t) {
                                     SendMessageW(t.box, EM_REPLACESEL, FALSE,
                                                  reinterpret_cast<LPARAM>(L"!"));
                                 },
                                 "log!"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Drawing ---------------------------------------------------------------------------------

// Lines appended one by one, each drawn as it comes (the box scrolls what it shows and draws
// only the new rows), against the same text shown afresh.
struct DrawingCase {
    const char* name;
    friend void PrintTo(const DrawingCase& c, std::ostream* out) { *out << c.name; }
    std::vector<std::wstring> lines;
};

// Numbered short lines.
std::vector<std::wstring> ShortLines(int count) {
    std::vector<std::wstring> lines;
    for (int i = 0; i < count; ++i) lines.push_back(L"USB: message " + std::to_wstring(i));
    return lines;
}

std::vector<std::wstring> MixedLines(int count) {
    std::vector<std::wstring> lines;
    for (int i = 0; i < count; ++i) {
        // Four kinds by turns: a short line, 12 to 24 words, a run of 60 + i copies of one digit,
        // an empty line; i = 2 gives 62 twos.
        switch (i % 4) {
            case 0:
                lines.push_back(L"USB: " + std::to_wstring(i));
                break;
            case 1:
                lines.push_back(L"USB: " + Words(12 + i % 13));
                break;
            case 2:
                lines.push_back(std::wstring(60 + i, L'0' + static_cast<wchar_t>(i % 10)));
                break;
            default:
                lines.push_back(L"");
                break;
        }
    }
    return lines;
}

std::vector<std::wstring> WithALineTallerThanTheView() {
    std::vector<std::wstring> lines = ShortLines(40);
    // 400 words make one line taller than the box, between short lines.
    lines.push_back(L"USB: " + Words(400));
    for (const std::wstring& line : ShortLines(3)) lines.push_back(line);
    return lines;
}

// A second box beside the first, with the same size and font, to draw the same text for
// comparison.
class TwoBoxes : public LogMemoTest {
public:
    void SetUp() override {
        LogMemoTest::SetUp();
        // The base SetUp may have stopped at an ASSERT; then no second box is made.
        if (HasFatalFailure()) return;
        other = MakeBox(kOtherBoxId, 2 * kGap + kBoxWidth);
        // Neither box has the keyboard, so no caret is blinking in the pictures.
        SetFocus(host);
        Drain();
    }

    HWND other = nullptr;
};

class Drawing : public TwoBoxes, public ::testing::WithParamInterface<DrawingCase> {};

TEST_P(Drawing, AppendedLinesLookAsTheSameTextDrawnAfresh) {
    const std::vector<std::wstring>& lines = GetParam().lines;
    for (const std::wstring& line : lines) {
        memo->AppendLine(line);
        // Each append is painted before the next, so the box's own scrolling and partial drawing
        // are what the picture shows.
        UpdateWindow(box);
        Drain();
    }
    LogMemo* fresh = LogMemo::FromWindow(other);
    ASSERT_NE(fresh, nullptr);
    fresh->SetText(Joined(lines));
    // Scrolled to the end of text set all at once, to compare with the box that followed the
    // appends.
    fresh->ScrollToRow(fresh->RowCount());
    UpdateWindow(other);
    Drain();

    ASSERT_EQ(memo->RowCount(), fresh->RowCount());
    EXPECT_TRUE(FollowsTheEnd());
    EXPECT_EQ(memo->FirstVisibleRow(), fresh->FirstVisibleRow());
    const Picture appended = Capture(box);
    // More than 200 ink pixels, so two blank boxes cannot pass as equal.
    EXPECT_GT(Ink(appended), 200) << "the box shows text";
    EXPECT_TRUE(SamePicture(appended, Capture(other)));

    // And as the box itself draws it again whole.
    InvalidateRect(box, nullptr, TRUE);
    UpdateWindow(box);
    Drain();
    EXPECT_TRUE(SamePicture(appended, Capture(box)));
}

INSTANTIATE_TEST_SUITE_P(LogMemo, Drawing,
                         ::testing::Values(DrawingCase{"NotYetFull", ShortLines(12)},
                                           DrawingCase{"ShortLines", ShortLines(120)},
                                           DrawingCase{"WrappedLines", MixedLines(80)},
                                           DrawingCase{"ALineTallerThanTheView",
                                                       WithALineTallerThanTheView()}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TwoBoxes, LinesArrivingBelowAScrolledUpViewLeaveThePictureAlone) {
    for (const std::wstring& line : MixedLines(80)) memo->AppendLine(line);
    // A third of the way down, away from the end, so the appends below must neither move the view
    // nor paint over it.
    memo->ScrollToRow(memo->RowCount() / 3);
    UpdateWindow(box);
    Drain();
    const Picture before = Capture(box);
    EXPECT_GT(Ink(before), 200);
    for (const std::wstring& line : ShortLines(20)) {
        memo->AppendLine(line);
        UpdateWindow(box);
        Drain();
    }
    EXPECT_TRUE(SamePicture(before, Capture(box)));
}

// --- Active Accessibility ----------------------------------------------------------------------

class Accessibility : public LogMemoTest {
public:
    void SetUp() override {
        // COM comes up before the base SetUp and goes after its TearDown, since reading through
        // Active Accessibility needs COM on this thread.
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        LogMemoTest::SetUp();
    }
    void TearDown() override {
        LogMemoTest::TearDown();
        CoUninitialize();
    }
};

TEST_F(Accessibility, TheBoxIsAnEditableTextWhoseValueIsTheText) {
    Heard heard = Hear(box);
    EXPECT_EQ(heard.role, ROLE_SYSTEM_TEXT);
    EXPECT_EQ(heard.value, "");
    EXPECT_TRUE(heard.state & STATE_SYSTEM_FOCUSABLE);
    // SetUp gave the box the focus, so it reads as focused.
    EXPECT_TRUE(heard.state & STATE_SYSTEM_FOCUSED);
    EXPECT_FALSE(heard.state & STATE_SYSTEM_READONLY);

    memo->AppendLine(L"USB: hello");
    EXPECT_EQ(Hear(box).value, "USB: hello");
    memo->AppendLine(L"USB: again");
    EXPECT_EQ(Hear(box).value, "USB: hello\r\nUSB: again");
    // The caret is still at the start after the appends, so the "!" goes first.
    Type(L"!");
    EXPECT_EQ(Hear(box).value, "!USB: hello\r\nUSB: again");

    // The focus moved to the host: the box stays focusable but no longer reads as focused.
    SetFocus(host);
    Drain();
    heard = Hear(box);
    EXPECT_TRUE(heard.state & STATE_SYSTEM_FOCUSABLE);
    EXPECT_FALSE(heard.state & STATE_SYSTEM_FOCUSED);
}

// COM identity: every interface the log's object hands out leads back to the same object, and
// going round through any of them still reads the log's role and value, not the system's plain
// window's.
TEST_F(Accessibility, EveryInterfaceLeadsBackToTheSameObject) {
    memo->AppendLine(L"USB: hello");
    IAccessible* accessible = nullptr;
    ASSERT_TRUE(SUCCEEDED(AccessibleObjectFromWindow(box, static_cast<DWORD>(OBJID_CLIENT),
                                                     __uuidof(IAccessible),
                                                     reinterpret_cast<void**>(&accessible))));
    IUnknown* identity = nullptr;
    // The IUnknown pointer is the object's identity, and every interface's IUnknown must equal it.
    ASSERT_TRUE(SUCCEEDED(
        accessible->QueryInterface(__uuidof(IUnknown), reinterpret_cast<void**>(&identity))));
    struct Asked {
        const char* name;
        IID iid;
    };
    const Asked interfaces[] = {{"IAccessible", __uuidof(IAccessible)},
                                {"IDispatch", __uuidof(IDispatch)},
                                {"IOleWindow", __uuidof(IOleWindow)},
                                {"IEnumVARIANT", __uuidof(IEnumVARIANT)}};
    int held = 0;
    for (const Asked& asked : interfaces) {
        SCOPED_TRACE(asked.name);
        IUnknown* other = nullptr;
        // An interface the object does not give is skipped; held counts the ones it gives.
        if (FAILED(accessible->QueryInterface(asked.iid, reinterpret_cast<void**>(&other)))) {
            continue;
        }
        ++held;
        IUnknown* back = nullptr;
        ASSERT_TRUE(
            SUCCEEDED(other->QueryInterface(__uuidof(IUnknown), reinterpret_cast<void**>(&back))));
        EXPECT_EQ(back, identity);
        back->Release();
        IAccessible* again = nullptr;
        ASSERT_TRUE(SUCCEEDED(
            other->QueryInterface(__uuidof(IAccessible), reinterpret_cast<void**>(&again))));
        const Heard heard = Hear(again);
        EXPECT_EQ(heard.role, ROLE_SYSTEM_TEXT);
        EXPECT_EQ(heard.value, "USB: hello");
        again->Release();
        other->Release();
    }
    EXPECT_GE(held, 3);  // IAccessible, IDispatch and the window's IOleWindow at least

    HWND window = nullptr;
    // The object also leads back to the box's window handle.
    EXPECT_EQ(WindowFromAccessibleObject(accessible, &window), S_OK);
    EXPECT_EQ(window, box);
    identity->Release();
    accessible->Release();
}

// Reading the value must not throw across COM, even when memory runs out: the text is copied
// straight into the string handed out.
TEST_F(Accessibility, TheValueIsReadWithoutAllocating) {
    memo->AppendLine(L"USB: " + Words(30));
    memo->AppendLine(L"USB: two");
    // The object comes straight from the box's WM_GETOBJECT answer, so get_accValue runs on this
    // thread, the one whose thread_local failAllocations flag is set.
    const LRESULT object = SendMessageW(box, WM_GETOBJECT, 0, static_cast<LPARAM>(OBJID_CLIENT));
    ASSERT_GT(object, 0);
    IAccessible* accessible = nullptr;
    ASSERT_TRUE(SUCCEEDED(ObjectFromLresult(object, __uuidof(IAccessible), 0,
                                            reinterpret_cast<void**>(&accessible))));
    VARIANT self;
    VariantInit(&self);
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR value = nullptr;
    HRESULT result = E_FAIL;
    bool thrown = false;
    // Set just around the call and cleared before Release and the checks, which may allocate.
    test::failAllocations = true;
    try {
        result = accessible->get_accValue(self, &value);
    } catch (...) {
        thrown = true;
    }
    test::failAllocations = false;
    accessible->Release();
    EXPECT_FALSE(thrown);
    EXPECT_EQ(result, S_OK);
    // Even with allocations failing, the value is the whole text.
    EXPECT_EQ(FromBstr(value), Narrow(memo->Text()));
}

// --- A long log ------------------------------------------------------------------------------

// Short and wrapped lines by turns, every wrapped one the same width (the numbers are as wide
// whatever their digits), so that the row of each line is known without asking the box; more
// rows than a 16-bit scroll position holds.
constexpr int kLongLines = 20000;
constexpr int kShownAppends = 50;  // the last ones, appended while the box shows

std::wstring LongLogLine(int index) {
    wchar_t number[16];
    // Zero-padded to five digits: 42 becomes "00042".
    swprintf(number, 16, L"%05d", index);
    // Even lines are short and odd ones add 70 words and wrap; index 12345 is a wrapped line.
    if (index % 2 == 0) return L"USB: line " + std::wstring(number);
    return L"USB: line " + std::wstring(number) + L" " + Words(70);
}

class LongLog : public LogMemoTest {
public:
    void SetUp() override {
        LogMemoTest::SetUp();
        if (HasFatalFailure()) return;
        // Hidden while most lines arrive: under Wine each redrawn scroll bar costs milliseconds,
        // which is a matter for the benchmarks, not for what the box holds.
        ShowWindow(box, SW_HIDE);
        // 19950 lines appended while the box is hidden.
        for (int i = 0; i < kLongLines - kShownAppends; ++i) memo->AppendLine(LongLogLine(i));
        ShowWindow(box, SW_SHOWNA);
        SetFocus(box);
        // The last 50 arrive with the box shown and focused, drained every tenth line so the queue
        // stays short.
        for (int i = kLongLines - kShownAppends; i < kLongLines; ++i) {
            memo->AppendLine(LongLogLine(i));
            if (i % 10 == 0) Drain();
        }
        Drain();
        wrapped = memo->RowsOfLine(1);
    }

    // The line shown at a row, counted from the lines' known sizes.
    int LineAtRow(int row) const {
        const int perPair = 1 + wrapped;
        return row / perPair * 2 + (row % perPair == 0 ? 0 : 1);
    }

    int wrapped = 0;
};

TEST_F(LongLog, TwentyThousandLinesKeepTheirTextAndRows) {
    ASSERT_GE(wrapped, 2);
    ASSERT_EQ(memo->LineCount(), kLongLines);
    for (int i : {0, 1, 2, 4999, 10000, 12345, kLongLines - kShownAppends, kLongLines - 1}) {
        EXPECT_EQ(memo->Line(i), LongLogLine(i)) << "line " << i;
        EXPECT_EQ(memo->RowsOfLine(i), i % 2 == 1 ? wrapped : 1) << "line " << i;
    }
    // 10000 pairs of 1 + wrapped rows.
    EXPECT_EQ(memo->RowCount(), kLongLines / 2 * (1 + wrapped));
    EXPECT_EQ(SendMessageW(box, EM_GETLINECOUNT, 0, 0), memo->RowCount());

    std::size_t length = 0;
    for (int i = 0; i < kLongLines; ++i) length += LongLogLine(i).size();
    // One two-character break between neighbouring lines: 19999 breaks.
    length += 2 * (kLongLines - 1);
    EXPECT_EQ(memo->TextLength(), length);
    EXPECT_EQ(SendMessageW(box, WM_GETTEXTLENGTH, 0, 0), static_cast<LRESULT>(length));
    EXPECT_EQ(memo->Text().size(), length);
    // A round trip through offsets deep in the log.
    EXPECT_EQ(memo->PositionOf(memo->OffsetOf({12345, 7})), (Position{12345, 7}));
    EXPECT_TRUE(FollowsTheEnd());
    EXPECT_EQ(ScrollBarPosition(box), memo->FirstVisibleRow());

    // The top row, clicked, is on the line that the rows above it say.
    memo->ScrollToRow(12001);
    Drain();
    // Near the top-left of the client area, on the first shown row.
    Click({1, 3});
    EXPECT_EQ(memo->Cursor().line, LineAtRow(12001));
    EXPECT_EQ(memo->FirstVisibleRow(), 12001);
}

TEST_F(LongLog, DraggingTheThumbShowsThatPartBeyondSixteenBitPositions) {
    const int last = memo->RowCount() - memo->VisibleRows();
    // Past 65535, so the position cannot fit a message's 16-bit field.
    ASSERT_GT(last, 80000) << "the log is to reach past what 16 bits hold";
    SCROLLBARINFO bar{};
    bar.cbSize = sizeof(bar);
    ASSERT_TRUE(GetScrollBarInfo(box, OBJID_VSCROLL, &bar));
    const LONG x = (bar.rcScrollBar.left + bar.rcScrollBar.right) / 2;
    const LONG thumbHalf = (bar.xyThumbBottom - bar.xyThumbTop) / 2;
    // The thumb's centre: xyThumbTop and xyThumbBottom are measured from the scroll bar's top.
    const POINT thumb{x, bar.rcScrollBar.top + bar.xyThumbTop + thumbHalf};
    // Three quarters of the way along the track.
    const LONG trackTop = bar.rcScrollBar.top + bar.dxyLineButton + thumbHalf;
    // The thumb's centre can travel from below the top arrow to above the bottom arrow, each
    // dxyLineButton high.
    const LONG trackBottom = bar.rcScrollBar.bottom - bar.dxyLineButton - thumbHalf;
    const POINT target{x, trackTop + (trackBottom - trackTop) * 3 / 4};
    DragOnScreen(thumb, target);

    const int first = memo->FirstVisibleRow();
    // Within 2% of three quarters of the last first row.
    EXPECT_NEAR(first, last * 3 / 4, last / 50) << "of " << last;
    // Past 65535: the position reached is larger than 16 bits hold.
    EXPECT_GT(first, 65535);
    EXPECT_EQ(ScrollBarPosition(box), first);
    EXPECT_EQ(SendMessageW(box, EM_GETFIRSTVISIBLELINE, 0, 0), first) << "rows, as an EDIT's";

    // What shows at the top is that row's line.
    Click({1, 3});
    EXPECT_EQ(memo->Cursor().line, LineAtRow(first));
    EXPECT_EQ(memo->FirstVisibleRow(), first) << "a click on a whole row does not scroll";

    // Lines arriving there do not pull the view away; the end is still reachable.
    memo->AppendLine(L"USB: one more");
    EXPECT_EQ(memo->FirstVisibleRow(), first);
    Press(VK_END, kCtrl);
    // The appended line is index 20000 and "USB: one more" is 13 characters; Ctrl+End goes there
    // and the view follows the end again.
    EXPECT_EQ(memo->Cursor(), (Position{kLongLines, 13}));
    EXPECT_TRUE(FollowsTheEnd());
}

TEST_F(LongLog, AWiderBoxWrapsEveryLineAgain) {
    SetBoxWidth(2 * kBoxWidth);
    // Twice the width: the long lines take fewer rows.
    const int wider = memo->RowsOfLine(1);
    EXPECT_LT(wider, wrapped);
    EXPECT_EQ(memo->RowsOfLine(kLongLines - 1), wider);
    EXPECT_EQ(memo->RowCount(), kLongLines / 2 * (1 + wider));
    EXPECT_EQ(ScrollBarPosition(box), memo->FirstVisibleRow());
    memo->Clear();
    EXPECT_EQ(memo->LineCount(), 1);
    // After Clear, one empty line in one row, shown from the top.
    EXPECT_EQ(memo->RowCount(), 1);
    EXPECT_EQ(memo->FirstVisibleRow(), 0);
    EXPECT_TRUE(memo->IsEmpty());
}

}  // namespace
}  // namespace test
}  // namespace ravavu
