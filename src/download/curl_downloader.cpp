#include "download/curl_downloader.h"

#include "base/debug_log.h"
#include "download/md5.h"
#include "download/part_record.h"
#include "platform/file_system.h"

CCurlDownloader::CCurlDownloader(DownloadCallback callback, std::string url, std::string destinationPath,
                                 DownloadTuning tuning)
    : callback_(std::move(callback)),
      destinationPath_(std::move(destinationPath)),
      url_(std::move(url)),
      tuning_(std::move(tuning)),
      client_(url_, destinationPath_, &CCurlDownloader::ProgressAdapter, this, tuning_) {
    // A part file of an earlier run is resumed only when it belongs to the same address (the
    // client decides once it knows the real address); one without a record of its address
    // is never resumed.
    const std::string stale = destinationPath_ + ".part";
    if (!download_detail::HasPartRecord(destinationPath_) && platform::PathExists(stale)) platform::RemoveFile(stale);
    client_.ResumeOnlyOwnPartFile();
}

CCurlDownloader::~CCurlDownloader() {
    stopping_.store(true);
    client_.Abort();
    pause_.Stop();
    std::vector<std::unique_ptr<Utils::Thread>> workers;
    {
        std::lock_guard lock(workersMutex_);
        workers = std::move(finishing_);
        if (worker_) workers.push_back(std::move(worker_));
    }
    workers.clear();  // joins
}

void CCurlDownloader::Start() {
    std::vector<std::unique_ptr<Utils::Thread>> done;
    {
        std::lock_guard lock(workersMutex_);
        if (stopping_.load()) return;
        if (worker_) finishing_.push_back(std::move(worker_));
        // Every earlier worker except the calling one can be waited for now.
        for (auto it = finishing_.begin(); it != finishing_.end();) {
            if ((*it)->IsCurrentThread()) {
                ++it;
            } else {
                done.push_back(std::move(*it));
                it = finishing_.erase(it);
            }
        }
    }
    done.clear();  // joins, outside the lock: a finishing worker may itself be inside Start
    std::lock_guard lock(workersMutex_);
    // A worker that was just waited for may have started its successor from its retry report.
    if (stopping_.load() || worker_) return;
    worker_ = std::make_unique<Utils::Thread>(this, "ABDEF", [](void* self) {
        static_cast<CCurlDownloader*>(self)->dlThreadFun();
    });
    worker_->Resume();
}

void CCurlDownloader::Report(int code, double value, const std::string& text) {
    if (stopping_.load() || !callback_) return;
    callback_(code, value, text);
}

void CCurlDownloader::Pause(int milliseconds) {
    if (tuning_.sleep) {
        tuning_.sleep(milliseconds);
    } else {
        pause_.Sleep(milliseconds);
    }
}

void CCurlDownloader::ProgressAdapter(void* user, double speed, double, double percent) {
    if (speed > 0.0 && percent <= 100.0) {
        static_cast<CCurlDownloader*>(user)->Report(DL_CODE_PROGRESS, percent / 100.0, std::string());
    }
}

void CCurlDownloader::dlThreadFun() {
    if (stopping_.load()) return;
    Report(DL_CODE_START, 1.0, std::string());
    if (destinationPath_.empty()) {
        Report(DL_CODE_FAIL, 1.0, std::string());
        return;
    }
    int result = client_.Start();
    int budget = kRetryBudget;
    while (result != 0) {
        if (result == CurlClient::kProxyAuthenticationRequired) {
            Report(DL_CODE_FAIL, kProxyAuthenticationStatus, kProxyAuthTextLibCurl);
            return;
        }
        budget -= result == 18 ? 1 : 2;
        if (budget <= 0) {
            Report(DL_CODE_FAIL, result, kTransportLibCurl);
            return;
        }
        MV_LOG("CurlDownLoader Code=%d", result);
        Pause(kRetryPauseMs);
        if (stopping_.load()) return;
        result = client_.Start();
    }
    if (stopping_.load()) return;

    const std::string expected = Utils::GetMd5FromUrl(client_.RealUrl());
    if (expected.size() != 32) {
        Report(DL_CODE_MD5_ERROR, 0.0, kMd5TextCurlMissing);
        Report(DL_CODE_SUCCESS, 0.0, kTransportLibCurl);
        return;
    }
    const std::string actual = Utils::GetFileMd5(destinationPath_);
    if (actual.size() == 32 && actual != expected) {
        Report(DL_CODE_MD5_ERROR, 0.0, kMd5TextCurlMismatch);
        if (retryUsed_) {
            Report(DL_CODE_FAIL, 0.0, kTransportLibCurl);
        } else {
            retryUsed_ = true;
            Report(DL_CODE_RETRY, 0.0, kTransportLibCurl);
        }
        return;
    }
    Report(DL_CODE_SUCCESS, 0.0, kTransportLibCurl);
}
