/*
 * Checks how ConnectFirstDevice opens a controller on the in-process bus and what it leaves in
 * DeviceHandle for each outcome: no device, opened, or open failed. SendCommand writes through
 * whatever handle Connect left, and writes nothing when the handle is null. A second Connect does
 * not close the handle it replaces; it retires it in LinkHandles, where it stays open until
 * CloseRetired runs under the handles' mutex. Where the platform build keeps a separate write
 * handle, Writer maps a read handle to its write handle, and falls back to the read handle itself
 * when the second open fails.
 */
#include <gtest/gtest.h>

#include "LinkFixture.h"

namespace ravavu {
namespace {

using test::FrameOf;
using test::kFilesPerConnect;
using vc::Chunk;
using vc::InProcessBus;

class Connect : public test::LinkFixture {};

TEST_F(Connect, WithNoDeviceChangesNothingAndWritesNothing) {
    // With nothing on the bus, Connect reports NoDevice and leaves the handle null.
    EXPECT_EQ(ConnectFirstDevice().outcome, ConnectOutcome::NoDevice);
    EXPECT_EQ(DeviceHandle.load(), nullptr);

    // Also when a controller is open: the handle is kept.
    auto controller = Attach();
    ASSERT_EQ(ConnectFirstDevice().outcome, ConnectOutcome::Opened);
    hid_device* open = DeviceHandle.load();
    controller->Unplug();
    EXPECT_EQ(ConnectFirstDevice().outcome, ConnectOutcome::NoDevice);
    EXPECT_EQ(DeviceHandle.load(), open);
}

TEST_F(Connect, OpenSucceedsAndOnlySendCommandWritesTheIdentifyFrame) {
    auto controller = Attach();
    ASSERT_EQ(ConnectFirstDevice().outcome, ConnectOutcome::Opened);
    EXPECT_NE(DeviceHandle.load(), nullptr);
    // Opening alone sends no frame; only SendCommand writes.
    EXPECT_TRUE(controller->HostFrames().empty());

    SendCommand(cmdIdentify);
    EXPECT_EQ(controller->HostFrames(), std::vector<Chunk>{FrameOf(cmdIdentify)});
    SendCommand(cmdMassStorage);
    EXPECT_EQ(controller->HostFrames().back(), FrameOf(cmdMassStorage));
}

TEST_F(Connect, FailedOpenNullsTheHandleEvenWhenADeviceWasOpen) {
    vc::ControllerConfig config;
    config.failingOpens = 0;
    auto controller = Attach(config);
    ASSERT_EQ(ConnectFirstDevice().outcome, ConnectOutcome::Opened);

    // The bus is emptied so that the next Connect enumerates only the failing controller; the
    // first one keeps its open handle.
    InProcessBus::Reset();
    vc::ControllerConfig failing;
    failing.failingOpens = 1;
    Attach(failing);
    EXPECT_EQ(ConnectFirstDevice().outcome, ConnectOutcome::OpenFailed);
    // A failed open clears the handle even though a working one was open before.
    EXPECT_EQ(DeviceHandle.load(), nullptr);

    // Nothing to write to: SendCommand writes nothing anywhere.
    SendCommand(cmdIdentify);
    EXPECT_TRUE(controller->HostFrames().empty());
}

TEST_F(Connect, SecondConnectReplacesTheHandleAndRetiresTheOldOne) {
    auto controller = Attach();
    ASSERT_EQ(ConnectFirstDevice().outcome, ConnectOutcome::Opened);
    hid_device* first = DeviceHandle.load();
    ASSERT_EQ(ConnectFirstDevice().outcome, ConnectOutcome::Opened);
    EXPECT_NE(DeviceHandle.load(), first);
    // The old handle (with its write handle) waits for the reader to close it.
    EXPECT_EQ(controller->OpenFiles(), 2 * kFilesPerConnect);

    LinkHandles& handles = LinkHandles::Get();
    MutexLock lock(handles.mutex);
    // CloseRetired expects the caller to hold the mutex. Closing the retired handle brings the
    // open files back to one connect's worth, and it closes exactly that many files.
    handles.CloseRetired();
    EXPECT_EQ(controller->OpenFiles(), kFilesPerConnect);
    EXPECT_EQ(InProcessBus::Counters().closes, kFilesPerConnect);
}

TEST_F(Connect, OpensTheFirstEnumeratedOfTwoBySerialAndFreesEveryList) {
    vc::ControllerConfig a, b;
    a.serial = "FIRST";
    b.serial = "SECOND";
    auto first = Attach(a);
    auto second = Attach(b);
    // Each of three Connects opens FIRST again and never SECOND, because FIRST is enumerated
    // first.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(ConnectFirstDevice().outcome, ConnectOutcome::Opened);
        SendCommand(cmdIdentify);
    }
    EXPECT_EQ(first->HostFrames().size(), 3u);
    EXPECT_TRUE(second->HostFrames().empty());
    EXPECT_EQ(second->OpenFiles(), 0);
    EXPECT_EQ(first->OpenFiles(), 3 * kFilesPerConnect);  // nothing has closed the superseded ones
    const auto counters = InProcessBus::Counters();
    // Every Connect enumerates once, initialises once and frees its list, so each counter reads 3.
    EXPECT_EQ(counters.enumerations, 3);
    EXPECT_EQ(counters.freedEnumerations, 3);
    EXPECT_EQ(counters.inits, 3);
    EXPECT_EQ(counters.openedSerials, std::vector<std::string>(3, "FIRST"));
}

TEST_F(Connect, WritesUseTheirOwnHandleOrTheReadHandleWhenASecondOpenFails) {
    if (!kSeparateWriteHandle) GTEST_SKIP() << "this hidapi reads and writes on one handle";
    LinkHandles& handles = LinkHandles::Get();
    auto controller = Attach();
    ASSERT_EQ(ConnectFirstDevice().outcome, ConnectOutcome::Opened);
    hid_device* reader = DeviceHandle.load();
    {
        MutexLock lock(handles.mutex);
        EXPECT_NE(handles.Writer(reader), reader);
    }

    // From here, opens by path fail, so the write handle cannot be opened; Connect still reports
    // Opened.
    InProcessBus::FailPathOpens(true);
    ASSERT_EQ(ConnectFirstDevice().outcome, ConnectOutcome::Opened);
    reader = DeviceHandle.load();
    SendCommand(cmdIdentify);
    MutexLock lock(handles.mutex);
    // The identify frame went out on the read handle itself, and it still arrived.
    EXPECT_EQ(handles.Writer(reader), reader);
    EXPECT_EQ(controller->HostFrames().size(), 1u);
}

}  // namespace
}  // namespace ravavu
