// A blocking read of a handle of one's own (OpenOwnHandle) that another thread can end: for a
// reader that must not wake while its controller is silent, yet closes its handle itself when
// the program stops. One implementation file per platform: on POSIX a signal (SIGURG, whose
// default is to be ignored) ends the read with EINTR; on Windows the read is cancelled
// (third_party/hidapi's hid_winapi_cancel_read).
//
// Thread-safety: Attach, Read and Detach belong to the reading thread; Interrupt and Interrupted
// may be called from any thread.
#pragma once

#include <hidapi.h>

#include <memory>

#include "Link.h"

namespace ravavu {

class InterruptibleRead {
public:
    InterruptibleRead();
    ~InterruptibleRead();
    InterruptibleRead(const InterruptibleRead&) = delete;
    InterruptibleRead& operator=(const InterruptibleRead&) = delete;

    // On the reading thread, before its first Read of `handle` and after its last: Interrupt
    // reaches the read only in between.
    void Attach(hid_device* handle);
    void Detach();

    // One report, waiting until one comes; Nothing also when interrupted (Interrupted() then
    // says so). Lost when the device is gone.
    ReadOutcome Read(hid_device* handle, DeviceReport& report);

    // Ends a Read in progress, and makes every later one return at once. An interrupt that
    // comes just before the read begins may be missed by it: until the reader has detached,
    // call again now and then.
    void Interrupt();
    bool Interrupted() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace ravavu
