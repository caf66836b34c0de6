// Puts the link's globals back to their start values around each test and gives back every
// handle a test opened, so tests stay independent and leak checkers stay quiet.
#pragma once

#include <gtest/gtest.h>

#include "InProcessBus.h"
#include "Link.h"
#include "Read_tr.h"

namespace ravavu::test {

inline void ResetLink() {
    std::lock_guard<std::mutex> lock(detail::LinkMutex());
    detail::RetireHandleLocked(DeviceHandle.exchange(nullptr));
    detail::CloseRetiredHandlesLocked();
    std::lock_guard<std::mutex> queueLock(QueueMutex);
    ReportQueue.clear();
}

inline std::vector<DeviceReport> QueuedReports() {
    std::lock_guard<std::mutex> lock(QueueMutex);
    return {ReportQueue.begin(), ReportQueue.end()};
}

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
};

}  // namespace ravavu::test
