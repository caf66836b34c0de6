// Runs actions at given times on one thread of its own: periodic text messages, floods and
// delayed replugs.
//
// Thread-safety: every member may be called from any thread, also from within an action.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace ravavu::vc {

class Scheduler {
public:
    using Clock = std::chrono::steady_clock;
    using Action = std::function<void()>;

    Scheduler();
    ~Scheduler();  // Stop()
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // Runs `action` once after `delay`. Returns an id for Cancel.
    std::uint64_t After(std::chrono::microseconds delay, Action action);
    // Runs `action` every `period`, the first time one period from now. Missed runs are not
    // made up for: a slow action delays the next one.
    std::uint64_t Every(std::chrono::microseconds period, Action action);
    // The action does not run again (a run in progress finishes).
    void Cancel(std::uint64_t id);
    // Ends the thread; no action runs after this returns. Idempotent.
    void Stop();

private:
    struct Task {
        Clock::time_point due;
        std::chrono::microseconds period{0};
        Action action;
    };
    void Run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::map<std::uint64_t, Task> tasks_;
    std::uint64_t nextId_ = 1;
    bool stopped_ = false;
    std::thread thread_;
};

}  // namespace ravavu::vc
