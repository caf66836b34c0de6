#include <gtest/gtest.h>

#include <stdexcept>

#include "LinkFixture.h"
#include "Pump.h"

namespace ravavu {
namespace {

// Records which states the pump applied, in order.
class RecordingWindow : public WindowStates {
public:
    std::vector<std::string> calls;
    bool throwOnLog = false;

    void ApplyDisconnectedState() override { calls.push_back("disconnected"); }
    void ApplyRestColour() override { calls.push_back("rest"); }
    void ApplyIdentifiedState(const std::string& model, const std::string& id,
                              MassStorageSwitch ms) override {
        calls.push_back("identified " + model + " " + id + " " +
                        std::to_string(static_cast<int>(ms)));
    }
    void ApplyDeviceLostState() override { calls.push_back("lost"); }
    void AppendLogLine(const std::string& line) override {
        if (throwOnLog) throw std::runtime_error("handler failed");
        calls.push_back("log " + line);
    }
};

using test::Enqueue;

class Pump : public test::LinkFixture {
protected:
    RecordingWindow window;
};

TEST_F(Pump, TickOrderWithoutADevice) {
    Enqueue(vc::Controller::TextReport("a"));
    PumpTick(window);
    EXPECT_EQ(window.calls, (std::vector<std::string>{"log USB: a", "disconnected", "rest"}));
}

TEST_F(Pump, TickWithADeviceAndAnEmptyQueueOnlySetsTheRestColour) {
    Attach();
    ASSERT_EQ(ConnectFirstDevice().outcome, ConnectOutcome::Opened);
    PumpTick(window);
    EXPECT_EQ(window.calls, std::vector<std::string>{"rest"});
}

TEST_F(Pump, AThrowingHandlerStillReleasesTheMutexAndConsumesTheReport) {
    window.throwOnLog = true;
    Enqueue(vc::Controller::TextReport("boom"));
    Enqueue(vc::Controller::TextReport("next"));
    EXPECT_THROW(PumpTick(window), std::runtime_error);
    ASSERT_TRUE(QueueMutex.try_lock());
    EXPECT_EQ(ReportQueue.size(), 1u);
    QueueMutex.unlock();

    window.throwOnLog = false;
    PumpTick(window);
    EXPECT_EQ(window.calls.front(), "log USB: next");
}

}  // namespace
}  // namespace ravavu
