// The soak's side of a virtual-controller run: its control FIFO and its event log, read as the log
// grows. No test framework: the soaks are programs that print their figures and exit with 0 (pass),
// 1 (fail) or 77 (this machine cannot host virtual controllers; a failure on CI).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "VcClient.h"

namespace ravavu::soak {

// The exit status of a soak that cannot run here: CTest shows 77 as skipped; CI must run it.
inline int CannotHost(const std::string& why) {
    const bool onCi = test::OnCi();
    std::fprintf(stderr, "%s: %s\n", why.c_str(), onCi ? "failing, since CI=true" : "skipped");
    return onCi ? 1 : 77;
}

// What one line of the event log says, for the soaks that keep track of it.
struct EventCounts {
    long opens = 0;
    long closes = 0;
    long reads = 0;        // reads that returned something (a report, a short one, nothing)
    long readWaiting = 0;  // reads that found nothing and wait
    long readFailed = 0;   // reads after an unplug
    long readInterrupted = 0;
    long controlsDone = 0;  // control commands carried out or refused
    std::vector<std::string> controlErrors;
    // Among the read events: whether the last one was a read that waits.
    bool lastReadWaits = false;
};

class HostedControllers {
public:
    // Empty when this process runs as the command of virtual-controller --events --control.
    static std::string MissingReason() { return test::MissingReason(false); }

    // Reads the event log from its current end on, unless `fromStart`.
    explicit HostedControllers(bool fromStart = false)
        : eventsPath_(test::VcVariable(test::kVcEventsVariable)) {
        events_ = open(eventsPath_.c_str(), O_RDONLY | O_CLOEXEC);
        control_ = open(test::VcVariable(test::kVcControlVariable).c_str(), O_WRONLY | O_CLOEXEC);
        notify_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (notify_ >= 0) inotify_add_watch(notify_, eventsPath_.c_str(), IN_MODIFY);
        if (!fromStart && events_ >= 0) lseek(events_, 0, SEEK_END);
    }
    ~HostedControllers() {
        for (int fd : {events_, control_, notify_}) {
            if (fd >= 0) close(fd);
        }
    }
    HostedControllers(const HostedControllers&) = delete;
    HostedControllers& operator=(const HostedControllers&) = delete;

    bool Usable() const { return events_ >= 0 && control_ >= 0; }

    // Writes `lines` (each ending in a line break, `count` of them) to the control FIFO without
    // waiting for them to be carried out.
    bool Post(const std::string& lines, long count) {
        posted_ += count;
        std::size_t done = 0;
        while (done < lines.size()) {
            const ssize_t n = write(control_, lines.data() + done, lines.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }
    bool Post(const std::string& line) { return Post(line + "\n", 1); }

    // True once every posted command has been carried out or refused.
    bool CommandsDone() {
        Update();
        return counts_.controlsDone >= posted_;
    }

    // Reads what the log gained since the last call and counts it.
    void Update() {
        char buffer[1 << 16];
        for (;;) {
            const ssize_t n = read(events_, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            partial_.append(buffer, static_cast<std::size_t>(n));
            std::size_t start = 0;
            for (std::size_t end; (end = partial_.find('\n', start)) != std::string::npos;
                 start = end + 1) {
                Count(partial_.data() + start, end - start);
            }
            partial_.erase(0, start);
        }
    }

    // Waits, on this thread and without an event loop, until `done` is true or `timeout` passes;
    // wakes whenever the event log grows.
    bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            Update();
            if (done()) return true;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd fd{notify_, POLLIN, 0};
            // Short steps: a condition may also depend on something else than the log.
            if (poll(&fd, 1, static_cast<int>(std::min<long long>(left.count(), 5))) > 0) {
                char drain[4096];
                while (read(notify_, drain, sizeof drain) > 0) {
                }
            }
        }
    }

    // Posts one command and waits until it has been carried out; false if it was refused or
    // never done.
    bool Command(const std::string& line,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        const std::size_t errors = counts_.controlErrors.size();
        if (!Post(line)) return false;
        if (!WaitFor([&] { return counts_.controlsDone >= posted_; }, timeout)) {
            std::fprintf(stderr, "no answer to the control command: %s\n", line.c_str());
            return false;
        }
        if (counts_.controlErrors.size() != errors) {
            std::fprintf(stderr, "%s\n", counts_.controlErrors.back().c_str());
            return false;
        }
        return true;
    }

    const EventCounts& Counts() const { return counts_; }

    // Receives the bytes (as hex) of every read that returned something, in order.
    void OnRead(std::function<void(const std::string& hex)> onRead) { onRead_ = std::move(onRead); }

    const std::string& EventsPath() const { return eventsPath_; }

private:
    static bool Starts(const char* line, std::size_t size, const char* prefix) {
        std::size_t i = 0;
        for (; prefix[i] != 0; ++i) {
            if (i >= size || line[i] != prefix[i]) return false;
        }
        return true;
    }

    void Count(const char* line, std::size_t size) {
        if (Starts(line, size, "read ")) {
            ++counts_.reads;
            counts_.lastReadWaits = false;
            if (onRead_) {
                // "read N hidrawM HEX": the hex follows the third space.
                std::size_t at = 0;
                for (int spaces = 0; at < size && spaces < 3; ++at) {
                    if (line[at] == ' ') ++spaces;
                }
                onRead_(std::string(line + at, size - at));
            }
        } else if (Starts(line, size, "read-waiting ")) {
            ++counts_.readWaiting;
            counts_.lastReadWaits = true;
        } else if (Starts(line, size, "read-failed ")) {
            ++counts_.readFailed;
            counts_.lastReadWaits = false;
        } else if (Starts(line, size, "read-interrupted ")) {
            ++counts_.readInterrupted;
            counts_.lastReadWaits = false;
        } else if (Starts(line, size, "open ")) {
            ++counts_.opens;
        } else if (Starts(line, size, "close ")) {
            ++counts_.closes;
        } else if (Starts(line, size, "control-error ")) {
            ++counts_.controlsDone;
            counts_.controlErrors.emplace_back(line, size);
        } else if (Starts(line, size, "control ")) {
            ++counts_.controlsDone;
        }
    }

    std::string eventsPath_;
    int events_ = -1;
    int control_ = -1;
    int notify_ = -1;
    std::string partial_;
    long posted_ = 0;
    EventCounts counts_;
    std::function<void(const std::string&)> onRead_;
};

}  // namespace ravavu::soak
