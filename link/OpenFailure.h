// What the link asks of the system beside the HID library; one implementation file per
// platform. Any thread.
#pragma once

#include "Link.h"

namespace ravavu {

// Why the system refused to open a device node, asked of the system itself, since the HID
// library only keeps a text for a failed open: opens `path` once more as the HID library does
// and tells why that fails; Unknown when it does not fail now or fails for another reason.
// Closes what it opened. `systemError`, when given, gets the system's error number (errno, or
// GetLastError), 0 when the open succeeds now.
OpenFailure ProbeOpenFailure(const char* path, int* systemError = nullptr);

// True where a read that fails because the device has gone may leave reports behind that a
// plain (blocking) read still returns at once, and returns no later than the failure: the
// hidraw nodes, where hidapi's timed read sees the hang-up before the data.
extern const bool kReportsOutliveHangup;

}  // namespace ravavu
