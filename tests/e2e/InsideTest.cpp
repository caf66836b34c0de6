// The device link and the real hidapi (hidraw back end) against virtual-controller's
// controllers. Runs as the command of a virtual-controller started by CTest with the options
// that tests/e2e/CMakeLists.txt gives each group; the constants below must match them.
#include <gtest/gtest.h>
#include <hidapi.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "Controller.h"
#include "InterruptibleRead.h"
#include "Link.h"
#include "LinkState.h"
#include "Read_tr.h"
#include "Session.h"

namespace ravavu {
namespace {

using namespace std::chrono_literals;
using e2e::Session;
using test::Eventually;
using test::QueuedReports;
using test::ResetLink;

// The options of the one-controller group.
constexpr std::uint32_t kModelCode = 0xF00FE013;  // --model tessa-p6-wx
constexpr std::uint8_t kStatus = 0x55;            // --status 0x55
constexpr std::array<std::uint8_t, 12> kUniqueId{0x10, 0x21, 0x32, 0x43, 0x54, 0x65,
                                                 0x76, 0x87, 0x98, 0xA9, 0xBA, 0xCB};
constexpr const char* kSerial = "RVK-E2E-0001";  // --serial; the second controller's is -0002

// Writes each byte as two upper-case hex digits, high nibble first, so {0x0A, 0xF1} gives "0AF1".
// The tests compare the controller's event lines and frame log against text built this way, so the
// case and order must stay as they are.
std::string HexOf(const std::uint8_t* data, std::size_t size) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        text.push_back(kDigits[data[i] >> 4]);
        text.push_back(kDigits[data[i] & 0x0F]);
    }
    return text;
}

std::string HexOf(const DeviceReport& report) { return HexOf(report.data(), report.size()); }

// Keeps only the low byte of each wide character, which is enough for the ASCII strings compared
// here. A null pointer gives an empty string, so a device without a serial shows up as "" rather
// than crashing the enumeration.
std::string Narrow(const wchar_t* text) {
    std::string out;
    for (; text != nullptr && *text != 0; ++text) out.push_back(static_cast<char>(*text));
    return out;
}

// Returns the serial of every device hidapi finds for the link's vendor and product id, in
// hidapi's enumeration order. Callers check both the count and the order, and the list is freed
// before returning.
std::vector<std::string> EnumeratedSerials() {
    std::vector<std::string> serials;
    hid_device_info* list = hid_enumerate(kVendorId, kProductId);
    for (hid_device_info* d = list; d != nullptr; d = d->next) {
        serials.push_back(Narrow(d->serial_number));
    }
    hid_free_enumeration(list);
    return serials;
}

// Returns true as soon as sysfs lists any entry whose name starts with "hidraw", whatever device
// it belongs to. After an unplug in the one-controller group, a false result means the kernel has
// removed the node.
bool HidrawEntriesPresent() {
    for (const auto& entry : std::filesystem::directory_iterator("/sys/class/hidraw")) {
        if (entry.path().filename().string().rfind("hidraw", 0) == 0) return true;
    }
    return false;
}

// A session with the controllers on the bus, their faults cleared, the link's globals at their
// start values and, once Connect() ran, a reader thread.
class Inside : public ::testing::Test {
protected:
    void SetUp() override {
        // An empty reason means the session can run. Otherwise the test is handed to
        // RAVKO_CANNOT_HOST with that reason before anything touches the bus.
        if (const std::string why = Session::MissingReason(); !why.empty()) {
            RAVKO_CANNOT_HOST(why);
        }
        ResetLink();
        // Replug, clearing the fault knob and setting unplug-after to 0 undo whatever an earlier
        // test left behind. The enumeration wait then keeps the test from starting before the
        // kernel has created every node.
        session_.Command("replug");
        session_.Command("fault none");
        session_.Command("unplug-after 0");
        ASSERT_TRUE(Eventually([&] { return EnumeratedSerials().size() == ExpectedCount(); }));
    }

    void TearDown() override {
        // Only tests that called ConnectAndRead have a reader. ResetLink runs after the reader has
        // been joined, so the thread never sees the link's globals reset while it is still using
        // them.
        if (reader_) {
            reader_->Shutdown();
            // Ends a read that is still pending, so that the thread can be joined.
            session_.Command("text release");
            EXPECT_TRUE(reader_->WaitForExit(test::kPatience));
            reader_.reset();
        }
        ResetLink();
    }

    // The number of controllers SetUp waits to see enumerated. The two-controller group overrides
    // it.
    virtual std::size_t ExpectedCount() const { return 1; }

    // Connects, starts the reader and waits until it is blocked in hid_read.
    void ConnectAndRead() {
        // The mark is taken before connecting, so that only a read-waiting event from this reader
        // satisfies the wait below and not one left over from an earlier read.
        const std::size_t mark = session_.Mark();
        ASSERT_EQ(ConnectFirstDevice().outcome, ConnectOutcome::Opened);
        // The callback counts each time the reader reports the controller lost. Tests poll that
        // count from their own thread through Lost(), which is why it is guarded by lostMutex_.
        reader_ = std::make_unique<ReadThread>(false, [this] {
            std::lock_guard<std::mutex> lock(lostMutex_);
            ++lost_;
        });
        ASSERT_TRUE(session_.WaitForEventStarting(mark, "read-waiting "));
    }

    int Lost() {
        std::lock_guard<std::mutex> lock(lostMutex_);
        return lost_;
    }

    // Uses at least count rather than exactly count, so a surplus report cannot make the wait run
    // to its limit. The tests then compare the whole queue, so any surplus still fails them.
    bool WaitForQueued(std::size_t count) {
        return Eventually([&] { return QueuedReports().size() >= count; });
    }

    Session session_;
    std::unique_ptr<ReadThread> reader_;
    std::mutex lostMutex_;
    // Number of loss reports seen by the reader's callback. It is read and written only under
    // lostMutex_.
    int lost_ = 0;
};

class OneController : public Inside {};

// Exactly one device must match the ids. Its path must be a /dev node, which shows the hidraw back
// end is in use, and every string and number must equal what the controller was started with.
TEST_F(OneController, EnumerationShowsAUsbHidDeviceWithTheConfiguredStrings) {
    hid_device_info* list = hid_enumerate(kVendorId, kProductId);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->next, nullptr);
    EXPECT_EQ(std::string(list->path).rfind("/dev/", 0), 0u) << list->path;
    EXPECT_EQ(Narrow(list->serial_number), kSerial);
    EXPECT_EQ(Narrow(list->manufacturer_string), "Ravko");
    EXPECT_EQ(Narrow(list->product_string), "Ravko LED Controller");
    EXPECT_EQ(list->release_number, 0x0119);
    EXPECT_EQ(list->interface_number, 0);
    EXPECT_EQ(list->usage_page, 0xFF00);  // read from the report descriptor in sysfs
    EXPECT_EQ(list->bus_type, HID_API_BUS_USB);
    hid_free_enumeration(list);
}

TEST_F(OneController, IdentifyWritesTheExactFrameAndTheAnnouncementIsQueued) {
    ConnectAndRead();
    // Marks the event log before sending, so only this command's frame can match. The frame is
    // checked twice: as controller 1's host-frame event, and in the host frame log, keyed by the
    // serial.
    const std::size_t mark = session_.Mark();
    SendCommand(cmdIdentify);

    const std::string frame = HexOf(BuildCommand(cmdIdentify));
    EXPECT_TRUE(session_.WaitForEvent(
        mark, [&](const std::string& line) { return line == "host-frame 1 " + frame; }));
    EXPECT_NE(e2e::ReadWholeFile(session_.HostFrameLog()).find(std::string(kSerial) + " " + frame),
              std::string::npos);
    // The announcement built from the same constants as the controller's options must be the one
    // and only queued report.
    ASSERT_TRUE(WaitForQueued(1));
    EXPECT_EQ(QueuedReports(), (std::vector<DeviceReport>{vc::Controller::AnnouncementReport(
                                   kModelCode, kStatus, kUniqueId)}));
}

TEST_F(OneController, TextMessagesArriveInOrder) {
    ConnectAndRead();
    const std::vector<std::string> texts{"one", "two", "three", "a longer fourth message"};
    // The texts are sent back to back without waiting between them, so the queue must show the
    // delivery order kept one report per text.
    for (const auto& text : texts) session_.Command("text " + text);

    ASSERT_TRUE(WaitForQueued(texts.size()));
    std::vector<DeviceReport> expected;
    for (const auto& text : texts) expected.push_back(vc::Controller::TextReport(text));
    EXPECT_EQ(QueuedReports(), expected);
}

TEST_F(OneController, MassStorageUnplugsAndConnectWorksAgainAfterReplug) {
    ConnectAndRead();
    const std::size_t mark = session_.Mark();
    // The mass-storage command makes the controller leave the bus. The reader must then report
    // exactly one loss and the handle must be cleared. No device or hidraw entry may remain, so a
    // connect finds nothing.
    SendCommand(cmdMassStorage);

    EXPECT_TRUE(session_.WaitForEvent(mark, [&](const std::string& line) {
        return line == "host-frame 1 " + HexOf(BuildCommand(cmdMassStorage));
    }));
    ASSERT_TRUE(Eventually([&] { return Lost() == 1; }));
    EXPECT_EQ(DeviceHandle.load(), nullptr);
    EXPECT_TRUE(EnumeratedSerials().empty());
    EXPECT_FALSE(HidrawEntriesPresent());
    EXPECT_EQ(ConnectFirstDevice().outcome, ConnectOutcome::NoDevice);

    session_.Command("replug");
    ASSERT_TRUE(Eventually([] { return !EnumeratedSerials().empty(); }));
    // Taken after the device is enumerated again but before the connect, so the read-waiting event
    // it waits for comes from a read on the new handle.
    const std::size_t replugged = session_.Mark();
    ASSERT_EQ(ConnectFirstDevice().outcome, ConnectOutcome::Opened);
    ASSERT_TRUE(session_.WaitForEventStarting(replugged, "read-waiting "));
    SendCommand(cmdIdentify);
    ASSERT_TRUE(WaitForQueued(1));
    EXPECT_EQ(QueuedReports().back(),
              vc::Controller::AnnouncementReport(kModelCode, kStatus, kUniqueId));
    // Still 1 after a successful reconnect: opening the controller again must not count as another
    // loss.
    EXPECT_EQ(Lost(), 1);
}

// Runs `write` on this, the calling thread. Should it hang behind a pending read, a watchdog
// ends that read with a text report after the test's patience, so that the test fails instead
// of hanging. Returns whether the watchdog had to step in.
bool NeededRescue(const Session& session, const std::function<void()>& write) {
    // written is set under the mutex, and the watchdog uses it as its wait predicate, so a
    // notification sent before the watchdog starts waiting is not missed. If the write finishes
    // within kPatience, the predicate becomes true and the result is false. rescued is read only
    // after the join.
    std::mutex mutex;
    std::condition_variable done;
    bool written = false;
    bool rescued = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (!done.wait_for(lock, test::kPatience, [&] { return written; })) {
            rescued = true;
            // Unlocks before sending the command, so the writing thread, once freed by the rescue
            // text, is not held off the mutex while the command runs.
            lock.unlock();
            session.Command("text rescue");
        }
    });
    write();
    {
        std::lock_guard<std::mutex> lock(mutex);
        written = true;
    }
    done.notify_all();
    watchdog.join();
    return rescued;
}

TEST_F(OneController, SendCommandDoesNotWaitForTheReaderBlockedInARead) {
    ConnectAndRead();  // the reader thread is now blocked in hid_read
    // Passes only if SendCommand returns within the patience while the ConnectAndRead reader is
    // blocked in hid_read on the link's handle. The announcement it provokes is then the first
    // report queued.
    EXPECT_FALSE(NeededRescue(session_, [] { SendCommand(cmdIdentify); }));
    ASSERT_TRUE(WaitForQueued(1));
    EXPECT_EQ(QueuedReports().front(),
              vc::Controller::AnnouncementReport(kModelCode, kStatus, kUniqueId));
}

// The kernel serialises calls on one open file behind its position lock unless the file is a
// stream; a hidraw node is one.
TEST_F(OneController, AWriteOnTheHandleOfAPendingReadDoesNotWait) {
    // A handle of the test's own, not the link's globals, so hid_read and hid_write meet on
    // exactly one open file.
    hid_device* device = hid_open(kVendorId, kProductId, nullptr);
    ASSERT_NE(device, nullptr);
    const std::size_t mark = session_.Mark();
    DeviceReport received{};
    // Starts at -2, a value hid_read does not return, so a read that never completed cannot pass
    // as an error or as data.
    std::atomic<int> readResult{-2};
    std::thread reader([&] { readResult = hid_read(device, received.data(), received.size()); });
    ASSERT_TRUE(session_.WaitForEventStarting(mark, "read-waiting "));

    const DeviceReport frame = BuildCommand(cmdIdentify);
    int written = -2;
    EXPECT_FALSE(NeededRescue(session_, [&] {
        written = hid_write(device, frame.data(), frame.size());
    })) << "the write waited for the pending read";
    // The identify frame's announcement is what ends the pending read, so this join only returns
    // once the write has gone through. 64 is the full frame and report length expected here.
    reader.join();
    EXPECT_EQ(written, 64);
    EXPECT_EQ(readResult.load(), 64);
    EXPECT_EQ(received, vc::Controller::AnnouncementReport(kModelCode, kStatus, kUniqueId));
    hid_close(device);
}

// watch's readers block in their reads while their controllers are silent, and yet close them
// at a stop: an interrupt ends a read in progress, and a reader that reported it is not lost.
TEST_F(OneController, AnInterruptEndsABlockedReadWithoutCallingTheControllerLost) {
    ConnectResult opened;
    // The handle comes from OpenOwnHandle on the first enumerated path, so the link's reader and
    // globals play no part. Attach and Detach bracket the reads on the reader thread.
    hid_device* device = OpenOwnHandle(EnumerateControllers().at(0).path, opened);
    ASSERT_NE(device, nullptr);
    InterruptibleRead reading;
    std::mutex mutex;
    std::vector<ReadOutcome> outcomes;
    std::size_t mark = session_.Mark();
    std::thread reader([&] {
        reading.Attach(device);
        DeviceReport report{};
        while (!reading.Interrupted()) {
            const ReadOutcome outcome = reading.Read(device, report);
            std::lock_guard<std::mutex> lock(mutex);
            outcomes.push_back(outcome);
        }
        reading.Detach();
    });
    // Reports still come through.
    ASSERT_TRUE(session_.WaitForEventStarting(mark, "read-waiting "));
    mark = session_.Mark();
    session_.Command("text before the stop");
    ASSERT_TRUE(session_.WaitForEventStarting(mark, "read-waiting "));

    EXPECT_FALSE(NeededRescue(session_, [&] {
        reading.Interrupt();
        reader.join();
    })) << "the interrupt did not end the read";
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The first outcome must be the text report, and no outcome may be Lost. An interrupted
        // read must never be taken for a vanished controller.
        ASSERT_FALSE(outcomes.empty());
        EXPECT_EQ(outcomes.front(), ReadOutcome::Report);
        EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), ReadOutcome::Lost), 0);
    }
    // After the interrupt a read returns at once, and the handle still works.
    DeviceReport report{};
    // Nothing is expected because the InterruptibleRead stays interrupted: the read returns at
    // once. The write that follows shows the handle itself was not damaged.
    EXPECT_EQ(reading.Read(device, report), ReadOutcome::Nothing);
    const DeviceReport frame = BuildCommand(cmdIdentify);
    EXPECT_EQ(hid_write(device, frame.data(), frame.size()), 64);
    hid_close(device);
}

TEST_F(OneController, UnplugFailsPendingReadsAndWritesAndRemovesTheNodes) {
    hid_device* device = hid_open(kVendorId, kProductId, nullptr);
    ASSERT_NE(device, nullptr);
    const std::size_t mark = session_.Mark();
    // Starts at 1, which the expected result is not, so -1 can only come from the read itself.
    std::atomic<int> readResult{1};
    std::thread reader([&] {
        DeviceReport buffer{};
        readResult = hid_read(device, buffer.data(), buffer.size());
    });
    ASSERT_TRUE(session_.WaitForEventStarting(mark, "read-waiting "));
    session_.Command("unplug");
    reader.join();
    // Both the pending read and a later write on the same handle must fail with -1 once the device
    // is gone. The hidraw entry and the contents of /dev/shm/.ravko must be gone as well.
    EXPECT_EQ(readResult.load(), -1);
    const DeviceReport frame = BuildCommand(cmdIdentify);
    EXPECT_EQ(hid_write(device, frame.data(), frame.size()), -1);
    EXPECT_FALSE(HidrawEntriesPresent());
    EXPECT_TRUE(std::filesystem::is_empty("/dev/shm/.ravko"));
    hid_close(device);

    session_.Command("replug");
    // Checked at once, without Eventually, so the node must already exist by the time the replug
    // command returns.
    EXPECT_TRUE(HidrawEntriesPresent());
    EXPECT_EQ(EnumeratedSerials(), std::vector<std::string>{kSerial});
}

TEST_F(OneController, UnplugAfterReportsDeliversThemAllBeforeTheDeviceIsLost) {
    ConnectAndRead();
    // With unplug-after 2, the loss must come only after both texts have been delivered. The queue
    // must therefore hold both texts before the loss is counted.
    session_.Command("unplug-after 2");
    session_.Command("text first");
    session_.Command("text second");

    ASSERT_TRUE(Eventually([&] { return Lost() == 1; }));
    EXPECT_EQ(QueuedReports(), (std::vector<DeviceReport>{vc::Controller::TextReport("first"),
                                                          vc::Controller::TextReport("second")}));
    EXPECT_TRUE(EnumeratedSerials().empty());
}

TEST_F(OneController, TimedReadWakesUpWhenAReportArrives) {
    hid_device* device = hid_open(kVendorId, kProductId, nullptr);
    ASSERT_NE(device, nullptr);
    DeviceReport buffer{};
    // With a zero timeout and nothing pending, the read only polls and returns 0 at once.
    EXPECT_EQ(hid_read_timeout(device, buffer.data(), buffer.size(), 0), 0);

    const std::size_t mark = session_.Mark();
    std::atomic<int> result{-2};
    std::thread reader([&] {
        DeviceReport report{};
        // count() is multiplied by 1000 to give hid_read_timeout its milliseconds, so kPatience is
        // treated as seconds: a count of 5 gives 5000.
        result = hid_read_timeout(device, report.data(), report.size(),
                                  static_cast<int>(test::kPatience.count() * 1000));
        buffer = report;
    });
    // A timed read shows up as poll-waiting rather than read-waiting. The text is sent only once
    // that event is seen, so the read is woken and did not simply find data already waiting.
    ASSERT_TRUE(session_.WaitForEventStarting(mark, "poll-waiting "));
    session_.Command("text wake up");
    reader.join();
    EXPECT_EQ(result.load(), 64);
    EXPECT_EQ(buffer, vc::Controller::TextReport("wake up"));
    hid_close(device);
}

// Started by VirtualControllerProcess.ExitsWhileAReadIsPending only: a process that ends with
// a thread blocked in hid_read, whose read the kernel then interrupts.
TEST(DISABLED_ExitHelper, ExitsWhileAReadIsPending) {
    // The DISABLED_ prefix keeps GoogleTest from running this test unless it is asked for by name.
    Session session;
    hid_device* device = hid_open(kVendorId, kProductId, nullptr);
    ASSERT_NE(device, nullptr);
    const std::size_t mark = session.Mark();
    std::thread([device] {
        DeviceReport buffer{};
        hid_read(device, buffer.data(), buffer.size());
    }).detach();
    ASSERT_TRUE(session.WaitForEventStarting(mark, "read-waiting "));
    // _Exit skips destructors and atexit handlers, so the handle stays open and the thread stays
    // blocked in hid_read until the process ends.
    std::_Exit(7);
}

// Faulty reports reach the host's read and are dropped; the valid report sent after them is
// the only one queued.
struct SpoiltCase {
    const char* command;
    // The number of read events the spoilt reports cause. Each case above gives its own count.
    int reads;  // reads the spoilt reports take
};

class Faults : public Inside, public ::testing::WithParamInterface<SpoiltCase> {};

TEST_P(Faults, SpoiltReportsAreDropped) {
    ConnectAndRead();
    const std::size_t mark = session_.Mark();
    session_.Command(GetParam().command);
    session_.Command("text sentinel");

    ASSERT_TRUE(WaitForQueued(1));
    EXPECT_EQ(QueuedReports(), std::vector<DeviceReport>{vc::Controller::TextReport("sentinel")});
    int reads = 0;
    // Counts read events on controller 1 since the mark: the spoilt reads plus one for the
    // sentinel. For "garbage 5" that makes 6.
    for (const auto& line : session_.EventsSince(mark)) reads += line.rfind("read 1 ", 0) == 0;
    EXPECT_EQ(reads, GetParam().reads + 1);
}

INSTANTIATE_TEST_SUITE_P(Kinds, Faults,
                         ::testing::Values(SpoiltCase{"spoil checksum bad", 1},
                                           SpoiltCase{"spoil le-checksum bad", 1},
                                           SpoiltCase{"spoil short bad", 1},
                                           SpoiltCase{"spoil empty bad", 1},
                                           SpoiltCase{"garbage 5", 5}),
                         [](const auto& info) {
                             // GoogleTest parameter names may only hold letters, digits and
                             // underscores, so every other character is dropped. "spoil
                             // le-checksum bad" becomes "spoillechecksumbad".
                             std::string name;
                             for (const char* c = info.param.command; *c != 0; ++c) {
                                 if (std::isalnum(static_cast<unsigned char>(*c)))
                                     name.push_back(*c);
                             }
                             return name;
                         });

// The fault knob spoils every n-th report from then on: of four texts, the host keeps those
// that were not spoilt, in order.
class FaultEvery : public Inside, public ::testing::WithParamInterface<const char*> {};

TEST_P(FaultEvery, EverySecondReportIsSpoiltAndDropped) {
    ConnectAndRead();
    // With ":2", t2 and t4 are spoilt and dropped. After "fault none", "after" is kept, so three
    // reports are expected: t1, t3 and after.
    session_.Command(std::string("fault ") + GetParam() + ":2");
    for (const char* text : {"t1", "t2", "t3", "t4"}) session_.Command(std::string("text ") + text);
    session_.Command("fault none");
    session_.Command("text after");

    ASSERT_TRUE(WaitForQueued(3));
    EXPECT_EQ(QueuedReports(), (std::vector<DeviceReport>{vc::Controller::TextReport("t1"),
                                                          vc::Controller::TextReport("t3"),
                                                          vc::Controller::TextReport("after")}));
}

INSTANTIATE_TEST_SUITE_P(Kinds, FaultEvery,
                         ::testing::Values("checksum", "le-checksum", "short", "empty", "garbage"),
                         [](const auto& info) {
                             // Same filtering as for Faults: "le-checksum" becomes "lechecksum".
                             std::string name;
                             for (const char* c = info.param; *c != 0; ++c) {
                                 if (std::isalnum(static_cast<unsigned char>(*c)))
                                     name.push_back(*c);
                             }
                             return name;
                         });

// Run with --count 2.
class TwoControllers : public Inside {
protected:
    // SetUp waits until both serials are enumerated.
    std::size_t ExpectedCount() const override { return 2; }
};

TEST_F(TwoControllers, TheFirstEnumeratedIsOpened) {
    EXPECT_EQ(EnumeratedSerials(), (std::vector<std::string>{"RVK-E2E-0001", "RVK-E2E-0002"}));
    // The mark comes before the connect, so the open and host-frame events of this connection are
    // all in range.
    const std::size_t mark = session_.Mark();
    ConnectAndRead();
    SendCommand(cmdIdentify);
    ASSERT_TRUE(WaitForQueued(1));

    // Controller 1 must have been opened. Controller 2 must have been neither opened nor sent a
    // frame, which shows the link takes the first enumerated device only.
    bool openedFirst = false, openedSecond = false, wroteSecond = false;
    for (const auto& line : session_.EventsSince(mark)) {
        openedFirst |= line.rfind("open 1 ", 0) == 0;
        openedSecond |= line.rfind("open 2 ", 0) == 0;
        wroteSecond |= line.rfind("host-frame 2 ", 0) == 0;
    }
    EXPECT_TRUE(openedFirst);
    EXPECT_FALSE(openedSecond);
    EXPECT_FALSE(wroteSecond);
    EXPECT_EQ(QueuedReports(), (std::vector<DeviceReport>{vc::Controller::AnnouncementReport(
                                   kModelCode, kStatus, kUniqueId)}));
}

TEST_F(TwoControllers, EnumerationOrderFollowsThePortsNotTheHidrawNumbers) {
    // Enumerated at once, without waiting, so the unplug command must have removed the node by the
    // time it returns.
    session_.Command("@1 unplug");
    EXPECT_EQ(EnumeratedSerials(), std::vector<std::string>{"RVK-E2E-0002"});
    // Plugging controller 2 back first gives it the lower hidraw number. Enumeration must still
    // list 0001 first, and the link must open controller 1 at hidraw1.
    session_.Command("@2 unplug");
    session_.Command("@2 replug");  // now hidraw0
    session_.Command("@1 replug");  // now hidraw1
    EXPECT_EQ(EnumeratedSerials(), (std::vector<std::string>{"RVK-E2E-0001", "RVK-E2E-0002"}));

    const std::size_t mark = session_.Mark();
    ConnectAndRead();
    EXPECT_TRUE(session_.WaitForEventStarting(mark, "open 1 hidraw1"));
}

// Run with --text "tick {n}" --text-interval-ms 20.
class Ticker : public Inside {};

TEST_F(Ticker, PeriodicTextsArriveNumberedInOrder) {
    ConnectAndRead();
    ASSERT_TRUE(WaitForQueued(5));
    const auto reports = QueuedReports();
    // The first tick's number is only recorded, not checked, since ticks may have started before
    // the connect. Each later one must be exactly one more: 7, 8, 9, 10, 11 passes, while 7, 9
    // fails.
    long previous = -1;
    for (const auto& report : reports) {
        ASSERT_EQ(MessageCode(report), kDeviceTextCode);
        // The text is taken as a C string starting at kPayloadOffset. The number after the
        // five-character "tick " prefix is then parsed with stol.
        const std::string text(reinterpret_cast<const char*>(report.data() + kPayloadOffset));
        ASSERT_EQ(text.rfind("tick ", 0), 0u) << text;
        const long n = std::stol(text.substr(5));
        if (previous >= 0) {
            EXPECT_EQ(n, previous + 1) << "after tick " << previous;
        }
        previous = n;
    }
}

}  // namespace
}  // namespace ravavu
