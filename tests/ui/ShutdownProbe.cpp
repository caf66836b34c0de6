// Runs the whole application against an idle in-process controller, connects, and closes the
// window while the reader thread is blocked in its read. With --wake it then ends that read and
// checks that the reader touched nothing, printing what it found; without, the program ends with
// the reader still blocked. Returns what the application returned.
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

    hid_device* handle = nullptr;
    const int result = RunApplication(argc, argv, [&](TForm3& window) {
        window.Button1Click();
        handle = DeviceHandle.load();
        if (!controller->WaitForBlockedReader(std::chrono::seconds(10))) {
            std::puts("reader never blocked");
        }
        QTimer::singleShot(0, &window, &QWidget::close);
    });

    if (!wake) return result;

    // Shutdown has begun: whatever the pending read now brings must be ignored.
    controller->SendText("after close");
    controller->Unplug();
    const bool exited = ReaderThread->WaitForExit(std::chrono::seconds(10));
    std::lock_guard<std::mutex> lock(QueueMutex);
    std::printf("exited=%d queued=%zu handle-kept=%d\n", exited ? 1 : 0, ReportQueue.size(),
                DeviceHandle.load() == handle && handle != nullptr ? 1 : 0);
    return result;
}
