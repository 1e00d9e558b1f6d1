#pragma once
#include <curl/curl.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "download/download_tuning.h"
#include "download/downloader.h"
#include "download/redirect_watch.h"
#include "download/run_lifecycle.h"
#include "download/streaming_digest.h"

// Where a range of the segmented download stands.
enum class RangeState {
    Pending,            // bytes still to fetch
    Complete,           // every byte is in the part file
    PartFileNotOpened,  // the part file could not be opened: the range cannot be fetched
    Failed,             // the last attempt failed (DownloadPartNode::failure says how)
};

// The value a failed run reports for a range that is not complete: the libcurl code of its
// last attempt, or one of these.
inline constexpr int kRangeStillPendingValue = -1;
inline constexpr int kPartFileUnusableValue = -2;  // also: the ranges could not be joined

// One byte range of the segmented download and its part file.
struct DownloadPartNode {
    DownloadPartNode() = default;
    ~DownloadPartNode();
    DownloadPartNode(const DownloadPartNode&) = delete;
    DownloadPartNode& operator=(const DownloadPartNode&) = delete;

    FILE* file = nullptr;       // the part file, open for appending while the range is pending
    int64_t start = 0;          // offset in the whole package of the range's first byte
    int64_t writePosition = 0;  // offset in the whole package of the next byte still needed
    int64_t end = 0;            // offset of the last byte of the range (inclusive)
    CURL* handle = nullptr;     // reused by every attempt of this range
    std::string url;
    std::string partPath;
    RangeState state = RangeState::Pending;
    CURLcode failure = CURLE_OK;            // the libcurl code of the last failed attempt (state Failed)
    std::atomic<int64_t> bytesReceived{0};  // bytes of this range on disk
    // Where the current attempt asked the range to start, and whether the answer's status
    // and Content-Range show that its body starts there. Bytes of any other answer (a server
    // that ignores the range and sends the file from its start) never reach the part file.
    int64_t requestStart = 0;
    long responseStatus = 0;
    bool bodyAccepted = false;
    // The whole file's length, and the downloader's note that the server ignores ranges: a
    // whole-file answer to the request of a part of the file sets it. Range 0 then takes the
    // whole file as the run's one stream, and a range after it ends its attempt at once.
    int64_t fileLength = 0;
    std::atomic<bool>* rangesIgnored = nullptr;
    // Told of every block as it reaches the system (part `index` of the package), when given.
    download_detail::StreamingDigest* digest = nullptr;
    size_t index = 0;
    // The redirects of the current attempt, for the proxy of each hop.
    download_detail::RedirectWatch hops;

    // The value a failed run reports for this range (see RangeState).
    int ReportedValue() const;

    // libcurl write function with the node as data: appends at most up to the end of the
    // range; a block reaching past the end is cut there, and libcurl then ends the transfer
    // with CURLE_WRITE_ERROR, so a server sending more than asked never spills into the next
    // range.
    static size_t Write(char* data, size_t size, size_t count, void* node);
    // libcurl header function with the node as data: passes each line to `hops`, and checks
    // each answer's status line and Content-Range against requestStart. A 200 to a request
    // for a part of the file notes that the server ignores ranges (see rangesIgnored); one to
    // range 0 resuming after its first byte restarts it from its start.
    static size_t Header(char* data, size_t size, size_t count, void* node);
    // Discards the part file of range 0 so that it takes the whole file's body from its
    // first byte; false when the part file cannot be opened again.
    bool RestartFromWholeFile();
};

// The split of a package into ranges: one range below 20 MiB, two from 20 MiB on; the last
// range takes the remainder.
struct RangeSpan {
    int64_t start;
    int64_t size;
};
std::vector<RangeSpan> PlanRanges(int64_t length);
// The range request text "first-last".
std::string RangeText(int64_t first, int64_t last);

// The segmented downloader: a header-only probe learns the real URL and the length, up to two
// ranges download in parallel into part files (each with its own retry loop, resuming from
// what is on disk), a joining thread appends them into the package and checks the digest
// carried by the real URL. A server that answers a range with the whole file is taken in one
// stream for the rest of the downloader's life: parallel ranges would each fetch it again.
class CMTCurlDownloader : public CDownloader {
public:
    // A package is cut into one range per whole kRangeUnit bytes, at most kMaxRanges.
    static constexpr int64_t kRangeUnit = 10485760;
    static constexpr int kMaxRanges = 2;
    static constexpr int kRangeRetryBudget = 12;
    static constexpr int kRangeRetryPauseMs = 400;
    static constexpr int kRangeStartSpacingMs = 100;
    static constexpr int kJoinPollMs = 200;
    // The probe must find a package longer than this.
    static constexpr int64_t kMinimumLength = 255;

    CMTCurlDownloader(DownloadCallback callback, std::string url, std::string destinationPath,
                      DownloadTuning tuning = {});
    // Ends the transfers, waits for the coordinator, the range threads and the joining
    // thread, and removes the part files. No report is sent once
    // destruction has begun.
    ~CMTCurlDownloader() override;

    void Start() override;
    void KeepPartFilesForResume() override { keepPartFiles_.store(true); }
    PackageOrigin Origin() const override { return origin_; }

    // The probe: real URL, expected digest and length (true when the length is above
    // kMinimumLength).
    bool getRealDownloadUrl(const std::string& url);

    // The part file of range `index`: the destination path, "_" and the index.
    std::string PartFilePath(int index) const;

    const std::string& RealUrl() const { return realUrl_; }
    int64_t Length() const { return length_; }

private:
    // One attempt at a range: sets the node's handle up and transfers; the node's state
    // follows the result, except after a setup failure, which leaves it as it stands.
    static CURLcode downloadExe(CMTCurlDownloader* self, DownloadPartNode* node);
    // The transfer of an attempt whose handle is set up; `proxyRefused` tells whether it
    // failed because the proxy wants credentials.
    static CURLcode Transfer(DownloadPartNode* node, CURL* handle, bool& proxyRefused);
    static void downloadThreadFun(CMTCurlDownloader* self, DownloadPartNode* node);
    static void waitForFinishThreadFun(CMTCurlDownloader* self);
    static int SharedProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
    static int ProbeAbort(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

    void Start_Down();
    void FailRun(int value);
    void ReleaseNodes();
    void RemovePartFiles();
    void RangeFinished();
    bool StartRangeThread(DownloadPartNode* node);
    // Adds the range `index` over `span`, resuming what its part file holds.
    DownloadPartNode* AddRange(int index, const RangeSpan& span);
    // Waits until no range runs; false when the downloader stops meanwhile.
    bool WaitForRanges();
    // Whether range 0 alone holds (or held) every byte of the file.
    bool FirstRangeCoversFile() const;
    // Ends the ranges' results and starts the whole file over as one stream; false when no
    // thread could start.
    bool RestartAsOneStream();

    std::vector<std::unique_ptr<DownloadPartNode>> parts_;
    std::string destinationPath_;
    std::string url_;
    std::string realUrl_;
    int64_t length_ = -1;
    std::string expectedDigest_;
    // The probe's validator of the file's version: every range asks for that version only
    // (If-Range), so that the ranges, and the resumes of each, never join two versions.
    std::string validator_;
    // The digest of the ranges' bytes as they arrive, for an address that carries a digest
    // (made by each run; the ranges' threads tell it what they wrote).
    std::unique_ptr<download_detail::StreamingDigest> digest_;
    // The probe's answers, then (set before success is reported) the package's origin.
    PackageOrigin probeOrigin_;
    PackageOrigin origin_;
    double progress_ = 0.0;
    std::atomic<int> runningParts_{0};
    std::mutex lock_;  // progress_, lastReportTime_
    int64_t lastReportTime_ = 0;
    // Whether the part files found at the first run have been judged against the address
    // (coordinator thread only).
    bool partsJudged_ = false;
    DownloadTuning tuning_;
    std::mutex partsDoneMutex_;
    std::condition_variable partsDone_;
    std::atomic<bool> keepPartFiles_{false};
    // The probe or a range was refused by the proxy for want of credentials: the run ends
    // without a retry.
    std::atomic<bool> proxyRefused_{false};
    // The server answered a range with the whole file: one stream from then on.
    std::atomic<bool> rangesIgnored_{false};
    // The coordinator of each run, and its range and joining threads as helpers.
    download_detail::RunLifecycle lifecycle_;
};
