// The reader thread when something throws on it: out of memory as it queues a report, a
// device-lost handler that throws. The report or the notice is lost; the program and the reader
// are not. This program replaces operator new to make allocations fail on demand.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <thread>

#include "Eventually.h"
#include "LinkFixture.h"

namespace {

// Allocations on threads other than the test's fail while this is above zero, one per count.
std::atomic<int> failuresLeft{0};
std::atomic<std::thread::id> testThread{};

}  // namespace

void* operator new(std::size_t size) {
    if (failuresLeft.load(std::memory_order_acquire) > 0 &&
        std::this_thread::get_id() != testThread.load(std::memory_order_acquire) &&
        failuresLeft.fetch_sub(1, std::memory_order_acq_rel) > 0) {
        throw std::bad_alloc();
    }
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace ravavu {
namespace {

using namespace std::chrono_literals;
using test::Eventually;

std::string TextOf(const DeviceReport& report) {
    return std::string(reinterpret_cast<const char*>(report.data() + kPayloadOffset));
}

class ReaderFaults : public test::LinkFixture {
protected:
    void SetUp() override {
        LinkFixture::SetUp();
        testThread.store(std::this_thread::get_id(), std::memory_order_release);
    }
    void TearDown() override {
        failuresLeft = 0;
        if (reader_) {
            reader_->Shutdown();
            for (auto& c : vc::InProcessBus::Controllers()) c->Unplug();
            EXPECT_TRUE(reader_->WaitForExit(10s));
        }
        LinkFixture::TearDown();
    }

    std::unique_ptr<ReadThread> reader_;
    std::atomic<int> lost_{0};
};

TEST_F(ReaderFaults, AReportThatCannotBeQueuedIsDroppedAndTheRestArrive) {
    reader_ = std::make_unique<ReadThread>(false, [this] { ++lost_; });
    auto controller = ConnectIdle();
    failuresLeft = 2;  // the queue's next two allocations
    constexpr int kSent = 20;
    for (int i = 0; i < kSent; ++i) controller->SendText(std::to_string(i));
    ASSERT_TRUE(Eventually([] { return test::QueueSize() == kSent - 2; }, 10s));
    EXPECT_EQ(failuresLeft.load(), 0);
    std::lock_guard<std::mutex> lock(QueueMutex);
    int previous = -1;
    for (const DeviceReport& report : ReportQueue) {
        const int number = std::stoi(TextOf(report));
        EXPECT_GT(number, previous);  // in order, each once
        previous = number;
    }
    EXPECT_EQ(previous, kSent - 1);
}

TEST_F(ReaderFaults, ADeviceLostHandlerThatThrowsLeavesTheReaderRunning) {
    reader_ = std::make_unique<ReadThread>(false, [this] {
        ++lost_;
        throw std::runtime_error("the window could not be told");
    });
    auto first = ConnectIdle();
    first->Unplug();
    ASSERT_TRUE(Eventually([&] { return lost_ == 1; }, 10s));
    EXPECT_EQ(DeviceHandle.load(), nullptr);

    auto second = ConnectIdle();
    second->SendText("still reading");
    ASSERT_TRUE(Eventually([] { return test::QueueSize() == 1; }, 10s));
    std::lock_guard<std::mutex> lock(QueueMutex);
    EXPECT_EQ(TextOf(ReportQueue.front()), "still reading");
}

}  // namespace
}  // namespace ravavu
