// Unplug and replug with traffic, many times, through the whole window with its real 1 ms timer:
// every report that passed the reader's checksum is dispatched, in order, none twice; the window
// returns to the disconnected state after each loss; memory stays flat (run it under the asan
// preset for the leak check). Prints its figures. Usage: unplug_soak [cycles]
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "InProcessBus.h"
#include "Link.h"
#include "Read_tr.h"
#include "RecordingForm.h"
#include "Unit3.h"

using namespace ravavu;
using soak::RecordingForm;
using soak::ResidentKiB;

namespace {

bool Fail(const char* what, int cycle) {
    std::fprintf(stderr, "cycle %d: %s\n", cycle, what);
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int cycles = argc > 1 ? std::atoi(argv[1]) : 200;

    vc::ControllerConfig config;
    config.unplugOnMassStorage = false;
    auto controller = vc::Controller::Create(config);
    vc::InProcessBus::Attach(controller);

    RecordingForm window;
    window.show();
    auto* label = window.findChild<QLabel*>("Label1");
    auto* edit = window.findChild<QLineEdit*>("Edit1");
    auto* button5 = window.findChild<QPushButton*>("Button5");

    std::mt19937 rng(4711);
    QElapsedTimer clock;
    clock.start();
    long rssAfterWarmUp = 0;
    std::size_t expectedTotal = 0;
    bool ok = true;
    for (int cycle = 0; cycle < cycles && ok; ++cycle) {
        if (cycle > 0) controller->Replug();
        window.lines.clear();
        std::vector<std::string> expected;
        window.Button1Click();
        if (DeviceHandle.load() == nullptr) {
            ok = Fail("Connect opened nothing", cycle);
            break;
        }
        if (!QTest::qWaitFor([&] { return label->text() == "Connected Ravko Tessa-M3 WX"; },
                             10000)) {
            ok = Fail("the controller was never identified", cycle);
            break;
        }
        // Everything valid sent so far has reached the queue or the log: a burst that follows
        // cannot overflow what the controller buffers for the reader.
        auto readerIdle = [&] {
            return QTest::qWaitFor(
                [&] {
                    std::lock_guard<std::mutex> lock(QueueMutex);
                    return window.lines.size() + ReportQueue.size() >= expected.size();
                },
                10000);
        };
        // Bursts of texts with spoilt reports among them. A burst stays below what one open file
        // buffers, so nothing is lost before the reader gets it.
        const int bursts = 1 + static_cast<int>(rng() % 4);
        for (int burst = 0; burst < bursts; ++burst) {
            if (!readerIdle()) {
                ok = Fail("the reader never caught up", cycle);
                break;
            }
            for (int i = 0; i < 20; ++i) {
                const std::string text = "c" + std::to_string(cycle) + "b" + std::to_string(burst) +
                                         "n" + std::to_string(i);
                if (rng() % 5 == 0) {
                    controller->Send(vc::Controller::Spoil(vc::Controller::TextReport(text),
                                                           vc::Fault::BadChecksum));
                } else {
                    controller->SendText(text);
                    expected.push_back("USB: " + text);
                }
            }
        }
        // Sometimes the loss comes while the last burst is still on its way to the reader.
        if (rng() % 2 == 0) readerIdle();
        controller->Unplug();

        // The loss shows; the queue drains one report per tick; the disconnected state follows.
        const bool settled = QTest::qWaitFor(
            [&] {
                std::lock_guard<std::mutex> lock(QueueMutex);
                return ReportQueue.empty() && label->text() == "Waiting for device:" &&
                       DeviceHandle.load() == nullptr;
            },
            10000);
        QTest::qWait(3);  // a few more ticks
        if (!settled) ok = Fail("the window never showed the loss", cycle);
        if (!edit->text().isEmpty() || button5->isEnabled()) {
            ok = Fail("not back in the disconnected state", cycle);
        }
        if (window.palette().color(QPalette::Window) != QColor(170, 204, 170)) {
            ok = Fail("not back to the rest colour", cycle);
        }
        if (window.lines != expected) {
            std::fprintf(stderr, "cycle %d: %zu lines dispatched, %zu expected\n", cycle,
                         window.lines.size(), expected.size());
            for (std::size_t i = 0; i < std::max(window.lines.size(), expected.size()); ++i) {
                std::fprintf(stderr, "  %s | %s\n",
                             i < window.lines.size() ? window.lines[i].c_str() : "-",
                             i < expected.size() ? expected[i].c_str() : "-");
            }
            ok = false;
        }
        expectedTotal += expected.size();
        if (cycle == 9) rssAfterWarmUp = ResidentKiB();
    }

    const long rssEnd = ResidentKiB();
    const auto counters = vc::InProcessBus::Counters();
    std::printf("unplug soak: %d cycles, %zu text reports dispatched in order, %lld ms\n", cycles,
                expectedTotal, static_cast<long long>(clock.elapsed()));
    std::printf("  opens %d, handles closed %d, enumeration lists %d, freed %d\n",
                counters.opens + counters.pathOpens, counters.closes, counters.enumerations,
                counters.freedEnumerations);
    std::printf("  resident memory after 10 cycles %ld KiB, at the end %ld KiB\n", rssAfterWarmUp,
                rssEnd);
    // Every handle but the last pair (still open, closed at exit) has been closed.
    if (counters.enumerations != counters.freedEnumerations) ok = Fail("lists not freed", cycles);
    if (counters.opens + counters.pathOpens - counters.closes > 2)
        ok = Fail("handles leak", cycles);
    std::printf("%s\n", ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}
