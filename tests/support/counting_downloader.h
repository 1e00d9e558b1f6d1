#pragma once
#include <atomic>

#include "download/downloader.h"

namespace testsupport {

// A downloader that only counts how often it was started (from any thread).
class CountingDownloader : public CDownloader {
public:
    explicit CountingDownloader(std::atomic<int>& starts) : starts_(starts) {}
    void Start() override { ++starts_; }

private:
    std::atomic<int>& starts_;
};

}  // namespace testsupport
