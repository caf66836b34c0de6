// Puts the link's globals back to their start values and gives back every handle a test opened,
// so that tests stay independent and leak checkers stay quiet; and the queue as tests see it.
#pragma once

#include <mutex>
#include <vector>

#include "Handles.h"
#include "Link.h"
#include "Read_tr.h"

namespace ravavu::test {

// Only while no reader thread reads.
inline void ResetLink() {
    LinkHandles& handles = LinkHandles::Get();
    MutexLock lock(handles.mutex);
    handles.CloseAll();
    std::lock_guard<std::mutex> queueLock(QueueMutex);
    ReportQueue.clear();
}

inline std::vector<DeviceReport> QueuedReports() {
    std::lock_guard<std::mutex> lock(QueueMutex);
    return {ReportQueue.begin(), ReportQueue.end()};
}

inline std::size_t QueueSize() {
    std::lock_guard<std::mutex> lock(QueueMutex);
    return ReportQueue.size();
}

// As the reader appends a report that passed the checksum test.
inline void Enqueue(const DeviceReport& report) {
    std::lock_guard<std::mutex> lock(QueueMutex);
    ReportQueue.push_back(report);
}

}  // namespace ravavu::test
