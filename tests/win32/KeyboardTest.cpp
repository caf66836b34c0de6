// The Windows window driven with the keyboard alone, as a dialog is: real keys through the
// system's input queue (SendInput), the focus read back as the system reports it (GetFocus and
// GetGUIThreadInfo).
#include <windows.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Input.h"
#include "WindowFixture.h"

namespace ravavu::test {
namespace {

class Keyboard : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        window->Show();
        SetForegroundWindow(window->Handle());
        ASSERT_TRUE(PumpUntil([&] {
            return GetForegroundWindow() == window->Handle() && GetFocus() == window->Button1;
        })) << "the window did not get the keyboard";
    }

    void TearDown() override {
        if (other_ != nullptr) DestroyWindow(other_);
        WindowFixture::TearDown();
    }

    // The control with the keyboard focus; both ways of asking the system must agree.
    HWND Focus() {
        GUITHREADINFO info{};
        info.cbSize = sizeof(info);
        EXPECT_TRUE(GetGUIThreadInfo(GetCurrentThreadId(), &info));
        EXPECT_EQ(info.hwndFocus, GetFocus());
        return GetFocus();
    }

    // Handles everything queued so far. What SendInput sends is queued before it returns.
    void Drain() {
        EXPECT_TRUE(PumpUntil([] { return HIWORD(GetQueueStatus(QS_ALLINPUT)) == 0; }));
    }

    // One key stroke, Shift held around it if asked, queued at once so that no key stays down.
    void Press(WORD key, bool shift = false) {
        std::vector<INPUT> inputs;
        if (shift) inputs.push_back(KeyInput(VK_SHIFT, false));
        inputs.push_back(KeyInput(key, false));
        inputs.push_back(KeyInput(key, true));
        if (shift) inputs.push_back(KeyInput(VK_SHIFT, true));
        const UINT sent = SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
        ASSERT_EQ(sent, inputs.size()) << "SendInput refused: " << GetLastError();
        Drain();
    }

    // Another window taking the foreground, as Alt+Tab to another program would.
    void SwitchAway() {
        if (other_ == nullptr) {
            other_ = CreateWindowExW(0, L"STATIC", L"another program",
                                     WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, nullptr,
                                     nullptr, GetModuleHandleW(nullptr), nullptr);
            ASSERT_NE(other_, nullptr);
        }
        SetForegroundWindow(other_);
        ASSERT_TRUE(PumpUntil([&] { return GetForegroundWindow() == other_; }));
    }

    void SwitchBack() {
        SetForegroundWindow(window->Handle());
        ASSERT_TRUE(PumpUntil([&] { return GetForegroundWindow() == window->Handle(); }));
        Drain();
    }

    HWND other_ = nullptr;
};

// Tab and Shift+Tab walk the tab stops in their order; tabbing into the log keeps its caret and
// selection, so that the next key does not replace the whole log.
TEST_F(Keyboard, TabWalksTheTabStopsAndTheLogKeepsItsSelection) {
    auto controller = Attach();
    ConnectAndIdentify();  // the mass-storage button enabled: a tab stop
    window->AppendLogLine("USB: first");
    window->AppendLogLine("USB: second");
    SendMessageW(window->Memo1, EM_SETSEL, 2, 2);

    const HWND forward[] = {window->Edit1, window->Button5, window->Memo1, window->Button1};
    for (HWND expected : forward) {
        Press(VK_TAB);
        EXPECT_EQ(Focus(), expected) << Text(expected);
    }
    Press(VK_TAB, true);
    EXPECT_EQ(Focus(), window->Memo1);
    DWORD start = 0, end = 0;
    SendMessageW(window->Memo1, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                 reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 2u);
    EXPECT_EQ(end, 2u);

    Press('X');
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"USxB: first", "USB: second"}));
    // The ID box is a plain edit box: tabbing in selects its text, as in any dialog.
    Press(VK_TAB, true);
    Press(VK_TAB, true);
    ASSERT_EQ(Focus(), window->Edit1);
    SendMessageW(window->Edit1, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                 reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, static_cast<DWORD>(GetWindowTextLengthW(window->Edit1)));
}

// The arrows on a push button move to the next or previous tab stop, as they do on Linux.
struct ArrowCase {
    const char* name;
    bool fromMassStorage;
    WORD key;
    const char* expected;
};

class Arrows : public Keyboard, public ::testing::WithParamInterface<ArrowCase> {};

TEST_P(Arrows, MoveToTheNeighbouringTabStop) {
    const ArrowCase& c = GetParam();
    auto controller = Attach();
    ConnectAndIdentify();
    HWND from = c.fromMassStorage ? window->Button5 : window->Button1;
    SetFocus(from);
    ASSERT_EQ(Focus(), from);
    Press(c.key);
    const std::pair<const char*, HWND> controls[] = {
        {"Button1", window->Button1}, {"Edit1", window->Edit1}, {"Memo1", window->Memo1}};
    HWND expected = nullptr;
    for (const auto& [name, control] : controls) {
        if (std::string(name) == c.expected) expected = control;
    }
    EXPECT_EQ(Focus(), expected);
    EXPECT_EQ(controller->HostFrames().size(), 1u);  // nothing clicked
}

INSTANTIATE_TEST_SUITE_P(Keyboard, Arrows,
                         ::testing::Values(ArrowCase{"connect_right", false, VK_RIGHT, "Edit1"},
                                           ArrowCase{"connect_down", false, VK_DOWN, "Edit1"},
                                           ArrowCase{"connect_left", false, VK_LEFT, "Memo1"},
                                           ArrowCase{"mass_storage_up", true, VK_UP, "Edit1"},
                                           ArrowCase{"mass_storage_right", true, VK_RIGHT,
                                                     "Memo1"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Space on "-> USB Mass Storage": the controller leaves, the tick disables the button that has
// the focus, and the focus goes on to the log instead of to no window; the keyboard still works.
TEST_F(Keyboard, DisablingTheFocusedButtonHandsTheFocusOn) {
    auto controller = Attach();
    ConnectAndIdentify();
    Press(VK_TAB);
    Press(VK_TAB);
    ASSERT_EQ(Focus(), window->Button5);
    Press(VK_SPACE);
    ASSERT_TRUE(PumpUntil([&] { return Text(window->Label1) == "Waiting for device:"; }));
    window->Timer1Timer();
    ASSERT_FALSE(Enabled(window->Button5));
    EXPECT_EQ(Focus(), window->Memo1);

    auto next = Attach();
    Press(VK_TAB);
    ASSERT_EQ(Focus(), window->Button1);
    Press(VK_SPACE);
    EXPECT_EQ(next->HostFrames().size(), 1u);  // Connect pressed: the identify command
}

// The same while another window is in front: the window takes the focus back on the next
// tab stop, not on the disabled button.
TEST_F(Keyboard, ButtonDisabledWhileInactiveGetsNoFocusBack) {
    auto controller = Attach();
    ConnectAndIdentify();
    SetFocus(window->Button5);
    ASSERT_EQ(Focus(), window->Button5);
    SwitchAway();
    window->ApplyDisconnectedState();
    SwitchBack();
    EXPECT_EQ(Focus(), window->Memo1);
}

// Back from another window, the control that had the focus has it again, and Space works on
// it at once.
TEST_F(Keyboard, FocusComesBackAfterAnotherProgram) {
    auto controller = Attach();
    ASSERT_EQ(Focus(), window->Button1);
    SwitchAway();
    EXPECT_NE(Focus(), window->Button1);
    SwitchBack();
    EXPECT_EQ(Focus(), window->Button1);
    Press(VK_SPACE);
    EXPECT_EQ(controller->HostFrames().size(), 1u);
}

// Closing an error box gives the focus back to the control that had it.
TEST_F(Keyboard, FocusComesBackAfterAnErrorBox) {
    Press(VK_TAB);
    ASSERT_EQ(Focus(), window->Edit1);
    failingCues = true;
    std::atomic<bool> sawBox{false};
    std::thread closer([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            if (HWND box = FindWindowW(L"#32770", kApplicationTitle)) {
                sawBox = true;
                PostMessageW(box, WM_COMMAND, IDOK, 0);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    SendMessageW(window->Button1, WM_MOUSEMOVE, 0, MAKELPARAM(4, 4));  // throws: the box
    closer.join();
    ASSERT_TRUE(sawBox);
    failingCues = false;
    ASSERT_TRUE(PumpUntil([&] { return GetForegroundWindow() == window->Handle(); }));
    Drain();
    EXPECT_EQ(Focus(), window->Edit1);
    Press('Q');
    EXPECT_EQ(Text(window->Edit1), "q");  // tabbing in selected "Edit1"
}

}  // namespace
}  // namespace ravavu::test
