// The window scenarios (tests/scenarios) against the Windows window, under Wine.
#include <stdexcept>

#include "ErrorBox.h"
#include "FaultyLog.h"
#include "ScenarioCases.h"
#include "WindowFixture.h"

namespace ravavu::test {
namespace {

using FaultyLogWindow = FaultyLog<TForm3>;

// The program's open exception box, or null.
HWND OpenExceptionBox() {
    HWND box = FindWindowW(L"#32770", kApplicationTitle);
    return box != nullptr && IsWindowVisible(box) ? box : nullptr;
}

// The box's message: its one static control with text (the other holds the icon).
std::string BoxText(HWND box) {
    for (HWND child = FindWindowExW(box, nullptr, L"Static", nullptr); child != nullptr;
         child = FindWindowExW(box, child, L"Static", nullptr)) {
        if (GetWindowTextLengthW(child) > 0) return Text(child);
    }
    return {};
}

// What a look-out timer does once the box is open; set only while one runs. User-interface
// thread only.
struct BoxWatch {
    const std::function<void(const std::string&)>* underIt = nullptr;
    UINT_PTR timer = 0;
    bool done = false;
};
BoxWatch* watch = nullptr;

// Runs from the box's own loop, which dispatches the thread's timer messages.
void CALLBACK LookForTheBox(HWND, UINT, UINT_PTR, DWORD) {
    if (watch == nullptr || watch->done) return;
    HWND box = OpenExceptionBox();
    if (box == nullptr) return;
    KillTimer(nullptr, watch->timer);
    watch->done = true;
    (*watch->underIt)(BoxText(box));
    PostMessageW(box, WM_COMMAND, IDOK, 0);
}

class Win32Scenario : public WindowFixture,
                      public WindowDriver,
                      public ::testing::WithParamInterface<Scenario> {
public:
    std::unique_ptr<TForm3> MakeWindow(CuePlayer cuePlayer) override {
        return std::make_unique<FaultyLogWindow>(std::move(cuePlayer));
    }

    void Tick() override { window->Timer1Timer(); }
    // As a click: a disabled button ignores it.
    void ClickConnect() override { SendMessageW(window->Button1, BM_CLICK, 0, 0); }
    void ClickMassStorage() override { SendMessageW(window->Button5, BM_CLICK, 0, 0); }
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) override {
        return PumpUntil(done, timeout);
    }
    std::string Label() override { return Text(window->Label1); }
    std::string IdText() override { return Text(window->Edit1); }
    std::vector<std::string> LogLines() override { return WindowFixture::LogLines(); }
    bool MassStorageEnabled() override { return Enabled(window->Button5); }
    std::array<int, 3> Background() override {
        const COLORREF colour = window->Background();
        return {GetRValue(colour), GetGValue(colour), GetBValue(colour)};
    }

    // In-process controllers: a removed one stays readable, and they are listed in the order
    // they were attached.
    bool Supports(const std::string&) override { return true; }
    void StartTimer() override {
        window->Timer1 = std::make_unique<PumpTimer>(window->Handle(), WM_TIMER1, 1);
    }
    void StopTimer() override { WindowFixture::StopTimer(); }
    void FailNextLogLine(const std::string& message) override {
        static_cast<FaultyLogWindow&>(*window).failure = message;
    }
    bool UnderExceptionDisplay(const std::function<void(const std::string&)>& underIt,
                               std::chrono::milliseconds timeout) override {
        BoxWatch look{&underIt, 0, false};
        look.timer = SetTimer(nullptr, 0, 2, LookForTheBox);
        if (look.timer == 0) throw std::runtime_error("no timer to look for the box with");
        watch = &look;
        // Done once the box has been closed and the handler that opened it has returned.
        const bool closed =
            PumpUntil([&] { return look.done && OpenExceptionBox() == nullptr; }, timeout);
        if (!look.done) KillTimer(nullptr, look.timer);
        watch = nullptr;
        return closed;
    }
    bool CloseWindow() override {
        SendMessageW(window->Handle(), WM_CLOSE, 0, 0);
        MSG quit;
        const bool ended = window->Handle() == nullptr &&
                           PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) &&
                           quit.wParam == 0;
        window.reset();
        return ended;
    }
    bool ReaderEnded(std::chrono::milliseconds timeout) override {
        return ReaderThread && ReaderThread->WaitForExit(timeout);
    }
};

TEST_P(Win32Scenario, Runs) {
    const ScenarioResult result = RunScenario(GetParam(), *this);
    for (const std::string& failure : result.failures) ADD_FAILURE() << failure;
    if (!result.skipped.empty()) GTEST_SKIP() << result.skipped;
}

INSTANTIATE_TEST_SUITE_P(Window, Win32Scenario, ::testing::ValuesIn(ScenarioCases()), ScenarioName);

}  // namespace
}  // namespace ravavu::test
