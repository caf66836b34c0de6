// virtual-controller's udev messages, received the way Wine's HID bus receives them: through a
// libudev monitor of the "udev" group. The UdevMessages and UdevEvents groups run as the command
// of `virtual-controller --udev-events`, in its private network namespace, where messages sent
// here reach nobody else; NoUdevEvents runs in a group without the option.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <libudev.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Session.h"
#include "UdevEvents.h"

namespace ravavu {
namespace {

using namespace std::chrono_literals;
using e2e::Session;

struct DeviceUnref {
    void operator()(udev_device* device) const { udev_device_unref(device); }
};
using Device = std::unique_ptr<udev_device, DeviceUnref>;

std::string Text(const char* text) { return text == nullptr ? std::string() : std::string(text); }

// A monitor of the "udev" group that lets through one subsystem (and device type).
class Monitor {
public:
    explicit Monitor(const char* subsystem, const char* devtype = nullptr)
        : udev_(udev_new()), monitor_(udev_monitor_new_from_netlink(udev_, "udev")) {
        ok_ = monitor_ != nullptr &&
              udev_monitor_filter_add_match_subsystem_devtype(monitor_, subsystem, devtype) >= 0 &&
              udev_monitor_enable_receiving(monitor_) >= 0;
    }
    ~Monitor() {
        udev_monitor_unref(monitor_);
        udev_unref(udev_);
    }
    Monitor(const Monitor&) = delete;
    Monitor& operator=(const Monitor&) = delete;

    bool Ok() const { return ok_; }

    // The next device that passes the filter within `timeout`, or null.
    Device Next(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd fd{udev_monitor_get_fd(monitor_), POLLIN, 0};
            if (poll(&fd, 1, static_cast<int>(std::max(left.count(), 0L))) <= 0) return nullptr;
            if (Device device{udev_monitor_receive_device(monitor_)}) return device;
        }
    }

private:
    udev* udev_;
    udev_monitor* monitor_;
    bool ok_ = false;
};

bool InsideWithUdevEvents() { return std::getenv("RAVKO_VC_UDEV_EVENTS") != nullptr; }

// --- The message format, decoded by libudev itself -----------------------------------------

struct MessageCase {
    const char* subsystem;
    const char* devtype;  // may be null
};

// Tests both filter hashes: a message whose hash differs from the monitor's is dropped by the
// kernel before libudev sees it. The names' lengths cover every tail length of the hash.
class UdevMessages : public ::testing::TestWithParam<MessageCase> {
protected:
    void SetUp() override {
        if (!InsideWithUdevEvents()) {
            RAVKO_CANNOT_HOST("not running inside virtual-controller --udev-events");
        }
    }
};

TEST_P(UdevMessages, ReachAMonitorFilteredOnTheirSubsystemAsSent) {
    const MessageCase& c = GetParam();
    Monitor monitor(c.subsystem, c.devtype);
    ASSERT_TRUE(monitor.Ok());
    vc::UdevAnnouncer announcer;
    ASSERT_EQ(announcer.Open(), "");

    const std::string devpath = std::string("/devices/virtual/ravko-test/") + c.subsystem;
    vc::UdevProperties properties{{"ACTION", "change"},
                                  {"DEVPATH", devpath},
                                  {"SUBSYSTEM", c.subsystem},
                                  {"SEQNUM", "4711"},
                                  {"RAVKO_NOTE", "a b=c"}};
    if (c.devtype != nullptr) properties.emplace_back("DEVTYPE", c.devtype);
    ASSERT_EQ(announcer.Send(properties), "");

    const Device device = monitor.Next(5s);
    ASSERT_NE(device, nullptr) << "libudev dropped the message";
    EXPECT_EQ(Text(udev_device_get_action(device.get())), "change");
    EXPECT_EQ(Text(udev_device_get_devpath(device.get())), devpath);
    EXPECT_EQ(Text(udev_device_get_syspath(device.get())), "/sys" + devpath);
    EXPECT_EQ(Text(udev_device_get_subsystem(device.get())), c.subsystem);
    EXPECT_EQ(Text(udev_device_get_devtype(device.get())), Text(c.devtype));
    EXPECT_EQ(udev_device_get_seqnum(device.get()), 4711u);
    EXPECT_EQ(Text(udev_device_get_property_value(device.get(), "RAVKO_NOTE")), "a b=c");
}

INSTANTIATE_TEST_SUITE_P(
    Subsystems, UdevMessages,
    ::testing::Values(MessageCase{"hidraw", nullptr}, MessageCase{"usb", "usb_device"},
                      MessageCase{"leds", nullptr}, MessageCase{"input", nullptr},
                      MessageCase{"usb", "usb_interface"}, MessageCase{"bluetooth", "link"}),
    [](const ::testing::TestParamInfo<MessageCase>& info) {
        std::string name = info.param.subsystem;
        if (info.param.devtype != nullptr) name += std::string("_") + info.param.devtype;
        return name;
    });

// --- What virtual-controller announces ------------------------------------------------------

// The options of the udev-events group: two controllers, the second serial ends in 0002.
constexpr const char* kSecondSerial = "RVK-UDEV-0002";

class UdevEvents : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = Session::MissingReason(); !why.empty()) {
            RAVKO_CANNOT_HOST(why);
        }
        if (!InsideWithUdevEvents()) {
            RAVKO_CANNOT_HOST("not running inside virtual-controller --udev-events");
        }
        session_.Command("replug");
    }

    Session session_;
};

TEST_F(UdevEvents, UnplugAndReplugOfOneControllerAreAnnouncedWithItsPaths) {
    Monitor monitor("hidraw");
    ASSERT_TRUE(monitor.Ok());
    // Controllers take the lowest free number: the second is hidraw1.
    const std::string syspath = std::filesystem::canonical("/sys/class/hidraw/hidraw1").string();

    session_.Command("@2 unplug");
    const Device removed = monitor.Next(5s);
    ASSERT_NE(removed, nullptr);
    EXPECT_EQ(Text(udev_device_get_action(removed.get())), "remove");
    EXPECT_EQ(Text(udev_device_get_syspath(removed.get())), syspath);
    EXPECT_EQ(Text(udev_device_get_devnode(removed.get())), "/dev/shm/.ravko/hidraw1");
    EXPECT_EQ(Text(udev_device_get_subsystem(removed.get())), "hidraw");
    EXPECT_EQ(monitor.Next(0ms), nullptr) << "the first controller was announced too";

    session_.Command("@2 replug");
    const Device added = monitor.Next(5s);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(Text(udev_device_get_action(added.get())), "add");
    EXPECT_EQ(Text(udev_device_get_syspath(added.get())),
              std::filesystem::canonical("/sys/class/hidraw/hidraw1").string());
    EXPECT_EQ(Text(udev_device_get_devnode(added.get())), "/dev/shm/.ravko/hidraw1");
    EXPECT_GT(udev_device_get_seqnum(added.get()), udev_device_get_seqnum(removed.get()));
    // A listener follows the path to the USB device, as Wine does for the new device's IDs.
    udev_device* usb =
        udev_device_get_parent_with_subsystem_devtype(added.get(), "usb", "usb_device");
    ASSERT_NE(usb, nullptr);
    EXPECT_EQ(Text(udev_device_get_sysattr_value(usb, "serial")), kSecondSerial);
}

// The action and node of the next `count` hidraw messages.
std::vector<std::string> NextMessages(Monitor& monitor, int count) {
    std::vector<std::string> seen;
    for (int i = 0; i < count; ++i) {
        const Device device = monitor.Next(5s);
        if (device == nullptr) break;
        seen.push_back(Text(udev_device_get_action(device.get())) + " " +
                       Text(udev_device_get_sysname(device.get())));
    }
    return seen;
}

// A controller attached at run time appears with its own settings; `detach all` takes every
// controller off the bus while a file open on one goes on working, and `reattach` brings them
// back.
TEST_F(UdevEvents, AttachedControllersComeAndGoWhileOpenFilesStayServed) {
    Monitor monitor("hidraw");
    ASSERT_TRUE(monitor.Ok());
    session_.Command(
        "attach late model=F00FE00B status=55 id=A0A1A2A3A4A5A6A7A8A9AAAB serial=RVK-LATE "
        "failing-opens=1");
    const Device added = monitor.Next(5s);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(Text(udev_device_get_action(added.get())), "add");
    EXPECT_EQ(Text(udev_device_get_sysname(added.get())), "hidraw2");
    udev_device* usb =
        udev_device_get_parent_with_subsystem_devtype(added.get(), "usb", "usb_device");
    ASSERT_NE(usb, nullptr);
    EXPECT_EQ(Text(udev_device_get_sysattr_value(usb, "serial")), "RVK-LATE");

    const std::string node = "/dev/shm/.ravko/hidraw2";
    EXPECT_LT(open(node.c_str(), O_RDWR | O_CLOEXEC), 0) << "the scripted failing open";
    const int fd = open(node.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::vector<std::uint8_t> identify(64);
    for (std::size_t i = 0; i < identify.size(); ++i) {
        identify[i] = static_cast<std::uint8_t>(
            std::stoi(test::kIdentifyFrameHex.substr(2 * i, 2), nullptr, 16));
    }
    ASSERT_EQ(write(fd, identify.data(), identify.size()), 64);
    std::uint8_t report[64] = {};
    ASSERT_EQ(read(fd, report, sizeof report), 64);
    // The announcement: the model's code, then the status byte and the unique ID.
    EXPECT_EQ(std::vector<std::uint8_t>(report + 1, report + 7),
              (std::vector<std::uint8_t>{0xF0, 0x0F, 0xE0, 0x0B, 0x55, 0xA0}));

    // identify=no: the unit takes the identify command and never answers it; texts still come.
    session_.Command("attach mute identify=no");
    ASSERT_NE(monitor.Next(5s), nullptr);
    const int muteFd = open("/dev/shm/.ravko/hidraw3", O_RDWR | O_CLOEXEC);
    ASSERT_GE(muteFd, 0);
    const std::size_t muteMark = session_.Mark();
    ASSERT_EQ(write(muteFd, identify.data(), identify.size()), 64);
    ASSERT_TRUE(session_.WaitForEventStarting(muteMark, "host-frame 4 "));
    session_.Command("@mute text after identify");
    ASSERT_EQ(read(muteFd, report, sizeof report), 64);
    EXPECT_EQ(report[4], 0x0A) << "a text report first, no announcement";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(report + 5)), "after identify");
    close(muteFd);
    session_.Command("@mute unplug");
    ASSERT_NE(monitor.Next(5s), nullptr);

    session_.Command("detach all");
    EXPECT_EQ(NextMessages(monitor, 3),
              (std::vector<std::string>{"remove hidraw0", "remove hidraw1", "remove hidraw2"}));
    EXPECT_FALSE(std::filesystem::exists(node));
    // Replugged while detached, it stays off the bus.
    session_.Command("@1 unplug");
    session_.Command("@1 replug");
    EXPECT_EQ(monitor.Next(200ms), nullptr);
    session_.Command("@late text still served");
    ASSERT_EQ(read(fd, report, sizeof report), 64) << "the open file after detach";
    // A refused write fails and reaches no controller.
    const std::size_t mark = session_.Mark();
    session_.Command("@late refuse-writes on");
    EXPECT_LT(write(fd, identify.data(), identify.size()), 0);
    session_.Command("@late refuse-writes off");
    ASSERT_EQ(write(fd, identify.data(), identify.size()), 64);
    ASSERT_TRUE(session_.WaitForEventStarting(mark, "host-frame 3 "));
    std::size_t frames = 0;
    for (const auto& event : session_.EventsSince(mark))
        frames += event.rfind("host-frame", 0) == 0;
    EXPECT_EQ(frames, 1u) << "the refused write reached the controller";

    session_.Command("reattach");
    EXPECT_EQ(NextMessages(monitor, 3),
              (std::vector<std::string>{"add hidraw0", "add hidraw1", "add hidraw2"}));
    EXPECT_TRUE(std::filesystem::exists(node));
    close(fd);

    for (const char* refused :
         {"attach", "attach 7up", "attach x model=ZZ", "attach x status=1FF", "attach x id=00",
          "attach x colour=red", "attach x failing-opens=-1", "attach x identify=maybe", "detach",
          "@late detach all", "reattach late", "@nobody unplug", "refuse-writes maybe"}) {
        EXPECT_TRUE(session_.Refused(refused)) << refused;
    }
    EXPECT_EQ(monitor.Next(0ms), nullptr) << "a refused command changed the bus";
    session_.Command("@late unplug");
}

std::string ReportDescriptorOf(udev_device* device) {
    std::ifstream file(std::filesystem::path(udev_device_get_syspath(device)) / "report_descriptor",
                       std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

// Chromium takes the HID properties and the report descriptor from the hidraw device's first
// parent as libudev reports it; hidapi and Wine look for the first parent of subsystem "hid".
// Every controller must answer both lookups alike.
TEST_F(UdevEvents, EveryParentThatAHidStackAsksForDescribesTheSameController) {
    udev* context = udev_new();
    ASSERT_NE(context, nullptr);
    for (const char* name : {"hidraw0", "hidraw1"}) {
        SCOPED_TRACE(name);
        const std::string syspath =
            std::filesystem::canonical(std::filesystem::path("/sys/class/hidraw") / name).string();
        const Device raw{udev_device_new_from_syspath(context, syspath.c_str())};
        ASSERT_NE(raw, nullptr);

        udev_device* first = udev_device_get_parent(raw.get());
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(Text(udev_device_get_property_value(first, "HID_ID")), "0003:00000483:00005750");
        const std::string descriptor = ReportDescriptorOf(first);
        // The vendor usage page 0xFF00 that the page's chooser and hidapi report.
        EXPECT_EQ(descriptor.substr(0, 3), std::string("\x06\x00\xFF", 3));

        udev_device* hid = udev_device_get_parent_with_subsystem_devtype(raw.get(), "hid", nullptr);
        ASSERT_NE(hid, nullptr);
        EXPECT_EQ(Text(udev_device_get_sysname(hid)).rfind("0003:0483:5750.", 0), 0u);
        EXPECT_EQ(Text(udev_device_get_property_value(hid, "HID_ID")), "0003:00000483:00005750");
        EXPECT_EQ(Text(udev_device_get_property_value(hid, "HID_UNIQ")),
                  Text(udev_device_get_property_value(first, "HID_UNIQ")));
        EXPECT_EQ(ReportDescriptorOf(hid), descriptor);
    }
    udev_unref(context);
}

// Runs in a group without --udev-events, in the host's network namespace: listening there is
// harmless, and nothing of ours may arrive.
TEST(NoUdevEvents, AreSentWithoutTheOption) {
    if (const std::string why = Session::MissingReason(); !why.empty()) RAVKO_CANNOT_HOST(why);
    ASSERT_FALSE(InsideWithUdevEvents());
    Monitor monitor("hidraw");
    ASSERT_TRUE(monitor.Ok());
    Session session;
    session.Command("unplug");
    session.Command("replug");
    // Announcements precede the event log's lines, so any would be queued by now.
    for (Device device = monitor.Next(0ms); device; device = monitor.Next(0ms)) {
        EXPECT_EQ(Text(udev_device_get_devpath(device.get())).find("/class/hidraw/.devices/"),
                  std::string::npos);
    }
}

}  // namespace
}  // namespace ravavu
