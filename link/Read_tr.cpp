// What every reader shares: the queue, and what is done with one read's result.
#include "Read_tr.h"

#include "Link.h"

namespace ravavu {

std::deque<DeviceReport> ReportQueue;
std::mutex QueueMutex;

void HandleReadResult(LinkHandles& handles, hid_device* handle, int result,
                      const DeviceReport& buffer, const DeviceLostHandler& onDeviceLost) {
    if (result < 0) {
        if (handles.DropAfterFailedRead(handle) && onDeviceLost) onDeviceLost();
        return;
    }
    if (result == 0 || !ChecksumOk(buffer)) return;

    std::lock_guard<std::mutex> queueLock(QueueMutex);
    ReportQueue.push_back(buffer);
}

}  // namespace ravavu
