// Controllers arriving and leaving, as the system announces them, without polling: the udev
// monitor on Linux, the device-interface notifications on Windows. One implementation file per
// platform.
//
// Thread-safety: Wait belongs to one thread; Wake may be called from any thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace ravavu {

struct HotplugEvent {
    enum class Kind { Added, Removed };
    Kind kind;
    // The device's path as the HID library names it (Removed), or empty where the system does
    // not say (Added: enumerate again and compare).
    std::string path;
};

class HotplugMonitor {
public:
    // A monitor that listens from now on, or null with `why` filled in. Create it before the
    // first enumeration, so that nothing arriving in between is missed.
    static std::unique_ptr<HotplugMonitor> Create(std::string& why);
    virtual ~HotplugMonitor() = default;

    // Waits up to `timeoutMs` (-1: without end) for arrivals and departures of HID devices (of
    // any kind: the caller enumerates its own), a Wake, or, where the platform lets a wait see
    // them, a pending stop signal (SIGINT, SIGTERM, SIGHUP: left pending for the caller to
    // take; elsewhere the caller's stop request calls Wake). Returns what arrived, possibly
    // nothing.
    virtual std::vector<HotplugEvent> Wait(int timeoutMs) = 0;

    // Ends a Wait in progress, or the next one, early.
    virtual void Wake() = 0;

    // Which mechanism listens, for messages and notes ("udev monitor", ...).
    virtual const char* Mechanism() const = 0;
};

}  // namespace ravavu
