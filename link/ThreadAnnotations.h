// Lock annotations that Clang's -Wthread-safety checks at compile time, and a mutex, a scoped lock
// and a condition variable that carry them. Other compilers see plain code: the macros expand to
// nothing there.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define RAVAVU_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define RAVAVU_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(name) RAVAVU_THREAD_ANNOTATION(capability(name))
#define SCOPED_CAPABILITY RAVAVU_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(mutex) RAVAVU_THREAD_ANNOTATION(guarded_by(mutex))
#define REQUIRES(...) RAVAVU_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) RAVAVU_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) RAVAVU_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) RAVAVU_THREAD_ANNOTATION(release_capability(__VA_ARGS__))

namespace ravavu {

// std::mutex as a capability the analysis knows.
class CAPABILITY("mutex") Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void Lock() ACQUIRE() { mutex_.lock(); }
    void Unlock() RELEASE() { mutex_.unlock(); }

private:
    friend class CondVar;
    std::mutex mutex_;
};

// Holds a Mutex for its own lifetime.
class SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.Lock(); }
    ~MutexLock() RELEASE() { mutex_.Unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    Mutex& mutex_;
};

// A condition variable waited on with a Mutex held. Waits take no predicate, since a lambda is
// checked as code that holds no lock: callers loop on their guarded condition themselves.
class CondVar {
public:
    // Releases `mutex` until notified, woken spuriously or `deadline` passes, then takes it back.
    // False when the deadline has passed.
    bool WaitUntil(Mutex& mutex, std::chrono::steady_clock::time_point deadline) REQUIRES(mutex) {
        std::unique_lock<std::mutex> lock(mutex.mutex_, std::adopt_lock);
        const bool inTime = cv_.wait_until(lock, deadline) == std::cv_status::no_timeout;
        lock.release();  // still held: the caller's lock owns it
        return inTime;
    }

    void NotifyAll() { cv_.notify_all(); }

private:
    std::condition_variable cv_;
};

}  // namespace ravavu
