// The Windows window where things go wrong around it: a control the system refuses to create, a
// change of screen resolution, ticks slower than their interval, the log out of memory.
#include <windows.h>

#include <commctrl.h>

#include <map>
#include <string>

#include "ErrorBox.h"
#include "FailingAllocations.h"
#include "WindowFixture.h"

namespace ravavu::test {
namespace {

// ---- A control that cannot be created ----

const wchar_t* refusedClass = nullptr;

// The system asks this hook before it creates a window of the thread; nonzero refuses it.
LRESULT CALLBACK RefuseOneClass(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND && refusedClass != nullptr) {
        const auto* create = reinterpret_cast<CBT_CREATEWNDW*>(lParam);
        const wchar_t* name = create->lpcs->lpszClass;
        if (!IS_INTRESOURCE(name) && lstrcmpiW(name, refusedClass) == 0) return 1;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

class RefusedControl : public ::testing::TestWithParam<const wchar_t*> {};

// The constructor fails and leaves nothing behind that points at the dead object: Form3 is null
// (the error box asks it for its owner), no window of the form's class is left, nothing asks the
// message loop to end (the error box would close at once), and a window can be made again.
TEST_P(RefusedControl, LeavesNothingOfTheWindowBehind) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
    ResetLink();
    vc::InProcessBus::Reset();
    refusedClass = GetParam();
    HHOOK hook = SetWindowsHookExW(WH_CBT, &RefuseOneClass, nullptr, GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    std::unique_ptr<TForm3> window;
    EXPECT_THROW(window = std::make_unique<TForm3>(), std::runtime_error);
    UnhookWindowsHookEx(hook);
    refusedClass = nullptr;

    EXPECT_EQ(Form3, nullptr);
    EXPECT_EQ(FindWindowW(L"TForm3", nullptr), nullptr);
    EXPECT_EQ(ReaderThread, nullptr);  // FormCreate never ran
    EXPECT_FALSE(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));

    window = std::make_unique<TForm3>();
    EXPECT_EQ(Form3, window.get());
    window.reset();
    ASSERT_TRUE(ReaderThread->WaitForExit(std::chrono::seconds(10)));
    ReaderThread.reset();
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
    ResetLink();
}

INSTANTIATE_TEST_SUITE_P(Window, RefusedControl,
                         ::testing::Values(L"Button", L"RavavuLogMemo", L"msctls_statusbar32"),
                         [](const auto& info) {
                             return Narrow(info.param) == "msctls_statusbar32"
                                        ? std::string("StatusBar")
                                        : Narrow(info.param);
                         });

// ---- Another screen resolution ----

// What each control held when it was handed its new font.
std::map<HWND, bool> heldALiveFont;

LRESULT CALLBACK RecordFontChange(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                  DWORD_PTR) {
    if (message == WM_SETFONT) {
        const auto held = reinterpret_cast<HGDIOBJ>(SendMessageW(hwnd, WM_GETFONT, 0, 0));
        heldALiveFont[hwnd] = GetObjectType(held) == OBJ_FONT;
    }
    return DefSubclassProc(hwnd, message, wParam, lParam);
}

using WindowFaults = WindowFixture;

// No control is left holding a deleted font, and the old one does not outlive the change.
TEST_F(WindowFaults, ResolutionChangeDeletesTheOldFontOnlyOnceNoControlHoldsIt) {
    const auto oldFont = reinterpret_cast<HGDIOBJ>(SendMessageW(window->Memo1, WM_GETFONT, 0, 0));
    ASSERT_EQ(GetObjectType(oldFont), static_cast<DWORD>(OBJ_FONT));
    const HWND controls[] = {window->Label1,  window->Edit1,      window->Button1,
                             window->Button5, window->StatusBar1, window->Memo1};
    heldALiveFont.clear();
    for (HWND control : controls) SetWindowSubclass(control, &RecordFontChange, 1, 0);

    RECT frame;
    GetWindowRect(window->Handle(), &frame);
    frame.right = frame.left + 480;
    frame.bottom = frame.top + 950;
    SendMessageW(window->Handle(), WM_DPICHANGED, MAKEWPARAM(144, 144),
                 reinterpret_cast<LPARAM>(&frame));
    for (HWND control : controls) {
        RemoveWindowSubclass(control, &RecordFontChange, 1);
        ASSERT_EQ(heldALiveFont.count(control), 1u) << Text(control);
        EXPECT_TRUE(heldALiveFont[control]) << "'" << Text(control) << "' held a deleted font";
    }
    const auto newFont = reinterpret_cast<HGDIOBJ>(SendMessageW(window->Memo1, WM_GETFONT, 0, 0));
    EXPECT_NE(newFont, oldFont);
    EXPECT_EQ(GetObjectType(newFont), static_cast<DWORD>(OBJ_FONT));
    EXPECT_EQ(GetObjectType(oldFont), 0u) << "the old font was not deleted";
}

// ---- Ticks slower than their interval ----

constexpr UINT_PTR kSlowId = 2;

// Every question the tick asks the label takes 3 ms: with a report each tick, every tick is
// longer than Timer1's interval.
LRESULT CALLBACK SlowLabel(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                           DWORD_PTR) {
    if (message == WM_GETTEXTLENGTH) Sleep(3);
    return DefSubclassProc(hwnd, message, wParam, lParam);
}

std::size_t queuedAtPaint = 0;
bool painted = false;

LRESULT CALLBACK NotePaint(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                           DWORD_PTR) {
    if (message == WM_PAINT && !painted) {
        painted = true;
        queuedAtPaint = QueueSize();
    }
    return DefSubclassProc(hwnd, message, wParam, lParam);
}

// The loop takes posted messages (the ticks) before painting and input: each tick must let the
// next one be posted only once it is done, or slow ticks leave no room for anything else.
TEST_F(WindowFaults, SlowTicksLeaveRoomForPainting) {
    auto controller = Attach();
    ConnectAndIdentify();
    window->Show();
    ASSERT_TRUE(PumpUntil([&] { return !GetUpdateRect(window->Handle(), nullptr, FALSE); }));
    constexpr std::size_t kReports = 60;  // the controller's input buffer holds 64
    for (std::size_t i = 0; i < kReports; ++i) controller->SendAnnouncement();
    ASSERT_TRUE(PumpUntil([&] { return QueueSize() == kReports; }));

    SetWindowSubclass(window->Label1, &SlowLabel, kSlowId, 0);
    SetWindowSubclass(window->Button1, &NotePaint, kSlowId, 0);
    painted = false;
    window->Timer1 = std::make_unique<PumpTimer>(window->Handle(), WM_TIMER1, 1);
    InvalidateRect(window->Button1, nullptr, TRUE);
    EXPECT_TRUE(PumpUntil([&] { return painted; }));
    StopTimer();
    RemoveWindowSubclass(window->Label1, &SlowLabel, kSlowId);
    RemoveWindowSubclass(window->Button1, &NotePaint, kSlowId);
    // Painted within the first few ticks, not once the queue had drained.
    EXPECT_GT(queuedAtPaint, kReports - 10);
}

// ---- The log out of memory ----

std::string boxMessage;
bool boxSeen = false;

// Runs from the error box's own loop, which dispatches the thread's timers: notes its message
// and closes it.
void CALLBACK CloseTheErrorBox(HWND, UINT, UINT_PTR timer, DWORD) {
    HWND box = FindWindowW(L"#32770", kApplicationTitle);
    if (box == nullptr || !IsWindowVisible(box) || boxSeen) return;
    boxSeen = true;
    KillTimer(nullptr, timer);
    for (HWND child = FindWindowExW(box, nullptr, L"Static", nullptr); child != nullptr;
         child = FindWindowExW(box, child, L"Static", nullptr)) {
        if (GetWindowTextLengthW(child) > 0) boxMessage = Text(child);
    }
    PostMessageW(box, WM_COMMAND, IDOK, 0);
}

// A failure inside the log's own message handling (here a text too long for the memory left, as
// a huge paste or a screen reader's WM_SETTEXT may bring) is shown in the window's error box as
// every handler's is, and the log goes on working.
TEST_F(WindowFaults, ALogOutOfMemoryShowsTheErrorBox) {
    SetWindowTextW(window->Memo1, L"USB: kept");
    const std::wstring huge(std::size_t(1) << 20, L'x');
    boxSeen = false;
    boxMessage.clear();
    const UINT_PTR timer = SetTimer(nullptr, 0, 10, &CloseTheErrorBox);
    failAllocationsOver = std::size_t(1) << 20;  // the text's 2 MB fail, the box's bytes do not
    SendMessageW(window->Memo1, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(huge.c_str()));
    failAllocationsOver = kNoAllocationLimit;
    if (!boxSeen) KillTimer(nullptr, timer);
    EXPECT_TRUE(boxSeen) << "the failure did not reach the error box";
    EXPECT_EQ(boxMessage, "std::bad_alloc");

    // Whatever the failed message left, the log holds a whole text and takes more.
    SetWindowTextW(window->Memo1, L"USB: after");
    EXPECT_EQ(Text(window->Memo1), "USB: after");
    EXPECT_EQ(GetWindowTextLengthW(window->Memo1), 10);
}

}  // namespace
}  // namespace ravavu::test
