// The window scenarios (tests/scenarios) against the Qt window, offscreen.
#include <gtest/gtest.h>

#include <QApplication>

#include "ScenarioCases.h"
#include "WindowFixture.h"

namespace ravavu::test {
namespace {

class QtWindow : public WindowDriver {
public:
    explicit QtWindow(WindowHarness& harness) : h_(harness) {}
    void Tick() override { h_.window->Timer1Timer(); }
    void ClickConnect() override { h_.connectButton()->click(); }
    void ClickMassStorage() override { h_.massStorageButton()->click(); }
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) override {
        return QTest::qWaitFor(done, int(timeout.count()));
    }
    std::string Label() override { return h_.label()->text().toStdString(); }
    std::string IdText() override { return h_.edit()->text().toStdString(); }
    std::vector<std::string> LogLines() override {
        std::vector<std::string> lines;
        for (const QString& line : h_.logLines()) lines.push_back(line.toStdString());
        return lines;
    }
    bool MassStorageEnabled() override { return h_.massStorageButton()->isEnabled(); }
    std::array<int, 3> Background() override {
        const QColor colour = h_.background();
        return {colour.red(), colour.green(), colour.blue()};
    }

private:
    WindowHarness& h_;
};

class QtScenario : public ::testing::TestWithParam<Scenario> {};

TEST_P(QtScenario, Runs) {
    WindowHarness harness;
    QtWindow window(harness);
    for (const std::string& failure : RunScenario(GetParam(), window)) ADD_FAILURE() << failure;
}

INSTANTIATE_TEST_SUITE_P(Window, QtScenario, ::testing::ValuesIn(ScenarioCases()), ScenarioName);

}  // namespace
}  // namespace ravavu::test

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
