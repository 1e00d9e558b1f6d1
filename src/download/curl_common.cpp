#include "download/curl_common.h"

#include <ctime>

namespace download_detail {

int64_t SystemWallClockSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

CURLcode ApplyCommonOptions(CURL* handle, const DownloadTuning& tuning) {
    CurlOptions options(handle);
    options.Set(CURLOPT_NOSIGNAL, 1L)
        .Set(CURLOPT_PROTOCOLS_STR, "http,https,file")
        .Set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https")
        .Set(CURLOPT_SSL_VERIFYPEER, 1L)
        .Set(CURLOPT_SSL_VERIFYHOST, 2L);
    if (!tuning.caFile.empty()) options.Set(CURLOPT_CAINFO, tuning.caFile.c_str());
    return options.Result();
}

CURLcode ApplyProbeOptions(CURL* handle, const DownloadTuning& tuning, const std::string& url,
                           const ProgressHook& progress) {
    return CurlOptions(handle)
        .Keep(ApplyCommonOptions(handle, tuning))
        .Set(CURLOPT_URL, url.c_str())
        .Set(CURLOPT_NOBODY, 1L)
        .Set(CURLOPT_WRITEFUNCTION, &DiscardBody)
        .Set(CURLOPT_CONNECTTIMEOUT_MS, tuning.connectTimeoutMs)
        .Set(CURLOPT_NOPROGRESS, 0L)
        .Set(CURLOPT_XFERINFOFUNCTION, progress.function)
        .Set(CURLOPT_XFERINFODATA, progress.data)
        .Result();
}

CURLcode ApplyTransferOptions(CURL* handle, const DownloadTuning& tuning, const std::string& url,
                              curl_write_callback write, void* writeData, const ProgressHook& progress,
                              long lowSpeedTimeSeconds) {
    // Verification stays on: a package from an unverified peer could be anyone's program.
    return CurlOptions(handle)
        .Keep(ApplyCommonOptions(handle, tuning))
        .Set(CURLOPT_URL, url.c_str())
        .Set(CURLOPT_FOLLOWLOCATION, 1L)
        .Set(CURLOPT_WRITEFUNCTION, write)
        .Set(CURLOPT_WRITEDATA, writeData)
        .Set(CURLOPT_NOPROGRESS, 0L)
        .Set(CURLOPT_XFERINFOFUNCTION, progress.function)
        .Set(CURLOPT_XFERINFODATA, progress.data)
        .Set(CURLOPT_FAILONERROR, 1L)
        .Set(CURLOPT_BUFFERSIZE, kReceiveBufferBytes)
        .Set(CURLOPT_CONNECTTIMEOUT_MS, tuning.connectTimeoutMs)
        .Set(CURLOPT_LOW_SPEED_LIMIT, tuning.lowSpeedLimit)
        .Set(CURLOPT_LOW_SPEED_TIME, lowSpeedTimeSeconds)
        .Result();
}

size_t DiscardBody(char*, size_t size, size_t count, void*) { return size * count; }

std::string InfoString(CURL* handle, CURLINFO info) {
    char* text = nullptr;
    if (curl_easy_getinfo(handle, info, &text) != CURLE_OK || text == nullptr) return {};
    return text;
}

}  // namespace download_detail
