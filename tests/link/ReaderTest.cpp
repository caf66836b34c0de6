#include <gtest/gtest.h>

#include <atomic>

#include "Eventually.h"
#include "LinkFixture.h"

namespace ravavu {
namespace {

using namespace std::chrono_literals;
using test::Eventually;
using test::kFilesPerConnect;
using test::QueuedReports;
using vc::Chunk;
using vc::Controller;
using vc::InProcessBus;

DeviceReport Text(const std::string& text) { return Controller::TextReport(text); }

// A sealed text report whose last two checksum bytes are zero, so that its first 62 bytes,
// zero-padded, pass the checksum test.
DeviceReport TextEndingInTwoZeroBytes() {
    for (int n = 0;; ++n) {
        DeviceReport r = Text("pad " + std::to_string(n));
        if (r[62] == 0 && r[63] == 0) return r;
    }
}

class Reader : public test::LinkFixture {
protected:
    void SetUp() override {
        LinkFixture::SetUp();
        reader_ = std::make_unique<ReadThread>(false, [this] { ++lost_; });
    }
    void TearDown() override {
        reader_->Shutdown();
        for (auto& c : InProcessBus::Controllers()) c->Unplug();  // ends a pending read
        EXPECT_TRUE(reader_->WaitForExit(10s));
        LinkFixture::TearDown();
    }

    std::unique_ptr<ReadThread> reader_;
    std::atomic<int> lost_{0};
};

TEST_F(Reader, QueuesValidReportsInOrderAndDropsBadOnes) {
    auto controller = ConnectIdle();
    DeviceReport badChecksum = Text("bad");
    badChecksum[63] ^= 0xFF;
    DeviceReport otherReportNumber = Text("byte zero");
    otherReportNumber[0] = 0x42;
    SealReport(otherReportNumber);
    const DeviceReport last = Text("last");

    controller->Send(Text("one"));
    controller->Send(badChecksum);
    controller->Send(DeviceReport{});  // all zero: fails the test too
    controller->Send(otherReportNumber);
    controller->Send(last);

    ASSERT_TRUE(Eventually([&] { return QueuedReports().size() >= 3; }));
    EXPECT_EQ(QueuedReports(), (std::vector<DeviceReport>{Text("one"), otherReportNumber, last}));
}

TEST_F(Reader, ZeroPadsShortReadsInAFreshlyZeroedBuffer) {
    auto controller = ConnectIdle();
    const DeviceReport padded = TextEndingInTwoZeroBytes();
    // Its checksum bytes would stay in a buffer that is not cleared before the next read.
    const DeviceReport filler = Text("filler");
    ASSERT_TRUE(filler[62] != 0 || filler[63] != 0);

    controller->Send(filler);
    controller->Send(Chunk(padded.begin(), padded.begin() + 62));
    // Missing checksum bytes that are not zero: the padded report fails.
    controller->Send(Chunk(filler.begin(), filler.begin() + 40));
    controller->Send(Text("end"));

    ASSERT_TRUE(Eventually([&] { return QueuedReports().size() >= 3; }));
    EXPECT_EQ(QueuedReports(), (std::vector<DeviceReport>{filler, padded, Text("end")}));
}

TEST_F(Reader, ZeroLengthReadsAreRetriedAtOnce) {
    auto controller = ConnectIdle();
    for (int i = 0; i < 5; ++i) controller->Send(Chunk{});
    controller->Send(Text("after"));
    ASSERT_TRUE(Eventually([&] { return QueuedReports().size() == 1; }));
    EXPECT_EQ(QueuedReports().front(), Text("after"));
    EXPECT_NE(DeviceHandle.load(), nullptr);
    EXPECT_EQ(lost_.load(), 0);
}

TEST_F(Reader, ReadErrorNullsTheHandleReportsOnceAndKeepsTheQueue) {
    auto controller = ConnectIdle();
    controller->Send(Text("a"));
    controller->Send(Text("b"));
    ASSERT_TRUE(Eventually([&] { return QueuedReports().size() == 2; }));

    controller->Unplug();
    ASSERT_TRUE(Eventually([&] { return lost_.load() == 1; }));
    EXPECT_EQ(DeviceHandle.load(), nullptr);
    EXPECT_EQ(QueuedReports(), (std::vector<DeviceReport>{Text("a"), Text("b")}));
    // The failed handle is closed by the reader; nothing else is ever reported.
    ASSERT_TRUE(Eventually([&] { return controller->OpenFiles() == 0; }));
    EXPECT_EQ(lost_.load(), 1);

    // Plugging it in again changes nothing until Connect.
    controller->Replug();
    controller->Send(Text("ignored"));
    EXPECT_EQ(DeviceHandle.load(), nullptr);
    EXPECT_EQ(ConnectFirstDevice().outcome, ConnectOutcome::Opened);
    controller->Send(Text("c"));
    ASSERT_TRUE(Eventually([&] { return QueuedReports().size() == 3; }));
    EXPECT_EQ(QueuedReports().back(), Text("c"));
}

TEST_F(Reader, ConnectWhileReadingMovesToTheNewHandleAfterThePendingRead) {
    auto controller = ConnectIdle();
    ASSERT_EQ(ConnectFirstDevice().outcome, ConnectOutcome::Opened);
    EXPECT_EQ(controller->OpenFiles(), 2 * kFilesPerConnect);

    // Both read handles receive it: the pending read on the old handle returns it, and the next
    // pass reads the new handle's copy.
    controller->Send(Text("both"));
    ASSERT_TRUE(Eventually([&] { return QueuedReports().size() == 2; }));
    ASSERT_TRUE(Eventually([&] { return controller->OpenFiles() == kFilesPerConnect; }));
    EXPECT_EQ(InProcessBus::Counters().closes, kFilesPerConnect);

    controller->Send(Text("once"));
    ASSERT_TRUE(Eventually([&] { return QueuedReports().size() == 3; }));
    ASSERT_TRUE(controller->WaitForBlockedReader(10s));
    EXPECT_EQ(QueuedReports().size(), 3u);
}

TEST_F(Reader, FailureOfASupersededHandleLeavesTheNewConnectionAlone) {
    vc::ControllerConfig a, b;
    a.serial = "OLD";
    b.serial = "NEW";
    auto old = ConnectIdle(a);
    InProcessBus::Reset();
    auto current = Attach(b);
    ASSERT_EQ(ConnectFirstDevice().outcome, ConnectOutcome::Opened);
    hid_device* handle = DeviceHandle.load();

    old->Unplug();  // the reader's pending read on the old handle fails
    ASSERT_TRUE(Eventually([&] { return old->OpenFiles() == 0; }));
    EXPECT_EQ(DeviceHandle.load(), handle);
    EXPECT_EQ(lost_.load(), 0);

    current->Send(Text("still here"));
    ASSERT_TRUE(Eventually([&] { return QueuedReports().size() == 1; }));
    InProcessBus::Attach(old);  // so that TearDown ends every read
}

// A repeated Connect whose open failed has left no handle open; the read still pending on the
// old one then fails too: nothing is connected, and the window must hear of it.
TEST_F(Reader, FailureAfterAFailedReconnectReportsTheLoss) {
    vc::ControllerConfig failing;
    failing.failingOpens = 1;
    auto old = ConnectIdle();
    InProcessBus::Reset();
    Attach(failing);
    ASSERT_EQ(ConnectFirstDevice().outcome, ConnectOutcome::OpenFailed);
    ASSERT_EQ(DeviceHandle.load(), nullptr);
    EXPECT_EQ(lost_.load(), 0);

    old->Unplug();
    ASSERT_TRUE(Eventually([&] { return lost_.load() == 1; }));
    EXPECT_EQ(DeviceHandle.load(), nullptr);
    // Connect retired the old handle; the reader closes it once its read has returned.
    ASSERT_TRUE(Eventually([&] { return old->OpenFiles() == 0; }));
    EXPECT_EQ(lost_.load(), 1);
}

TEST_F(Reader, NoHandleIsBothReadAndWritten) {
    // hidapi before 0.15 rewrites a handle's error string in both calls without a lock.
    if (!kSeparateWriteHandle) GTEST_SKIP() << "this hidapi keeps a read's error apart";
    vc::ControllerConfig config;
    config.unplugOnMassStorage = false;
    auto controller = ConnectIdle(config);
    for (int i = 0; i < 20; ++i) {
        SendCommand(cmdMassStorage);  // not acted on: the controller stays
        controller->Send(Text("x"));
    }
    ASSERT_TRUE(controller->WaitForHostFrames(20, 10s));
    ASSERT_TRUE(Eventually([&] { return QueuedReports().size() == 20; }));
    EXPECT_EQ(InProcessBus::Counters().handlesReadAndWritten, 0);
}

TEST_F(Reader, AfterShutdownAPendingReadTouchesNothing) {
    auto controller = ConnectIdle();
    hid_device* handle = DeviceHandle.load();
    reader_->Shutdown();

    controller->Send(Text("late"));
    controller->Unplug();
    ASSERT_TRUE(reader_->WaitForExit(10s));
    EXPECT_TRUE(QueuedReports().empty());
    EXPECT_EQ(DeviceHandle.load(), handle);
    EXPECT_EQ(lost_.load(), 0);
}

TEST_F(Reader, ShutdownEndsTheIdleSleepAtOnce) {
    reader_->Shutdown();
    EXPECT_TRUE(reader_->WaitForExit(10s));
}

}  // namespace
}  // namespace ravavu
