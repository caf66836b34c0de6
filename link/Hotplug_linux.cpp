#include <libudev.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "Hotplug.h"

namespace ravavu {

namespace {

// The udev monitor of the hidraw subsystem: udevd's messages once it has handled the kernel's
// event, so that the node exists with its permissions when "add" comes.
class UdevMonitor final : public HotplugMonitor {
public:
    ~UdevMonitor() override {
        if (monitor_ != nullptr) udev_monitor_unref(monitor_);
        if (udev_ != nullptr) udev_unref(udev_);
        if (wake_ >= 0) close(wake_);
        if (signals_ >= 0) close(signals_);
    }

    bool Open(std::string& why) {
        udev_ = udev_new();
        if (udev_ == nullptr) return Fail(why, "udev_new");
        monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
        if (monitor_ == nullptr) return Fail(why, "udev_monitor_new_from_netlink");
        if (udev_monitor_filter_add_match_subsystem_devtype(monitor_, "hidraw", nullptr) < 0 ||
            udev_monitor_enable_receiving(monitor_) < 0) {
            return Fail(why, "udev_monitor_enable_receiving");
        }
        wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake_ < 0) return Fail(why, "eventfd");
        // Readable while a stop signal is pending. The signals stay blocked and pending: the
        // program takes them itself, and nothing is ever read from this descriptor.
        sigset_t stops;
        sigemptyset(&stops);
        sigaddset(&stops, SIGINT);
        sigaddset(&stops, SIGTERM);
        sigaddset(&stops, SIGHUP);
        signals_ = signalfd(-1, &stops, SFD_CLOEXEC | SFD_NONBLOCK);
        return true;
    }

    std::vector<HotplugEvent> Wait(int timeoutMs) override {
        std::vector<HotplugEvent> events;
        pollfd fds[3] = {
            {udev_monitor_get_fd(monitor_), POLLIN, 0}, {wake_, POLLIN, 0}, {signals_, POLLIN, 0}};
        const nfds_t count = signals_ >= 0 ? 3 : 2;
        if (poll(fds, count, timeoutMs) <= 0) return events;
        if (fds[1].revents & POLLIN) {
            std::uint64_t value;
            (void)!read(wake_, &value, sizeof value);
        }
        if (fds[0].revents & POLLIN) {
            // Every message waiting, not only the first: a hub brings many at once.
            while (udev_device* device = udev_monitor_receive_device(monitor_)) {
                const char* action = udev_device_get_action(device);
                const char* node = udev_device_get_devnode(device);
                if (action != nullptr && node != nullptr) {
                    if (std::strcmp(action, "add") == 0) {
                        events.push_back({HotplugEvent::Kind::Added, node});
                    } else if (std::strcmp(action, "remove") == 0) {
                        events.push_back({HotplugEvent::Kind::Removed, node});
                    }
                }
                udev_device_unref(device);
            }
        }
        return events;
    }

    void Wake() override {
        const std::uint64_t one = 1;
        (void)!write(wake_, &one, sizeof one);
    }

    const char* Mechanism() const override { return "udev monitor"; }

private:
    static bool Fail(std::string& why, const char* call) {
        why = std::string(call) + " failed: " + std::strerror(errno);
        return false;
    }

    udev* udev_ = nullptr;
    udev_monitor* monitor_ = nullptr;
    int wake_ = -1;
    int signals_ = -1;
};

}  // namespace

std::unique_ptr<HotplugMonitor> HotplugMonitor::Create(std::string& why) {
    auto monitor = std::make_unique<UdevMonitor>();
    if (!monitor->Open(why)) return nullptr;
    return monitor;
}

}  // namespace ravavu
