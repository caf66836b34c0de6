// The window scenarios (tests/scenarios) against the Windows window, under Wine.
#include "ScenarioCases.h"
#include "WindowFixture.h"

namespace ravavu::test {
namespace {

class Win32Scenario : public WindowFixture,
                      public WindowDriver,
                      public ::testing::WithParamInterface<Scenario> {
public:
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
};

TEST_P(Win32Scenario, Runs) {
    for (const std::string& failure : RunScenario(GetParam(), *this)) ADD_FAILURE() << failure;
}

INSTANTIATE_TEST_SUITE_P(Window, Win32Scenario, ::testing::ValuesIn(ScenarioCases()), ScenarioName);

}  // namespace
}  // namespace ravavu::test
