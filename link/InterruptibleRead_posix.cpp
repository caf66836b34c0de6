#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <mutex>

#include "InterruptibleRead.h"

namespace ravavu {

namespace {

// Ignored by default, so a stray one never ends the program; nothing else here uses it.
constexpr int kWakeSignal = SIGURG;

void OnWake(int) {}

// A handler without SA_RESTART, so that a read it interrupts fails with EINTR.
void InstallHandler() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        struct sigaction action {};
        action.sa_handler = OnWake;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        (void)sigaction(kWakeSignal, &action, nullptr);
    });
}

}  // namespace

struct InterruptibleRead::State {
    std::atomic<bool> interrupted{false};
    std::mutex mutex;  // guards the two below: a thread is signalled only while attached
    bool attached = false;
    pthread_t thread{};
};

InterruptibleRead::InterruptibleRead() : state_(std::make_unique<State>()) { InstallHandler(); }
InterruptibleRead::~InterruptibleRead() = default;

void InterruptibleRead::Attach(hid_device*) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->thread = pthread_self();
    state_->attached = true;
}

void InterruptibleRead::Detach() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->attached = false;
}

ReadOutcome InterruptibleRead::Read(hid_device* handle, DeviceReport& report) {
    if (Interrupted()) return ReadOutcome::Nothing;
    report.fill(0);
    // A plain read: it hands over what the device sent before it left, then fails.
    const int result = hid_read(handle, report.data(), report.size());
    if (result < 0) {
        // EINTR: the wake signal, or another caught one; the caller looks at Interrupted().
        return Interrupted() || errno == EINTR ? ReadOutcome::Nothing : ReadOutcome::Lost;
    }
    if (result == 0 || !ChecksumOk(report)) return ReadOutcome::Nothing;
    return ReadOutcome::Report;
}

void InterruptibleRead::Interrupt() {
    state_->interrupted = true;
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->attached) (void)pthread_kill(state_->thread, kWakeSignal);
}

bool InterruptibleRead::Interrupted() const { return state_->interrupted; }

}  // namespace ravavu
