// What a screen reader hears from the Windows window: each control read the way assistive
// technology reads it, through Active Accessibility (oleacc), state by state.
#include <windows.h>

#include <oleacc.h>

#include "WindowCases.h"
#include "WindowFixture.h"

namespace ravavu::test {
namespace {

// What a client of Active Accessibility gets for one control.
struct Heard {
    std::string name;
    std::string value;
    long state = 0;
    long role = 0;
};

std::string FromBstr(BSTR text) {
    std::string narrow = text != nullptr ? Narrow(std::wstring(text, SysStringLen(text))) : "";
    SysFreeString(text);
    return narrow;
}

Heard Hear(HWND control) {
    Heard heard;
    IAccessible* accessible = nullptr;
    // __uuidof: MinGW's IID_IAccessible symbol resolves to the wrong bytes when linked
    // statically.
    const HRESULT hr =
        AccessibleObjectFromWindow(control, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                   reinterpret_cast<void**>(&accessible));
    if (FAILED(hr)) {
        ADD_FAILURE() << "no accessible object for the control: " << std::hex << hr;
        return heard;
    }
    VARIANT self;
    VariantInit(&self);
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR text = nullptr;
    if (SUCCEEDED(accessible->get_accName(self, &text))) heard.name = FromBstr(text);
    text = nullptr;
    if (SUCCEEDED(accessible->get_accValue(self, &text))) heard.value = FromBstr(text);
    VARIANT result;
    VariantInit(&result);
    if (SUCCEEDED(accessible->get_accState(self, &result)) && result.vt == VT_I4) {
        heard.state = result.lVal;
    }
    VariantInit(&result);
    if (SUCCEEDED(accessible->get_accRole(self, &result)) && result.vt == VT_I4) {
        heard.role = result.lVal;
    }
    accessible->Release();
    return heard;
}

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
    EXPECT_EQ(Hear(window->Label1).name, kStartLabel);

    ConnectAndIdentify();
    EXPECT_EQ(Hear(window->Label1).name, "Connected Ravko Tessa-M3 WX");

    controller->Unplug();
    ASSERT_TRUE(PumpUntil([&] { return Text(window->Label1) == kLostLabel; }));
    window->Timer1Timer();
    EXPECT_EQ(Hear(window->Label1).name, kLostLabel);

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
    const Heard log = Hear(window->Memo1);
    EXPECT_EQ(log.role, ROLE_SYSTEM_TEXT);
    EXPECT_EQ(log.value, "USB: hello");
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
