#include "download/curl_common.h"

#include <ctime>

#include "base/debug_log.h"
#include "platform/proxy_settings.h"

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

int ApplyProxy(CURL* handle, const std::string& url) {
    const platform::ProxyDecision decision = platform::ProxyForUrl(url);
    const char* source = decision.source == platform::ProxyDecision::Source::Environment ? "environment"
                         : decision.source == platform::ProxyDecision::Source::Desktop   ? "desktop"
                                                                                          : "none";
    if (decision.proxy.empty()) {
        MV_LOG("proxy for %s: direct (%s)", url.c_str(), source);
    } else {
        MV_LOG("proxy for %s: %s (%s)", url.c_str(), platform::RedactProxyCredentials(decision.proxy).c_str(), source);
    }
    int result = curl_easy_setopt(handle, CURLOPT_PROXY, decision.proxy.c_str());
    result |= curl_easy_setopt(handle, CURLOPT_NOPROXY, "");
    // Whatever scheme the proxy asks for (Basic, Digest, NTLM, ...); the credentials come
    // from the proxy address, where libcurl decodes their percent-encoding.
    result |= curl_easy_setopt(handle, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_ANY));
    return result;
}

bool ProxyRefusedAuthentication(CURL* handle) {
    long connectStatus = 0;
    long status = 0;
    long challenged = 0;
    curl_easy_getinfo(handle, CURLINFO_HTTP_CONNECTCODE, &connectStatus);
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(handle, CURLINFO_PROXYAUTH_AVAIL, &challenged);
    // Through a tunnel, only the answer to the CONNECT is the proxy's own.
    const long answered = connectStatus != 0 ? connectStatus : status;
    const bool refused = answered == 407 || (answered == 401 && (connectStatus != 0 || challenged != 0));
    if (refused) {
        MV_LOG("the proxy refused the transfer: authentication required (HTTP %ld); the proxy address carries "
               "no credentials or wrong ones",
               answered);
    }
    return refused;
}

size_t DiscardBody(char*, size_t size, size_t count, void*) { return size * count; }

std::string InfoString(CURL* handle, CURLINFO info) {
    char* text = nullptr;
    if (curl_easy_getinfo(handle, info, &text) != CURLE_OK || text == nullptr) return {};
    return text;
}

}  // namespace download_detail
