#pragma once
#include <atomic>
#include <thread>

namespace base {

// Whether the sequence checks run: in debug and sanitizer builds. Elsewhere a check costs
// nothing and the rules stand as documentation only.
#ifdef ZENTRAVO_SEQUENCE_CHECKS
inline constexpr bool kSequenceChecksOn = true;
#else
inline constexpr bool kSequenceChecksOn = false;
#endif

// Checks that an object (or a group of functions) is used on one thread only: it binds to
// the first thread that is checked, and every later check must come from that thread.
// Detach() lets the next check bind again, for an object handed over to another thread
// before any other use.
class SequenceChecker {
public:
    bool CalledOnValidSequence() const {
        const std::thread::id me = std::this_thread::get_id();
        std::thread::id expected{};
        if (owner_.compare_exchange_strong(expected, me)) return true;
        return expected == me;
    }
    void Detach() { owner_.store(std::thread::id{}); }

private:
    mutable std::atomic<std::thread::id> owner_{};
};

// Reports a use from the wrong thread and ends the process: a race that would otherwise show
// up only some of the time, as corrupted state far from its cause.
[[noreturn]] void SequenceViolation(const char* file, int line, const char* what);

}  // namespace base

// Asserts that the calling thread is the one the checker is bound to (debug and sanitizer
// builds).
#define ZENTRAVO_CHECK_SEQUENCE(checker)                                     \
    do {                                                                     \
        if (::base::kSequenceChecksOn && !(checker).CalledOnValidSequence()) \
            ::base::SequenceViolation(__FILE__, __LINE__, #checker);         \
    } while (0)
