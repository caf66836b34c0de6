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

// A rate task's runs due at `now` when its next run was due at `due` (0 before then), at most
// `maxBurst`. `next` becomes the time the run after those is due: counted on from `due`, or
// from `now` when more than `maxBurst` were due and the rest are dropped.
int RunsDue(std::chrono::steady_clock::time_point due, std::chrono::steady_clock::time_point now,
            std::chrono::microseconds period, int maxBurst,
            std::chrono::steady_clock::time_point& next);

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
    // Runs `action(runs)` so that over time it is told of one run every `period`, counted from
    // now: a late wake-up hands over every run it missed (at most `maxBurst` at once; beyond
    // that the missed runs are dropped and the count starts afresh), so the rate holds even
    // where each wake-up comes late. For a sender whose rate matters (floods).
    std::uint64_t AtRate(std::chrono::microseconds period, int maxBurst,
                         std::function<void(int runs)> action);
    // The action does not run again (a run in progress finishes).
    void Cancel(std::uint64_t id);
    // Ends the thread; no action runs after this returns. Idempotent.
    void Stop();

private:
    struct Task {
        Clock::time_point due;
        std::chrono::microseconds period{0};
        Action action;
        std::function<void(int)> rated;  // AtRate's action, instead of `action`
        int maxBurst = 1;
    };
    std::uint64_t Add(Task task);
    void Run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::map<std::uint64_t, Task> tasks_;
    std::uint64_t nextId_ = 1;
    bool stopped_ = false;
    std::thread thread_;
};

}  // namespace ravavu::vc
