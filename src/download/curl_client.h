#pragma once
#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "download/curl_common.h"
#include "download/download_tuning.h"
#include "download/redirect_watch.h"
#include "download/streaming_digest.h"

// Fetches one file over HTTP(S) (or a file:/// address) into a destination path in one stream.
// The bytes go to the destination path with ".part" appended; a later Start resumes from
// the part file's size. Two header-only probes learn the address the server finally redirects
// to (the real URL) and the length of the file; once both are known (length of at least 1 MiB)
// later calls skip them. Progress is reported at most once per wall-clock second.
class CurlClient {
public:
    // (user pointer, speed in bytes per second, 0.0, percent)
    using ProgressFunction = void (*)(void* user, double speed, double unused, double percent);

    static constexpr double kMinimumLength = 1048576.0;
    // The client's own results of Start.
    static constexpr int kRedirectRefused = -992;              // a Location with dot segments: final
    static constexpr int kBodyTooLong = -993;                  // the body ran past the probed length
    static constexpr int kProxyAuthenticationRequired = -994;  // the proxy wants credentials: final
    static constexpr int kPartFileTooLong = -995;              // the part file is removed
    static constexpr int kPartFileOpenFailed = -996;
    static constexpr int kNoHandle = -997;
    static constexpr int kLengthUnknownOrSmall = -998;

    CurlClient(std::string url, std::string destinationPath, ProgressFunction progress, void* user,
               DownloadTuning tuning = {});
    // Sets the abort flag (a running transfer ends at its next progress call) and deletes the
    // part file.
    ~CurlClient();
    CurlClient(const CurlClient&) = delete;
    CurlClient& operator=(const CurlClient&) = delete;

    // The destination path, with ".part" appended when `withSuffix` is true.
    std::string PartPath(bool withSuffix = true) const;

    // One complete attempt on the caller's thread: probes when needed, the transfer, and the
    // final rename of the part file. 0 on success, a positive libcurl code, or one of the
    // client's own negative codes. The part file keeps what was received after a failure.
    int Start();

    // libcurl's transfer-information callback, with the client as data pointer.
    static int ProgressCallback(void* client, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
                                curl_off_t ulnow);

    // A performed header-only request (redirects followed); the caller cleans the handle up.
    // Null when no handle could be made.
    CURL* Head(const std::string& url);
    // Where HEAD is refused or gives no length: the length from a GET of the first byte
    // (realUrl_ and length_ as Head's answer would set them; the redirects watched likewise).
    void ProbeWithRangedGet(const std::string& url);
    // The content length recorded on a performed handle, or -1.0 (also for a status outside
    // 200-399, which is reported as a usage event).
    double GetDownloadFileLength(CURL* handle);
    // The effective URL recorded on a performed handle, or an empty string.
    std::string GetRealUrl(CURL* handle);
    // A header-only request of its own (no redirects) for the content length.
    double GetDownloadFileLength_Str(const std::string& url);
    // A header-only request of its own (redirects followed) for the effective URL; the given
    // URL when none could be learned.
    std::string GetRealUrl_Str(const std::string& url);

    // From now on, a part file found at the first transfer is resumed only when it was
    // written for the same real address and that address carries a digest; otherwise the
    // first transfer starts from zero. The address is recorded beside the part file for a
    // later run. Without this call any part file is resumed.
    void ResumeOnlyOwnPartFile() { judgePart_ = true; }

    // Ends the running transfer (and any later one) at its next progress call; any thread.
    void Abort() { abort_.store(true); }
    // The destructor leaves the part file and its address record in place; any thread.
    void KeepPartFile() { keepPartFile_.store(true); }

    // The digest of the finished file, computed as its bytes arrived (for an address that
    // carries a digest); empty when it could not be, and the file is then to be read.
    std::string StreamedDigest() { return digest_ ? digest_->Finish() : std::string(); }

    const std::string& RealUrl() const { return realUrl_; }
    // The redirects of the last probe that followed them, as the servers sent them: the digest
    // is read there, never from the real URL that libcurl normalised.
    const download_detail::RedirectWatch& Redirects() const { return redirects_; }
    double Length() const { return length_; }
    int64_t ResumeOffset() const { return resumeOffset_; }
    // Why the part file could not be opened, at most kMaxOpenErrorChars characters.
    static constexpr size_t kMaxOpenErrorChars = 200;
    const std::string& LastOpenError() const { return lastOpenError_; }

private:
    // libcurl header function with the client as data: passes each line to transferHops_,
    // and notes a 200 answer to a resuming request (a server or cache that ignores ranges),
    // whose body starts at byte zero.
    static size_t TransferHeader(char* data, size_t size, size_t count, void* client);
    static int AbortOnlyCallback(void* client, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
    // One transfer into `part` from resumeOffset_, with the options of a package transfer.
    int Transfer(CURL* handle, curl_slist* headers, FILE* part);
    // Options of the probe requests: common options, the abort check, connect timeout.
    CURLcode PrepareProbe(CURL* handle, const std::string& url);
    // A probe that follows redirects, each Location watched as the server sent it; performed.
    CURLcode PerformProbe(CURL* handle, const std::string& url);
    void ReportLengthStatus(long responseCode);

    std::string url_;
    std::string destinationPath_;
    void* user_;
    CURL* runningHandle_ = nullptr;
    ProgressFunction progress_;
    double length_ = -1.0;
    int64_t resumeOffset_ = -1;
    int64_t lastReportTime_ = 0;
    std::atomic<bool> abort_{false};
    std::atomic<bool> keepPartFile_{false};
    // Whether the part file found at the first transfer is to be judged against the address,
    // and whether it has been.
    bool judgePart_ = false;
    bool partJudged_ = false;
    // A probe or the transfer was refused by the proxy for want of credentials.
    bool proxyRefused_ = false;
    std::string lastOpenError_;
    std::string realUrl_;
    download_detail::RedirectWatch redirects_;
    // The redirects of the running transfer, for the proxy of each hop.
    download_detail::RedirectWatch transferHops_;
    // The part file of the running transfer, the bytes it may still take, and whether the
    // answer to a resuming request was a whole file (written from zero instead).
    download_detail::BoundedSink sink_;
    bool wholeFileAnswer_ = false;
    // The validator of the answer whose bytes start the part file (see
    // RedirectWatch::Validator).
    std::string partValidator_;
    // The digest of the part file's bytes so far; made again whenever the file starts anew.
    std::unique_ptr<download_detail::StreamingDigest> digest_;
    DownloadTuning tuning_;
};
