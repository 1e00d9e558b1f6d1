#include "download/curl_common.h"

#include <strings.h>

#include <cstdlib>
#include <ctime>

#include "base/debug_log.h"
#include "download/streaming_digest.h"
#include "platform/proxy_settings.h"
#include "platform/text.h"
#include "platform/trust_store.h"

namespace download_detail {

int64_t SystemWallClockSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

CURLcode ApplyCommonOptions(CURL* handle, const DownloadTuning& tuning) {
    // The tuning's bundle, when given, is the whole trust store.
    const platform::TrustStore store =
        tuning.caFile.empty() ? platform::SystemTrustStore() : platform::TrustStore{tuning.caFile, ""};
    const std::string protocols = platform::SchemesVerifiableWith(store, "http,https,file");
    const std::string redirectProtocols = platform::SchemesVerifiableWith(store, "http,https");
    // The part of the store that is not there is set to none, as libcurl would otherwise keep
    // the places it was built with: a build without them behaves as this one.
    return CurlOptions(handle)
        .Set(CURLOPT_NOSIGNAL, 1L)
        // The package is stored byte for byte as it comes: a server that compressed it for the
        // way would leave a file that is not the package (and fails its digest every time).
        .Set(CURLOPT_ACCEPT_ENCODING, "identity")
        // A proxy's answer to the tunnel's CONNECT ("200 Connection established") is not the
        // server's: the header functions judge the server's answers only.
        .Set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L)
        .Set(CURLOPT_PROTOCOLS_STR, protocols.c_str())
        .Set(CURLOPT_REDIR_PROTOCOLS_STR, redirectProtocols.c_str())
        .Set(CURLOPT_SSL_VERIFYPEER, 1L)
        .Set(CURLOPT_SSL_VERIFYHOST, 2L)
        .Set(CURLOPT_CAINFO, store.file.empty() ? nullptr : store.file.c_str())
        .Set(CURLOPT_CAPATH, store.folder.empty() ? nullptr : store.folder.c_str())
        .Result();
}

CURLcode ApplyProbeOptions(CURL* handle, const DownloadTuning& tuning, const std::string& url,
                           const ProgressHook& progress) {
    return CurlOptions(handle)
        .Keep(ApplyCommonOptions(handle, tuning))
        .Set(CURLOPT_URL, url.c_str())
        .Keep(ApplyProxy(handle, url))
        .Set(CURLOPT_NOBODY, 1L)
        .Set(CURLOPT_WRITEFUNCTION, &DiscardBody)
        .Set(CURLOPT_CONNECTTIMEOUT_MS, tuning.connectTimeoutMs)
        .Set(CURLOPT_TIMEOUT_MS, tuning.probeAnswerTimeoutMs)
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
        .Keep(ApplyProxy(handle, url))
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

CURLcode ApplyProxy(CURL* handle, const std::string& url) {
    const platform::ProxyDecision decision = platform::ProxyForUrl(url);
    const char* source = decision.source == platform::ProxyDecision::Source::Environment ? "environment"
                         : decision.source == platform::ProxyDecision::Source::Desktop   ? "desktop"
                                                                                         : "none";
    if (decision.proxy.empty()) {
        MV_LOG("proxy for %s: direct (%s)", url.c_str(), source);
    } else {
        MV_LOG("proxy for %s: %s (%s)", url.c_str(), platform::RedactProxyCredentials(decision.proxy).c_str(), source);
    }
    // Whatever scheme the proxy asks for (Basic, Digest, NTLM, ...); the credentials come
    // from the proxy address, where libcurl decodes their percent-encoding.
    return CurlOptions(handle)
        .Set(CURLOPT_PROXY, decision.proxy.c_str())
        .Set(CURLOPT_NOPROXY, "")
        .Set(CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_ANY))
        .Result();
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
        MV_LOG(
            "the proxy refused the transfer: authentication required (HTTP %ld); the proxy address carries "
            "no credentials or wrong ones",
            answered);
    }
    return refused;
}

void LogMissingDigest(const std::string& url) {
    MV_LOG("WARNING: NO DIGEST - the address %s carries no MD5 digest; the package cannot be checked", url.c_str());
}

std::optional<long> AnswerStatus(std::string_view line) {
    if (line.substr(0, 5) != "HTTP/") return std::nullopt;
    const size_t blank = line.find(' ');
    if (blank == std::string_view::npos) return 0L;
    return std::strtol(std::string(line.substr(blank + 1)).c_str(), nullptr, 10);
}

std::optional<std::string_view> HeaderValue(std::string_view line, std::string_view name) {
    if (line.size() < name.size() || strncasecmp(line.data(), name.data(), name.size()) != 0) return std::nullopt;
    return platform::Trim(line.substr(name.size()));
}

size_t DiscardBody(char*, size_t size, size_t count, void*) { return size * count; }

std::string InfoString(CURL* handle, CURLINFO info) {
    char* text = nullptr;
    if (curl_easy_getinfo(handle, info, &text) != CURLE_OK || text == nullptr) return {};
    return text;
}

size_t BoundedSink::Write(char* data, size_t size, size_t count, void* sink) {
    auto* self = static_cast<BoundedSink*>(sink);
    const size_t bytes = size * count;
    if (static_cast<int64_t>(bytes) > self->room) {
        self->overrun = true;
        return 0;
    }
    const size_t written = std::fwrite(data, 1, bytes, self->file);
    self->room -= static_cast<int64_t>(written);
    self->position += static_cast<int64_t>(written);
    // The digest reads what the system holds: nothing may wait in the stream's buffer.
    if (self->digest != nullptr && written == bytes && std::fflush(self->file) == 0) {
        self->digest->Written(0, self->position);
    }
    return written;
}

}  // namespace download_detail
