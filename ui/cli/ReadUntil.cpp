/*
 * Runs the wait declared in ReadUntil.h: each pass asks `done`, then `stopped`, then checks the
 * deadline, and only then reads.
 */
#include "ReadUntil.h"

#include <algorithm>
#include <chrono>

#include "Cli.h"

namespace ravavu::cli {

WaitEnd ReadUntil(const ReadOne& read, int timeoutMs, const std::function<bool()>& done,
                  const std::function<bool()>& stopped) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (stopped && stopped()) return WaitEnd::Stopped;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return WaitEnd::TimedOut;
        // Capping each read at the time left keeps the last read from running past the deadline.
        const int slice = static_cast<int>(std::min<long long>(left, kReadSliceMs));
        if (read(slice) == ReadOutcome::Lost) return done() ? WaitEnd::Done : WaitEnd::Lost;
    }
    return WaitEnd::Done;
}

}  // namespace ravavu::cli
