// The device link: the open controller, the Connect procedure and the sending of host commands.
//
// Thread-safety:
//  - DeviceHandle is atomic; read it once per use, since the reader thread may set it to null at
//    any moment.
//  - ConnectFirstDevice and SendCommand belong to the user-interface thread (they may run while
//    the reader thread is blocked in a read on the same handle).
//  - No call here waits for the reader thread's pending read.
//  - ReadReport and CloseLink are for a program that reads on the thread that connects, in place
//    of the reader thread; never while a ReadThread runs.
#pragma once

#include <hidapi.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "ReportFrame.h"

namespace ravavu {

constexpr unsigned short kVendorId = 0x0483;
constexpr unsigned short kProductId = 0x5750;

// The open controller, or null. Written by Connect (every attempt) and by the reader thread (null
// after a failed read); a controller counts as connected exactly when this is not null.
extern std::atomic<hid_device*> DeviceHandle;

enum class ConnectOutcome {
    NoDevice,    // nothing matched; DeviceHandle kept its value
    OpenFailed,  // DeviceHandle is now null
    Opened,      // DeviceHandle holds the new handle
};

// Why an open failed, where the system says so.
enum class OpenFailure {
    Unknown,
    AccessDenied,  // the user may not open the device node (Linux: no udev rule yet)
    InUse,         // another program holds the device exclusively
};

struct ConnectResult {
    ConnectOutcome outcome = ConnectOutcome::NoDevice;
    std::wstring reason;  // why the open failed, as the HID library tells it (may be empty)
    OpenFailure failure = OpenFailure::Unknown;  // with OpenFailed
    std::string path;                            // the controller tried, with Opened/OpenFailed
    int systemError = 0;  // with OpenFailed: errno, or GetLastError on Windows; 0 if unknown
};

// One controller as enumerated.
struct ControllerEntry {
    std::string path;
    std::wstring serial;
};

// Every controller, in the order Connect tries them (the first is the one it opens). Opens none.
// Any thread: serialised with OpenOwnHandle.
std::vector<ControllerEntry> EnumerateControllers();

// Opens the controller at `path` apart from DeviceHandle, for a program that has several open at
// once; null when it fails, with `result` saying why. The caller reads, writes and closes the
// handle on one thread, so that hidapi's per-handle error text is never shared. Any thread:
// serialised with EnumerateControllers and itself, since the HID library keeps the last open or
// enumeration error in one unguarded global.
hid_device* OpenOwnHandle(const std::string& path, ConnectResult& result);

// Enumerates the controllers and opens the first one by vendor ID, product ID and serial number,
// storing the result in DeviceHandle whatever it is. With the HID libraries that need it the
// device is opened a second time, by its path, for writing (Handles.h). A handle that this
// replaces is closed by the reader thread once it is no longer reading from it. The enumeration
// list is freed here.
ConnectResult ConnectFirstDevice();

// As ConnectFirstDevice, for the controller at `path` (as EnumerateControllers gives it).
ConnectResult ConnectDevice(const std::string& path);

enum class ReadOutcome {
    Report,   // `report` holds a report that passed the checksum test
    Nothing,  // nothing within the time, a zero-length read, or a report that failed the test
    Lost,     // the read failed, or nothing is open: DeviceHandle is null now
};

// One read of 64 bytes from DeviceHandle's controller, waiting at most `timeoutMs`. The buffer
// is zero-filled first, so a short report is tested with zeros after it.
ReadOutcome ReadReport(DeviceReport& report, int timeoutMs);

// The same read from a handle of the caller's own (OpenOwnHandle); -1 waits until a report comes
// or the device is lost. Lost leaves the handle open for the caller to close.
ReadOutcome ReadOwnReport(hid_device* handle, DeviceReport& report, int timeoutMs);

// Empties DeviceHandle and closes every handle the link opened.
void CloseLink();

// Builds the host command with `code` and writes it, as one 64-byte report, to the handle that
// DeviceHandle holds at the moment of the call; without a device nothing is written. A failed
// write is silent: a lost device is noticed by the reader thread.
void SendCommand(std::uint32_t code);

// As SendCommand, for a caller that must know: true when the whole report was written; else
// `why` holds what the HID library said (may be empty). False without a device.
bool WriteCommand(std::uint32_t code, std::wstring& why);
// The same to a handle of the caller's own (OpenOwnHandle).
bool WriteCommand(hid_device* handle, std::uint32_t code, std::wstring& why);

}  // namespace ravavu
