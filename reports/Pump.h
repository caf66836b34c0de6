// Moving received reports to the user-interface thread and routing them. User-interface thread
// only.
#pragma once

#include <chrono>
#include <cstdint>

#include "ReportFrame.h"
#include "WindowStates.h"

namespace ravavu {

// One tick of the 1 ms pump: under QueueMutex takes at most the oldest report and dispatches it
// (the mutex is released on every path, exceptions included), then applies the disconnected
// state while no device is open, then the rest colour.
void PumpTick(WindowStates& window);

// Timer1's interval. The 1 ms tick serves only while a controller is open or reports wait in
// the queue; otherwise the window timer's usual rate does (the disconnected state is still
// applied at every tick), and the machine is not woken a thousand times a second for nothing.
constexpr std::chrono::milliseconds kBusyInterval{1};
constexpr std::chrono::milliseconds kIdleInterval{16};

// The interval for what the pump has to do now. Takes QueueMutex.
std::chrono::milliseconds PumpInterval();

// Checks the report once more and routes it by its code: the device text to the log, the
// announcements to HandleAnnouncement; every other code, and a bad checksum, do nothing.
void DispatchReport(const DeviceReport& report, WindowStates& window);

// What every log line starts with, before the device text.
constexpr const char* kLogLinePrefix = "USB: ";

// Hands the device text (payload bytes up to the first zero, at most 55) to the window:
// AppendDeviceText, which by default adds "USB: " and the text to the log.
void LogDeviceText(const std::uint8_t* payload, WindowStates& window);

}  // namespace ravavu
