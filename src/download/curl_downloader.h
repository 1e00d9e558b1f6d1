#pragma once
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "download/curl_client.h"
#include "download/download_tuning.h"
#include "download/downloader.h"
#include "utils/thread.h"

// The single-stream downloader: one CurlClient run repeatedly under a retry budget (a
// truncated transfer costs half of any other failure), then the digest check against the
// digest carried by the real URL.
class CCurlDownloader : public CDownloader {
public:
    static constexpr int kRetryBudget = 12;
    static constexpr int kRetryPauseMs = 500;

    CCurlDownloader(DownloadCallback callback, std::string url, std::string destinationPath,
                    DownloadTuning tuning = {});
    // Ends the running transfer, cuts a pending pause short, and waits for every worker this
    // object started. No report is sent once destruction has begun.
    ~CCurlDownloader() override;

    // Waits for the previous worker (unless called from it, inside DL_CODE_RETRY) and starts
    // a new one.
    void Start() override;
    void KeepPartFilesForResume() override { client_.KeepPartFile(); }

private:
    static void ProgressAdapter(void* user, double speed, double unused, double percent);
    void dlThreadFun();
    void Report(int code, double value, const std::string& text);
    void Pause(int milliseconds);

    DownloadCallback callback_;
    std::string destinationPath_;
    std::string url_;
    DownloadTuning tuning_;
    CurlClient client_;
    std::mutex workersMutex_;
    std::unique_ptr<Utils::Thread> worker_;
    // Workers that asked for their own successor from inside a report; joined later.
    std::vector<std::unique_ptr<Utils::Thread>> finishing_;
    bool retryUsed_ = false;
    std::atomic<bool> stopping_{false};
    download_detail::StoppablePause pause_;
};
