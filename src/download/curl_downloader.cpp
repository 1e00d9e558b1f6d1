/*
 * Runs one file download on a worker thread, driving a CurlClient and reporting start, progress,
 * failure, digest errors and success through lifecycle_. The constructor removes a part file that
 * has no record of its address and makes the client resume only its own part file. dlThreadFun
 * repeats client_.Start() until it succeeds, a proxy refusal or refused redirect ends it, or the
 * retry budget runs out. On success the file is checked against the MD5 digest read from the
 * redirects as the servers sent them.
 */
#include "download/curl_downloader.h"

#include "base/debug_log.h"
#include "download/curl_common.h"
#include "download/md5.h"
#include "download/part_record.h"
#include "download/streaming_digest.h"
#include "platform/file_system.h"

CCurlDownloader::CCurlDownloader(DownloadCallback callback, std::string url, std::string destinationPath,
                                 DownloadTuning tuning)
    : destinationPath_(std::move(destinationPath)),
      url_(std::move(url)),
      tuning_(std::move(tuning)),
      client_(url_, destinationPath_, &CCurlDownloader::ProgressAdapter, this, tuning_),
      lifecycle_(std::move(callback), tuning_.sleep) {
    // A part file of an earlier run is resumed only when it belongs to the same address (the
    // client decides once it knows the real address); one without a record of its address
    // is never resumed.
    const std::string stale = destinationPath_ + ".part";
    if (!download_detail::HasPartRecord(destinationPath_) && platform::PathExists(stale)) platform::RemoveFile(stale);
    client_.ResumeOnlyOwnPartFile();
}

CCurlDownloader::~CCurlDownloader() {
    // Stop comes before Abort so that the retry loop sees Stopping and starts no new attempt;
    // JoinAll comes last, once the running transfer ends at its next progress call.
    lifecycle_.Stop();
    client_.Abort();
    lifecycle_.JoinAll();
}

void CCurlDownloader::Start() {
    lifecycle_.Start([this] { dlThreadFun(); });
}

void CCurlDownloader::ProgressAdapter(void* user, double speed, double, double percent) {
    // Reports with zero speed or above 100 percent are dropped; the percent becomes a fraction,
    // e.g. 42.0 gives 0.42.
    if (speed > 0.0 && percent <= 100.0) {
        static_cast<CCurlDownloader*>(user)->lifecycle_.Report(DL_CODE_PROGRESS, percent / 100.0, std::string());
    }
}

void CCurlDownloader::dlThreadFun() {
    if (lifecycle_.Stopping()) return;
    lifecycle_.Report(DL_CODE_START, kStartValue, std::string());
    if (destinationPath_.empty()) {
        lifecycle_.Report(DL_CODE_FAIL, kNoDestinationValue, std::string());
        return;
    }
    int result = client_.Start();
    int budget = kRetryBudget;
    while (result != 0) {
        if (result == CurlClient::kProxyAuthenticationRequired) {
            lifecycle_.FailForProxyRefusal();
            return;
        }
        // The redirect names another place than it reads: no attempt gets past it.
        if (result == CurlClient::kRedirectRefused) {
            lifecycle_.Report(DL_CODE_FAIL, result, kTransportLibCurl);
            return;
        }
        // A truncated transfer costs 1 and any other failure 2, so truncations allow twice as many
        // retries.
        budget -= download_detail::RetryCost(result);
        if (budget <= 0) {
            lifecycle_.Report(DL_CODE_FAIL, result, kTransportLibCurl);
            return;
        }
        MV_LOG("CurlDownLoader Code=%d", result);
        lifecycle_.Pause(kRetryPauseMs);
        if (lifecycle_.Stopping()) return;
        result = client_.Start();
    }
    if (lifecycle_.Stopping()) return;

    const std::string expected = client_.Redirects().Digest();
    // Without a digest the download still succeeds, after a digest-error report, and the origin is
    // recorded as unchecked.
    if (!Utils::IsMd5Digest(expected)) {
        download_detail::LogMissingDigest(client_.RealUrl());
        lifecycle_.Report(DL_CODE_MD5_ERROR, 0.0, kMd5TextCurlMissing);
        origin_ = client_.Redirects().OriginWith(false);
        lifecycle_.Report(DL_CODE_SUCCESS, 0.0, kTransportLibCurl);
        return;
    }
    if (download_detail::PackageDiffersFromDigest(client_.StreamedDigest(), destinationPath_, expected)) {
        lifecycle_.Report(DL_CODE_MD5_ERROR, 0.0, kMd5TextCurlMismatch);
        // On a mismatch, the lifecycle decides whether one more attempt follows.
        lifecycle_.RetryOnceOrFail(0.0);
        return;
    }
    origin_ = client_.Redirects().OriginWith(true);
    lifecycle_.Report(DL_CODE_SUCCESS, 0.0, kTransportLibCurl);
}
