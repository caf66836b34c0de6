// Tells libudev monitors of controllers that come and go, as udevd does once it has processed
// the kernel's event: a message on the netlink uevent socket, multicast group 2 ("udev"), with
// libudev's header. Wine's HID bus, for one, learns of a removal only this way.
//
// Netlink messages never leave the network namespace they are sent in, and on the host's own
// namespace they would reach every udev listener there. So the only socket that sends them is
// opened by virtual-controller --udev-events right after it moved into a network namespace of
// its own (see main.cpp); its commands share that namespace.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ravavu::vc {

using UdevProperties = std::vector<std::pair<std::string, std::string>>;

// MurmurHash2 with seed 0, as libudev hashes SUBSYSTEM and DEVTYPE for its in-kernel filters.
std::uint32_t UdevStringHash(const std::string& text);

// One message as libudev reads it: the 40-byte header ("libudev", magic, sizes, filter hashes),
// then KEY=VALUE strings, each ended by a NUL. libudev needs ACTION, DEVPATH, SUBSYSTEM and a
// SEQNUM above zero.
std::vector<std::uint8_t> UdevMessage(const UdevProperties& properties);

// The sending socket. Not thread-safe: HidrawBus sends under its lock.
class UdevAnnouncer {
public:
    UdevAnnouncer() = default;
    ~UdevAnnouncer();
    UdevAnnouncer(const UdevAnnouncer&) = delete;
    UdevAnnouncer& operator=(const UdevAnnouncer&) = delete;

    // Opens the socket in the calling thread's network namespace, where it stays. Empty on
    // success, otherwise why not.
    std::string Open();

    // Announces ACTION ("add", "remove") of the hidraw device whose sysfs folder is `syspath`
    // (below /sys) and whose node is `devname` (below /dev), numbering the events from 1. Empty
    // on success, also when nobody listens; otherwise why not.
    std::string Hidraw(const std::string& action, const std::string& syspath,
                       const std::string& devname);

    // Sends one message made of `properties`, as they stand.
    std::string Send(const UdevProperties& properties);

private:
    int fd_ = -1;
    std::uint64_t seqnum_ = 0;
};

}  // namespace ravavu::vc
