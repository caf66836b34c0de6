// The window scenarios (tests/scenarios) against the Qt window, offscreen.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <stdexcept>

#include "Application.h"
#include "FaultyLog.h"
#include "ScenarioCases.h"
#include "WindowFixture.h"

namespace ravavu::test {
namespace {

using FaultyLogWindow = FaultyLog<TForm3>;

QMessageBox* OpenMessageBox() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box != nullptr && box->isVisible()) return box;
    }
    return nullptr;
}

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

    // In-process controllers: a removed one stays readable, and they are listed in the order
    // they were attached.
    bool Supports(const std::string&) override { return true; }
    void StartTimer() override { h_.timer()->start(); }
    void StopTimer() override { h_.timer()->stop(); }
    void FailNextLogLine(const std::string& message) override {
        static_cast<FaultyLogWindow&>(*h_.window).failure = message;
    }
    bool UnderExceptionDisplay(const std::function<void(const std::string&)>& underIt,
                               std::chrono::milliseconds timeout) override {
        // The box runs a loop of its own; a timer of this thread looks for it from there.
        bool done = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            QMessageBox* box = OpenMessageBox();
            if (box == nullptr) return;
            watch.stop();
            underIt(box->text().toStdString());
            box->button(QMessageBox::Ok)->click();
            done = true;
        });
        watch.start(2);
        return QTest::qWaitFor([&] { return done; }, int(timeout.count()));
    }
    bool CloseWindow() override {
        // As the program runs it: the window shown, the application's loop running, and the
        // close (the last window's) ending that loop. Should it not, the loop is ended with 1.
        h_.window->show();
        QTimer::singleShot(0, h_.window.get(), &QWidget::close);
        QTimer fallback;
        fallback.setSingleShot(true);
        QObject::connect(&fallback, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        fallback.start(10000);
        const int exitCode = QCoreApplication::exec();
        fallback.stop();
        h_.window.reset();
        return exitCode == 0;
    }
    bool ReaderEnded(std::chrono::milliseconds timeout) override {
        return ReaderThread && ReaderThread->WaitForExit(timeout);
    }

private:
    WindowHarness& h_;
};

class QtScenario : public ::testing::TestWithParam<Scenario> {};

TEST_P(QtScenario, Runs) {
    WindowHarness harness([](std::unique_ptr<CuePlayer> cues) {
        return std::make_unique<FaultyLogWindow>(std::move(cues));
    });
    QtWindow window(harness);
    const ScenarioResult result = RunScenario(GetParam(), window);
    for (const std::string& failure : result.failures) ADD_FAILURE() << failure;
    if (!result.skipped.empty()) GTEST_SKIP() << result.skipped;
}

INSTANTIATE_TEST_SUITE_P(Window, QtScenario, ::testing::ValuesIn(ScenarioCases()), ScenarioName);

}  // namespace
}  // namespace ravavu::test

int main(int argc, char** argv) {
    // Offscreen unless told otherwise, also when CTest lists the tests without their environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The program's own application, which shows what leaves a handler.
    ravavu::Application application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
