/*
 * One worker thread runs timed callbacks kept in a map keyed by increasing ids, all guarded by one
 * mutex and woken through one condition variable. After, Every and AtRate each build a Task and
 * hand it to Add, which stores it and wakes the thread. Run picks the earliest due task, sleeps
 * until then, and calls its action with the lock released, so actions may call back into the
 * scheduler. RunsDue supplies the catch-up count for rate tasks.
 */
#include "Scheduler.h"

#include <algorithm>

namespace ravavu::vc {

// Example: due 100 ms, now 350 ms, period 100 ms, maxBurst 5: behind is 2, so 3 runs are returned
// and next becomes 400 ms; with maxBurst 2 it returns 2 and next becomes 450 ms.
int RunsDue(std::chrono::steady_clock::time_point due, std::chrono::steady_clock::time_point now,
            std::chrono::microseconds period, int maxBurst,
            std::chrono::steady_clock::time_point& next) {
    next = due;
    if (now < due) return 0;
    const auto behind = (now - due) / period;  // whole periods missed since `due`
    if (behind >= maxBurst) {
        next = now + period;
        return maxBurst;
    }
    next = due + (behind + 1) * period;
    return static_cast<int>(behind) + 1;
}

// The thread starts in the initializer list, so thread_ must stay the last declared member: Run
// uses mutex_, tasks_ and stopped_, which are built before it.
Scheduler::Scheduler() : thread_([this] { Run(); }) {}

Scheduler::~Scheduler() { Stop(); }

std::uint64_t Scheduler::Add(Task task) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::uint64_t id = nextId_++;
    tasks_[id] = std::move(task);
    wake_.notify_all();
    return id;
}

std::uint64_t Scheduler::After(std::chrono::microseconds delay, Action action) {
    Task task;
    task.due = Clock::now() + delay;
    task.action = std::move(action);
    return Add(std::move(task));
}

std::uint64_t Scheduler::Every(std::chrono::microseconds period, Action action) {
    Task task;
    task.period = std::max(period, std::chrono::microseconds(1));
    task.due = Clock::now() + task.period;
    task.action = std::move(action);
    return Add(std::move(task));
}

std::uint64_t Scheduler::AtRate(std::chrono::microseconds period, int maxBurst,
                                std::function<void(int runs)> action) {
    Task task;
    task.period = std::max(period, std::chrono::microseconds(1));
    task.due = Clock::now() + task.period;
    task.rated = std::move(action);
    task.maxBurst = std::max(maxBurst, 1);
    return Add(std::move(task));
}

void Scheduler::Cancel(std::uint64_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.erase(id);
    wake_.notify_all();
}

void Scheduler::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
        tasks_.clear();
        wake_.notify_all();
    }
    // Called from inside an action, the worker cannot join itself; it only sets stopped_, and the
    // loop ends once the action returns.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void Scheduler::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopped_) {
        auto next = tasks_.end();
        for (auto it = tasks_.begin(); it != tasks_.end(); ++it) {
            // Linear scan; on equal due times the lowest id wins, as the map iterates ids in
            // order.
            if (next == tasks_.end() || it->second.due < next->second.due) next = it;
        }
        if (next == tasks_.end()) {
            wake_.wait(lock);
            continue;
        }
        if (Clock::now() < next->second.due) {
            const Clock::time_point due = next->second.due;  // the task may go while we wait
            wake_.wait_until(lock, due);
            continue;  // the task list may have changed meanwhile
        }
        if (next->second.rated) {
            Task& task = next->second;
            // RunsDue writes the following due time straight into the task before the lock is
            // dropped.
            const int runs = RunsDue(task.due, Clock::now(), task.period, task.maxBurst, task.due);
            auto rated = task.rated;  // the task may be cancelled while it runs
            lock.unlock();
            rated(runs);
            lock.lock();
            continue;
        }
        Action action = next->second.action;
        if (next->second.period.count() > 0) {
            const auto now = Clock::now();
            // Missed runs are skipped: due 0, period 10 ms, woken at 35 ms gives due 10, which is
            // behind, so due becomes 45 ms.
            next->second.due += next->second.period;
            if (next->second.due < now) next->second.due = now + next->second.period;
        } else {
            // A one-shot task is erased before it runs, so a Cancel from within its action finds
            // nothing left to remove.
            tasks_.erase(next);
        }
        lock.unlock();
        action();
        lock.lock();
    }
}

}  // namespace ravavu::vc
