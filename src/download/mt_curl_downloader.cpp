#include "download/mt_curl_downloader.h"

#include <cinttypes>
#include <cstdlib>

#include "base/debug_log.h"
#include "download/curl_common.h"
#include "download/md5.h"
#include "download/part_record.h"
#include "download/range_probe.h"
#include "download/redirect_watch.h"
#include "platform/file_extents.h"
#include "platform/file_system.h"
#include "platform/own_files.h"

DownloadPartNode::~DownloadPartNode() {
    if (handle != nullptr) curl_easy_cleanup(handle);
    if (file != nullptr) std::fclose(file);
}

int DownloadPartNode::ReportedValue() const {
    switch (state) {
        case RangeState::Pending:
            return kRangeStillPendingValue;
        case RangeState::Complete:
            return CURLE_OK;
        case RangeState::PartFileNotOpened:
            return kPartFileUnusableValue;
        case RangeState::Failed:
            return failure;
    }
    return failure;
}

size_t DownloadPartNode::Write(char* data, size_t size, size_t count, void* user) {
    auto* node = static_cast<DownloadPartNode*>(user);
    if (node == nullptr || node->file == nullptr || node->writePosition > node->end) return 0;
    if (!node->bodyAccepted) return 0;
    const int64_t block = static_cast<int64_t>(size * count);
    int64_t wanted = block;
    if (node->writePosition + block > node->end + 1) wanted = node->end - node->writePosition + 1;
    const size_t written = std::fwrite(data, 1, static_cast<size_t>(wanted), node->file);
    node->writePosition += static_cast<int64_t>(written);
    node->bytesReceived.fetch_add(static_cast<int64_t>(written));
    // The digest reads what the system holds: nothing may wait in the stream's buffer.
    if (node->digest != nullptr && std::fflush(node->file) == 0) {
        node->digest->Written(node->index, node->writePosition - node->start);
    }
    return written == static_cast<size_t>(wanted) ? written : 0;
}

size_t DownloadPartNode::Header(char* data, size_t size, size_t count, void* user) {
    auto* node = static_cast<DownloadPartNode*>(user);
    const size_t length = size * count;
    if (download_detail::RedirectWatch::Header(data, size, count, &node->hops) != length) return 0;
    const std::string_view line(data, length);
    if (const std::optional<long> status = download_detail::AnswerStatus(line)) {
        // A new answer (also after a redirect): judge it afresh.
        node->responseStatus = *status;
        node->bodyAccepted = false;
        if (*status != 200) return length;
        if (node->requestStart > 0 || node->end + 1 < node->fileLength) {
            // The whole file for a part of it: the server ignores ranges.
            if (node->rangesIgnored != nullptr && !node->rangesIgnored->exchange(true)) {
                MV_LOG("the server answers ranges with the whole file; one stream takes it");
            }
            if (node->start > 0) return 0;  // range 0 takes these bytes
            node->end = node->fileLength - 1;
            // The parts are no longer those the digest follows: the file is read when joined.
            if (node->digest != nullptr) node->digest->Invalidate();
        }
        node->bodyAccepted = node->requestStart == 0 || node->RestartFromWholeFile();
        return length;
    }
    if (const auto announced = download_detail::HeaderValue(line, "content-length:");
        announced && node->responseStatus == 200 && node->bodyAccepted && node->fileLength > 0 &&
        std::strtoll(std::string(*announced).c_str(), nullptr, 10) != node->fileLength) {
        // A whole file of another length is not the file the probe found (it changed since).
        MV_LOG("the whole-file answer announces %s bytes, not the %lld probed", std::string(*announced).c_str(),
               static_cast<long long>(node->fileLength));
        node->bodyAccepted = false;
        return length;
    }
    if (const auto range = download_detail::HeaderValue(line, "content-range:")) {
        long long first = -1;
        if (std::sscanf(std::string(*range).c_str(), "bytes %lld-", &first) == 1) {
            node->bodyAccepted = node->responseStatus == 206 && first == node->requestStart;
        }
    }
    return length;
}

bool DownloadPartNode::RestartFromWholeFile() {
    MV_LOG("the server answered range %s with the whole file; it starts again from the first byte", partPath.c_str());
    if (file != nullptr) std::fclose(file);
    if (digest != nullptr) digest->Invalidate();
    platform::RemoveFile(partPath);
    file = platform::OpenOwnFileStream(partPath, platform::OwnFileOpen::kAppend);
    writePosition = start;
    bytesReceived.store(0);
    return file != nullptr;
}

std::vector<RangeSpan> PlanRanges(int64_t length) {
    int64_t count = length / CMTCurlDownloader::kRangeUnit;
    if (count < 1) count = 1;
    if (count > CMTCurlDownloader::kMaxRanges) count = CMTCurlDownloader::kMaxRanges;
    const int64_t size = length / count;
    std::vector<RangeSpan> spans;
    int64_t start = 0;
    for (int64_t i = 0; i < count; ++i) {
        const int64_t thisSize = i + 1 == count ? size + length % count : size;
        spans.push_back({start, thisSize});
        start += thisSize;
    }
    return spans;
}

std::string RangeText(int64_t first, int64_t last) {
    char text[64];
    std::snprintf(text, sizeof text, "%" PRId64 "-%" PRId64, first, last);
    return text;
}

CMTCurlDownloader::CMTCurlDownloader(DownloadCallback callback, std::string url, std::string destinationPath,
                                     DownloadTuning tuning)
    : destinationPath_(std::move(destinationPath)),
      url_(std::move(url)),
      tuning_(std::move(tuning)),
      lifecycle_(std::move(callback), tuning_.sleep) {
    platform::RemoveFile(destinationPath_);
    // Part files of an earlier run are judged against the real address at the first run;
    // those without a record of their address are never resumed.
    if (!download_detail::HasPartRecord(destinationPath_)) RemovePartFiles();
}

CMTCurlDownloader::~CMTCurlDownloader() {
    lifecycle_.Stop();
    { std::lock_guard lock(partsDoneMutex_); }
    partsDone_.notify_all();
    // The coordinator first: once it has ended, no further range or joining thread appears.
    lifecycle_.JoinAll();
    ReleaseNodes();
    // Part files are kept for a retry of this object, and for a later run when the run is
    // ending rather than giving up (an interrupted process leaves them, with their address,
    // the same way); otherwise nobody resumes them after it.
    if (keepPartFiles_.load()) return;
    RemovePartFiles();
    if (partsJudged_) download_detail::ForgetPartAddress(destinationPath_);
}

std::string CMTCurlDownloader::PartFilePath(int index) const { return destinationPath_ + "_" + std::to_string(index); }

void CMTCurlDownloader::RemovePartFiles() {
    for (int index = 0; index < kMaxRanges; ++index) platform::RemoveFile(PartFilePath(index));
}

void CMTCurlDownloader::Start() {
    lifecycle_.Start([this] { Start_Down(); });
}

int CMTCurlDownloader::ProbeAbort(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<CMTCurlDownloader*>(self)->lifecycle_.Stopping() ? 1 : 0;
}

bool CMTCurlDownloader::getRealDownloadUrl(const std::string& url) {
    realUrl_.clear();
    expectedDigest_.clear();
    validator_.clear();
    probeOrigin_ = {};
    length_ = 0;
    if (!tuning_.curlReady) return false;
    CURL* handle = curl_easy_init();
    if (handle == nullptr) return false;
    curl_slist* headers = curl_slist_append(nullptr, "Connection: keep-alive");
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
    download_detail::RedirectWatch redirects(url);
    CURLcode result =
        download_detail::CurlOptions(handle)
            .Keep(download_detail::ApplyProbeOptions(handle, tuning_, url, {&CMTCurlDownloader::ProbeAbort, this}))
            .Set(CURLOPT_FOLLOWLOCATION, 1L)
            .Keep(redirects.Attach(handle))
            .Result();
    if (result == CURLE_OK) result = download_detail::PerformHopByHop(handle, redirects);
    // A probe carries no error status rule, so the proxy's refusal can end it "successfully".
    if (download_detail::ProxyRefusedAuthentication(handle)) {
        proxyRefused_.store(true);
        result = CURLE_HTTP_RETURNED_ERROR;
    }
    if (result == CURLE_OK) {
        curl_off_t announced = -1;
        long code = 0;
        curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
        std::string effective = download_detail::InfoString(handle, CURLINFO_EFFECTIVE_URL);
        if (download_detail::HeadLeavesLengthUnknown(code, announced)) {
            const download_detail::ProbeAnswer answer = download_detail::ProbeWithRangedGet(
                handle, tuning_, url, redirects, {&CMTCurlDownloader::ProbeAbort, this});
            result = answer.result;
            code = answer.status;
            announced = answer.length;
            effective = answer.effectiveUrl;
            if (download_detail::ProxyRefusedAuthentication(handle)) {
                proxyRefused_.store(true);
                result = CURLE_HTTP_RETURNED_ERROR;
            }
        }
        if (result == CURLE_OK && !effective.empty()) {
            realUrl_ = effective;
            MV_LOG("Download File real url %s", realUrl_.c_str());
            expectedDigest_ = redirects.Digest();
            validator_ = redirects.Validator();
            probeOrigin_ = redirects.OriginWith(false);
        }
        if (result == CURLE_OK && download_detail::IsSuccessOrRedirect(code)) {
            // 64-bit: packages of 2 GiB and more keep their true length.
            length_ = static_cast<int64_t>(announced);
            MV_LOG("Download File Length %lld", static_cast<long long>(length_));
        }
    }
    curl_easy_cleanup(handle);
    curl_slist_free_all(headers);
    return result == CURLE_OK && !realUrl_.empty() && length_ > kMinimumLength;
}

void CMTCurlDownloader::Start_Down() {
    if (lifecycle_.Stopping()) return;
    proxyRefused_.store(false);
    lifecycle_.Report(DL_CODE_START, kStartValue, std::string());
    MV_LOG("start download");
    const std::string destination = destinationPath_;
    const std::string url = url_;

    platform::RemoveFile(destination);
    double progress;
    {
        std::lock_guard lock(lock_);
        progress = progress_;
    }
    // A retry after a run that received nothing starts from zero; the first run keeps an
    // earlier process's part files until it knows whether they belong to the address.
    if (progress == 0.0 && partsJudged_) RemovePartFiles();

    if (realUrl_.empty() || length_ <= kMinimumLength) {
        if (!getRealDownloadUrl(url)) {
            if (proxyRefused_.load()) {
                lifecycle_.FailForProxyRefusal();
            } else {
                lifecycle_.Report(DL_CODE_FAIL, 0.0, kTransportLibCurl);
            }
            return;
        }
    }
    if (!partsJudged_) {
        partsJudged_ = true;
        if (!download_detail::PartFilesBelongTo(destinationPath_, realUrl_)) RemovePartFiles();
        download_detail::RecordPartAddress(destinationPath_, realUrl_);
    }

    const std::vector<RangeSpan> spans =
        rangesIgnored_.load() ? std::vector<RangeSpan>{{0, length_}} : PlanRanges(length_);
    for (size_t i = 0; i < spans.size(); ++i) AddRange(static_cast<int>(i), spans[i]);
    digest_.reset();
    if (Utils::IsMd5Digest(expectedDigest_)) {
        std::vector<download_detail::StreamingDigest::Part> parts;
        for (const auto& node : parts_) parts.push_back({node->partPath, node->end - node->start + 1});
        digest_ = std::make_unique<download_detail::StreamingDigest>(std::move(parts));
        // What earlier attempts left in the part files is hashed first.
        for (const auto& node : parts_) {
            node->digest = digest_.get();
            digest_->Written(node->index, node->writePosition - node->start);
        }
    }

    for (auto& node : parts_) {
        if (node->state != RangeState::Pending) continue;
        if (!StartRangeThread(node.get())) return;
        lifecycle_.Pause(kRangeStartSpacingMs);
    }
    lifecycle_.StartHelper([this] { waitForFinishThreadFun(this); });
}

DownloadPartNode* CMTCurlDownloader::AddRange(int index, const RangeSpan& span) {
    auto node = std::make_unique<DownloadPartNode>();
    node->partPath = PartFilePath(index);
    const int64_t size = platform::FileSize64(node->partPath);
    const int64_t existing = size > 0 ? size : 0;
    node->bytesReceived.store(existing);
    node->start = span.start;
    node->writePosition = span.start + existing;
    node->end = span.start + span.size - 1;
    node->fileLength = length_;
    node->rangesIgnored = &rangesIgnored_;
    node->index = static_cast<size_t>(index);
    node->handle = curl_easy_init();
    node->url = realUrl_;
    if (node->writePosition > node->end) {
        node->state = RangeState::Complete;
    } else {
        node->state = RangeState::Pending;
        node->file = platform::OpenOwnFileStream(node->partPath, platform::OwnFileOpen::kAppend);
        if (node->file == nullptr) node->state = RangeState::PartFileNotOpened;
    }
    parts_.push_back(std::move(node));
    return parts_.back().get();
}

bool CMTCurlDownloader::StartRangeThread(DownloadPartNode* node) {
    // Counted before the thread exists, so that the joining thread never misses it.
    runningParts_.fetch_add(1);
    if (lifecycle_.StartHelper([this, node] { downloadThreadFun(this, node); })) return true;
    runningParts_.fetch_sub(1);
    return false;
}

void CMTCurlDownloader::RangeFinished() {
    {
        std::lock_guard lock(partsDoneMutex_);
        runningParts_.fetch_sub(1);
    }
    partsDone_.notify_all();
}

void CMTCurlDownloader::downloadThreadFun(CMTCurlDownloader* self, DownloadPartNode* node) {
    int budget = kRangeRetryBudget;
    int result = downloadExe(self, node);
    // A range the proxy refused, this one or another, is not worth another attempt; nor is
    // a range after the first once the server is known to ignore ranges.
    while (result != CURLE_OK && budget > 0 && !self->lifecycle_.Stopping() && !self->proxyRefused_.load() &&
           !(node->start > 0 && self->rangesIgnored_.load())) {
        budget -= download_detail::RetryCost(result);
        MV_LOG("CurlDownLoader Code=%d", result);
        self->lifecycle_.Pause(kRangeRetryPauseMs);
        if (self->lifecycle_.Stopping()) break;
        result = downloadExe(self, node);
    }
    if (node->file != nullptr) {
        std::fclose(node->file);
        node->file = nullptr;
    }
    self->RangeFinished();
}

CURLcode CMTCurlDownloader::downloadExe(CMTCurlDownloader* self, DownloadPartNode* node) {
    const std::string range = RangeText(node->writePosition, node->end);
    CURL* h = node->handle;
    CURLcode result = CURLE_OUT_OF_MEMORY;
    // A range of another version of the file comes back whole (200), which the range's header
    // function takes as a server ignoring ranges.
    const std::string ifRange = "If-Range: " + self->validator_;
    curl_slist* headers = self->validator_.empty() ? nullptr : curl_slist_append(nullptr, ifRange.c_str());
    if (h != nullptr && (headers != nullptr || self->validator_.empty())) {
        result = download_detail::CurlOptions(h)
                     .Set(CURLOPT_TIMEOUT, 0L)
                     .Set(CURLOPT_HTTPHEADER, headers)
                     .Keep(download_detail::ApplyTransferOptions(h, self->tuning_, node->url, &DownloadPartNode::Write,
                                                                 node, {&CMTCurlDownloader::SharedProgress, self},
                                                                 self->tuning_.lowSpeedTimeSeconds))
                     .Set(CURLOPT_RANGE, range.c_str())
                     .Set(CURLOPT_HEADERFUNCTION, &DownloadPartNode::Header)
                     .Set(CURLOPT_HEADERDATA, node)
                     .Result();
        // A handle that could not be set up leaves the range as it stands.
        if (result != CURLE_OK) {
            curl_easy_reset(h);
            curl_slist_free_all(headers);
            return result;
        }
        bool proxyRefused = false;
        result = Transfer(node, h, proxyRefused);
        if (proxyRefused) self->proxyRefused_.store(true);
    }
    curl_slist_free_all(headers);
    node->state = result == CURLE_OK ? RangeState::Complete : RangeState::Failed;
    node->failure = result;
    return result;
}

CURLcode CMTCurlDownloader::Transfer(DownloadPartNode* node, CURL* h, bool& proxyRefused) {
    node->requestStart = node->writePosition;
    node->responseStatus = 0;
    node->bodyAccepted = false;
    node->hops.Reset(node->url);
    CURLcode result = download_detail::PerformHopByHop(h, node->hops);
    if (result == CURLE_WRITE_ERROR && node->writePosition > node->end) {
        // Every byte of the range is on disk; the server merely kept sending past its end.
        MV_LOG("range complete, surplus refused");
        result = CURLE_OK;
    }
    if (result != CURLE_OK) {
        MV_LOG("error:%d:%s", result, curl_easy_strerror(result));
        // Asked before the reset below forgets the answer.
        proxyRefused = download_detail::ProxyRefusedAuthentication(h);
    } else {
        MV_LOG("curl_easy_cleanup");
    }
    curl_easy_reset(h);
    if (result == CURLE_OK && node->file != nullptr) {
        if (std::fclose(node->file) != 0) result = CURLE_WRITE_ERROR;
        node->file = nullptr;
    }
    return result;
}

int CMTCurlDownloader::SharedProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* self = static_cast<CMTCurlDownloader*>(user);
    if (self->lifecycle_.Stopping()) return 1;  // the owner is going away: end the transfer
    std::lock_guard lock(self->lock_);
    const int64_t now =
        self->tuning_.wallClockSeconds ? self->tuning_.wallClockSeconds() : download_detail::SystemWallClockSeconds();
    if (now <= self->lastReportTime_) return 0;
    self->lastReportTime_ = now;
    double x = 0.0;
    for (const auto& node : self->parts_) {
        const int64_t received = node->bytesReceived.load();
        if (received > 0) x += static_cast<double>(received) * 100.0 / static_cast<double>(self->length_);
    }
    if (x > 100.0) return 0;
    if (x - self->progress_ < 1.0) return 0;
    self->progress_ = x;
    self->lifecycle_.Report(DL_CODE_PROGRESS, x / 100.0, std::string());
    return 0;
}

bool CMTCurlDownloader::WaitForRanges() {
    std::unique_lock lock(partsDoneMutex_);
    while (runningParts_.load() > 0 && !lifecycle_.Stopping()) {
        partsDone_.wait_for(lock, std::chrono::milliseconds(kJoinPollMs));
    }
    return !lifecycle_.Stopping();
}

bool CMTCurlDownloader::FirstRangeCoversFile() const {
    return !parts_.empty() && parts_[0]->state == RangeState::Complete && parts_[0]->end == length_ - 1;
}

bool CMTCurlDownloader::RestartAsOneStream() {
    MV_LOG("the ranges end; the whole file comes again in one stream");
    if (digest_) digest_->Invalidate();
    ReleaseNodes();
    RemovePartFiles();
    return StartRangeThread(AddRange(0, {0, length_}));
}

void CMTCurlDownloader::waitForFinishThreadFun(CMTCurlDownloader* self) {
    if (!self->WaitForRanges()) return;
    if (self->rangesIgnored_.load() && !self->FirstRangeCoversFile()) {
        // Range 0 could not take the file on its own (it had ended, or failed): one stream,
        // from the start, takes it now.
        if (!self->RestartAsOneStream() || !self->WaitForRanges()) return;
    }
    if (self->rangesIgnored_.load() && self->FirstRangeCoversFile()) {
        // Range 0 holds the file: what the other ranges hold is not joined.
        self->parts_.resize(1);
    }
    for (const auto& node : self->parts_) {
        if (node->state != RangeState::Complete) {
            self->FailRun(node->ReportedValue());
            return;
        }
    }

    // The digest of the ranges as they came; it has read the part files, which the join
    // changes, so it is taken first.
    const std::string streamed = self->digest_ ? self->digest_->Finish() : std::string();
    // Join and verify.
    {
        std::lock_guard lock(self->lock_);
        self->progress_ = 0.0;
    }
    const std::string first = self->PartFilePath(0);
    FILE* target = platform::OpenOwnFileStream(first, platform::OwnFileOpen::kAppend);
    if (target == nullptr) {
        // The run cannot succeed without part file 0: report it like a range that failed.
        self->FailRun(kPartFileUnusableValue);
        return;
    }
    std::fclose(target);
    for (size_t i = 1; i < self->parts_.size(); ++i) {
        if (self->lifecycle_.Stopping()) return;
        // A part that cannot be read is skipped; the length check below catches the gap.
        (void)platform::AppendFileContent(first, self->parts_[i]->partPath);
        MV_LOG("partPath::%s", self->parts_[i]->partPath.c_str());
    }
    // Without a digest in the address, a short join would otherwise pass as the package.
    if (platform::FileSize64(first) != self->length_) {
        self->FailRun(kPartFileUnusableValue);
        return;
    }
    // The joined file is the only copy of the data: the part files go only once it has
    // taken the destination's name.
    if (std::rename(first.c_str(), self->destinationPath_.c_str()) != 0) {
        self->FailRun(kPartFileUnusableValue);
        return;
    }
    self->RemovePartFiles();
    download_detail::ForgetPartAddress(self->destinationPath_);

    if (Utils::IsMd5Digest(self->expectedDigest_)) {
        if (download_detail::PackageDiffersFromDigest(streamed, self->destinationPath_, self->expectedDigest_)) {
            self->lifecycle_.Report(DL_CODE_MD5_ERROR, 0.0, kMd5TextMtCurlMismatch);
            platform::RemoveFile(self->destinationPath_);
            self->ReleaseNodes();
            if (self->lifecycle_.RetryUsed()) {
                MV_LOG("finish recv, md5 chaek failed and retry failed.");
            } else {
                MV_LOG("finish recv, md5 chaek failed retry once.");
            }
            self->lifecycle_.RetryOnceOrFail(0.0);
            return;
        }
    } else {
        download_detail::LogMissingDigest(self->realUrl_);
        self->lifecycle_.Report(DL_CODE_MD5_ERROR, 0.0, kMd5TextMtCurlMissing);
    }
    MV_LOG("finish recv");
    self->ReleaseNodes();
    self->origin_ = self->probeOrigin_;
    self->origin_.digestChecked = Utils::IsMd5Digest(self->expectedDigest_);
    self->lifecycle_.Report(DL_CODE_SUCCESS, 0.0, kTransportLibCurl);
}

void CMTCurlDownloader::FailRun(int value) {
    ReleaseNodes();
    bool restart;
    {
        std::lock_guard lock(lock_);
        restart = progress_ == 0.0;
        if (lifecycle_.RetryUsed()) progress_ = 0.0;
    }
    if (restart) RemovePartFiles();
    if (proxyRefused_.load()) {
        lifecycle_.FailForProxyRefusal();
    } else {
        lifecycle_.RetryOnceOrFail(value);
    }
}

void CMTCurlDownloader::ReleaseNodes() { parts_.clear(); }
