// The reader thread and the queue of received reports.
//
// Thread-safety:
//  - ReportQueue may only be touched while QueueMutex is held; the reader thread appends, the
//    user-interface thread removes.
//  - ReadThread's members may be called from any thread, but not while the caller holds
//    QueueMutex (the reader may be waiting for it with its own lock held).
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "Handles.h"
#include "ReportFrame.h"

namespace ravavu {

// Reports that passed the checksum test, oldest first. Unbounded; nothing clears it.
extern std::deque<DeviceReport> ReportQueue;
// The one lock of the queue. Held by the reader for one append, by the pump across one dispatch.
extern std::mutex QueueMutex;

// Called on the reader thread, without waiting for anyone, right after a failed read when no
// other open handle has taken the failed one's place (DeviceHandle is null). It must only hand
// the change over to the user-interface thread.
using DeviceLostHandler = std::function<void()>;

// What the reader does with the result of one read of `result` bytes on `handle` into `buffer`
// (zero-filled beyond them): a failure takes the handle out of DeviceHandle and, when no other
// open handle has taken its place, calls `onDeviceLost`; a report that passes the checksum test
// is appended to ReportQueue; anything else is dropped. Where no thread can block in a read (the
// browser), the transport's report and failure events take this same road. Call with
// `handles.mutex` held and QueueMutex not held.
void HandleReadResult(LinkHandles& handles, hid_device* handle, int result,
                      const DeviceReport& buffer, const DeviceLostHandler& onDeviceLost)
    REQUIRES(handles.mutex);

// Reads the open controller: one blocking read of 64 bytes at a time, checks each report and
// appends those that pass to ReportQueue; while no controller is open it sleeps until Connect
// opens one.
// A report it cannot queue (out of memory, a failed lock) is dropped, as is a device-lost notice
// whose handler throws; the reader goes on after a 16 ms pause.
//
// The thread's state is shared with the running thread, so destroying this object or shutting
// down never waits for a read that may never return.
//
// One implementation per platform, which the build picks: Read_tr_threads.cpp is the thread that
// blocks in reads; Read_tr_webhid.cpp, in the page, starts no thread and takes the browser's
// report and failure events on the page's one thread instead (the device-lost handler is then
// called on that thread), closing superseded handles after each, as the thread does before its
// next read.
class ReadThread {
public:
    explicit ReadThread(bool CreateSuspended, DeviceLostHandler onDeviceLost = {});
    // Shuts the reader down and lets the thread go; never blocks on a pending read.
    virtual ~ReadThread();

    ReadThread(const ReadThread&) = delete;
    ReadThread& operator=(const ReadThread&) = delete;

    // Starts a thread created suspended; does nothing otherwise.
    void Start();

    // Cuts the reader off: once this returns, the reader thread never again touches ReportQueue,
    // QueueMutex, DeviceHandle, any handle or the device-lost handler. Waits at most for an
    // append or a close in progress, never for a pending read. Idempotent.
    void Shutdown();

    // Waits up to `timeout` for the thread function to return (it does once it was shut down and
    // is no longer blocked in a read). Joins the thread and returns true if it did.
    bool WaitForExit(std::chrono::milliseconds timeout);

    struct State;

private:
    std::shared_ptr<State> state_;
    std::thread thread_;
};

}  // namespace ravavu
