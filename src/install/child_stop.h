#pragma once
#include <chrono>
#include <mutex>

namespace platform {
class ChildProcess;
}

namespace install {

// How long a child asked to end (the installer got a termination signal) has before it is
// killed: the installer must be gone within a few seconds of the signal, whatever the child
// does, and a well-behaved one ends at its SIGTERM long before.
inline constexpr std::chrono::seconds kEndGrace{3};

// A runner's request to end its child, from any thread. The runner's worker holds the child
// it runs between Hold and Release; a request reaches that child at once, and one made
// before the child started reaches it as soon as it is held. A request stays: a runner asked
// to stop starts nothing more.
class ChildStop {
public:
    // Any thread.
    void Request();
    bool Requested() const;

    // The worker, around the life of its child.
    void Hold(platform::ChildProcess& child);
    void Release();

private:
    mutable std::mutex mutex_;
    platform::ChildProcess* child_ = nullptr;
    bool requested_ = false;
};

// Holds a child for the scope of the worker's use of it.
class HeldChild {
public:
    HeldChild(ChildStop& stop, platform::ChildProcess& child) : stop_(stop) { stop_.Hold(child); }
    ~HeldChild() { stop_.Release(); }
    HeldChild(const HeldChild&) = delete;
    HeldChild& operator=(const HeldChild&) = delete;

private:
    ChildStop& stop_;
};

}  // namespace install
