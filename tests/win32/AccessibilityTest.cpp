// What a screen reader hears from the Windows window: each control read the way assistive
// technology reads it, through Active Accessibility (oleacc), state by state.
#include <windows.h>

#include <oleacc.h>

#include <algorithm>
#include <vector>

#include "ActiveAccessibility.h"
#include "WindowCases.h"
#include "WindowFixture.h"

namespace ravavu::test {
namespace {

class Accessibility : public WindowFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        WindowFixture::SetUp();
    }
    void TearDown() override {
        WindowFixture::TearDown();
        CoUninitialize();
    }
};

TEST_F(Accessibility, TheLabelIsHeardAsItsTextInEveryState) {
    auto controller = Attach();
    // Roles of labels and buttons are the system's (Wine reports a plain client for both).
    EXPECT_EQ(Hear(window->Label1).name, StartLabel());

    ConnectAndIdentify();
    EXPECT_EQ(Hear(window->Label1).name, "Connected Ravko Tessa-M3 WX");

    controller->Unplug();
    ASSERT_TRUE(PumpUntil([&] { return Text(window->Label1) == LostLabel(); }));
    window->Timer1Timer();
    EXPECT_EQ(Hear(window->Label1).name, LostLabel());

    controller->Replug();
    ConnectAndIdentify();
    EXPECT_EQ(Hear(window->Label1).name, "Connected Ravko Tessa-M3 WX");
}

TEST_F(Accessibility, TheIdBoxAndTheLogAreHeardWithTheirText) {
    auto controller = Attach();
    ConnectAndIdentify();
    controller->SendText("hello");
    ASSERT_TRUE(PumpReports(1));

    const Heard id = Hear(window->Edit1);
    EXPECT_EQ(id.role, ROLE_SYSTEM_TEXT);
    EXPECT_EQ(id.value, "Unique ID: 001F003A34314B0620383532");
    Heard log = Hear(window->Memo1);
    EXPECT_EQ(log.role, ROLE_SYSTEM_TEXT);
    EXPECT_EQ(log.value, "USB: hello");
    EXPECT_EQ(log.name, "");  // the text is heard once, as the value
    EXPECT_TRUE(log.state & STATE_SYSTEM_FOCUSABLE);

    // The value follows the log: a second line, and the empty log once the device is gone.
    controller->SendText("again");
    ASSERT_TRUE(PumpReports(1));
    EXPECT_EQ(Hear(window->Memo1).value, "USB: hello\r\nUSB: again");
    controller->Unplug();
    ASSERT_TRUE(PumpUntil([&] { return Text(window->Label1) == LostLabel(); }));
    window->Timer1Timer();
    EXPECT_EQ(Hear(window->Memo1).value, "");
}

// A screen reader learns of a change of the log from the value-change event, as it does for an
// edit box, and then reads the value again.
std::vector<HWND> valueChanges;

void CALLBACK OnValueChange(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG child, DWORD,
                            DWORD) {
    if (event == EVENT_OBJECT_VALUECHANGE && object == OBJID_CLIENT && child == CHILDID_SELF) {
        valueChanges.push_back(window);
    }
}

TEST_F(Accessibility, AChangeOfTheLogIsAnnounced) {
    auto controller = Attach();
    ConnectAndIdentify();
    valueChanges.clear();
    HWINEVENTHOOK hook =
        SetWinEventHook(EVENT_OBJECT_VALUECHANGE, EVENT_OBJECT_VALUECHANGE, nullptr, &OnValueChange,
                        GetCurrentProcessId(), 0, WINEVENT_OUTOFCONTEXT);
    ASSERT_NE(hook, nullptr);
    const auto announced = [&] {
        return std::count(valueChanges.begin(), valueChanges.end(), window->Memo1);
    };
    controller->SendText("news");
    ASSERT_TRUE(PumpReports(1));
    EXPECT_TRUE(PumpUntil([&] { return announced() == 1; })) << announced();

    // Emptied when the device is gone: announced once more.
    controller->Unplug();
    ASSERT_TRUE(PumpUntil([&] { return Text(window->Label1) == LostLabel(); }));
    window->Timer1Timer();
    window->Timer1Timer();  // already empty: nothing to announce
    EXPECT_TRUE(PumpUntil([&] { return announced() == 2; })) << announced();
    UnhookWinEvent(hook);
}

TEST_F(Accessibility, TheButtonsAreHeardByTheirCaptionAndState) {
    Attach();
    const Heard connect = Hear(window->Button1);
    EXPECT_EQ(connect.name, "Connect");
    EXPECT_FALSE(connect.state & STATE_SYSTEM_UNAVAILABLE);

    EXPECT_EQ(Hear(window->Button5).name, "-> USB Mass Storage");
    EXPECT_TRUE(Hear(window->Button5).state & STATE_SYSTEM_UNAVAILABLE);
    ConnectAndIdentify();
    EXPECT_FALSE(Hear(window->Button5).state & STATE_SYSTEM_UNAVAILABLE);
}

}  // namespace
}  // namespace ravavu::test
