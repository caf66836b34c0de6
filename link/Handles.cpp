#include "Handles.h"

#include "Link.h"

namespace ravavu {

LinkHandles& LinkHandles::Get() {
    static LinkHandles* const handles = new LinkHandles;
    return *handles;
}

void LinkHandles::Replace(hid_device* opened, hid_device* writer) {
    if (opened != nullptr && writer != nullptr) writers_[opened] = writer;
    Retire(DeviceHandle.exchange(opened));
    if (opened != nullptr) changed.NotifyAll();
}

bool LinkHandles::DropAfterFailedRead(hid_device* failed) {
    hid_device* current = failed;
    if (DeviceHandle.compare_exchange_strong(current, nullptr)) {
        Retire(failed);
        return true;
    }
    // Connect has replaced it and retired it. A newer open handle stays, and its device is not
    // lost; after a failed open nothing is open any more, which the window has not been told.
    return current == nullptr;
}

void LinkHandles::CloseRetired() {
    for (hid_device* handle : retired_) {
        const auto writer = writers_.find(handle);
        if (writer != writers_.end()) {
            hid_close(writer->second);
            writers_.erase(writer);
        }
        hid_close(handle);
    }
    retired_.clear();
}

void LinkHandles::CloseAll() {
    Retire(DeviceHandle.exchange(nullptr));
    CloseRetired();
}

hid_device* LinkHandles::Writer(hid_device* reader) {
    const auto writer = writers_.find(reader);
    return writer != writers_.end() ? writer->second : reader;
}

void LinkHandles::Retire(hid_device* handle) {
    if (handle != nullptr) retired_.push_back(handle);
}

}  // namespace ravavu
