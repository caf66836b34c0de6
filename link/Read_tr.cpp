#include "Read_tr.h"

#include <hidapi.h>

#include <condition_variable>

#include "Link.h"

namespace ravavu {

std::deque<DeviceReport> ReportQueue;
std::mutex QueueMutex;

// Outlives the ReadThread object: the running thread keeps its own reference. The flags are
// guarded by detail::LinkMutex(), which is never destroyed.
struct ReadThread::State {
    DeviceLostHandler onDeviceLost;
    bool stopped = false;
    bool exited = false;
    std::condition_variable wake;    // ends the 16 ms sleep early at shutdown
    std::condition_variable exitCv;  // signalled when the thread function returns
};

namespace {

constexpr auto kIdlePoll = std::chrono::milliseconds(16);

void Execute(ReadThread::State& state) {
    DeviceReport buffer{};
    for (;;) {
        hid_device* handle = nullptr;
        {
            std::unique_lock<std::mutex> lock(detail::LinkMutex());
            if (state.stopped) return;
            // Not reading now, so no handle that Connect superseded or a read failed on is in use.
            detail::CloseRetiredHandlesLocked();
            handle = DeviceHandle.load();
            if (handle == nullptr) {
                state.wake.wait_for(lock, kIdlePoll, [&] { return state.stopped; });
                continue;
            }
        }

        buffer.fill(0);
        const int result = hid_read(handle, buffer.data(), buffer.size());

        std::lock_guard<std::mutex> lock(detail::LinkMutex());
        if (state.stopped) return;  // whatever a read that outlived shutdown brought is dropped
        if (result < 0) {
            // Only the handle that failed is dropped: if Connect has meanwhile opened another,
            // that one stays and the window is not told of a loss (Connect retired this handle).
            hid_device* expected = handle;
            if (DeviceHandle.compare_exchange_strong(expected, nullptr)) {
                detail::RetireHandleLocked(handle);
                if (state.onDeviceLost) state.onDeviceLost();
            }
            continue;
        }
        if (result == 0 || !ChecksumOk(buffer)) continue;

        std::lock_guard<std::mutex> queueLock(QueueMutex);
        ReportQueue.push_back(buffer);
    }
}

void Run(const std::shared_ptr<ReadThread::State>& state) {
    Execute(*state);
    std::lock_guard<std::mutex> lock(detail::LinkMutex());
    state->exited = true;
    state->exitCv.notify_all();
}

}  // namespace

ReadThread::ReadThread(bool CreateSuspended, DeviceLostHandler onDeviceLost)
    : state_(std::make_shared<State>()) {
    state_->onDeviceLost = std::move(onDeviceLost);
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
    std::lock_guard<std::mutex> lock(detail::LinkMutex());
    state_->stopped = true;
    state_->wake.notify_all();
}

bool ReadThread::WaitForExit(std::chrono::milliseconds timeout) {
    if (!thread_.joinable()) return true;
    {
        std::unique_lock<std::mutex> lock(detail::LinkMutex());
        if (!state_->exitCv.wait_for(lock, timeout, [&] { return state_->exited; })) return false;
    }
    thread_.join();
    return true;
}

}  // namespace ravavu
