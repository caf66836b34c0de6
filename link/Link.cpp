#include "Link.h"

#include <vector>

namespace ravavu {

std::atomic<hid_device*> DeviceHandle{nullptr};

namespace detail {

std::mutex& LinkMutex() {
    static std::mutex* const mutex = new std::mutex;
    return *mutex;
}

namespace {
std::vector<hid_device*>& RetiredHandles() {
    static auto* const handles = new std::vector<hid_device*>;
    return *handles;
}
}  // namespace

void RetireHandleLocked(hid_device* handle) {
    if (handle != nullptr) RetiredHandles().push_back(handle);
}

void CloseRetiredHandlesLocked() {
    auto& handles = RetiredHandles();
    for (hid_device* handle : handles) hid_close(handle);
    handles.clear();
}

}  // namespace detail

ConnectResult ConnectFirstDevice() {
    // Its result is deliberately not examined: a failed init shows as an empty enumeration.
    (void)hid_init();

    hid_device_info* list = hid_enumerate(kVendorId, kProductId);
    if (list == nullptr) return {ConnectOutcome::NoDevice, {}};

    hid_device* opened = hid_open(list->vendor_id, list->product_id, list->serial_number);
    ConnectResult result{opened ? ConnectOutcome::Opened : ConnectOutcome::OpenFailed, {}};
    if (opened == nullptr) {
        if (const wchar_t* reason = hid_error(nullptr)) result.reason = reason;
    }
    hid_free_enumeration(list);

    std::lock_guard<std::mutex> lock(detail::LinkMutex());
    detail::RetireHandleLocked(DeviceHandle.exchange(opened));
    return result;
}

void SendCommand(std::uint32_t code) {
    const DeviceReport frame = BuildCommand(code);
    // Held across the write so that the reader cannot close this handle under it.
    std::lock_guard<std::mutex> lock(detail::LinkMutex());
    hid_device* handle = DeviceHandle.load();
    if (handle == nullptr) return;
    // A failed or short write is not reported; the reader notices a lost device.
    (void)hid_write(handle, frame.data(), frame.size());
}

}  // namespace ravavu
