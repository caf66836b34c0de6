// The life of the link's HID handles: the one in DeviceHandle, the write handle opened beside it
// and those waiting to be closed. One mutex guards all of it, and the reader thread's stop flags
// too (Read_tr_threads.cpp), so that a handle is written to, closed, replaced or handed a read's
// result only while it is held. The mutex is never taken while QueueMutex is held.
#pragma once

#include <hidapi.h>

#include <map>
#include <vector>

#include "ThreadAnnotations.h"

namespace ravavu {

// hidapi before 0.15 keeps one error string per handle and rewrites it in both hid_read and
// hid_write without a lock: a write racing the reader's read on the same handle can free that
// string twice once a write has failed. So there each device is opened a second time for the
// user-interface thread's writes, and the reader's handle is only ever read. From 0.15 on a read
// keeps its error apart (hid_read_error), and one handle does for both.
#if defined(HID_API_VERSION) && defined(HID_API_MAKE_VERSION) && \
    HID_API_VERSION >= HID_API_MAKE_VERSION(0, 15, 0)
constexpr bool kSeparateWriteHandle = false;
#else
constexpr bool kSeparateWriteHandle = true;
#endif

class LinkHandles {
public:
    // The one instance; never destroyed, since a reader blocked in a read may outlive the
    // program's other globals.
    static LinkHandles& Get();

    LinkHandles(const LinkHandles&) = delete;
    LinkHandles& operator=(const LinkHandles&) = delete;

    Mutex mutex;
    // Notified when an open handle is stored in DeviceHandle, and at a reader's shutdown: an idle
    // reader waits on it rather than waking every few milliseconds to look.
    CondVar changed;

    // Stores the result of an open in DeviceHandle: `opened` (null after a failed open) with
    // `writer` as the handle that writes for it (null: it writes itself). The handle it replaces
    // is queued for closing.
    void Replace(hid_device* opened, hid_device* writer) REQUIRES(mutex);

    // After a read on `failed` has failed: takes it out of DeviceHandle, unless Connect has
    // replaced it meanwhile. True when the device counts as lost: no other open handle has taken
    // its place (DeviceHandle is null now).
    bool DropAfterFailedRead(hid_device* failed) REQUIRES(mutex);

    // Closes the queued handles. Only while nobody is reading from any of them.
    void CloseRetired() REQUIRES(mutex);

    // Empties DeviceHandle and closes every handle. Only while no reader thread reads.
    void CloseAll() REQUIRES(mutex);

    // The handle that writes for the device whose read handle is `reader`.
    hid_device* Writer(hid_device* reader) REQUIRES(mutex);

private:
    LinkHandles() = default;
    void Retire(hid_device* handle) REQUIRES(mutex);

    std::vector<hid_device*> retired_ GUARDED_BY(mutex);
    std::map<hid_device*, hid_device*> writers_ GUARDED_BY(mutex);  // read handle -> write handle
};

}  // namespace ravavu
