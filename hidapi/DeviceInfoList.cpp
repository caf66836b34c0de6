/*
 * Builds the lists hid_enumerate returns and frees them the same way for every back end. Entries
 * and their strings come from calloc or malloc, so one Free routine can release any list.
 * DeviceInfoList links entries through a pointer to the last next field and hands the chain out
 * with Release; hid_free_enumeration frees it and counts each non-null list for FreedLists.
 */
#include "DeviceInfoList.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace ravavu::hidapi {

namespace {

std::atomic<long> freedLists{0};

// Saves next before freeing each node; std::free ignores null, so string fields a back end left
// unset are fine.
void Free(hid_device_info* devs) {
    while (devs != nullptr) {
        hid_device_info* next = devs->next;
        std::free(devs->path);
        std::free(devs->serial_number);
        std::free(devs->manufacturer_string);
        std::free(devs->product_string);
        std::free(devs);
        devs = next;
    }
}

}  // namespace

// A list that was never handed out is not counted as given back.
DeviceInfoList::~DeviceInfoList() { Free(Release()); }

hid_device_info* DeviceInfoList::Append(const std::string& path, unsigned short vendorId,
                                        unsigned short productId) {
    auto* info = static_cast<hid_device_info*>(std::calloc(1, sizeof(hid_device_info)));
    if (info == nullptr) return nullptr;
    info->path = static_cast<char*>(std::malloc(path.size() + 1));
    if (info->path == nullptr) {
        std::free(info);
        return nullptr;
    }
    std::memcpy(info->path, path.c_str(), path.size() + 1);
    info->vendor_id = vendorId;
    info->product_id = productId;
    *tail_ = info;
    // tail_ moves to the new node's next field, which calloc left null, so the chain stays
    // terminated.
    tail_ = &info->next;
    return info;
}

hid_device_info* DeviceInfoList::Release() {
    hid_device_info* list = head_;
    head_ = nullptr;
    tail_ = &head_;
    return list;
}

wchar_t* NewWideString(const std::wstring& text) {
    // calloc's zeroed last element is the terminator, so only the characters are copied.
    auto* copy = static_cast<wchar_t*>(std::calloc(text.size() + 1, sizeof(wchar_t)));
    if (copy != nullptr) std::wmemcpy(copy, text.c_str(), text.size());
    return copy;
}

long FreedLists() { return freedLists.load(); }

}  // namespace ravavu::hidapi

extern "C" void HID_API_EXPORT HID_API_CALL hid_free_enumeration(struct hid_device_info* devs) {
    if (devs == nullptr) return;
    ++ravavu::hidapi::freedLists;
    ravavu::hidapi::Free(devs);
}
