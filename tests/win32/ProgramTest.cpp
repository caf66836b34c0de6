// The Windows window with hidapi's Windows back end, under Wine beside virtual-controller's
// controllers, driven through its buttons; and the program itself closed while its reader is
// blocked in a read. Each group runs through tests/wine/wine-run.sh with the options that
// tests/win32/CMakeLists.txt gives it; the constants below match them.
#include <windows.h>

#include <gtest/gtest.h>
#include <hidapi.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "ActiveAccessibility.h"
#include "Application.h"
#include "Link.h"
#include "LinkState.h"
#include "Read_tr.h"
#include "TestWindow.h"
#include "Unit3.h"
#include "WineSession.h"

namespace ravavu {
namespace {

using wine::Session;

constexpr const char* kSerial = "RVK-WIN-WND1";                    // --serial
constexpr const char* kModelText = "Connected Ravko Tessa-M3 WX";  // --model tessa-m3-wx
constexpr const char* kIdText = "Unique ID: 000102030405060708090A0B";
const std::string& kIdentifyFrame = test::kIdentifyFrameHex;
const std::string& kMassStorageFrame = test::kMassStorageFrameHex;

int EnumeratedControllers() {
    int count = 0;
    hid_device_info* list = hid_enumerate(kVendorId, kProductId);
    for (hid_device_info* d = list; d != nullptr; d = d->next) ++count;
    hid_free_enumeration(list);
    return count;
}

class WindowOverWine : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = Session::MissingReason(); !why.empty()) {
            RAVKO_CANNOT_HOST(why);
        }
        test::ResetLink();
        // Wine's HID bus adds the device a moment after the program starts.
        ASSERT_TRUE(wine::Eventually([] { return EnumeratedControllers() == 1; }));
        window_ = std::make_unique<TForm3>([](const char*) {});
        window_->Show();
    }
    void TearDown() override {
        window_.reset();
        ReaderThread.reset();
    }

    std::string Label() const { return test::Text(window_->Label1); }
    bool Until(const std::function<bool()>& done) {
        return test::PumpUntil(*window_, done, wine::kPatience);
    }

    Session session_;
    std::unique_ptr<TForm3> window_;
};

TEST_F(WindowOverWine, ConnectIdentifyLogSwitchLoseAndConnectAgain) {
    // Connect: the exact identify frame, then the announcement in the window.
    std::size_t mark = session_.Mark();
    SendMessageW(window_->Button1, BM_CLICK, 0, 0);
    EXPECT_TRUE(session_.WaitForEvent(mark, "host-frame 1 " + kIdentifyFrame));
    EXPECT_NE(session_.HostFrames().find(std::string(kSerial) + " " + kIdentifyFrame),
              std::string::npos);
    ASSERT_TRUE(Until([&] { return Label() == kModelText; })) << Label();
    EXPECT_EQ(test::Text(window_->Edit1), kIdText);
    EXPECT_TRUE(IsWindowEnabled(window_->Button5));

    // A device text of the full 55 bytes becomes one log line.
    const std::string text(55, 'T');
    session_.Command("text " + text);
    ASSERT_TRUE(Until([&] { return test::Text(window_->Memo1) == "USB: " + text; }))
        << test::Text(window_->Memo1);

    // The mass-storage switch: the exact frame; the controller leaves the bus, the window says
    // so and then shows the disconnected state.
    mark = session_.Mark();
    SendMessageW(window_->Button5, BM_CLICK, 0, 0);
    EXPECT_TRUE(session_.WaitForEvent(mark, "host-frame 1 " + kMassStorageFrame));
    ASSERT_TRUE(Until([&] { return Label() == "Waiting for device:"; })) << Label();
    ASSERT_TRUE(Until([&] {
        return TextOf(window_->Edit1).empty() && TextOf(window_->Memo1).empty() &&
               !IsWindowEnabled(window_->Button5) && window_->Background() == RGB(170, 204, 170);
    }));
    EXPECT_EQ(DeviceHandle.load(), nullptr);

    // Back on the bus: nothing until Connect.
    ASSERT_TRUE(session_.WaitUntilWineReleasedUnplugged()) << "Wine kept the controller open";
    session_.Command("replug");
    ASSERT_TRUE(wine::Eventually([] { return EnumeratedControllers() == 1; }));
    EXPECT_EQ(Label(), "Waiting for device:");
    SendMessageW(window_->Button1, BM_CLICK, 0, 0);
    ASSERT_TRUE(Until([&] { return Label() == kModelText; })) << Label();
}

// The text of a control of another process (GetWindowText reads only captions there).
std::wstring ControlText(HWND control) {
    wchar_t text[256] = {};
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutW(control, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(text), SMTO_NORMAL,
                             5000, &copied)) {
        return L"<no answer: error " + std::to_wstring(GetLastError()) + L">";
    }
    return std::wstring(text, copied);
}

// The program itself: started, connected, closed the way a desktop closes a window while its
// reader waits in a read that will not return. It must end, with exit code 0.
TEST(ProgramOverWine, ClosesWithExitCodeZeroWhileTheReaderIsBlocked) {
    if (const std::string why = Session::MissingReason(); !why.empty()) RAVKO_CANNOT_HOST(why);
    const char* program = std::getenv("RAVAVU_PROGRAM");
    ASSERT_NE(program, nullptr) << "RAVAVU_PROGRAM names the program";
    ASSERT_TRUE(wine::Eventually([] { return EnumeratedControllers() == 1; }));
    Session session;

    std::string commandLine = "\"" + wine::WindowsPath(program) + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &process));
    // The window is found as soon as it exists; its controls come right after it.
    HWND window = nullptr;
    EXPECT_TRUE(wine::Eventually([&] {
        window = FindWindowW(L"TForm3", L"Ravko RAVAVU v1.19");
        return window != nullptr && IsWindowVisible(window) &&
               GetDlgItem(window, kLabel1Id) != nullptr;
    }));
    if (window != nullptr) {
        const std::size_t mark = session.Mark();
        PostMessageW(GetDlgItem(window, kButton1Id), BM_CLICK, 0, 0);
        HWND label = GetDlgItem(window, kLabel1Id);
        EXPECT_TRUE(wine::Eventually([&] {
            return ControlText(label) == L"Connected Ravko Tessa-M3 WX";
        })) << test::Narrow(ControlText(label));
        // A screen reader, a process of its own, hears the log's line as the log's value.
        HWND log = GetDlgItem(window, kMemo1Id);
        session.Command("text heard from outside");
        EXPECT_TRUE(wine::Eventually([&] {
            return ControlText(log) == L"USB: heard from outside";
        })) << test::Narrow(ControlText(log));
        if (SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
            const test::Heard heard = test::Hear(log);
            EXPECT_EQ(heard.role, ROLE_SYSTEM_TEXT);
            EXPECT_EQ(heard.value, "USB: heard from outside");
            CoUninitialize();
        } else {
            ADD_FAILURE() << "COM could not be initialised";
        }
        // The reader is back in a read that nothing will answer.
        EXPECT_TRUE(session.WaitForEvent(mark, "poll-waiting 1 hidraw0"));
        PostMessageW(window, WM_CLOSE, 0, 0);
    }
    const DWORD waited = WaitForSingleObject(process.hProcess, 10000);
    EXPECT_EQ(waited, WAIT_OBJECT_0) << "the program did not end";
    if (waited != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 99);
    DWORD exitCode = 1234;
    GetExitCodeProcess(process.hProcess, &exitCode);
    EXPECT_EQ(exitCode, 0u);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

}  // namespace
}  // namespace ravavu
