// The reader where no thread can block in a read (the page): the browser hands over each input
// report and each failure as an event on the page's one thread, and they take the road a reader
// thread's reads take. There is no thread: Start listens, Shutdown stops listening.
#include "Handles.h"
#include "Link.h"
#include "Read_tr.h"
#include "hid_webhid.h"

namespace ravavu {

struct ReadThread::State {
    explicit State(DeviceLostHandler handler) : onDeviceLost(std::move(handler)) {}

    LinkHandles& handles = LinkHandles::Get();
    const DeviceLostHandler onDeviceLost;
};

namespace {

// The reader that listens, or null. The page's one thread only.
ReadThread::State* listening = nullptr;

// One event, handled as the result of a read on `handle`. Then, as a reader thread does before
// its next read, the handles Connect superseded or a failure took out are closed: no read is
// ever pending on them here.
void Handle(hid_device* handle, int result, const DeviceReport& buffer) {
    MutexLock lock(listening->handles.mutex);
    HandleReadResult(listening->handles, handle, result, buffer, listening->onDeviceLost);
    listening->handles.CloseRetired();
}

// The browser's events come per device; DeviceHandle holds the handle a reader thread would be
// reading, so that is the handle they belong to.
void ReportArrived(int device, const unsigned char* data, int length) {
    if (listening == nullptr) return;
    hid_device* current = DeviceHandle.load();
    // A device that Connect has replaced is no longer read.
    if (current == nullptr || webhid::DeviceOf(current) != device) return;
    DeviceReport buffer{};
    for (int i = 0; i < length && i < static_cast<int>(buffer.size()); ++i) buffer[i] = data[i];
    Handle(current, length, buffer);
}

void DeviceFailed(int device) {
    if (listening == nullptr) return;
    hid_device* handle = DeviceHandle.load();
    // A device that Connect has replaced fails as a read still pending on it would.
    if (handle == nullptr || webhid::DeviceOf(handle) != device) {
        handle = webhid::NewestHandle(device);
    }
    if (handle == nullptr) return;
    Handle(handle, -1, DeviceReport{});
}

}  // namespace

ReadThread::ReadThread(bool CreateSuspended, DeviceLostHandler onDeviceLost)
    : state_(std::make_shared<State>(std::move(onDeviceLost))) {
    if (!CreateSuspended) Start();
}

ReadThread::~ReadThread() { Shutdown(); }

void ReadThread::Start() {
    if (listening == state_.get()) return;
    listening = state_.get();
    webhid::SetEventSink({ReportArrived, DeviceFailed});
}

void ReadThread::Shutdown() {
    if (listening != state_.get()) return;
    listening = nullptr;
    webhid::SetEventSink({});
}

bool ReadThread::WaitForExit(std::chrono::milliseconds) { return true; }

}  // namespace ravavu
