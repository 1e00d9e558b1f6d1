#include "download/mt_curl_downloader.h"

#include <strings.h>

#include <cinttypes>
#include <cstdlib>

#include "base/debug_log.h"
#include "download/curl_common.h"
#include "download/md5.h"
#include "download/part_record.h"
#include "platform/file_extents.h"
#include "platform/file_system.h"

using download_detail::ApplyCommonOptions;

DownloadPartNode::~DownloadPartNode() {
    if (handle != nullptr) curl_easy_cleanup(handle);
    if (file != nullptr) std::fclose(file);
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
    return written;
}

size_t DownloadPartNode::Header(char* data, size_t size, size_t count, void* user) {
    auto* node = static_cast<DownloadPartNode*>(user);
    const size_t length = size * count;
    const std::string line(data, length);
    if (line.rfind("HTTP/", 0) == 0) {
        // A new answer (also after a redirect): judge it afresh.
        long status = 0;
        const size_t blank = line.find(' ');
        if (blank != std::string::npos) status = std::strtol(line.c_str() + blank + 1, nullptr, 10);
        node->responseStatus = status;
        // A whole-file answer is right only for a range that starts at the beginning.
        node->bodyAccepted = status == 200 && node->requestStart == 0;
        return length;
    }
    static const char kName[] = "content-range:";
    if (line.size() > sizeof kName - 1 && strncasecmp(line.c_str(), kName, sizeof kName - 1) == 0) {
        long long first = -1;
        if (std::sscanf(line.c_str() + sizeof kName - 1, " bytes %lld-", &first) == 1) {
            node->bodyAccepted = node->responseStatus == 206 && first == node->requestStart;
        }
    }
    return length;
}

std::vector<RangeSpan> PlanRanges(int64_t length) {
    int64_t count = length / CMTCurlDownloader::kRangeUnit;
    if (count < 1) count = 1;
    if (count > 2) count = 2;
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
    : callback_(std::move(callback)),
      destinationPath_(std::move(destinationPath)),
      url_(std::move(url)),
      tuning_(std::move(tuning)) {
    platform::RemoveFile(destinationPath_);
    // Part files of an earlier run are judged against the real address at the first run;
    // those without a record of their address are never resumed.
    if (!download_detail::HasPartRecord(destinationPath_)) RemovePartFiles();
}

CMTCurlDownloader::~CMTCurlDownloader() {
    stopping_.store(true);
    pause_.Stop();
    { std::lock_guard lock(partsDoneMutex_); }
    partsDone_.notify_all();
    // The coordinator first: once it has ended, no further range or joining thread appears.
    std::vector<std::unique_ptr<Utils::Thread>> coordinators;
    {
        std::lock_guard lock(threadsMutex_);
        coordinators = std::move(finishingCoordinators_);
        if (coordinator_) coordinators.push_back(std::move(coordinator_));
    }
    coordinators.clear();
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(threadsMutex_);
        threads = std::move(threads_);
    }
    for (auto& thread : threads) thread.join();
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
    platform::RemoveFile(PartFilePath(0));
    platform::RemoveFile(PartFilePath(1));
}

void CMTCurlDownloader::Start() {
    std::vector<std::unique_ptr<Utils::Thread>> coordinators;
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(threadsMutex_);
        if (stopping_.load()) return;
        if (coordinator_) finishingCoordinators_.push_back(std::move(coordinator_));
        for (auto it = finishingCoordinators_.begin(); it != finishingCoordinators_.end();) {
            if ((*it)->IsCurrentThread()) {
                ++it;
            } else {
                coordinators.push_back(std::move(*it));
                it = finishingCoordinators_.erase(it);
            }
        }
        // Threads of earlier runs; a joining thread that asks for the retry from inside its
        // report stays until the next Start or the destructor.
        const auto self = std::this_thread::get_id();
        for (auto it = threads_.begin(); it != threads_.end();) {
            if (it->get_id() == self) {
                ++it;
            } else {
                threads.push_back(std::move(*it));
                it = threads_.erase(it);
            }
        }
    }
    coordinators.clear();
    for (auto& thread : threads) thread.join();

    std::lock_guard lock(threadsMutex_);
    if (stopping_.load() || coordinator_) return;
    coordinator_ = std::make_unique<Utils::Thread>(this, "ABDEF", [](void* self) {
        static_cast<CMTCurlDownloader*>(self)->Start_Down();
    });
    coordinator_->Resume();
}

void CMTCurlDownloader::Report(int code, double value, const std::string& text) {
    if (stopping_.load() || !callback_) return;
    callback_(code, value, text);
}

void CMTCurlDownloader::Pause(int milliseconds) {
    if (tuning_.sleep) {
        tuning_.sleep(milliseconds);
    } else {
        pause_.Sleep(milliseconds);
    }
}

int CMTCurlDownloader::ProbeAbort(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<CMTCurlDownloader*>(self)->stopping_.load() ? 1 : 0;
}

bool CMTCurlDownloader::getRealDownloadUrl(const std::string& url) {
    realUrl_.clear();
    expectedDigest_.clear();
    length_ = 0;
    if (!tuning_.curlReady) return false;
    CURL* handle = curl_easy_init();
    if (handle == nullptr) return false;
    curl_slist* headers = curl_slist_append(nullptr, "Connection: keep-alive");
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
    int result = ApplyCommonOptions(handle, tuning_);
    result |= curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    result |= download_detail::ApplyProxy(handle, url);
    result |= curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    result |= curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
    result |= curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &download_detail::DiscardBody);
    result |= curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, tuning_.connectTimeoutMs);
    result |= curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    result |= curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &CMTCurlDownloader::ProbeAbort);
    result |= curl_easy_setopt(handle, CURLOPT_XFERINFODATA, this);
    if (result == 0) result = curl_easy_perform(handle);
    if (download_detail::ProxyRefusedAuthentication(handle)) {
        proxyRefused_.store(true);
        result = CURLE_HTTP_RETURNED_ERROR;
    }
    if (result == 0) {
        const std::string effective = download_detail::InfoString(handle, CURLINFO_EFFECTIVE_URL);
        if (!effective.empty()) {
            realUrl_ = effective;
            MV_LOG("Download File real url %s", realUrl_.c_str());
            expectedDigest_ = Utils::GetMd5FromUrl(realUrl_);
        }
        curl_off_t announced = -1;
        long code = 0;
        if (curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK &&
            curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK && code >= 200 && code <= 399) {
            // 64-bit: packages of 2 GiB and more keep their true length.
            length_ = static_cast<int64_t>(announced);
            MV_LOG("Download File Length %lld", static_cast<long long>(length_));
        }
    }
    curl_easy_cleanup(handle);
    curl_slist_free_all(headers);
    return result == 0 && !realUrl_.empty() && length_ > 255;
}

void CMTCurlDownloader::Start_Down() {
    if (stopping_.load()) return;
    proxyRefused_.store(false);
    Report(DL_CODE_START, 1.0, std::string());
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

    if (realUrl_.empty() || length_ < 256) {
        if (!getRealDownloadUrl(url)) {
            if (proxyRefused_.load()) {
                Report(DL_CODE_FAIL, kProxyAuthenticationStatus, kProxyAuthTextLibCurl);
            } else {
                Report(DL_CODE_FAIL, 0.0, kTransportLibCurl);
            }
            return;
        }
    }
    if (!partsJudged_) {
        partsJudged_ = true;
        if (!download_detail::PartFilesBelongTo(destinationPath_, realUrl_)) RemovePartFiles();
        download_detail::RecordPartAddress(destinationPath_, realUrl_);
    }

    const std::vector<RangeSpan> spans = PlanRanges(length_);
    for (size_t i = 0; i < spans.size(); ++i) {
        auto node = std::make_unique<DownloadPartNode>();
        node->partPath = PartFilePath(static_cast<int>(i));
        const int64_t size = platform::FileSize64(node->partPath);
        const int64_t existing = size > 0 ? size : 0;
        node->bytesReceived.store(existing);
        node->writePosition = spans[i].start + existing;
        node->end = spans[i].start + spans[i].size - 1;
        node->handle = curl_easy_init();
        node->url = realUrl_;
        if (node->writePosition > node->end) {
            node->state = 0;
        } else {
            node->state = -1;
            node->file = std::fopen(node->partPath.c_str(), "ab+");
            if (node->file == nullptr) node->state = -2;
        }
        parts_.push_back(std::move(node));
    }

    for (auto& node : parts_) {
        if (node->state != -1) continue;
        if (!StartRangeThread(node.get())) return;
        Pause(kRangeStartSpacingMs);
    }
    std::lock_guard lock(threadsMutex_);
    if (stopping_.load()) return;
    threads_.emplace_back([this] { waitForFinishThreadFun(this); });
}

bool CMTCurlDownloader::StartRangeThread(DownloadPartNode* node) {
    std::lock_guard lock(threadsMutex_);
    if (stopping_.load()) return false;
    runningParts_.fetch_add(1);
    threads_.emplace_back([this, node] { downloadThreadFun(this, node); });
    return true;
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
    while (result != 0 && budget > 0 && !self->stopping_.load() && !self->proxyRefused_.load()) {
        budget -= result == 18 ? 1 : 2;
        MV_LOG("CurlDownLoader Code=%d", result);
        self->Pause(kRangeRetryPauseMs);
        if (self->stopping_.load()) break;
        result = downloadExe(self, node);
    }
    if (node->file != nullptr) {
        std::fclose(node->file);
        node->file = nullptr;
    }
    self->RangeFinished();
}

int CMTCurlDownloader::downloadExe(CMTCurlDownloader* self, DownloadPartNode* node) {
    const std::string range = RangeText(node->writePosition, node->end);
    CURL* h = node->handle;
    if (h == nullptr) {
        node->state = CURLE_OUT_OF_MEMORY;
        return node->state;
    }
    int result = 0;
    result |= curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    result |= curl_easy_setopt(h, CURLOPT_URL, node->url.c_str());
    result |= download_detail::ApplyProxy(h, node->url);
    result |= curl_easy_setopt(h, CURLOPT_TIMEOUT, 0L);
    result |= curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    result |= curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &DownloadPartNode::Write);
    result |= curl_easy_setopt(h, CURLOPT_WRITEDATA, node);
    result |= curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    result |= curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &CMTCurlDownloader::SharedProgress);
    result |= curl_easy_setopt(h, CURLOPT_XFERINFODATA, self);
    result |= curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
    result |= curl_easy_setopt(h, CURLOPT_BUFFERSIZE, download_detail::kReceiveBufferBytes);
    result |= curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, self->tuning_.connectTimeoutMs);
    // Verification stays on: a package from an unverified peer could be anyone's program.
    result |= ApplyCommonOptions(h, self->tuning_);
    result |= curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, self->tuning_.lowSpeedLimit);
    result |= curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, self->tuning_.lowSpeedTimeSeconds);
    result |= curl_easy_setopt(h, CURLOPT_RANGE, range.c_str());
    result |= curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &DownloadPartNode::Header);
    result |= curl_easy_setopt(h, CURLOPT_HEADERDATA, node);
    if (result != 0) return result;

    node->requestStart = node->writePosition;
    node->responseStatus = 0;
    node->bodyAccepted = false;
    result = curl_easy_perform(h);
    if (result == CURLE_WRITE_ERROR && node->writePosition > node->end) {
        // Every byte of the range is on disk; the server merely kept sending past its end.
        MV_LOG("range complete, surplus refused");
        result = 0;
    }
    if (result != 0 && download_detail::ProxyRefusedAuthentication(h)) self->proxyRefused_.store(true);
    if (result != 0) {
        MV_LOG("error:%d:%s", result, curl_easy_strerror(static_cast<CURLcode>(result)));
    } else {
        MV_LOG("curl_easy_cleanup");
    }
    curl_easy_reset(h);
    if (result == 0 && node->file != nullptr) {
        if (std::fclose(node->file) != 0) result = CURLE_WRITE_ERROR;
        node->file = nullptr;
    }
    node->state = result;
    return result;
}

int CMTCurlDownloader::SharedProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* self = static_cast<CMTCurlDownloader*>(user);
    if (self->stopping_.load()) return 1;  // the owner is going away: end the transfer
    std::lock_guard lock(self->lock_);
    const int64_t now = self->tuning_.wallClockSeconds ? self->tuning_.wallClockSeconds()
                                                       : download_detail::SystemWallClockSeconds();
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
    self->Report(DL_CODE_PROGRESS, x / 100.0, std::string());
    return 0;
}

void CMTCurlDownloader::waitForFinishThreadFun(CMTCurlDownloader* self) {
    {
        std::unique_lock lock(self->partsDoneMutex_);
        while (self->runningParts_.load() > 0 && !self->stopping_.load()) {
            self->partsDone_.wait_for(lock, std::chrono::milliseconds(kJoinPollMs));
        }
    }
    if (self->stopping_.load()) return;
    for (const auto& node : self->parts_) {
        if (node->state != 0) {
            self->FailRun(node->state);
            return;
        }
    }

    // Join and verify.
    {
        std::lock_guard lock(self->lock_);
        self->progress_ = 0.0;
    }
    const std::string first = self->PartFilePath(0);
    FILE* target = std::fopen(first.c_str(), "ab+");
    if (target == nullptr) {
        // The run cannot succeed without part file 0: report it like a range that failed.
        self->FailRun(-2);
        return;
    }
    std::fclose(target);
    for (size_t i = 1; i < self->parts_.size(); ++i) {
        if (self->stopping_.load()) return;
        // A part that cannot be read is skipped; the length check below catches the gap.
        (void)platform::AppendFileContent(first, self->parts_[i]->partPath);
        MV_LOG("partPath::%s", self->parts_[i]->partPath.c_str());
    }
    // Without a digest in the address, a short join would otherwise pass as the package.
    if (platform::FileSize64(first) != self->length_) {
        self->FailRun(-2);
        return;
    }
    // The joined file is the only copy of the data: the part files go only once it has
    // taken the destination's name.
    if (std::rename(first.c_str(), self->destinationPath_.c_str()) != 0) {
        self->FailRun(-2);
        return;
    }
    self->RemovePartFiles();
    download_detail::ForgetPartAddress(self->destinationPath_);

    if (self->expectedDigest_.size() == 32) {
        const std::string actual = Utils::GetFileMd5(self->destinationPath_);
        if (actual.size() == 32 && actual != self->expectedDigest_) {
            self->Report(DL_CODE_MD5_ERROR, 0.0, kMd5TextMtCurlMismatch);
            platform::RemoveFile(self->destinationPath_);
            self->ReleaseNodes();
            if (self->retryUsed_) {
                MV_LOG("finish recv, md5 chaek failed and retry failed.");
                self->Report(DL_CODE_FAIL, 0.0, kTransportLibCurl);
            } else {
                self->retryUsed_ = true;
                MV_LOG("finish recv, md5 chaek failed retry once.");
                self->Report(DL_CODE_RETRY, 0.0, kTransportLibCurl);
            }
            return;
        }
    } else {
        self->Report(DL_CODE_MD5_ERROR, 0.0, kMd5TextMtCurlMissing);
    }
    MV_LOG("finish recv");
    self->ReleaseNodes();
    self->Report(DL_CODE_SUCCESS, 0.0, kTransportLibCurl);
}

void CMTCurlDownloader::FailRun(int value) {
    ReleaseNodes();
    bool restart;
    {
        std::lock_guard lock(lock_);
        restart = progress_ == 0.0;
        if (retryUsed_) progress_ = 0.0;
    }
    if (restart) RemovePartFiles();
    if (proxyRefused_.load()) {
        Report(DL_CODE_FAIL, kProxyAuthenticationStatus, kProxyAuthTextLibCurl);
    } else if (retryUsed_) {
        Report(DL_CODE_FAIL, value, kTransportLibCurl);
    } else {
        retryUsed_ = true;
        Report(DL_CODE_RETRY, value, kTransportLibCurl);
    }
}

void CMTCurlDownloader::ReleaseNodes() { parts_.clear(); }
