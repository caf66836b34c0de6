// Timer1's rate on the Windows window: 1 ms on the multimedia timer while a controller is open or
// reports wait, the window timer's usual 16 ms otherwise (the Qt window: tests/ui/Timer1Test.cpp).
#include "WindowFixture.h"

namespace ravavu::test {
namespace {

class Timer1Rate : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        // A real timer whose ticks go to a window that ignores them: the test ticks by hand.
        sink_ = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(sink_, nullptr);
        window->Timer1 = std::make_unique<PumpTimer>(sink_, WM_TIMER1, 1);
    }
    void TearDown() override {
        window->Timer1.reset();
        if (sink_ != nullptr) DestroyWindow(sink_);
        WindowFixture::TearDown();
    }
    void ExpectRate(UINT ms) {
        EXPECT_EQ(window->Timer1->Interval(), ms);
        EXPECT_EQ(window->Timer1->Precise(), ms == 1);  // the multimedia timer only at 1 ms
    }

    HWND sink_ = nullptr;
};

TEST_F(Timer1Rate, FastOnlyWhileAControllerIsOpen) {
    window->Timer1Timer();
    ExpectRate(16);

    auto controller = Attach();
    window->Button1Click();
    ExpectRate(1);
    ASSERT_TRUE(PumpReports(1));
    ExpectRate(1);

    // The loss slows it at once: the grey shows until the next tick, one frame at 16 ms.
    controller->Unplug();
    ASSERT_TRUE(PumpUntil([&] { return Text(window->Label1) == "Waiting for device:"; }));
    ExpectRate(16);
    EXPECT_EQ(window->Background(), RGB(160, 160, 164));
    window->Timer1Timer();
    EXPECT_EQ(window->Background(), RGB(170, 204, 170));
    EXPECT_FALSE(Enabled(window->Button5));  // the disconnected state, still at every tick
    ExpectRate(16);

    // Connect again, then a Connect whose open fails: slow from the next tick on.
    controller->Replug();
    window->Button1Click();
    ExpectRate(1);
    vc::InProcessBus::Reset();
    vc::ControllerConfig failing;
    failing.failingOpens = 1;
    Attach(failing);
    window->Button1Click();
    EXPECT_EQ(DeviceHandle.load(), nullptr);
    window->Timer1Timer();
    ExpectRate(16);
    vc::InProcessBus::Attach(controller);  // so that the fixture ends the pending read
}

TEST_F(Timer1Rate, ReportsLeftAfterALossKeepItFastUntilHandled) {
    auto controller = Attach();
    ConnectAndIdentify();
    controller->SendText("one");
    controller->SendText("two");
    ASSERT_TRUE(PumpUntil([] { return QueueSize() == 2; }));
    controller->Unplug();
    ASSERT_TRUE(PumpUntil([&] { return Text(window->Label1) == "Waiting for device:"; }));
    ExpectRate(1);
    window->Timer1Timer();
    ExpectRate(1);
    window->Timer1Timer();
    ExpectRate(16);
}

}  // namespace
}  // namespace ravavu::test
