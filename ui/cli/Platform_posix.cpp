#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "DeviceText.h"
#include "Platform.h"

namespace ravavu::cli {

namespace {

// The stop signals this program takes: those its parent did not set to be ignored. A blocked
// signal stays pending even when ignored, so an ignored one must not be blocked and waited for.
sigset_t caught;     // written once, before any thread starts
int stopSignal = 0;  // main thread only

}  // namespace

void CatchStopRequests() {
    // Blocked, the signals stay pending until StopRequested takes them: no handler, no flag
    // written behind the program's back. Threads started later inherit the mask.
    sigemptyset(&caught);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction inherited {};
        if (sigaction(signal, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN)
            continue;
        sigaddset(&caught, signal);
    }
    (void)pthread_sigmask(SIG_BLOCK, &caught, nullptr);
}

bool StopRequested() {
    if (stopSignal != 0) return true;
    const timespec now{0, 0};
    const int signal = sigtimedwait(&caught, nullptr, &now);
    if (signal > 0) stopSignal = signal;
    return stopSignal != 0;
}

void StopHandled() {
    // One that came after the last look still counts: the shell must see it.
    if (!StopRequested()) return;
    std::fflush(nullptr);
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    (void)sigaction(stopSignal, &defaultAction, nullptr);
    (void)raise(stopSignal);  // pending while blocked; delivered by the unblocking
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, stopSignal);
    (void)pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
}

void SetStopWake(void (*)(void*), void*) {}

std::vector<std::string> Arguments(int argc, char** argv) {
    return std::vector<std::string>(argv + 1, argv + argc);
}

void PrepareOutput() {}
void RestoreOutput() {}

bool CloseOutput() {
    const bool written = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
    // close() reports what a file system defers to it; standard output closed from the start
    // (EBADF) only matters if something was written, which the flush has seen.
    return written && (close(STDOUT_FILENO) == 0 || errno == EBADF);
}

// The system's 8-bit text is UTF-8 here: decoded as the window decodes it.
std::u32string DecodeDeviceText(const std::string& text) { return ravavu::DecodeUtf8(text); }

bool LocalCalendarTime(std::time_t when, std::tm& out) {
    return localtime_r(&when, &out) != nullptr;
}
bool UtcCalendarTime(std::time_t when, std::tm& out) { return gmtime_r(&when, &out) != nullptr; }

std::string AccessDeniedAdvice() {
    return "You may not open its device node: the udev rule 70-ravavu.rules, which gives "
           "the logged-in user access, is not installed. Install the ravavu package, or "
           "copy packaging/linux/70-ravavu.rules to /etc/udev/rules.d/; then run\n"
           "  sudo udevadm control --reload-rules && sudo udevadm trigger\n"
           "and unplug and replug the controller.";
}

}  // namespace ravavu::cli
