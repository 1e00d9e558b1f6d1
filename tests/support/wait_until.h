#pragma once
#include <chrono>
#include <thread>

namespace testsupport {

// Checks `done` every `poll` until it holds or `timeout` has passed, and returns whether it
// held. Tests wait for what another thread or process does with this rather than with a
// pause of a guessed length: a regression then fails at the deadline instead of hanging, and
// a slow machine only makes the wait longer.
template <typename Predicate>
bool WaitUntil(Predicate&& done, std::chrono::milliseconds timeout = std::chrono::seconds(10),
               std::chrono::milliseconds poll = std::chrono::milliseconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(poll);
    }
    return true;
}

}  // namespace testsupport
