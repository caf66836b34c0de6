// The virtual controllers as the host sees them: each one's model Controller, its sysfs entry
// and its node in the FUSE mount, kept in step as it leaves and rejoins the bus; the timed
// messages and faults; and the line commands of the control channel.
//
// Thread-safety: every member may be called from any thread.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Controller.h"
#include "EventLog.h"
#include "HidrawFs.h"
#include "Options.h"
#include "Scheduler.h"
#include "SysfsTree.h"
#include "UdevEvents.h"

namespace ravavu::vc {

class HidrawBus {
public:
    // `classDir`: the tmpfs over /sys/class/hidraw; `nodeDir`: the FUSE mount point, below
    // /dev. `udev`, if not null, announces every plug and unplug before it shows in the event
    // log. The logs and `udev` must outlive the bus.
    HidrawBus(const Options& options, std::string classDir, std::string nodeDir, LineLog& events,
              LineLog& hostFrames, UdevAnnouncer* udev = nullptr);
    ~HidrawBus();
    HidrawBus(const HidrawBus&) = delete;
    HidrawBus& operator=(const HidrawBus&) = delete;

    // Mounts the node folder, puts every controller on the bus and starts the timed messages.
    // Empty on success, otherwise why not.
    std::string Start();
    // Stops the timed messages, takes every controller off the bus and unmounts. Idempotent.
    void Stop();

    // Runs one control command (see --help). Empty on success, otherwise why not.
    std::string Command(const std::string& line);

private:
    struct Slot {
        std::shared_ptr<Controller> controller;
        std::string name;  // given by `attach`; empty for the controllers of the options
        int device = -1;
        int minor = -1;         // hidraw number while on the bus
        std::string syspath;    // its sysfs folder while on the bus
        bool detached = false;  // off the bus by `detach`, its open files still served
    };

    // Wires a new slot's controller to the logs and the bus, and puts it on the bus.
    void Connect(int index);
    void PlugChanged(int slot, bool plugged);
    // Caller holds mutex_.
    void PutOn(int index);
    void TakeOff(int index);
    void Announce(const std::string& action, const Slot& slot, const std::string& label);
    std::string Attach(const std::string& arguments);
    std::vector<std::shared_ptr<Controller>> Controllers();
    void SendTick();
    void SendFlood(int runs);

    const Options options_;
    LineLog& events_;
    LineLog& hostFrames_;
    UdevAnnouncer* udev_;
    SysfsTree sysfs_;
    std::string nodeDir_;
    HidrawFs fs_;
    Scheduler scheduler_;

    std::mutex mutex_;        // the slots and their bus state, the counters and the flood task
    std::deque<Slot> slots_;  // a deque: `attach` adds slots while callbacks hold their index
    int sequence_ = 0;
    bool stopping_ = false;
    std::uint64_t textCount_ = 0;
    std::uint64_t floodCount_ = 0;
    std::uint64_t floodTask_ = 0;
};

}  // namespace ravavu::vc
