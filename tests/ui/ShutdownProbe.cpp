// A test run as a program of its own, since what it checks is how the program ends: runs the
// whole application against an idle in-process controller, connects, and closes the window while
// the reader thread is blocked in its read. Without --wake the program then ends with the reader
// still blocked, and must exit with 0. With --wake it first ends that read and checks that the
// reader touched nothing after shutdown began; it exits with 1 if it did.
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <cstring>

#include "Application.h"
#include "InProcessBus.h"
#include "Link.h"
#include "Unit3.h"

using namespace ravavu;

int main(int argc, char** argv) {
    const bool wake = argc > 1 && std::strcmp(argv[argc - 1], "--wake") == 0;
    vc::ControllerConfig config;
    config.answerIdentify = false;  // stays silent: the reader blocks
    auto controller = vc::Controller::Create(config);
    vc::InProcessBus::Attach(controller);

    QElapsedTimer clock;
    clock.start();
    hid_device* handle = nullptr;
    bool blocked = false;
    const int result = RunApplication(argc, argv, [&](TForm3& window) {
        window.Button1Click();
        handle = DeviceHandle.load();
        blocked = controller->WaitForBlockedReader(std::chrono::seconds(10));
        if (!blocked) std::puts("the reader never blocked in a read");
        QTimer::singleShot(0, &window, &QWidget::close);
    });

    std::printf("the event loop ended %lld ms after start; exit code %d\n",
                static_cast<long long>(clock.elapsed()), result);
    if (!blocked) return 1;
    if (!wake) return result;

    // Shutdown has begun: whatever the pending read now brings must be ignored.
    controller->SendText("after close");
    controller->Unplug();
    const bool exited = ReaderThread->WaitForExit(std::chrono::seconds(10));
    std::lock_guard<std::mutex> lock(QueueMutex);
    const bool untouched =
        ReportQueue.empty() && handle != nullptr && DeviceHandle.load() == handle;
    std::printf("reader exited: %s; queue and handle untouched: %s\n", exited ? "yes" : "no",
                untouched ? "yes" : "no");
    return exited && untouched ? result : 1;
}
