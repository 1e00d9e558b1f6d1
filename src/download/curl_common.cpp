#include "download/curl_common.h"

#include <ctime>

namespace download_detail {

int64_t SystemWallClockSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

int ApplyCommonOptions(CURL* handle, const DownloadTuning& tuning) {
    int result = 0;
    result |= curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    result |= curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https,file");
    result |= curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    result |= curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    result |= curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!tuning.caFile.empty()) result |= curl_easy_setopt(handle, CURLOPT_CAINFO, tuning.caFile.c_str());
    return result;
}

size_t DiscardBody(char*, size_t size, size_t count, void*) { return size * count; }

std::string InfoString(CURL* handle, CURLINFO info) {
    char* text = nullptr;
    if (curl_easy_getinfo(handle, info, &text) != CURLE_OK || text == nullptr) return {};
    return text;
}

}  // namespace download_detail
