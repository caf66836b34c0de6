/*
 * Each tick takes at most one report from ReportQueue under QueueMutex, checks its checksum and
 * routes it by message code. Dispatch runs while the queue lock is still held. After that the tick
 * applies the disconnected state and the rest colour again, whether or not a report came.
 */
#include "Pump.h"

#include <cstring>
#include <mutex>
#include <string>

#include "Announcements.h"
#include "Link.h"
#include "Read_tr.h"

namespace ravavu {

void PumpTick(WindowStates& window) {
    {
        std::lock_guard<std::mutex> lock(QueueMutex);
        if (!ReportQueue.empty()) {
            const DeviceReport report = ReportQueue.front();
            ReportQueue.pop_front();
            DispatchReport(report, window);
        }
    }
    if (DeviceHandle.load() == nullptr) window.ApplyDisconnectedState();
    window.ApplyRestColour();
}

std::chrono::milliseconds PumpInterval() {
    // An open controller keeps the 1 ms tick even when the queue is empty.
    if (DeviceHandle.load() != nullptr) return kBusyInterval;
    std::lock_guard<std::mutex> lock(QueueMutex);
    return ReportQueue.empty() ? kIdleInterval : kBusyInterval;
}

void DispatchReport(const DeviceReport& report, WindowStates& window) {
    if (!ChecksumOk(report)) return;
    const std::uint32_t code = MessageCode(report);
    const std::uint8_t* payload = report.data() + kPayloadOffset;
    if (code == kDeviceTextCode) {
        LogDeviceText(payload, window);
    } else if (FindAnnouncement(code) != nullptr) {
        HandleAnnouncement(code, payload, window);
    }
}

void LogDeviceText(const std::uint8_t* payload, WindowStates& window) {
    // The text stops at the first zero byte. With no zero it is the whole 55-byte payload, and a
    // zero in byte 0 gives an empty text that is still logged as a "USB: " line.
    const void* end = std::memchr(payload, 0, kPayloadSize);
    const std::size_t length =
        end ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - payload)
            : kPayloadSize;
    window.AppendDeviceText(std::string(reinterpret_cast<const char*>(payload), length));
}

}  // namespace ravavu
