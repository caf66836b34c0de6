// What every back end here hands out the same way: the list hid_enumerate returns, built entry
// by entry, and hid_free_enumeration, defined once here for all of them.
#pragma once

#include <hidapi.h>

#include <string>

namespace ravavu::hidapi {

// The list one hid_enumerate call returns, in order. What is not released is freed with it.
class DeviceInfoList {
public:
    DeviceInfoList() = default;
    DeviceInfoList(const DeviceInfoList&) = delete;
    DeviceInfoList& operator=(const DeviceInfoList&) = delete;
    ~DeviceInfoList();

    // A new entry at the end with its path and IDs; the back end fills in the rest (its strings
    // with NewWideString, so that hid_free_enumeration can free them). Null when memory ran out.
    hid_device_info* Append(const std::string& path, unsigned short vendorId,
                            unsigned short productId);

    // The list, for hid_enumerate to return (null when empty); this object no longer owns it.
    hid_device_info* Release();

private:
    hid_device_info* head_ = nullptr;
    hid_device_info** tail_ = &head_;
};

// A copy of `text` that hid_free_enumeration frees; null when memory ran out.
wchar_t* NewWideString(const std::wstring& text);

// How many non-empty lists hid_free_enumeration has given back since the program started. Any
// thread.
long FreedLists();

}  // namespace ravavu::hidapi
