#include <atomic>

#include "InterruptibleRead.h"

namespace ravavu {

namespace {

// The HID library waits for its overlapped read on an event of its own, which no other thread
// can set: the read returns this often to look for an interrupt.
constexpr int kInterruptibleSliceMs = 100;

}  // namespace

struct InterruptibleRead::State {
    std::atomic<bool> interrupted{false};
};

InterruptibleRead::InterruptibleRead() : state_(std::make_unique<State>()) {}
InterruptibleRead::~InterruptibleRead() = default;

void InterruptibleRead::Attach() {}
void InterruptibleRead::Detach() {}

ReadOutcome InterruptibleRead::Read(hid_device* handle, DeviceReport& report) {
    if (Interrupted()) return ReadOutcome::Nothing;
    return ReadOwnReport(handle, report, kInterruptibleSliceMs);
}

void InterruptibleRead::Interrupt() { state_->interrupted = true; }

bool InterruptibleRead::Interrupted() const { return state_->interrupted; }

}  // namespace ravavu
