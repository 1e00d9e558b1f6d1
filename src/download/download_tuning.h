#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

// Knobs of the downloaders that the installer leaves at their defaults. Tests replace the
// pauses and the clock so that the retry pauses cost nothing, and shorten the low-speed rule.
struct DownloadTuning {
    // Called for every pause between attempts with its length in milliseconds. Empty: a real
    // pause that ends early when the downloader is being destroyed.
    std::function<void(int milliseconds)> sleep;
    // Wall-clock seconds for the once-per-second progress rule. Empty: the system clock.
    std::function<int64_t()> wallClockSeconds;
    // The segmented downloader's low-speed rule: a range slower than lowSpeedLimit bytes per
    // second for lowSpeedTimeSeconds fails with libcurl code 28.
    long lowSpeedLimit = 1;
    long lowSpeedTimeSeconds = 5;
    // The single stream's rule: a transfer that moves less than lowSpeedLimit bytes per second
    // for this long fails with code 28 and is resumed by the next attempt, instead of hanging
    // the installation for good on a stalled connection.
    long streamLowSpeedTimeSeconds = 60;
    long connectTimeoutMs = 60000;
    // How long a probe (which has no body) waits for its whole answer: a server or proxy that
    // accepts the connection and never answers ends the attempt instead of the installation.
    // Transfers are covered by their low-speed rules, which count the wait for the headers.
    long probeAnswerTimeoutMs = 15000;
    // The most the URL-moniker downloader, which asks for no length first, takes of one
    // answer: a body that runs past it fails the attempt instead of filling the disk.
    int64_t monikerCeilingBytes = int64_t{8} << 30;
    // A CA bundle that replaces the system's trust store (verification stays on either way).
    // Empty: the system's trust store.
    std::string caFile;
    // False when libcurl could not be initialised: the segmented downloader then cannot
    // even ask for the package's size.
    bool curlReady = true;
};

namespace download_detail {

// A pause between attempts that a stopping owner can cut short. The tuning's replacement,
// when one is given, stands in for the real pause.
class StoppablePause {
public:
    explicit StoppablePause(std::function<void(int milliseconds)> replacement = {})
        : replacement_(std::move(replacement)) {}

    // Sleeps up to `milliseconds`; returns false when Stop() was called (before or during).
    bool Sleep(int milliseconds) {
        std::unique_lock lock(mutex_);
        if (replacement_) {
            lock.unlock();
            replacement_(milliseconds);
            lock.lock();
            return !stopped_;
        }
        return !changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return stopped_; });
    }
    void Stop() {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        changed_.notify_all();
    }

private:
    std::function<void(int milliseconds)> replacement_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopped_ = false;
};

int64_t SystemWallClockSeconds();

}  // namespace download_detail
