#include "download/curl_client.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "analytics/usage_reports.h"
#include "base/debug_log.h"
#include "download/curl_common.h"
#include "download/md5.h"
#include "download/part_record.h"
#include "download/range_probe.h"
#include "platform/file_extents.h"
#include "platform/file_system.h"
#include "platform/own_files.h"

CurlClient::CurlClient(std::string url, std::string destinationPath, ProgressFunction progress, void* user,
                       DownloadTuning tuning)
    : url_(std::move(url)),
      destinationPath_(std::move(destinationPath)),
      user_(user),
      progress_(progress),
      tuning_(std::move(tuning)) {}

CurlClient::~CurlClient() {
    abort_.store(true);
    if (keepPartFile_.load()) return;
    platform::RemoveFile(PartPath(true));
    if (partJudged_) download_detail::ForgetPartAddress(destinationPath_);
}

std::string CurlClient::PartPath(bool withSuffix) const {
    return withSuffix ? destinationPath_ + ".part" : destinationPath_;
}

size_t CurlClient::TransferHeader(char* data, size_t size, size_t count, void* client) {
    auto* self = static_cast<CurlClient*>(client);
    const size_t length = size * count;
    if (download_detail::RedirectWatch::Header(data, size, count, &self->transferHops_) != length) return 0;
    // Each answer (after a redirect, too) is judged afresh.
    if (const std::optional<long> status = download_detail::AnswerStatus(std::string_view(data, length))) {
        self->wholeFileAnswer_ = *status == 200 && self->resumeOffset_ > 0;
    }
    return length;
}

int CurlClient::AbortOnlyCallback(void* client, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<CurlClient*>(client)->abort_.load() ? 1 : 0;
}

CURLcode CurlClient::PrepareProbe(CURL* handle, const std::string& url) {
    return download_detail::ApplyProbeOptions(handle, tuning_, url, {&CurlClient::AbortOnlyCallback, this});
}

int CurlClient::Start() {
    MV_LOG("start download");
    // Paths and addresses are UTF-8 on this system, so the file:/// rule needs no conversion.
    const std::string partPath = PartPath(true);
    const std::string destinationPath = PartPath(false);
    const std::string url = url_;

    proxyRefused_ = false;
    if (realUrl_.empty() || length_ < kMinimumLength) {
        if (CURL* head = Head(url)) {
            long status = 0;
            curl_off_t announced = -1;
            curl_easy_getinfo(head, CURLINFO_RESPONSE_CODE, &status);
            curl_easy_getinfo(head, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
            if (!redirects_.Refused() && download_detail::HeadLeavesLengthUnknown(status, announced)) {
                curl_easy_cleanup(head);
                ProbeWithRangedGet(url);
            } else {
                realUrl_ = GetRealUrl(head);
                length_ = GetDownloadFileLength(head);
                curl_easy_cleanup(head);
            }
        }
    }

    int result = 0;
    FILE* part = nullptr;
    curl_slist* headers = nullptr;
    if (!proxyRefused_ && (realUrl_.empty() || length_ < kMinimumLength)) {
        realUrl_ = GetRealUrl_Str(url);
        if (!realUrl_.empty() && !proxyRefused_) length_ = GetDownloadFileLength_Str(realUrl_);
        if (length_ < kMinimumLength) result = kLengthUnknownOrSmall;
    }
    if (proxyRefused_) result = kProxyAuthenticationRequired;
    if (redirects_.Refused()) result = kRedirectRefused;

    if (result == 0) {
        runningHandle_ = curl_easy_init();
        if (runningHandle_ == nullptr) result = kNoHandle;
    }
    if (result == 0 && judgePart_ && !partJudged_) {
        // Now that the real address is known: an earlier run's part file stays only when it
        // belongs to this address, and the address is recorded for a run after this one.
        partJudged_ = true;
        if (!download_detail::PartFilesBelongTo(destinationPath_, realUrl_)) platform::RemoveFile(partPath);
        download_detail::RecordPartAddress(destinationPath_, realUrl_);
    }
    if (result == 0) {
        part = platform::OpenOwnFileStream(partPath, platform::OwnFileOpen::kAppend);
        if (part == nullptr) {
            lastOpenError_ = std::strerror(errno);
            if (lastOpenError_.size() > kMaxOpenErrorChars) lastOpenError_.resize(kMaxOpenErrorChars);
            result = kPartFileOpenFailed;
        }
    }
    if (result == 0) {
        CURL* h = runningHandle_;
        headers = curl_slist_append(headers, "Connection: keep-alive");
        // Sizes are 64-bit: a part file of 2 GiB or more resumes at its true size.
        resumeOffset_ = platform::FileSize64(partPath);
        // The rest of the same version of the file, or the whole new one: a file replaced on
        // the server between attempts is never spliced onto the start of the old one.
        if (resumeOffset_ > 0 && !partValidator_.empty()) {
            headers = curl_slist_append(headers, ("If-Range: " + partValidator_).c_str());
        }
        if (resumeOffset_ == 0) partValidator_.clear();
        result = Transfer(h, headers, part);
        if (wholeFileAnswer_) {
            // The server ignored the range and sends the file from its start: the bytes on
            // disk are of no use to it, so this attempt takes the whole body from zero.
            MV_LOG("the server answered the range request with the whole file; starting from zero");
            std::fclose(part);
            part = nullptr;
            platform::RemoveFile(partPath);
            part = platform::OpenOwnFileStream(partPath, platform::OwnFileOpen::kAppend);
            if (part == nullptr) {
                result = kPartFileOpenFailed;
            } else {
                curl_easy_reset(h);
                resumeOffset_ = 0;
                partValidator_.clear();
                result = Transfer(h, headers, part);
            }
        }
        // The part file now starts with the bytes of this answer's version of the file.
        if (resumeOffset_ == 0 && partValidator_.empty()) partValidator_ = transferHops_.Validator();
        if (result != 0 && download_detail::ProxyRefusedAuthentication(h)) {
            proxyRefused_ = true;
            result = kProxyAuthenticationRequired;
        }
        if (sink_.overrun) {
            MV_LOG("the body runs past the probed length of %.0f bytes; the attempt fails", length_);
            result = kBodyTooLong;
        }
        if (result == 0 && std::fflush(part) != 0) result = CURLE_WRITE_ERROR;
        // A server that closes the connection early without having announced a length ends
        // the transfer "successfully"; the probed length shows the file is short. A part file
        // longer than the probed length holds bytes that are not the file's (a resume answered
        // with the whole file, or with more than the range): without a digest nothing else
        // would notice, so it goes and the next attempt starts from zero.
        if (result == 0) {
            const double received = static_cast<double>(platform::FileSize64(partPath));
            if (received < length_) {
                result = CURLE_PARTIAL_FILE;
            } else if (received > length_) {
                MV_LOG("part file %.0f bytes, expected %.0f", received, length_);
                result = kPartFileTooLong;
            }
        }
    }

    MV_LOG("error:%d:%s", result, curl_easy_strerror(static_cast<CURLcode>(result)));
    if (runningHandle_ != nullptr) {
        curl_easy_cleanup(runningHandle_);
        runningHandle_ = nullptr;
    }
    curl_slist_free_all(headers);
    if (part != nullptr) std::fclose(part);
    if (result == kPartFileTooLong || result == kBodyTooLong) platform::RemoveFile(partPath);

    if (result == 0) {
        if (platform::PathExists(destinationPath)) platform::RemoveFile(destinationPath);
        // A file that cannot take the destination's name (a folder stands there, say) is no
        // finished download; the part file stays for the next attempt.
        if (std::rename(partPath.c_str(), destinationPath.c_str()) != 0) {
            MV_LOG("rename %s failed", partPath.c_str());
            result = CURLE_WRITE_ERROR;
        } else if (judgePart_) {
            download_detail::ForgetPartAddress(destinationPath_);
        }
    }
    MV_LOG("end download");
    return result;
}

int CurlClient::Transfer(CURL* h, curl_slist* headers, FILE* part) {
    wholeFileAnswer_ = false;
    // The digest follows the part file: a file that starts anew gets a digest anew; a resumed
    // one is hashed from its kept bytes on.
    if (Utils::IsMd5Digest(redirects_.Digest())) {
        if (!digest_ || resumeOffset_ == 0) {
            digest_.reset();
            digest_ = std::make_unique<download_detail::StreamingDigest>(
                std::vector<download_detail::StreamingDigest::Part>{{PartPath(true), static_cast<int64_t>(length_)}});
        }
        digest_->Written(0, resumeOffset_);
    }
    // At most the probed length in all: what a server sends past it is not the file.
    sink_ = {part, static_cast<int64_t>(length_) - resumeOffset_, false, digest_.get(), resumeOffset_};
    download_detail::CurlOptions options(h);
    options.Set(CURLOPT_HTTPHEADER, headers)
        .Set(CURLOPT_TCP_KEEPALIVE, 1L)
        .Set(CURLOPT_TCP_KEEPIDLE, 10L)
        .Set(CURLOPT_TCP_KEEPINTVL, 10L)
        .Set(CURLOPT_TIMEOUT, 0L)
        .Keep(download_detail::ApplyTransferOptions(h, tuning_, realUrl_, &download_detail::BoundedSink::Write, &sink_,
                                                    {&CurlClient::ProgressCallback, this},
                                                    tuning_.streamLowSpeedTimeSeconds))
        .Set(CURLOPT_HEADERFUNCTION, &CurlClient::TransferHeader)
        .Set(CURLOPT_HEADERDATA, this);
    if (resumeOffset_ > 0) options.Set(CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(resumeOffset_));
    CURLcode result = options.Result();
    transferHops_.Reset(realUrl_);
    if (result == CURLE_OK) result = download_detail::PerformHopByHop(h, transferHops_);
    return result;
}

int CurlClient::ProgressCallback(void* client, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t) {
    auto* self = static_cast<CurlClient*>(client);
    if (self->abort_.load()) return 1;
    const int64_t now =
        self->tuning_.wallClockSeconds ? self->tuning_.wallClockSeconds() : download_detail::SystemWallClockSeconds();
    if (now - self->lastReportTime_ < 1) return 0;
    self->lastReportTime_ = now;

    curl_off_t bytesPerSecond = 0;
    if (self->runningHandle_ != nullptr)
        curl_easy_getinfo(self->runningHandle_, CURLINFO_SPEED_DOWNLOAD_T, &bytesPerSecond);
    const double speed = static_cast<double>(bytesPerSecond);

    double percent = 0.0;
    if (self->length_ > kMinimumLength) {
        percent = (static_cast<double>(dlnow) + static_cast<double>(self->resumeOffset_)) / self->length_ * 100.0;
    } else {
        if (dlnow <= 0 || dltotal <= 0) return 0;
        percent = static_cast<double>(dlnow) * 100.0 / static_cast<double>(dltotal);
    }
    if (percent == 0.0) return 0;
    if (self->progress_ != nullptr) self->progress_(self->user_, speed, 0.0, percent);
    if (dltotal != 0) {
        MV_LOG(" %dM %dM   progress:%f%%  speed:%f \n", static_cast<int>(dlnow / 1048576),
               static_cast<int>(dltotal / 1048576), static_cast<double>(static_cast<float>(percent)),
               static_cast<double>(static_cast<float>(speed / 1024.0)));
    }
    return 0;
}

CURLcode CurlClient::PerformProbe(CURL* handle, const std::string& url) {
    redirects_.Reset(url);
    CURLcode result = download_detail::CurlOptions(handle)
                          .Keep(PrepareProbe(handle, url))
                          .Set(CURLOPT_FOLLOWLOCATION, 1L)
                          .Keep(redirects_.Attach(handle))
                          .Result();
    if (result == CURLE_OK) {
        result = download_detail::PerformHopByHop(handle, redirects_);
        if (result != CURLE_OK) MV_LOG("error:%d:%s", result, curl_easy_strerror(result));
    }
    return result;
}

void CurlClient::ProbeWithRangedGet(const std::string& url) {
    CURL* handle = curl_easy_init();
    if (handle == nullptr) return;
    const download_detail::ProbeAnswer answer =
        download_detail::ProbeWithRangedGet(handle, tuning_, url, redirects_, {&CurlClient::AbortOnlyCallback, this});
    if (download_detail::ProxyRefusedAuthentication(handle)) {
        proxyRefused_ = true;
    } else if (answer.result == CURLE_OK && answer.length >= 0) {
        realUrl_ = answer.effectiveUrl;
        length_ = static_cast<double>(answer.length);
    } else if (answer.result == CURLE_OK) {
        ReportLengthStatus(answer.status);
    }
    curl_easy_cleanup(handle);
}

CURL* CurlClient::Head(const std::string& url) {
    CURL* handle = curl_easy_init();
    if (handle == nullptr) return nullptr;
    const CURLcode result = PerformProbe(handle, url);
    MV_LOG("error:%d:%s", result, curl_easy_strerror(result));
    return handle;
}

void CurlClient::ReportLengthStatus(long responseCode) {
    char reason[256];
    std::snprintf(reason, sizeof reason, "1.获取文件大小的状态码为=%ld；", responseCode);
    morvik::usage::TrackTaskEvent("下载失败原因", 0.0f, reason, {{"AB", "IN"}});
}

double CurlClient::GetDownloadFileLength(CURL* handle) {
    curl_off_t announced = -1;
    const CURLcode read = curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    MV_LOG("error:%d:%s", static_cast<int>(read), curl_easy_strerror(read));
    const double length = read == CURLE_OK ? static_cast<double>(announced) : -1.0;
    long code = 0;
    if (curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK &&
        download_detail::IsSuccessOrRedirect(code)) {
        return length;
    }
    // The proxy's refusal says nothing about the file; the run's failure reports it.
    if (download_detail::ProxyRefusedAuthentication(handle)) {
        proxyRefused_ = true;
        return -1.0;
    }
    ReportLengthStatus(code);
    return -1.0;
}

std::string CurlClient::GetRealUrl(CURL* handle) { return download_detail::InfoString(handle, CURLINFO_EFFECTIVE_URL); }

double CurlClient::GetDownloadFileLength_Str(const std::string& url) {
    double length = -1.0;
    int logged = 0;
    CURL* handle = curl_easy_init();
    if (handle != nullptr) {
        const CURLcode result =
            download_detail::CurlOptions(handle).Keep(PrepareProbe(handle, url)).Set(CURLOPT_HEADER, 1L).Result();
        if (result != CURLE_OK) {
            logged = result;
        } else {
            (void)curl_easy_perform(handle);
            curl_off_t announced = -1;
            if (curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK) {
                length = static_cast<double>(announced);
            }
            long code = 0;
            const CURLcode read = curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
            // The proxy's refusal says nothing about the file; the run's failure reports it. This
            // probe also takes 400 for an answer.
            if (download_detail::ProxyRefusedAuthentication(handle)) {
                proxyRefused_ = true;
            } else if (read != CURLE_OK || !(download_detail::IsSuccessOrRedirect(code) || code == 400)) {
                ReportLengthStatus(code);
            }
            logged = read;
        }
    }
    MV_LOG("error:%d:%s", logged, curl_easy_strerror(static_cast<CURLcode>(logged)));
    if (handle != nullptr) curl_easy_cleanup(handle);
    return length;
}

std::string CurlClient::GetRealUrl_Str(const std::string& url) {
    std::string effective;
    if (CURL* handle = curl_easy_init()) {
        const CURLcode result = PerformProbe(handle, url);
        if (download_detail::ProxyRefusedAuthentication(handle)) {
            proxyRefused_ = true;
        } else if (result == CURLE_OK) {
            effective = download_detail::InfoString(handle, CURLINFO_EFFECTIVE_URL);
        }
        curl_easy_cleanup(handle);
    }
    return effective.empty() ? url : effective;
}
