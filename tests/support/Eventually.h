// Waiting for a condition that another thread makes true, with a deadline so that a fault shows
// as a failed test instead of a hang.
#pragma once

#include <chrono>
#include <thread>

namespace ravavu::test {

constexpr auto kPatience = std::chrono::seconds(10);

// Looks every `poll`: often, unless each look is dear.
template <typename Predicate>
bool Eventually(Predicate predicate, std::chrono::milliseconds timeout = kPatience,
                std::chrono::microseconds poll = std::chrono::microseconds(200)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(poll);
    }
    return true;
}

}  // namespace ravavu::test
