// The WebHID back end: hidapi's calls answered by the browser (library_webhid.js).
#include <emscripten.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "DeviceInfoList.h"
#include "hid_webhid.h"

// A handle: one open of the page's device number `device`. Several handles may share an open
// device; the browser's device is closed with the last of them.
struct hid_device_ {
    int device;
};

// library_webhid.js
extern "C" {
int webhid_granted_count(void);
int webhid_granted_device(int index);
int webhid_vendor_id(int device);
int webhid_product_id(int device);
// Strings come as wchar_t (UTF-32 here), cut to fit `size` bytes, terminator included.
int webhid_product_name(int device, wchar_t* buffer, int size);
int webhid_acquire(int device);  // 1 when the device is open for one more handle
int webhid_open_error(wchar_t* buffer, int size);
void webhid_send(int device, const unsigned char* data, int length);
void webhid_release(int device);
}

namespace {

ravavu::webhid::EventSink sink;
std::vector<hid_device*> handles;  // open handles, oldest first
std::wstring lastError;
unsigned char reportBuffer[64];

hid_device* Acquire(int device) {
    if (!webhid_acquire(device)) {
        wchar_t reason[256];
        webhid_open_error(reason, sizeof reason);
        lastError = reason;
        return nullptr;
    }
    auto* handle = new hid_device{device};
    handles.push_back(handle);
    return handle;
}

}  // namespace

namespace ravavu::webhid {

void SetEventSink(const EventSink& events) { sink = events; }

int DeviceOf(const hid_device* handle) { return handle->device; }

hid_device* NewestHandle(int device) {
    for (auto it = handles.rbegin(); it != handles.rend(); ++it) {
        if ((*it)->device == device) return *it;
    }
    return nullptr;
}

}  // namespace ravavu::webhid

// The browser's events, called by library_webhid.js.
extern "C" {

EMSCRIPTEN_KEEPALIVE unsigned char* webhid_report_buffer(void) { return reportBuffer; }

EMSCRIPTEN_KEEPALIVE void webhid_input_report(int device, int length) {
    if (sink.report != nullptr) sink.report(device, reportBuffer, length);
}

EMSCRIPTEN_KEEPALIVE void webhid_failed(int device) {
    if (sink.failure != nullptr) sink.failure(device);
}

}  // extern "C"

int HID_API_EXPORT hid_init(void) { return 0; }

int HID_API_EXPORT hid_exit(void) { return 0; }

struct hid_device_info HID_API_EXPORT* hid_enumerate(unsigned short vendor_id,
                                                     unsigned short product_id) {
    ravavu::hidapi::DeviceInfoList list;
    const int count = webhid_granted_count();
    for (int i = 0; i < count; ++i) {
        const int device = webhid_granted_device(i);
        const int vendor = webhid_vendor_id(device);
        const int product = webhid_product_id(device);
        if ((vendor_id != 0 && vendor != vendor_id) || (product_id != 0 && product != product_id)) {
            continue;
        }
        hid_device_info* info =
            list.Append("webhid:" + std::to_string(device), static_cast<unsigned short>(vendor),
                        static_cast<unsigned short>(product));
        if (info == nullptr) return nullptr;  // out of memory, as hidapi reports it
        wchar_t name[256];
        webhid_product_name(device, name, sizeof name);
        info->product_string = ravavu::hidapi::NewWideString(name);
        info->manufacturer_string = ravavu::hidapi::NewWideString(L"");
        // WebHID tells no serial number; hid_open with none opens the first match.
        info->serial_number = nullptr;
        info->interface_number = -1;
        info->bus_type = HID_API_BUS_UNKNOWN;
    }
    return list.Release();
}

HID_API_EXPORT hid_device* HID_API_CALL hid_open(unsigned short vendor_id,
                                                 unsigned short product_id,
                                                 const wchar_t* /*serial_number*/) {
    const int count = webhid_granted_count();
    for (int i = 0; i < count; ++i) {
        const int device = webhid_granted_device(i);
        if (webhid_vendor_id(device) == vendor_id && webhid_product_id(device) == product_id) {
            return Acquire(device);
        }
    }
    lastError = L"no such device";
    return nullptr;
}

HID_API_EXPORT hid_device* HID_API_CALL hid_open_path(const char* path) {
    const char prefix[] = "webhid:";
    if (path == nullptr || std::strncmp(path, prefix, sizeof prefix - 1) != 0) return nullptr;
    return Acquire(std::atoi(path + sizeof prefix - 1));
}

int HID_API_EXPORT HID_API_CALL hid_write(hid_device* dev, const unsigned char* data,
                                          size_t length) {
    if (dev == nullptr || data == nullptr || length == 0) return -1;
    // Sent later; a refusal is silent, as hidapi's failed write is to a caller that ignores it.
    webhid_send(dev->device, data, static_cast<int>(length));
    return static_cast<int>(length);
}

int HID_API_EXPORT HID_API_CALL hid_read(hid_device*, unsigned char*, size_t) {
    lastError = L"no blocking read in the page: reports arrive as events";
    return -1;
}

int HID_API_EXPORT HID_API_CALL hid_read_timeout(hid_device* dev, unsigned char* data,
                                                 size_t length, int) {
    return hid_read(dev, data, length);
}

void HID_API_EXPORT HID_API_CALL hid_close(hid_device* dev) {
    if (dev == nullptr) return;
    for (auto it = handles.begin(); it != handles.end(); ++it) {
        if (*it == dev) {
            handles.erase(it);
            break;
        }
    }
    webhid_release(dev->device);
    delete dev;
}

HID_API_EXPORT const wchar_t* HID_API_CALL hid_error(hid_device*) {
    return lastError.empty() ? nullptr : lastError.c_str();
}
