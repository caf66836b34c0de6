// A clean link and an empty virtual bus around each test.
#pragma once

#include <gtest/gtest.h>

#include <chrono>

#include "InProcessBus.h"
#include "Link.h"
#include "LinkState.h"

namespace ravavu::test {

// The files a Connect opens on the controller: the read handle and, where the HID library needs
// one, the write handle beside it.
constexpr int kFilesPerConnect = kSeparateWriteHandle ? 2 : 1;

inline vc::Chunk FrameOf(std::uint32_t code) {
    const DeviceReport frame = BuildCommand(code);
    return vc::Chunk(frame.begin(), frame.end());
}

class LinkFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ResetLink();
        vc::InProcessBus::Reset();
    }
    void TearDown() override {
        ResetLink();
        vc::InProcessBus::Reset();
    }

    std::shared_ptr<vc::Controller> Attach(vc::ControllerConfig config = {}) {
        auto controller = vc::Controller::Create(std::move(config));
        vc::InProcessBus::Attach(controller);
        return controller;
    }

    // Attaches a controller that does not answer Connect's identify, connects and waits until a
    // running reader is blocked on the new handle.
    std::shared_ptr<vc::Controller> ConnectIdle(vc::ControllerConfig config = {}) {
        config.answerIdentify = false;
        auto controller = Attach(std::move(config));
        EXPECT_EQ(ConnectFirstDevice().outcome, ConnectOutcome::Opened);
        EXPECT_TRUE(controller->WaitForBlockedReader(std::chrono::seconds(10)));
        return controller;
    }
};

}  // namespace ravavu::test
