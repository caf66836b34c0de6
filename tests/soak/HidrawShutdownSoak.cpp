// Closing the window while the reader thread is blocked in a read of an idle controller, many
// times: each time a fresh process runs the whole application (RunApplication, as main does) with
// the real hidapi against a virtual-controller controller, connects, waits until the controller
// is identified and the reader blocked in its next read, and closes the window. Every process
// must exit with 0 (a sanitizer finding makes it fail) and release its files; the time from the
// close to the end of the process is printed (goal: within 1 s each). Run as
// virtual-controller's command. Usage: hidraw_shutdown_soak [runs]
// (hidraw_shutdown_soak --probe is one such process.)
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QLabel>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Application.h"
#include "HostedControllers.h"
#include "Link.h"
#include "Unit3.h"

using namespace ravavu;

namespace {

constexpr int kHangMs = 10000;  // a process that takes this long after the close has hung

long long MonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

int Probe(int argc, char** argv) {
    soak::HostedControllers controllers;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const int result = RunApplication(argc, argv, [&](TForm3& window) {
        window.Button1Click();
        auto* label = window.findChild<QLabel*>("Label1");
        auto* watch = new QTimer(&window);
        QObject::connect(watch, &QTimer::timeout, [&controllers, &window, label, watch] {
            // Identified means the announcement's read is in the log already; the reader is
            // then blocked once a read that waits follows it.
            if (label->text() != QStringLiteral("Connected Ravko Tessa-M3 WX")) return;
            controllers.Update();
            if (!controllers.Counts().lastReadWaits || DeviceHandle.load() == nullptr) return;
            watch->stop();
            std::printf("closing %lld\n", MonotonicNs());
            std::fflush(stdout);
            window.close();
        });
        watch->start(1);
    });
    std::printf("event loop ended %lld\n", MonotonicNs());
    std::fflush(stdout);
    return result;
}

struct Run {
    int status = -1;  // exit code, 128+N for signal N, -1 if it hung
    long long startNs = 0;
    long long closeNs = 0;  // 0 if the window was never closed
    long long loopEndNs = 0;
    long long exitNs = 0;
};

Run RunProbe(const char* self) {
    Run run;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return run;
    run.startNs = MonotonicNs();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        execl(self, self, "--probe", static_cast<char*>(nullptr));
        _exit(126);
    }
    close(out[1]);
    std::string text;
    bool hung = false;
    for (;;) {
        // Until the window is closed, the probe has its own patience (Connect, identify); after
        // it, a process still there after kHangMs has hung.
        pollfd fd{out[0], POLLIN, 0};
        const int ready = poll(&fd, 1, run.closeNs == 0 ? 4 * kHangMs : kHangMs);
        if (ready == 0) {
            hung = true;
            break;
        }
        char buffer[512];
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the process is gone: every thread ended, every file closed
        text.append(buffer, static_cast<std::size_t>(n));
        if (run.closeNs == 0) std::sscanf(text.c_str(), "closing %lld", &run.closeNs);
    }
    close(out[0]);
    if (hung) kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    run.exitNs = MonotonicNs();
    const auto loopEnd = text.find("event loop ended ");
    if (loopEnd != std::string::npos) {
        std::sscanf(text.c_str() + loopEnd, "event loop ended %lld", &run.loopEndNs);
    }
    if (!hung) run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (const std::string why = soak::HostedControllers::MissingReason(); !why.empty()) {
        return soak::CannotHost(why);
    }
    if (argc > 1 && std::strcmp(argv[1], "--probe") == 0) return Probe(argc, argv);
    const int runs = argc > 1 ? std::atoi(argv[1]) : 100;

    soak::HostedControllers controllers(true);
    if (!controllers.Usable()) return soak::CannotHost("cannot open the event log or the FIFO");
    std::vector<double> closeToExitMs, closeToLoopEndMs, startToCloseMs;
    int overOneSecond = 0;
    bool ok = true;
    for (int i = 0; i < runs && ok; ++i) {
        const Run run = RunProbe("/proc/self/exe");
        if (run.status != 0 || run.closeNs == 0) {
            std::fprintf(stderr, "run %d: %s; %s %d\n", i + 1,
                         run.closeNs == 0 ? "the window was never closed" : "window closed",
                         run.status < 0 ? "hung, killed; status" : "exit status", run.status);
            ok = false;
            break;
        }
        const double ms = (run.exitNs - run.closeNs) / 1e6;
        closeToExitMs.push_back(ms);
        if (run.loopEndNs != 0) closeToLoopEndMs.push_back((run.loopEndNs - run.closeNs) / 1e6);
        startToCloseMs.push_back((run.closeNs - run.startNs) / 1e6);
        if (ms > 1000) ++overOneSecond;
        // The ended process's files are released: none of its opens stays open.
        if (!controllers.WaitFor(
                [&] { return controllers.Counts().closes == controllers.Counts().opens; },
                std::chrono::seconds(10))) {
            std::fprintf(stderr, "run %d: %ld files opened, %ld closed\n", i + 1,
                         controllers.Counts().opens, controllers.Counts().closes);
            ok = false;
        }
    }

    controllers.Update();
    const auto& counts = controllers.Counts();
    std::printf("hidraw shutdown soak: %zu of %d runs exited with 0\n", closeToExitMs.size(), runs);
    if (!closeToExitMs.empty()) {
        std::printf(
            "  close to process end: median %.1f ms, max %.1f ms; over 1 s: %d; "
            "goal (each within 1 s): %s\n",
            Median(closeToExitMs), *std::max_element(closeToExitMs.begin(), closeToExitMs.end()),
            overOneSecond, overOneSecond == 0 ? "met" : "NOT met");
        std::printf(
            "  close to end of the event loop: median %.1f ms; start to close: median "
            "%.1f ms\n",
            Median(closeToLoopEndMs), Median(startToCloseMs));
    }
    std::printf("  files opened %ld, closed %ld; reads interrupted at exit %ld\n", counts.opens,
                counts.closes, counts.readInterrupted);
    std::printf("%s\n", ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}
