#include "Link.h"

#include <map>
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

// hidapi (0.13 on hidraw) keeps one error string per handle and rewrites it in both hid_read and
// hid_write without a lock: a write racing the reader's read on the same handle can free that
// string twice once a write has failed. So each device is opened a second time for the
// user-interface thread's writes, and the reader's handle is only ever read. Maps a read handle
// to its write handle; where the second open failed, writes fall back to the read handle.
std::map<hid_device*, hid_device*>& WriteHandles() {
    static auto* const handles = new std::map<hid_device*, hid_device*>;
    return *handles;
}
}  // namespace

void RetireHandleLocked(hid_device* handle) {
    if (handle != nullptr) RetiredHandles().push_back(handle);
}

void CloseRetiredHandlesLocked() {
    auto& handles = RetiredHandles();
    for (hid_device* handle : handles) {
        const auto writer = WriteHandles().find(handle);
        if (writer != WriteHandles().end()) {
            hid_close(writer->second);
            WriteHandles().erase(writer);
        }
        hid_close(handle);
    }
    handles.clear();
}

hid_device* WriteHandleLocked(hid_device* handle) {
    const auto writer = WriteHandles().find(handle);
    return writer != WriteHandles().end() ? writer->second : handle;
}

}  // namespace detail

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
    } else {
        writer = hid_open_path(list->path);
    }
    hid_free_enumeration(list);

    std::lock_guard<std::mutex> lock(detail::LinkMutex());
    if (writer != nullptr) detail::WriteHandles()[opened] = writer;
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
    (void)hid_write(detail::WriteHandleLocked(handle), frame.data(), frame.size());
}

}  // namespace ravavu
