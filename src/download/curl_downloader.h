#pragma once
#include <string>

#include "download/curl_client.h"
#include "download/download_tuning.h"
#include "download/downloader.h"
#include "download/run_lifecycle.h"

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
    PackageOrigin Origin() const override { return origin_; }

private:
    static void ProgressAdapter(void* user, double speed, double unused, double percent);
    void dlThreadFun();

    std::string destinationPath_;
    std::string url_;
    DownloadTuning tuning_;
    CurlClient client_;
    download_detail::RunLifecycle lifecycle_;
    // Written by the worker before it reports success.
    PackageOrigin origin_;
};
