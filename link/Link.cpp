#include "Link.h"

#include <mutex>

#include "Handles.h"
#include "OpenFailure.h"

namespace ravavu {

std::atomic<hid_device*> DeviceHandle{nullptr};

namespace {

std::mutex& LibraryGlobalsMutex() {
    static std::mutex* const mutex = new std::mutex;  // never destroyed: readers may outlive main
    return *mutex;
}

// Stores the result of an open of the controller at `path` in DeviceHandle, whatever it is.
ConnectResult StoreOpened(hid_device* opened, const char* path) {
    ConnectResult result{opened ? ConnectOutcome::Opened : ConnectOutcome::OpenFailed,
                         {},
                         OpenFailure::Unknown,
                         path ? path : ""};
    hid_device* writer = nullptr;
    if (opened == nullptr) {
        if (const wchar_t* reason = hid_error(nullptr)) result.reason = reason;
        result.failure = ProbeOpenFailure(path, &result.systemError);
    } else if (kSeparateWriteHandle) {
        // Where this second open fails, the read handle writes as well.
        writer = hid_open_path(path);
    }
    LinkHandles& handles = LinkHandles::Get();
    MutexLock lock(handles.mutex);
    handles.Replace(opened, writer);
    return result;
}

}  // namespace

std::vector<ControllerEntry> EnumerateControllers() {
    std::lock_guard<std::mutex> lock(LibraryGlobalsMutex());
    (void)hid_init();
    std::vector<ControllerEntry> controllers;
    hid_device_info* list = hid_enumerate(kVendorId, kProductId);
    for (const hid_device_info* info = list; info != nullptr; info = info->next) {
        controllers.push_back(
            {info->path ? info->path : "", info->serial_number ? info->serial_number : L""});
    }
    hid_free_enumeration(list);
    return controllers;
}

hid_device* OpenOwnHandle(const std::string& path, ConnectResult& result) {
    std::lock_guard<std::mutex> lock(LibraryGlobalsMutex());
    (void)hid_init();
    result = ConnectResult{ConnectOutcome::Opened, {}, OpenFailure::Unknown, path, 0};
    hid_device* opened = hid_open_path(path.c_str());
    if (opened == nullptr) {
        result.outcome = ConnectOutcome::OpenFailed;
        if (const wchar_t* reason = hid_error(nullptr)) result.reason = reason;
        result.failure = ProbeOpenFailure(path.c_str(), &result.systemError);
    }
    return opened;
}

ConnectResult ConnectFirstDevice() {
    // Its result is deliberately not examined: a failed init shows as an empty enumeration.
    (void)hid_init();

    hid_device_info* list = hid_enumerate(kVendorId, kProductId);
    if (list == nullptr) return {};  // NoDevice

    hid_device* opened = hid_open(list->vendor_id, list->product_id, list->serial_number);
    ConnectResult result = StoreOpened(opened, list->path);
    hid_free_enumeration(list);
    return result;
}

ConnectResult ConnectDevice(const std::string& path) {
    (void)hid_init();
    return StoreOpened(hid_open_path(path.c_str()), path.c_str());
}

void SendCommand(std::uint32_t code) {
    std::wstring ignored;
    // A failed or short write is not reported; the reader notices a lost device.
    (void)WriteCommand(code, ignored);
}

bool WriteCommand(std::uint32_t code, std::wstring& why) {
    LinkHandles& handles = LinkHandles::Get();
    // Held across the write so that the reader cannot close this handle under it.
    MutexLock lock(handles.mutex);
    hid_device* handle = DeviceHandle.load();
    if (handle == nullptr) {
        why = L"no controller is open";
        return false;
    }
    return WriteCommand(handles.Writer(handle), code, why);
}

bool WriteCommand(hid_device* handle, std::uint32_t code, std::wstring& why) {
    const DeviceReport frame = BuildCommand(code);
    // Only a failure counts: the count written differs by platform (Windows' leaves out the
    // report number).
    if (hid_write(handle, frame.data(), frame.size()) >= 0) return true;
    const wchar_t* reason = hid_error(handle);
    why = reason != nullptr ? reason : L"";
    return false;
}

ReadOutcome ReadOwnReport(hid_device* handle, DeviceReport& report, int timeoutMs) {
    report.fill(0);
    int result = hid_read_timeout(handle, report.data(), report.size(), timeoutMs);
    if (result < 0 && kReportsOutliveHangup) {
        // A timed read fails as soon as the device has gone, even with reports still held for
        // this handle; a plain read hands those over first and then fails without waiting.
        report.fill(0);
        result = hid_read(handle, report.data(), report.size());
    }
    if (result < 0) return ReadOutcome::Lost;
    if (result == 0 || !ChecksumOk(report)) return ReadOutcome::Nothing;
    return ReadOutcome::Report;
}

ReadOutcome ReadReport(DeviceReport& report, int timeoutMs) {
    hid_device* handle = DeviceHandle.load();
    if (handle == nullptr) return ReadOutcome::Lost;
    const ReadOutcome outcome = ReadOwnReport(handle, report, timeoutMs);
    if (outcome == ReadOutcome::Lost) {
        LinkHandles& handles = LinkHandles::Get();
        MutexLock lock(handles.mutex);
        (void)handles.DropAfterFailedRead(handle);
        handles.CloseRetired();
    }
    return outcome;
}

void CloseLink() {
    LinkHandles& handles = LinkHandles::Get();
    MutexLock lock(handles.mutex);
    handles.CloseAll();
}

}  // namespace ravavu
