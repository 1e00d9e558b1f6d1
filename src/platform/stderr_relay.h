#pragma once
#include <functional>
#include <string>
#include <thread>

namespace platform {

// Moves whatever the process writes to its standard error (the diagnostic lines of every
// component) onto a pipe and hands each line to a callback, so that a terminal's redrawn
// progress line can show them above itself instead of being torn by them.
class StderrRelay {
public:
    StderrRelay() = default;
    ~StderrRelay() { Stop(); }
    StderrRelay(const StderrRelay&) = delete;
    StderrRelay& operator=(const StderrRelay&) = delete;

    // Returns a descriptor of the original standard error for the caller's own writes, or -1
    // when the relay could not be set up (standard error is then left as it was).
    int Start(std::function<void(const std::string& line)> onLine);
    // Puts the original standard error back and hands on what is still in the pipe, an
    // unfinished last line included. Idempotent.
    void Stop();

private:
    void Read();

    std::function<void(const std::string&)> onLine_;
    int original_ = -1;
    int readEnd_ = -1;
    std::thread reader_;
};

}  // namespace platform
