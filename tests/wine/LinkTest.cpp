// The device link (ConnectFirstDevice, SendCommand, ReadThread, ReportQueue) with hidapi's
// Windows back end, run under Wine beside virtual-controller's controllers: Wine's HID bus reads
// them as hidraw devices and learns of unplugs and replugs from virtual-controller's udev
// messages. Each group runs through tests/wine/wine-run.sh with the options that
// tests/wine/CMakeLists.txt gives it; the constants below match them.
//
// Under Wine hid_write reports 63 bytes written for 64, and the manufacturer and product strings
// are Wine's: neither is asserted.
#include <gtest/gtest.h>
#include <hidapi.h>

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Controller.h"
#include "Link.h"
#include "LinkState.h"
#include "Read_tr.h"
#include "WineSession.h"

namespace ravavu {
namespace {

using test::QueuedReports;
using test::ResetLink;
using wine::Eventually;
using wine::Session;

// The options of the groups.
constexpr std::uint32_t kModelCode = 0xF00FE013;  // --model tessa-p6-wx
constexpr std::uint8_t kStatus = 0x55;            // --status 0x55
constexpr std::array<std::uint8_t, 12> kUniqueId{0x10, 0x21, 0x32, 0x43, 0x54, 0x65,
                                                 0x76, 0x87, 0x98, 0xA9, 0xBA, 0xCB};
constexpr const char* kSerial = "RVK-WIN-0001";  // --serial
constexpr const char* kSecondSerial = "RVK-WIN-0002";

// The two host frames as the host-frame log shows them.
const std::string& kIdentifyFrame = test::kIdentifyFrameHex;
const std::string& kMassStorageFrame = test::kMassStorageFrameHex;

std::string Narrow(const wchar_t* text) {
    std::string out;
    for (; text != nullptr && *text != 0; ++text) out.push_back(static_cast<char>(*text));
    return out;
}

std::vector<std::string> EnumeratedSerials() {
    std::vector<std::string> serials;
    hid_device_info* list = hid_enumerate(kVendorId, kProductId);
    for (hid_device_info* d = list; d != nullptr; d = d->next) {
        serials.push_back(Narrow(d->serial_number));
    }
    hid_free_enumeration(list);
    return serials;
}

// The announcement of controller `slot` (0-based): unique IDs count up from the configured one.
DeviceReport AnnouncementOf(int slot) {
    std::array<std::uint8_t, 12> id = kUniqueId;
    id.back() = static_cast<std::uint8_t>(id.back() + slot);
    return vc::Controller::AnnouncementReport(kModelCode, kStatus, id);
}

// The controllers on the bus and seen by Wine, the link's globals at their start values and,
// once Connect() ran, a reader thread that counts the device-lost calls.
class WineLink : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = Session::MissingReason(); !why.empty()) {
            RAVKO_CANNOT_HOST(why);
        }
        ResetLink();
        Replug();
        // Wine's HID bus adds the devices a moment after the program (or a replug) starts.
        ASSERT_TRUE(Eventually([&] { return EnumeratedSerials().size() == ExpectedCount(); }))
            << "Wine does not show the controllers";
    }

    void TearDown() override {
        if (reader_) {
            reader_->Shutdown();
            // Ends a read that is still pending, so that the thread can be joined.
            session_.Command("text release");
            EXPECT_TRUE(reader_->WaitForExit(wine::kPatience));
            reader_.reset();
        }
        ResetLink();
    }

    virtual std::size_t ExpectedCount() const { return 1; }

    void Replug() {
        ASSERT_TRUE(session_.WaitUntilWineReleasedUnplugged())
            << "Wine kept an unplugged controller open";
        session_.Command("replug");
    }

    void StartReader() {
        reader_ = std::make_unique<ReadThread>(false, [this] {
            std::lock_guard<std::mutex> lock(lostMutex_);
            ++lost_;
        });
    }

    // Connects once the controller is back on Wine's bus; a connect that finds nothing keeps
    // DeviceHandle as it is, so retrying is what the user's Connect button would do.
    bool ConnectWhenPresent() {
        return Eventually([] { return ConnectFirstDevice().outcome == ConnectOutcome::Opened; });
    }

    int Lost() {
        std::lock_guard<std::mutex> lock(lostMutex_);
        return lost_;
    }

    bool WaitForQueued(std::size_t count) {
        return Eventually([&] { return QueuedReports().size() >= count; });
    }

    // Identifies on the open handle and waits for the frame at controller `label` (1-based).
    void Identify(const std::string& label = "1") {
        const std::size_t mark = session_.Mark();
        SendCommand(cmdIdentify);
        EXPECT_TRUE(session_.WaitForEvent(mark, "host-frame " + label + " " + kIdentifyFrame));
    }

    Session session_;
    std::unique_ptr<ReadThread> reader_;
    std::mutex lostMutex_;
    int lost_ = 0;
};

class OneController : public WineLink {};

// What Wine's HID bus reports of the controller; Connect opens it by this serial.
TEST_F(OneController, EnumerationShowsTheControllerWithItsSerial) {
    hid_device_info* list = hid_enumerate(kVendorId, kProductId);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->next, nullptr);
    EXPECT_EQ(list->vendor_id, kVendorId);
    EXPECT_EQ(list->product_id, kProductId);
    EXPECT_EQ(Narrow(list->serial_number), kSerial);
    EXPECT_EQ(list->release_number, 0x0119);
    EXPECT_EQ(list->usage_page, 0xFF00);  // from the report descriptor
    hid_free_enumeration(list);
}

TEST_F(OneController, ConnectThenIdentifyWritesTheExactFrameAndQueuesTheAnnouncement) {
    const ConnectResult result = ConnectFirstDevice();
    ASSERT_EQ(result.outcome, ConnectOutcome::Opened) << Narrow(result.reason.c_str());
    ASSERT_NE(DeviceHandle.load(), nullptr);
    StartReader();

    Identify();
    EXPECT_NE(session_.HostFrames().find(std::string(kSerial) + " " + kIdentifyFrame),
              std::string::npos);
    ASSERT_TRUE(WaitForQueued(1));
    EXPECT_EQ(QueuedReports(), std::vector<DeviceReport>{AnnouncementOf(0)});
    EXPECT_EQ(Lost(), 0);
}

TEST_F(OneController, MassStorageWritesTheExactFrameAndTheControllerIsLost) {
    ASSERT_EQ(ConnectFirstDevice().outcome, ConnectOutcome::Opened);
    StartReader();

    const std::size_t mark = session_.Mark();
    SendCommand(cmdMassStorage);
    EXPECT_TRUE(session_.WaitForEvent(mark, "host-frame 1 " + kMassStorageFrame));
    // The controller leaves the bus for its mass-storage mode: the pending read fails.
    ASSERT_TRUE(Eventually([&] { return Lost() == 1; })) << "the reader never lost the device";
    EXPECT_EQ(DeviceHandle.load(), nullptr);
    EXPECT_TRUE(Eventually([] { return EnumeratedSerials().empty(); }));
    EXPECT_EQ(ConnectFirstDevice().outcome, ConnectOutcome::NoDevice);
    EXPECT_EQ(DeviceHandle.load(), nullptr);
}

// Twice, so that a second loss and return on the same bus and link shows stale state.
TEST_F(OneController, UnplugLosesTheControllerAndConnectFindsItAfterReplug) {
    ASSERT_EQ(ConnectFirstDevice().outcome, ConnectOutcome::Opened);
    StartReader();
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        session_.Command("unplug");
        ASSERT_TRUE(Eventually([&] { return Lost() == round; }))
            << "the reader never lost the device";
        EXPECT_EQ(DeviceHandle.load(), nullptr);

        Replug();
        ASSERT_TRUE(ConnectWhenPresent()) << "Connect never found the controller again";
        Identify();
        ASSERT_TRUE(WaitForQueued(static_cast<std::size_t>(round)));
        EXPECT_EQ(QueuedReports().back(), AnnouncementOf(0));
    }
    EXPECT_EQ(Lost(), 2);
}

class TwoControllers : public WineLink {
protected:
    std::size_t ExpectedCount() const override { return 2; }
};

TEST_F(TwoControllers, TheFirstEnumeratedIsOpenedByItsSerial) {
    // Wine decides the order; whichever comes first must be the one opened.
    const std::vector<std::string> serials = EnumeratedSerials();
    ASSERT_EQ(serials.size(), 2u);
    const int slot = serials.front() == kSerial ? 0 : 1;
    ASSERT_EQ(serials.front(), slot == 0 ? kSerial : kSecondSerial);
    const std::size_t framesBefore = session_.HostFrames().size();

    ASSERT_EQ(ConnectFirstDevice().outcome, ConnectOutcome::Opened);
    StartReader();
    Identify(std::to_string(slot + 1));
    ASSERT_TRUE(WaitForQueued(1));
    EXPECT_EQ(QueuedReports(), std::vector<DeviceReport>{AnnouncementOf(slot)});
    // Only the opened controller was written to.
    EXPECT_EQ(session_.HostFrames().substr(framesBefore),
              serials.front() + " " + kIdentifyFrame + "\n");
}

}  // namespace
}  // namespace ravavu
