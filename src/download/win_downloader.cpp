/*
 * Downloads one address to a file through libcurl while reporting the way a URL-moniker transfer
 * would. Start resumes a worker that runs Run. Run encodes the address and calls Fetch up to
 * twice, the second time after a digest mismatch, and Fetch calls DownloadToFile up to kAttempts
 * times with pauses in between. DownloadToFile writes to a ".moniker" file beside the destination
 * and hashes the bytes as they come. It records the digest and origin learned from the redirects
 * and renames the file into place only on success. Progress reaches the owner through TransferInfo
 * and BindCallback, and the abort flag set by the destructor stops both the transfer and the
 * reports.
 */
#include "download/win_downloader.h"

#include "download/streaming_digest.h"

#include <cstdio>

#include "base/debug_log.h"
#include "download/curl_common.h"
#include "download/md5.h"
#include "download/redirect_watch.h"
#include "platform/file_system.h"
#include "platform/own_files.h"

namespace {

constexpr int32_t kS_OK = 0;
constexpr int32_t kE_ABORT = static_cast<int32_t>(0x80004004u);
constexpr int32_t kE_FAIL = static_cast<int32_t>(0x80004005u);
constexpr int32_t kE_ACCESSDENIED = static_cast<int32_t>(0x80070005u);
constexpr int32_t kE_OUTOFMEMORY = static_cast<int32_t>(0x8007000Eu);
constexpr int32_t kINET_E_INVALID_URL = static_cast<int32_t>(0x800C0002u);
constexpr int32_t kINET_E_CANNOT_CONNECT = static_cast<int32_t>(0x800C0004u);
constexpr int32_t kINET_E_RESOURCE_NOT_FOUND = static_cast<int32_t>(0x800C0005u);
constexpr int32_t kINET_E_DOWNLOAD_FAILURE = static_cast<int32_t>(0x800C0008u);
constexpr int32_t kINET_E_CONNECTION_TIMEOUT = static_cast<int32_t>(0x800C000Bu);
constexpr int32_t kINET_E_INVALID_CERTIFICATE = static_cast<int32_t>(0x800C0019u);

}  // namespace

std::string CWinDownloader::EncodeUrl(const std::string& url) {
    if (url.rfind("file:///", 0) == 0) return url;
    static const char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(url.size());
    for (unsigned char byte : url) {
        // For example, "a b" becomes "a+b" and the byte 0xC3 becomes "%C3" (high nibble C, low
        // nibble 3). Because '%' lies in the kept range, an address that was already encoded is
        // not encoded a second time.
        if (byte >= 0x21 && byte <= 0x7E) {
            encoded += static_cast<char>(byte);
        } else if (byte == ' ') {
            encoded += '+';
        } else {
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 0x0F];
        }
    }
    return encoded;
}

// Any code not listed here falls back to kINET_E_DOWNLOAD_FAILURE, and so do HTTP errors other
// than the statuses named below.
int32_t CWinDownloader::HResultFor(int curlCode, long httpStatus) {
    switch (curlCode) {
        case CURLE_OK:
            return kS_OK;
        case CURLE_ABORTED_BY_CALLBACK:
            return kE_ABORT;
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
            return kINET_E_INVALID_URL;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_FILE_COULDNT_READ_FILE:
            return kINET_E_RESOURCE_NOT_FOUND;
        case CURLE_COULDNT_CONNECT:
            return kINET_E_CANNOT_CONNECT;
        case CURLE_OPERATION_TIMEDOUT:
            return kINET_E_CONNECTION_TIMEOUT;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CACERT_BADFILE:
            return kINET_E_INVALID_CERTIFICATE;
        case CURLE_OUT_OF_MEMORY:
            return kE_OUTOFMEMORY;
        case CURLE_WRITE_ERROR:
            return kE_ACCESSDENIED;
        case CURLE_HTTP_RETURNED_ERROR:
            // The HTTP status only refines CURLE_HTTP_RETURNED_ERROR: 404 and 410 read as not
            // found, and 401 and 403 as access denied.
            if (httpStatus == 404 || httpStatus == 410) return kINET_E_RESOURCE_NOT_FOUND;
            if (httpStatus == 401 || httpStatus == 403) return kE_ACCESSDENIED;
            return kINET_E_DOWNLOAD_FAILURE;
        default:
            return kINET_E_DOWNLOAD_FAILURE;
    }
}

bool CWinDownloader::BindCallback::OnProgress(uint64_t progress, uint64_t progressMax) {
    // Returning false makes TransferInfo return 1, and libcurl then ends the transfer with
    // CURLE_ABORTED_BY_CALLBACK, which maps to kE_ABORT.
    if (abort.load()) return false;
    // With no known total there is no fraction to send. With a known total, 512 of 2048 bytes
    // reports 0.25.
    if (progressMax == 0) return true;
    if (callback) {
        callback(DL_CODE_PROGRESS, static_cast<double>(progress) / static_cast<double>(progressMax), std::string());
    }
    return true;
}

CWinDownloader::CWinDownloader(DownloadCallback callback, std::string url, std::string destinationPath,
                               DownloadTuning tuning)
    : callback_(std::move(callback)),
      destinationPath_(std::move(destinationPath)),
      url_(std::move(url)),
      tuning_(std::move(tuning)),
      pause_(tuning_.sleep),
      worker_(this, "ABDEF", [](void* self) { static_cast<CWinDownloader*>(self)->Run(); }) {}

CWinDownloader::~CWinDownloader() {
    // The abort is set and the pause stopped before the join. Otherwise the join could wait out a
    // whole transfer or a 1000 ms pause.
    bind_.abort.store(true);
    pause_.Stop();
    worker_.Join();
}

void CWinDownloader::Start() {
    // Before the first resume only: afterwards the worker reads the copy.
    if (!started_) {
        started_ = true;
        bind_.callback = callback_;
    }
    worker_.Resume();
}

int CWinDownloader::TransferInfo(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t) {
    auto* self = static_cast<CWinDownloader*>(user);
    // This is checked on every call, not only when a notification is due, so an abort is seen at
    // the next call.
    if (self->bind_.abort.load()) return 1;
    const auto now = std::chrono::steady_clock::now();
    const uint64_t done = dlnow > 0 ? static_cast<uint64_t>(dlnow) : 0;
    const uint64_t total = dltotal > 0 ? static_cast<uint64_t>(dltotal) : 0;
    // complete skips the interval, so with a total of 1000 a jump from 900 to 1000 only 30 ms
    // later is still sent.
    const bool complete = total != 0 && done == total;
    // An unchanged count sends nothing. Because lastNotified_ starts at 0, this also covers the
    // early calls with 0 bytes received.
    if (done == self->lastNotified_) return 0;
    if (!complete && now - self->lastNotifiedAt_ < std::chrono::milliseconds(kNotifyIntervalMs)) return 0;
    self->lastNotified_ = done;
    self->lastNotifiedAt_ = now;
    return self->bind_.OnProgress(done, total) ? 0 : 1;
}

int32_t CWinDownloader::DownloadToFile(const std::string& url) {
    // The moniker service hands over the file only when it is complete; the bytes collect
    // beside the destination meanwhile.
    const std::string temporary = destinationPath_ + ".moniker";
    FILE* file = platform::OpenOwnFileStream(temporary, platform::OwnFileOpen::kReplace);
    if (file == nullptr) return kE_ACCESSDENIED;
    CURL* h = curl_easy_init();
    if (h == nullptr) {
        std::fclose(file);
        platform::RemoveFile(temporary);
        return kE_OUTOFMEMORY;
    }
    // These are reset for each attempt, so the first notification of a new attempt is not held
    // back by the previous attempt's count or time.
    lastNotified_ = 0;
    lastNotifiedAt_ = {};
    // The single stream's low-speed rule: a stalled connection ends the attempt (and the
    // next attempt starts over) instead of hanging the installation for good.
    // The digest is taken as the bytes come; whether the address carries one is known only
    // once its redirects have been followed.
    download_detail::StreamingDigest digest({{temporary, download_detail::StreamingDigest::kUntilFinish}});
    download_detail::BoundedSink sink{file, tuning_.monikerCeilingBytes, false, &digest, 0};
    download_detail::RedirectWatch redirects(url);
    CURLcode result = download_detail::CurlOptions(h)
                          .Keep(download_detail::ApplyTransferOptions(
                              h, tuning_, url, &download_detail::BoundedSink::Write, &sink,
                              {&CWinDownloader::TransferInfo, this}, tuning_.streamLowSpeedTimeSeconds))
                          .Keep(redirects.Attach(h))
                          .Result();
    // The transfer runs only when every option was set with CURLE_OK.
    if (result == CURLE_OK) result = download_detail::PerformHopByHop(h, redirects);
    if (sink.overrun)
        MV_LOG("the answer runs past %lld bytes; the attempt fails", (long long)tuning_.monikerCeilingBytes);
    if (redirects.Refused()) redirectRefused_ = true;
    // These are overwritten on every attempt, so Run checks the digest and origin of the last
    // attempt.
    expectedDigest_ = redirects.Digest();
    fetchOrigin_ = redirects.OriginWith(false);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    // This is asked only after a failure. Once proxyRefused_ is set, Fetch tries no more and Run
    // reports the proxy failure.
    if (result != CURLE_OK && download_detail::ProxyRefusedAuthentication(h)) proxyRefused_ = true;
    curl_easy_cleanup(h);
    // fclose flushes the buffered bytes, so a failure here turns a finished transfer into a write
    // error.
    if (std::fclose(file) != 0 && result == CURLE_OK) result = CURLE_WRITE_ERROR;
    // Finish runs only for a successful transfer whose address carries a digest. Otherwise the
    // digest object is destroyed on return, which stops its thread.
    streamedDigest_ = result == CURLE_OK && Utils::IsMd5Digest(expectedDigest_) ? digest.Finish() : std::string();
    int32_t hr = result == CURLE_OK ? kS_OK : HResultFor(result, status);
    // The file takes the destination name only on success; any other outcome removes the
    // ".moniker" file.
    if (hr == kS_OK && std::rename(temporary.c_str(), destinationPath_.c_str()) != 0) hr = kE_ACCESSDENIED;
    if (hr != kS_OK) platform::RemoveFile(temporary);
    return hr;
}

void CWinDownloader::Run() {
    // Nothing more is reported once the owner has begun to destroy this object.
    auto report = [this](int code, double value, const std::string& text) {
        if (bind_.callback && !bind_.abort.load()) bind_.callback(code, value, text);
    };
    report(DL_CODE_START, kStartValue, std::string());
    // This fails before any network access, after DL_CODE_START has already gone out.
    if (destinationPath_.empty()) {
        report(DL_CODE_FAIL, kNoDestinationValue, std::string());
        return;
    }
    // The address is encoded once and used for both fetches.
    const std::string url = EncodeUrl(url_);
    // One fetch, and once more after a digest mismatch.
    for (int fetch = 0; fetch < 2; ++fetch) {
        const int32_t hr = Fetch(url);
        // An abort ends the run with no further report.
        if (bind_.abort.load()) return;
        if (proxyRefused_) {
            report(DL_CODE_FAIL, kProxyAuthenticationStatus, kProxyAuthTextUrlMoniker);
            return;
        }
        if (hr != kS_OK) {
            report(DL_CODE_FAIL, static_cast<double>(hr), kTransportUrlMoniker);
            return;
        }
        // An address without a digest is accepted as fetched, and origin_ is not marked
        // digestChecked.
        if (!Utils::IsMd5Digest(expectedDigest_)) {
            download_detail::LogMissingDigest(url);
            origin_ = fetchOrigin_;
            report(DL_CODE_SUCCESS, 0.0, kTransportUrlMoniker);
            return;
        }
        if (!download_detail::PackageDiffersFromDigest(streamedDigest_, destinationPath_, expectedDigest_)) {
            origin_ = fetchOrigin_;
            origin_.digestChecked = true;
            report(DL_CODE_SUCCESS, 0.0, kTransportUrlMoniker);
            return;
        }
        MV_LOG("URLDownloadToFile: the file does not match its digest%s", fetch == 0 ? "; fetching it once more" : "");
        // The mismatching file is removed before the report. After a second mismatch the loop
        // ends, and DL_CODE_FAIL follows DL_CODE_MD5_ERROR.
        platform::RemoveFile(destinationPath_);
        report(DL_CODE_MD5_ERROR, 0.0, kMd5TextUrlMonikerMismatch);
    }
    report(DL_CODE_FAIL, 0.0, kTransportUrlMoniker);
}

int32_t CWinDownloader::Fetch(const std::string& url) {
    int32_t hr = kE_FAIL;
    // Every failed attempt is followed by a pause, the last one included, so three failures pause
    // three times.
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        hr = DownloadToFile(url);
        // proxyRefused_ and redirectRefused_ are never reset. Once set, they end every later Fetch
        // of this object after its first attempt.
        if (hr == kS_OK || proxyRefused_ || redirectRefused_) return hr;
        pause_.Sleep(kAttemptPauseMs);
        if (bind_.abort.load()) return hr;
    }
    return hr;
}
