// The reader where a thread can block in a read (Linux, Windows): a thread of its own reads the
// open controller in a loop.
#include <hidapi.h>

#include "Handles.h"
#include "Link.h"
#include "Read_tr.h"

namespace ravavu {

// Outlives the ReadThread object: the running thread keeps its own reference. The flags share
// the handles' mutex, which is never destroyed, so that once Shutdown has set `stopped` no read's
// result is handled any more.
struct ReadThread::State {
    explicit State(DeviceLostHandler handler) : onDeviceLost(std::move(handler)) {}

    LinkHandles& handles = LinkHandles::Get();
    const DeviceLostHandler onDeviceLost;
    bool stopped GUARDED_BY(handles.mutex) = false;
    bool exited GUARDED_BY(handles.mutex) = false;
    CondVar exitCv;  // signalled when the thread function returns
};

namespace {

constexpr auto kIdlePoll = std::chrono::milliseconds(16);
// A bound on an idle wait, in case a handle ever arrives without a notification.
constexpr auto kIdleCheck = std::chrono::seconds(1);

// One read and what follows from it. False once the reader has been shut down.
bool ReadOnce(ReadThread::State& state, DeviceReport& buffer) {
    hid_device* handle = nullptr;
    {
        MutexLock lock(state.handles.mutex);
        if (state.stopped) return false;
        // Not reading now, so no handle that Connect superseded or a read failed on is in use.
        state.handles.CloseRetired();
        handle = DeviceHandle.load();
        if (handle == nullptr) {
            // Nothing to read until Connect opens a controller, which notifies `changed` (as
            // Shutdown does): no periodic wake-ups while disconnected.
            while (!state.stopped && DeviceHandle.load() == nullptr) {
                state.handles.changed.WaitUntil(state.handles.mutex,
                                                std::chrono::steady_clock::now() + kIdleCheck);
            }
            return true;
        }
    }

    buffer.fill(0);
    const int result = hid_read(handle, buffer.data(), buffer.size());

    MutexLock lock(state.handles.mutex);
    if (state.stopped) return false;  // whatever a read that outlived shutdown brought is dropped
    HandleReadResult(state.handles, handle, result, buffer, state.onDeviceLost);
    return true;
}

void Execute(ReadThread::State& state) {
    DeviceReport buffer{};
    for (;;) {
        try {
            if (!ReadOnce(state, buffer)) return;
        } catch (...) {
            // Out of memory for the queue, a lock that failed, a device-lost handler that threw:
            // that report or that notice is lost, the program and the reader are not (an
            // exception leaving the thread would end the process). The next pass comes after the
            // idle pause, so that a failure that repeats does not spin.
            try {
                MutexLock lock(state.handles.mutex);
                const auto wakeAt = std::chrono::steady_clock::now() + kIdlePoll;
                while (!state.stopped &&
                       state.handles.changed.WaitUntil(state.handles.mutex, wakeAt)) {
                }
            } catch (...) {
            }
        }
    }
}

void Run(const std::shared_ptr<ReadThread::State>& state) {
    Execute(*state);
    MutexLock lock(state->handles.mutex);
    state->exited = true;
    state->exitCv.NotifyAll();
}

}  // namespace

ReadThread::ReadThread(bool CreateSuspended, DeviceLostHandler onDeviceLost)
    : state_(std::make_shared<State>(std::move(onDeviceLost))) {
    if (!CreateSuspended) Start();
}

ReadThread::~ReadThread() {
    Shutdown();
    if (thread_.joinable()) {
        if (!WaitForExit(std::chrono::milliseconds(0))) thread_.detach();
    }
}

void ReadThread::Start() {
    if (thread_.joinable()) return;
    thread_ = std::thread(Run, state_);
}

void ReadThread::Shutdown() {
    MutexLock lock(state_->handles.mutex);
    state_->stopped = true;
    state_->handles.changed.NotifyAll();
}

bool ReadThread::WaitForExit(std::chrono::milliseconds timeout) {
    if (!thread_.joinable()) return true;
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        MutexLock lock(state_->handles.mutex);
        while (!state_->exited) {
            if (!state_->exitCv.WaitUntil(state_->handles.mutex, deadline) && !state_->exited) {
                return false;
            }
        }
    }
    thread_.join();
    return true;
}

}  // namespace ravavu
