// The log box beside the system's multi-line EDIT, the control it stands in for: the same text in
// both, the same real keys and clicks (SendInput, through the thread's message loop) into each,
// and then the same text, selection, caret end and top row, except where a row names a
// difference on purpose and why. Under Wine the EDIT is Wine's own; rows say where Windows'
// is known to differ.
#include <windows.h>

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "BoxHost.h"
#include "Input.h"
#include "LogMemo.h"
#include "Messages.h"

namespace ravavu::test {
namespace {

// What a box ends with, read through the edit messages (and, for the caret's end of the
// selection, where the caret shows).
struct State {
    std::wstring text;
    DWORD start = 0;
    DWORD end = 0;
    DWORD caret = 0;
    LRESULT topRow = 0;

    friend bool operator==(const State& a, const State& b) {
        return a.text == b.text && a.start == b.start && a.end == b.end && a.caret == b.caret &&
               a.topRow == b.topRow;
    }
    friend void PrintTo(const State& s, std::ostream* out) {
        // A long text by its length and end: the edits of these rows happen near its start.
        const std::string text = Narrow(s.text.size() <= 60 ? s.text : s.text.substr(0, 40));
        *out << "selection " << s.start << ".." << s.end << ", caret " << s.caret << ", top row "
             << s.topRow << ", text \"" << text
             << (s.text.size() <= 60 ? "\"" : "...\" (" + std::to_string(s.text.size()) + ")");
    }
};

// What may differ on purpose in a row.
enum class Differs { Nothing, Text, Selection, TopRow };

struct Row {
    const char* name;
    std::wstring text;  // lines joined by "\r\n"; "@wrap" stands for Wrapped()
    int start;          // the caret's offset before the steps, as EM_SETSEL counts
    // Steps, by spaces: a key by its name (Left Right Up Down Home End PgUp PgDn Del Ins BS Ret,
    // or a letter), after ^ for Ctrl and + for Shift; t:TEXT types TEXT (_ a space); DC:N
    // double-clicks the middle of character N; SC:N clicks it with Shift; R:N clicks right of
    // the text in the view's row N, DR:N double-clicks there.
    const char* steps;
    Differs differs = Differs::Nothing;
    const char* why = "";  // why, when something differs
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class BesideTheEdit : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override {
        host = SharedHost();
        ASSERT_NE(host, nullptr);
        font = Tahoma(8);  // the window's, in both
        ASSERT_NE(font, nullptr);
        ours = LogMemo::Create(WS_EX_CLIENTEDGE, WS_VISIBLE | WS_TABSTOP | WS_VSCROLL, host, 1,
                               kGap, kGap, kBoxWidth, kBoxHeight);
        // The styles the log box imitates: multi-line, wrapping, a vertical scroll bar.
        stock = CreateWindowExW(
            WS_EX_CLIENTEDGE, L"EDIT", L"",
            WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL,
            2 * kGap + kBoxWidth, kGap, kBoxWidth, kBoxHeight, host, reinterpret_cast<HMENU>(2),
            GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(ours, nullptr);
        ASSERT_NE(stock, nullptr);
        // The common controls' EDIT, not the older one of user32: the test's manifest asks for
        // them as the program's does, and the class name leads there.
        ACTCTX_SECTION_KEYED_DATA redirected{};
        redirected.cbSize = sizeof(redirected);
        ASSERT_TRUE(FindActCtxSectionStringW(
            0, nullptr, ACTIVATION_CONTEXT_SECTION_WINDOW_CLASS_REDIRECTION, L"Edit", &redirected))
            << "EDIT is not the common controls' version 6";
        SendMessageW(stock, EM_SETLIMITTEXT, 0, 0);
        for (HWND box : {ours, stock}) {
            SendMessageW(box, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
        }
        if (GetForegroundWindow() != host) SetForegroundWindow(host);
        ASSERT_TRUE(PumpMessagesUntil([&] { return GetForegroundWindow() == host; }))
            << "the test's window did not get the keyboard";
        Drain();
    }

    void TearDown() override {
        for (HWND box : {ours, stock}) {
            if (box != nullptr) DestroyWindow(box);
        }
        Drain();
        if (font != nullptr) DeleteObject(font);
    }

    void Drain() {
        EXPECT_TRUE(PumpMessagesUntil([] { return HIWORD(GetQueueStatus(QS_ALLINPUT)) == 0; }))
            << "the message queue never emptied";
    }

    void Send(std::vector<INPUT> inputs) {
        const UINT sent = SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
        ASSERT_EQ(sent, inputs.size()) << "SendInput refused: " << GetLastError();
        Drain();
    }

    // A line that wraps in both boxes at the same space, whatever their margins: its first row
    // ends well inside the box, and the word after it is wider than that gap.
    std::wstring Wrapped() {
        HDC dc = GetDC(ours);
        HGDIOBJ old = SelectObject(dc, font);
        const auto width = [&](const std::wstring& text) {
            SIZE size{};
            GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
            return static_cast<int>(size.cx);
        };
        RECT client{};
        GetClientRect(ours, &client);
        std::wstring row = L"USB:";
        for (int i = 0; width(row + L" word" + std::to_wstring(i)) < client.right - 80; ++i) {
            row += L" word" + std::to_wstring(i);
        }
        std::wstring wide = L"W";
        while (width(wide) < 100) wide += L'W';
        SelectObject(dc, old);
        ReleaseDC(ours, dc);
        return row + L" " + wide + L" tail end";
    }

    // The middle of character `index` of a box, on the screen: between where the caret shows
    // before and after it. Moves the caret.
    POINT MiddleOf(HWND box, int index) {
        POINT left{}, right{};
        SendMessageW(box, EM_SETSEL, index, index);
        EXPECT_TRUE(GetCaretPos(&left));
        SendMessageW(box, EM_SETSEL, index + 1, index + 1);
        EXPECT_TRUE(GetCaretPos(&right));
        POINT middle{(left.x + right.x) / 2, left.y + RowHeight(box) / 2};
        ClientToScreen(box, &middle);
        return middle;
    }

    // Near the right edge of a box, in the middle of the view's row `row`, on the screen.
    POINT RightOfRow(HWND box, int row) {
        RECT client{};
        GetClientRect(box, &client);
        const int height = RowHeight(box);
        POINT point{client.right - 3, row * height + height / 2};
        ClientToScreen(box, &point);
        return point;
    }

    int RowHeight(HWND box) {
        TEXTMETRICW metrics{};
        HDC dc = GetDC(box);
        HGDIOBJ old = SelectObject(dc, font);
        GetTextMetricsW(dc, &metrics);
        SelectObject(dc, old);
        ReleaseDC(box, dc);
        return metrics.tmHeight;
    }

    void Key(const std::string& step) {
        std::size_t at = 0;
        bool control = false, shift = false;
        for (; at < step.size() && (step[at] == '^' || step[at] == '+'); ++at) {
            (step[at] == '^' ? control : shift) = true;
        }
        const std::string name = step.substr(at);
        static const std::pair<const char*, WORD> kKeys[] = {
            {"Left", VK_LEFT},  {"Right", VK_RIGHT}, {"Up", VK_UP},      {"Down", VK_DOWN},
            {"Home", VK_HOME},  {"End", VK_END},     {"PgUp", VK_PRIOR}, {"PgDn", VK_NEXT},
            {"Del", VK_DELETE}, {"Ins", VK_INSERT},  {"BS", VK_BACK},    {"Ret", VK_RETURN}};
        WORD key = 0;
        for (const auto& [keyName, code] : kKeys) {
            if (name == keyName) key = code;
        }
        if (key == 0 && name.size() == 1) key = static_cast<WORD>(name[0]);
        ASSERT_NE(key, 0) << "no key " << step;
        std::vector<INPUT> inputs;
        if (control) inputs.push_back(KeyInput(VK_CONTROL, false));
        if (shift) inputs.push_back(KeyInput(VK_SHIFT, false));
        inputs.push_back(KeyInput(key, false));
        inputs.push_back(KeyInput(key, true));
        if (shift) inputs.push_back(KeyInput(VK_SHIFT, true));
        if (control) inputs.push_back(KeyInput(VK_CONTROL, true));
        Send(inputs);
    }

    // Mouse steps click where they were measured before the caret was placed.
    void Step(const std::string& step, const std::vector<POINT>& points, std::size_t& nextPoint) {
        const std::size_t colon = step.find(':');
        const std::string verb = step.substr(0, colon);
        const std::string argument = colon == std::string::npos ? "" : step.substr(colon + 1);
        if (verb == "t") {
            for (char c : argument) {
                const SHORT scan = VkKeyScanW(c == '_' ? L' ' : static_cast<wchar_t>(c));
                ASSERT_NE(scan, -1) << "no key types " << c;
                Key(std::string((HIBYTE(scan) & 1) ? "+" : "") + char(LOBYTE(scan)));
            }
        } else if (verb == "DC" || verb == "DR") {
            const POINT at = points[nextPoint++];
            Send({MouseInput(at, 0), MouseInput(at, MOUSEEVENTF_LEFTDOWN),
                  MouseInput(at, MOUSEEVENTF_LEFTUP), MouseInput(at, MOUSEEVENTF_LEFTDOWN),
                  MouseInput(at, MOUSEEVENTF_LEFTUP)});
        } else if (verb == "R") {
            const POINT at = points[nextPoint++];
            Send({MouseInput(at, 0), MouseInput(at, MOUSEEVENTF_LEFTDOWN),
                  MouseInput(at, MOUSEEVENTF_LEFTUP)});
        } else if (verb == "SC") {
            const POINT at = points[nextPoint++];
            Send({KeyInput(VK_SHIFT, false), MouseInput(at, 0),
                  MouseInput(at, MOUSEEVENTF_LEFTDOWN), MouseInput(at, MOUSEEVENTF_LEFTUP),
                  KeyInput(VK_SHIFT, true)});
        } else {
            Key(step);
        }
    }

    // The row's text and caret in `box`, its steps sent to it, and what it ends with.
    State Run(HWND box, const Row& row, const std::wstring& text, int start) {
        EXPECT_TRUE(SetWindowTextW(box, text.c_str()));
        SetFocus(box);
        EXPECT_TRUE(PumpMessagesUntil([&] { return GetFocus() == box; }));
        std::vector<std::string> steps;
        std::vector<POINT> points;
        std::stringstream in(row.steps);
        for (std::string step; in >> step;) {
            steps.push_back(step);
            if (step.rfind("DC:", 0) == 0 || step.rfind("SC:", 0) == 0) {
                points.push_back(MiddleOf(box, std::stoi(step.substr(3))));
            } else if (step.rfind("R:", 0) == 0 || step.rfind("DR:", 0) == 0) {
                points.push_back(RightOfRow(box, std::stoi(step.substr(step.find(':') + 1))));
            }
        }
        SendMessageW(box, EM_SETSEL, start, start);
        SendMessageW(box, EM_SCROLLCARET, 0, 0);
        Drain();
        std::size_t nextPoint = 0;
        for (const std::string& step : steps) {
            Step(step, points, nextPoint);
            if (::testing::Test::HasFatalFailure()) return {};
        }
        State state;
        const LRESULT length = SendMessageW(box, WM_GETTEXTLENGTH, 0, 0);
        state.text.assign(static_cast<std::size_t>(length) + 1, L'\0');
        state.text.resize(static_cast<std::size_t>(SendMessageW(
            box, WM_GETTEXT, state.text.size(), reinterpret_cast<LPARAM>(&state.text[0]))));
        SendMessageW(box, EM_GETSEL, reinterpret_cast<WPARAM>(&state.start),
                     reinterpret_cast<LPARAM>(&state.end));
        state.topRow = SendMessageW(box, EM_GETFIRSTVISIBLELINE, 0, 0);
        state.caret = state.end;
        if (state.start != state.end) {
            // Which end the caret is at: where it shows.
            POINT caret{};
            EXPECT_TRUE(GetCaretPos(&caret));
            // The EDIT has no point for the end of the text: a caret there is at no other end.
            const auto at = [&](DWORD index) {
                if (LogMemo* memo = LogMemo::FromWindow(box)) {
                    return memo->OffsetOf(memo->Cursor()) == index;
                }
                const LRESULT point = SendMessageW(box, EM_POSFROMCHAR, index, 0);
                return point != -1 && static_cast<short>(LOWORD(point)) == caret.x &&
                       static_cast<short>(HIWORD(point)) == caret.y;
            };
            const bool atStart = at(state.start);
            const bool atEnd = state.end == static_cast<DWORD>(length) && !LogMemo::FromWindow(box)
                                   ? !atStart
                                   : at(state.end);
            EXPECT_NE(atEnd, atStart) << "cannot tell the caret's end of the selection";
            state.caret = atStart ? state.start : state.end;
        }
        return state;
    }

    HWND host = nullptr;
    HWND ours = nullptr;
    HWND stock = nullptr;
    HFONT font = nullptr;
};

TEST_P(BesideTheEdit, EndsAsTheStockControlDoes) {
    const Row& row = GetParam();
    const std::wstring text = row.text == L"@wrap" ? Wrapped() : row.text;
    const State expected = Run(stock, row, text, row.start);
    const State actual = Run(ours, row, text, row.start);
    if (row.differs == Differs::Nothing) {
        EXPECT_EQ(actual, expected);
        return;
    }
    // A difference on purpose: that one (a different text may also leave the caret elsewhere),
    // and nothing else.
    SCOPED_TRACE(row.why);
    SCOPED_TRACE("ours: " + ::testing::PrintToString(actual) +
                 "; the EDIT's: " + ::testing::PrintToString(expected));
    const bool textDiffers = actual.text != expected.text;
    const bool selectionDiffers = actual.start != expected.start || actual.end != expected.end ||
                                  actual.caret != expected.caret;
    const bool topRowDiffers = actual.topRow != expected.topRow;
    EXPECT_EQ(textDiffers, row.differs == Differs::Text);
    if (row.differs != Differs::Text) {
        EXPECT_EQ(selectionDiffers, row.differs == Differs::Selection);
    }
    EXPECT_EQ(topRowDiffers, row.differs == Differs::TopRow);
}

// Three short lines, so that the two boxes' margins cannot wrap them differently.
const std::wstring kLines = L"USB: one two\r\nab\r\nUSB: three four";
// A hundred one-row lines: pages.
std::wstring Hundred() {
    std::wstring text;
    for (int i = 0; i < 100; ++i) text += (i > 0 ? L"\r\n" : L"") + std::to_wstring(i) + L" row";
    return text;
}

constexpr const char* kPageScroll =
    "the log scrolls a page with the caret as Windows' EDIT does; Wine's EDIT scrolls only as "
    "far as the caret needs";

INSTANTIATE_TEST_SUITE_P(
    Win32, BesideTheEdit,
    ::testing::Values(
        // -- Rows and lines
        Row{"HomeAndEnd", kLines, 7, "End +Home"}, Row{"UpOnTheFirstRow", kLines, 5, "Up"},
        Row{"DownOnTheLastRow", kLines, 23, "Down"},
        Row{"ShiftUpOnTheFirstRow", kLines, 5, "+Left +Up"},
        Row{"DownKeepsTheColumnOverAShortLine", kLines, 9, "Down Down"},
        Row{"ShiftEndShiftDown", kLines, 2, "+End +Down"},
        Row{"CtrlHomeAndCtrlEnd", kLines, 7, "^End ^+Home"},
        // -- A line wrapped into rows
        Row{"EndOnARowBrokenAtASpace", L"@wrap", 2, "End"},
        Row{"HomeOnTheSecondRow", L"@wrap", 0, "Down Home"},
        Row{"DownIntoTheSecondRowAndUpAgain", L"@wrap", 6, "Down Up"},
        Row{"ClickRightOfARowBrokenAtASpace", L"@wrap", 0, "R:0"},
        Row{"DoubleClickRightOfARowBrokenAtASpace", L"@wrap", 0, "DR:0"},
        // -- Characters, words and selections
        Row{"ShiftSelectionsGrowAndShrink", kLines, 5, "+Right +Right +Left"},
        Row{"LeftWithASelection", kLines, 5, "+Right +Right Left"},
        Row{"RightWithASelection", kLines, 8, "+Left +Left Right"},
        Row{"WordRight", L"USB: foo.bar baz, qux", 0, "^Right ^Right ^Right ^Right"},
        Row{"WordLeft", L"USB: foo.bar baz, qux", 21, "^Left ^Left ^Left ^Left"},
        Row{"WordRightAtALineEnd", L"ab cd\r\nef", 3, "^Right ^Right ^Right"},
        Row{"WordLeftAcrossALineStart", L"ab cd\r\nef", 7, "^Left ^Left"},
        Row{"ShiftWordRight", L"one  two three", 0, "^+Right ^+Right"},
        // -- Pages and the view
        Row{"PageDownTwiceThenUp", Hundred(), 0, "PgDn PgDn PgUp"},
        Row{"DownPastTheViewScrollsARow", Hundred(), 222, "Down Down"},  // from line 29
        // -- The mouse
        Row{"DoubleClickOnAWord", L"ab foo.bar baz", 0, "DC:4"},
        Row{"DoubleClickOnTheLastWord", L"ab foo.bar baz", 0, "DC:12"},
        Row{"DoubleClickOnSpaces", L"ab   cd", 0, "DC:3"},
        Row{"ShiftClickExtends", kLines, 2, "SC:20"},
        // -- Deleting, typing, undo
        Row{"DeleteBeforeACombiningAccent", L"ae\x0301z", 1, "Del"},
        Row{"BackspaceAfterACombiningAccent", L"ae\x0301z", 3, "BS"},
        Row{"DeleteASelection", kLines, 5, "+^Right Del"},
        Row{"BackspaceJoinsLines", kLines, 14, "BS"}, Row{"ReturnBreaksTheLine", kLines, 7, "Ret"},
        Row{"TypingReplacesTheSelection", kLines, 5, "+^Right t:xy"},
        Row{"TypingAndCtrlZ", kLines, 3, "t:xy ^Z"},
        Row{"DeleteAndCtrlZ", kLines, 5, "+^Right Del ^Z"},
        Row{"CutAndPaste", kLines, 5, "+Right +Right ^X Right ^V"},
        Row{"SelectAll", kLines, 3, "^A"},
        Row{"ShiftDeleteCutsAndShiftInsertPastes", kLines, 5, "+Right +Right +Del Right +Ins"},
        // Windows' EDIT types U+007F (shown as a box) here; Wine's ignores it, as the log does.
        Row{"CtrlBackspace", kLines, 8, "^BS"},
        // -- On purpose
        Row{"CtrlZTwice", kLines, 3, "t:xy ^Z ^Z", Differs::Text,
            "the log keeps a history of edits and goes further back; the EDIT keeps one edit, "
            "and a second Ctrl+Z takes the first back"},
        Row{"CtrlY", kLines, 3, "t:xy ^Z ^Y", Differs::Text,
            "Ctrl+Y redoes in the log; the EDIT has no redo"},
        Row{"TypingTwoWordsAndCtrlZ", kLines, 3, "t:ab_cd ^Z", Differs::Text,
            "the log takes typing back a word at a time, the EDIT all that was typed at once"},
        Row{"DeleteInASurrogatePair", L"a\xD83D\xDE00z", 1, "Del", Differs::Text,
            "the log deletes the whole pair, one character; Wine's EDIT deletes one UTF-16 unit "
            "and leaves half a character"},
        Row{"RightOverASurrogatePair", L"a\xD83D\xDE00z", 1, "Right", Differs::Selection,
            "the log steps over the pair, Wine's EDIT into its middle"},
        // Windows' EDIT scrolls a page with the caret (the caret keeps its place on the screen);
        // Wine's scrolls only as far as it must to show the caret.
        Row{"PageDown", Hundred(), 0, "PgDn", Differs::TopRow, kPageScroll},
        Row{"ShiftPageDown", Hundred(), 2, "+PgDn", Differs::TopRow, kPageScroll},
        Row{"CtrlEndThenPageUp", Hundred(), 0, "^End PgUp", Differs::TopRow, kPageScroll}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ravavu::test
