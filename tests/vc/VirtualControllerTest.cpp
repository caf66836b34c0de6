// The virtual controller's own parts that the benchmarks' figures rest on: a flood's pacing and
// the reports an open file loses when its reader falls behind.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Controller.h"
#include "Scheduler.h"

namespace ravavu::vc {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using TimePoint = std::chrono::steady_clock::time_point;

TEST(RunsDue, CountsMissedPeriodsUpToTheBurstThenStartsAfresh) {
    const TimePoint due{milliseconds(1000)};
    const microseconds period(100);
    struct Case {
        const char* what;
        microseconds late;  // now - due
        int runs;
        microseconds nextAfterDue;  // next - due, or, when dropping, next - now
        bool dropped;
    };
    const Case cases[] = {
        {"not yet due", microseconds(-1), 0, microseconds(0), false},
        {"due now", microseconds(0), 1, microseconds(100), false},
        {"late within a period", microseconds(99), 1, microseconds(100), false},
        {"one period missed", microseconds(100), 2, microseconds(200), false},
        {"two and a half missed", microseconds(250), 3, microseconds(300), false},
        {"the burst exactly", microseconds(3199), 32, microseconds(3200), false},
        {"one more than the burst", microseconds(3200), 32, microseconds(100), true},
        {"a long stall", milliseconds(500), 32, microseconds(100), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TimePoint now = due + c.late;
        TimePoint next;
        EXPECT_EQ(RunsDue(due, now, period, 32, next), c.runs);
        EXPECT_EQ(next, (c.dropped ? now : due) + c.nextAfterDue);
    }
}

// A run that holds the scheduler's thread for many periods is followed by one that hands over
// what fell due meanwhile, so the rate holds however late the wake-ups are.
TEST(SchedulerAtRate, ARunAfterAStallIsToldOfTheRunsItMissed) {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> calls;
    Scheduler scheduler;  // stopped first, before what its action touches goes
    scheduler.AtRate(milliseconds(1), 8, [&](int runs) {
        std::unique_lock<std::mutex> lock(mutex);
        calls.push_back(runs);
        changed.notify_all();
        // The first run stalls the thread: 20 periods at the least.
        if (calls.size() == 1) std::this_thread::sleep_for(milliseconds(20));
    });
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(
        changed.wait_for(lock, std::chrono::seconds(10), [&] { return calls.size() >= 2; }));
    EXPECT_EQ(calls[1], 8) << "the missed runs, up to the burst";
}

TEST(OpenFileOverrun, EveryReportBeyondTheBufferIsReportedAndTheOthersKept) {
    auto controller = Controller::Create();
    auto file = controller->Open();
    ASSERT_NE(file, nullptr);
    int overruns = 0;
    file->SetOverrunCallback([&] { ++overruns; });
    const int sent = static_cast<int>(kFileBufferReports) + 6;
    for (int i = 0; i < sent; ++i) controller->SendText("flood " + std::to_string(i));
    EXPECT_EQ(overruns, 6);

    // The oldest are kept, in order; the newest were lost, as hidraw loses them.
    DeviceReport report{};
    for (std::size_t i = 0; i < kFileBufferReports; ++i) {
        ASSERT_EQ(file->Read(report.data(), report.size(), 0), static_cast<int>(kReportSize));
        EXPECT_EQ(report, Controller::TextReport("flood " + std::to_string(i))) << i;
    }
    EXPECT_EQ(file->Read(report.data(), report.size(), 0), 0);

    // Read empty again, the file takes reports as before.
    controller->SendText("after");
    EXPECT_EQ(file->Read(report.data(), report.size(), 0), static_cast<int>(kReportSize));
    EXPECT_EQ(overruns, 6);
}

// As CancelIoEx on Windows: only a read waiting now fails, once; the file reads on afterwards.
TEST(OpenFileCancelRead, EndsTheReadWaitingNowAndNoLaterOne) {
    auto controller = Controller::Create();
    auto file = controller->Open();
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(file->CancelRead()) << "no read was waiting";

    DeviceReport report{};
    int result = 0;
    std::thread reader([&] { result = file->Read(report.data(), report.size()); });
    ASSERT_TRUE(controller->WaitForBlockedReader(std::chrono::seconds(10)));
    EXPECT_TRUE(file->CancelRead());
    reader.join();
    EXPECT_EQ(result, -1);

    // The cancel is spent: the next read waits for the next report and gets it.
    std::thread next([&] { result = file->Read(report.data(), report.size()); });
    EXPECT_TRUE(controller->WaitForBlockedReader(std::chrono::seconds(10)));
    controller->SendText("after");
    next.join();
    EXPECT_EQ(result, static_cast<int>(kReportSize));
    EXPECT_EQ(report, Controller::TextReport("after"));
}

}  // namespace
}  // namespace ravavu::vc
