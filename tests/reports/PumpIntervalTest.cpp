/*
 * Checks that PumpInterval picks Timer1's period from the work left. A connected controller,
 * reports still queued, or both give 1 ms; neither gives 16 ms. Each row attaches a controller
 * through the fixture, connects it only when the row says so, enqueues that many text reports,
 * then reads the interval.
 */
#include <gtest/gtest.h>

#include "LinkFixture.h"
#include "Pump.h"

namespace ravavu {
namespace {

using namespace std::chrono_literals;

// Timer1's rate: 1 ms only while there is something to pump, now or at any moment.
struct IntervalCase {
    const char* name;
    bool open;
    int queued;
    std::chrono::milliseconds expected;
};

class PumpIntervalTest : public test::LinkFixture,
                         public ::testing::WithParamInterface<IntervalCase> {};

TEST_P(PumpIntervalTest, FollowsTheWorkLeft) {
    const IntervalCase& c = GetParam();
    auto controller = Attach();
    if (c.open) {
        ASSERT_EQ(ConnectFirstDevice().outcome, ConnectOutcome::Opened);
    }
    // Queued reports with no open device stand for reports left behind after the device was lost,
    // and they still need the 1 ms rate.
    for (int i = 0; i < c.queued; ++i) test::Enqueue(vc::Controller::TextReport("queued"));
    EXPECT_EQ(PumpInterval(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Pump, PumpIntervalTest,
                         ::testing::Values(IntervalCase{"nothing_open", false, 0, 16ms},
                                           IntervalCase{"controller_open", true, 0, 1ms},
                                           IntervalCase{"reports_left_after_a_loss", false, 2, 1ms},
                                           IntervalCase{"open_with_reports", true, 1, 1ms}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ravavu
