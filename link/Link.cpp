#include "Link.h"

#include "Handles.h"

namespace ravavu {

std::atomic<hid_device*> DeviceHandle{nullptr};

ConnectResult ConnectFirstDevice() {
    // Its result is deliberately not examined: a failed init shows as an empty enumeration.
    (void)hid_init();

    hid_device_info* list = hid_enumerate(kVendorId, kProductId);
    if (list == nullptr) return {ConnectOutcome::NoDevice, {}};

    hid_device* opened = hid_open(list->vendor_id, list->product_id, list->serial_number);
    ConnectResult result{opened ? ConnectOutcome::Opened : ConnectOutcome::OpenFailed, {}};
    hid_device* writer = nullptr;
    if (opened == nullptr) {
        if (const wchar_t* reason = hid_error(nullptr)) result.reason = reason;
    } else if (kSeparateWriteHandle) {
        // Where this second open fails, the read handle writes as well.
        writer = hid_open_path(list->path);
    }
    hid_free_enumeration(list);

    LinkHandles& handles = LinkHandles::Get();
    MutexLock lock(handles.mutex);
    handles.Replace(opened, writer);
    return result;
}

void SendCommand(std::uint32_t code) {
    const DeviceReport frame = BuildCommand(code);
    LinkHandles& handles = LinkHandles::Get();
    // Held across the write so that the reader cannot close this handle under it.
    MutexLock lock(handles.mutex);
    hid_device* handle = DeviceHandle.load();
    if (handle == nullptr) return;
    // A failed or short write is not reported; the reader notices a lost device.
    (void)hid_write(handles.Writer(handle), frame.data(), frame.size());
}

}  // namespace ravavu
