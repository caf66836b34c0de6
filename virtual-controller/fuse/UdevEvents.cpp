/*
 * Builds udev-style device messages and multicasts them on a kernel uevent netlink socket.
 * UdevMessage turns an ordered property list into a 40-byte libudev header followed by
 * NUL-terminated KEY=value strings; the header carries UdevStringHash values of SUBSYSTEM and
 * DEVTYPE for the receivers' socket filters. UdevAnnouncer must Open its socket before anything is
 * sent; Hidraw then builds a hidraw event's properties and passes them to Send, which targets the
 * udev group rather than the kernel's.
 */
#include "UdevEvents.h"

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ravavu::vc {
namespace {

// libudev's header: 8-byte prefix, then eight 32-bit fields. The magic and the filter fields are
// big-endian (the kernel's socket filters read them), the sizes are in host order.
constexpr std::uint32_t kMagic = 0xFEEDCAFE;
constexpr std::uint32_t kHeaderSize = 40;
constexpr std::uint32_t kUdevGroup = 2;  // the kernel's own events go to group 1

// First match wins; an absent key gives an empty string, which UdevMessage turns into a zero hash.
std::string Lookup(const UdevProperties& properties, const std::string& key) {
    for (const auto& [name, value] : properties) {
        if (name == key) return value;
    }
    return {};
}

}  // namespace

std::uint32_t UdevStringHash(const std::string& text) {
    // Words are read in host order, as systemd reads them.
    constexpr std::uint32_t m = 0x5BD1E995;
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t length = text.size();
    std::uint32_t h = static_cast<std::uint32_t>(length);
    // Whole 4-byte words first: "hidraw" (6 bytes) passes one word here and leaves a 2-byte tail
    // for the switch.
    for (; length >= 4; data += 4, length -= 4) {
        std::uint32_t k;
        std::memcpy(&k, data, sizeof k);
        k *= m;
        k ^= k >> 24;
        k *= m;
        h *= m;
        h ^= k;
    }
    switch (length) {
        case 3:
            h ^= static_cast<std::uint32_t>(data[2]) << 16;
            [[fallthrough]];
        case 2:
            h ^= static_cast<std::uint32_t>(data[1]) << 8;
            [[fallthrough]];
        case 1:
            h ^= data[0];
            h *= m;
    }
    // Final mixing, whatever the tail length.
    h ^= h >> 13;
    h *= m;
    h ^= h >> 15;
    return h;
}

std::vector<std::uint8_t> UdevMessage(const UdevProperties& properties) {
    std::string body;
    for (const auto& [name, value] : properties) {
        // Each property becomes KEY=value plus a NUL, in the given order, with nothing else
        // between.
        body += name + "=" + value;
        body.push_back('\0');
    }
    const std::string subsystem = Lookup(properties, "SUBSYSTEM");
    const std::string devtype = Lookup(properties, "DEVTYPE");

    const std::uint32_t fields[] = {
        htonl(kMagic),
        kHeaderSize,
        kHeaderSize,  // the properties follow the header
        static_cast<std::uint32_t>(body.size()),
        htonl(subsystem.empty() ? 0 : UdevStringHash(subsystem)),
        htonl(devtype.empty() ? 0 : UdevStringHash(devtype)),
        0,  // tag bloom filter, high and low half: no tags
        0,
    };
    // Seven letters and the terminating NUL fill the 8-byte prefix; the assertion ties prefix plus
    // eight fields to kHeaderSize.
    static constexpr char kPrefix[8] = "libudev";
    static_assert(sizeof kPrefix + sizeof fields == kHeaderSize);
    std::vector<std::uint8_t> message(kHeaderSize + body.size());
    std::memcpy(message.data(), kPrefix, sizeof kPrefix);
    std::memcpy(message.data() + sizeof kPrefix, fields, sizeof fields);
    std::memcpy(message.data() + kHeaderSize, body.data(), body.size());
    return message;
}

UdevAnnouncer::~UdevAnnouncer() {
    if (fd_ >= 0) close(fd_);
}

std::string UdevAnnouncer::Open() {
    fd_ = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
    if (fd_ < 0) return std::string("cannot open a uevent socket: ") + std::strerror(errno);
    sockaddr_nl self{};
    self.nl_family = AF_NETLINK;
    // With nl_pid and nl_groups zero the kernel picks the port id and the socket joins no group,
    // so it only sends.
    if (bind(fd_, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0) {
        // Saved because close may overwrite errno.
        const int error = errno;
        close(fd_);
        fd_ = -1;
        return std::string("cannot bind the uevent socket: ") + std::strerror(error);
    }
    return {};
}

std::string UdevAnnouncer::Hidraw(const std::string& action, const std::string& syspath,
                                  const std::string& devname) {
    const std::string sys = "/sys/";
    if (syspath.rfind(sys, 0) != 0) return "not below /sys: " + syspath;
    // DEVPATH keeps the leading slash: "/sys/class/hidraw/hidraw0" gives "/class/hidraw/hidraw0";
    // SEQNUM goes up by one per event.
    return Send({{"ACTION", action},
                 {"DEVPATH", syspath.substr(sys.size() - 1)},
                 {"SUBSYSTEM", "hidraw"},
                 {"DEVNAME", devname},
                 {"SEQNUM", std::to_string(++seqnum_)}});
}

std::string UdevAnnouncer::Send(const UdevProperties& properties) {
    if (fd_ < 0) return "the uevent socket is not open";
    const std::vector<std::uint8_t> message = UdevMessage(properties);
    sockaddr_nl group{};
    group.nl_family = AF_NETLINK;
    group.nl_groups = kUdevGroup;
    ssize_t sent;
    do {
        sent = sendto(fd_, message.data(), message.size(), 0, reinterpret_cast<sockaddr*>(&group),
                      sizeof group);
    } while (sent < 0 && errno == EINTR);
    // Without a listener in the group the kernel may say so; that is no failure.
    if (sent < 0 && errno != ECONNREFUSED) {
        // Interrupted sends were retried above; any other error ends the attempt.
        return std::string("cannot send a uevent: ") + std::strerror(errno);
    }
    return {};
}

}  // namespace ravavu::vc
