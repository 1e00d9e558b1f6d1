#pragma once
#include <fcntl.h>
#include <unistd.h>
#include <cstdio>
#include <string>

namespace testsupport {

// Captures what the process writes to standard error (the diagnostic lines) while it lives.
// The pipe holds 1 MiB, which is more than the cases that use it write.
class StderrCapture {
public:
    StderrCapture() {
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        if (::pipe2(pipe_, O_CLOEXEC) != 0) return;
        ::fcntl(pipe_[0], F_SETFL, O_NONBLOCK);
        ::fcntl(pipe_[1], F_SETPIPE_SZ, 1 << 20);
        ::dup2(pipe_[1], STDERR_FILENO);
    }
    ~StderrCapture() {
        Restore();
        if (pipe_[0] >= 0) ::close(pipe_[0]);
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Ends the capture and returns everything written meanwhile.
    std::string Take() {
        Restore();
        std::string out;
        char buffer[65536];
        ssize_t n;
        while ((n = ::read(pipe_[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
        return out;
    }

private:
    void Restore() {
        if (saved_ < 0) return;
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        if (pipe_[1] >= 0) ::close(pipe_[1]);
        pipe_[1] = -1;
        saved_ = -1;
    }
    int saved_ = -1;
    int pipe_[2] = {-1, -1};
};

}  // namespace testsupport
