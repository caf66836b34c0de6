// hidapi's calls answered over WebHID, in the page. Everything here runs on the page's one
// thread; nothing blocks.
//
// WebHID answers only through promises, and the page has no thread that could wait for one. So
// before Connect runs, the page's script has the browser list the controllers granted to the page
// (asking with its chooser, filtered to 0483:5750, when none is) and opens the first of them
// (WebHid.prepareConnect in library_webhid.js); hid_enumerate and hid_open then answer from what
// it found. hid_write hands the report to the browser and returns at once.
//
// There is no blocking read: hid_read fails. The browser's input reports and its failures (a
// `disconnect`, a rejected sendReport) arrive as events instead, and go to the sink set here.
#pragma once

#include <hidapi.h>

namespace ravavu::webhid {

// Devices are numbered by the page; several handles may be open on one device (hid_open and
// hid_open_path each give one).
struct EventSink {
    // One input report of `length` bytes (report number first) from device `device`.
    void (*report)(int device, const unsigned char* data, int length) = nullptr;
    // Device `device` failed: unplugged, or a write to it was refused.
    void (*failure)(int device) = nullptr;
};

void SetEventSink(const EventSink& sink);

// The device that `handle` is open on.
int DeviceOf(const hid_device* handle);
// The handle opened last on `device` that is still open, or null.
hid_device* NewestHandle(int device);

}  // namespace ravavu::webhid
