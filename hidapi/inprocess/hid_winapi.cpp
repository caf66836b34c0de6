// The Windows back end's own calls that the utility makes, answered as the in-process bus can.
#include <hidapi.h>

#include "InProcessDevice.h"

// As third_party/hidapi's local change: the read another thread waits for in hid_read fails.
extern "C" int HID_API_EXPORT_CALL hid_winapi_cancel_read(hid_device* dev) {
    return dev != nullptr && dev->file->CancelRead() ? 0 : -1;
}
