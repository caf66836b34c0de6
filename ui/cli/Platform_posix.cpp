#include <pthread.h>
#include <signal.h>

#include "DeviceText.h"
#include "Platform.h"

namespace ravavu::cli {

namespace {

sigset_t StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

bool stopRequested = false;  // main thread only

}  // namespace

void CatchStopRequests() {
    // Blocked, the signals stay pending until StopRequested takes them: no handler, no flag
    // written behind the program's back. Threads started later inherit the mask.
    const sigset_t set = StopSignals();
    (void)pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

bool StopRequested() {
    if (stopRequested) return true;
    const sigset_t set = StopSignals();
    const timespec now{0, 0};
    if (sigtimedwait(&set, nullptr, &now) > 0) stopRequested = true;
    return stopRequested;
}

void StopHandled() {}

void PrepareOutput() {}
void RestoreOutput() {}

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
