/*
 * Ends a Windows read by cancelling it: Interrupt sets a flag that every later Read checks first,
 * then cancels the pending read on the attached handle through the cancel call that hidapi's patch
 * adds.
 */
#include <atomic>
#include <mutex>

#include "InterruptibleRead.h"

// third_party/hidapi's local change (patches/cancel-read.patch).
extern "C" int HID_API_EXPORT_CALL hid_winapi_cancel_read(hid_device* dev);

namespace ravavu {

struct InterruptibleRead::State {
    std::atomic<bool> interrupted{false};
    std::mutex mutex;  // a handle is cancelled only while attached, so never after its close
    hid_device* handle = nullptr;
};

InterruptibleRead::InterruptibleRead() : state_(std::make_unique<State>()) {}
InterruptibleRead::~InterruptibleRead() = default;

void InterruptibleRead::Attach(hid_device* handle) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->handle = handle;
}

void InterruptibleRead::Detach() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->handle = nullptr;
}

ReadOutcome InterruptibleRead::Read(hid_device* handle, DeviceReport& report) {
    if (Interrupted()) return ReadOutcome::Nothing;
    report.fill(0);
    const int result = hid_read(handle, report.data(), report.size());
    // A cancelled read fails; the caller looks at Interrupted().
    if (result < 0) return Interrupted() ? ReadOutcome::Nothing : ReadOutcome::Lost;
    if (result == 0 || !ChecksumOk(report)) return ReadOutcome::Nothing;
    return ReadOutcome::Report;
}

void InterruptibleRead::Interrupt() {
    // The flag is set before the lock is taken, so a Read that starts after this returns at once
    // even if the cancel finds no handle attached.
    state_->interrupted = true;
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->handle != nullptr) (void)hid_winapi_cancel_read(state_->handle);
}

bool InterruptibleRead::Interrupted() const { return state_->interrupted; }

}  // namespace ravavu
