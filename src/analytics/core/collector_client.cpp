#include "analytics/core/collector_client.h"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <zlib.h>
#include <algorithm>
#include <atomic>
#include <stdexcept>

#include "analytics/core/delivery.h"
#include "analytics/core/diagnostics.h"
#include "platform/proxy_settings.h"
#include "platform/text.h"
#include "platform/trust_store.h"

namespace usage_analytics {
namespace {

// The answer's body, of which no more than kMaxAnswerBytes is kept: nothing of the answer but
// its status is used, and a collector that answers without end must not fill the memory.
struct AnswerBody {
    std::string text;
    bool cut = false;
};

size_t CollectBody(char* data, size_t size, size_t count, void* target) {
    auto* body = static_cast<AnswerBody*>(target);
    const size_t bytes = size * count;
    if (body->text.size() + bytes > CollectorClient::kMaxAnswerBytes) {
        body->cut = true;
        return 0;  // ends the transfer; the status line has arrived
    }
    body->text.append(data, bytes);
    return bytes;
}

size_t CollectHeader(char* data, size_t size, size_t count, void* target) {
    const std::string_view line(data, size * count);
    const std::string_view trimmed = platform::Trim(line);
    if (!trimmed.empty()) {
        auto* headers = static_cast<HeaderList*>(target);
        const size_t colon = trimmed.find(':');
        if (colon == std::string_view::npos) {
            headers->emplace_back(std::string(trimmed), "present");
        } else {
            headers->emplace_back(std::string(platform::Trim(trimmed.substr(0, colon))),
                                  std::string(platform::Trim(trimmed.substr(colon + 1))));
        }
    }
    return size * count;
}

// The send limit as steady-clock nanoseconds since its epoch; 0: none.
std::atomic<int64_t> g_sendDeadline{0};

int64_t SteadyNanoseconds(std::chrono::steady_clock::time_point at) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
}

// Milliseconds left before the send limit; none when there is no limit.
std::optional<long> MillisecondsLeft() {
    const int64_t deadline = g_sendDeadline.load();
    if (deadline == 0) return std::nullopt;
    const int64_t left = deadline - SteadyNanoseconds(std::chrono::steady_clock::now());
    return static_cast<long>(std::max<int64_t>(0, left / 1000000));
}

int AbortPastTheLimit(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const std::optional<long> left = MillisecondsLeft();
    return left && *left == 0 ? 1 : 0;
}

}  // namespace

void LimitSendsUntil(std::chrono::steady_clock::time_point deadline) {
    g_sendDeadline.store(std::max<int64_t>(1, SteadyNanoseconds(deadline)));
}

void LiftSendLimit() { g_sendDeadline.store(0); }

CollectorResponse CollectorClient::Post(const std::string& url, const std::string& body, const std::string& contentType,
                                        const HeaderList& extraHeaders) const {
    const std::optional<long> left = MillisecondsLeft();
    if (left && *left == 0) return CollectorResponse{-1, "no time left to send before the run ends", {}};
    CURL* curl = curl_easy_init();
    if (!curl) throw std::runtime_error("Couldn't initialize curl handle");
    CollectorResponse response;
    curl_slist* headerLines = nullptr;
    if (!contentType.empty()) headerLines = curl_slist_append(headerLines, ("Content-Type: " + contentType).c_str());
    for (const auto& [name, value] : extraHeaders) {
        std::string header = name;
        header += ": ";
        header += value;
        headerLines = curl_slist_append(headerLines, header.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // The proxy the user has set up for this address, or none; libcurl's own reading of the
    // proxy variables must not decide otherwise.
    const platform::ProxyDecision proxy = platform::ProxyForUrl(url);
    curl_easy_setopt(curl, CURLOPT_PROXY, proxy.proxy.c_str());
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "");
    curl_easy_setopt(curl, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_ANY));
    // Peer and host verification always, against the system's trust store; without one an
    // https address is refused (unsupported protocol) rather than posted to unchecked. The
    // part of the store that is not there is set to none, so that the places libcurl was
    // built with play no part.
    const platform::TrustStore& store = platform::SystemTrustStore();
    const std::string protocols = platform::SchemesVerifiableWith(store, "http,https");
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, protocols.c_str());
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_CAINFO, store.file.empty() ? nullptr : store.file.c_str());
    curl_easy_setopt(curl, CURLOPT_CAPATH, store.folder.empty() ? nullptr : store.folder.c_str());
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl, CURLOPT_USERAGENT, kUserAgent);
    if (headerLines) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headerLines);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, left ? std::min(kTimeoutMs, std::max(1L, *left)) : kTimeoutMs);
    // A limit set while this POST is under way ends it too.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &AbortPastTheLimit);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    AnswerBody answer;
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CollectBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &CollectHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &response.headers);
    const CURLcode code = curl_easy_perform(curl);
    response.body = std::move(answer.text);
    if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && answer.cut)) {
        response.status = -1;
        response.body = curl_easy_strerror(code);
        // Only a time limit that ended the wait after the whole request had gone out: a
        // refused or dropped connection, or one ended while the request was still on its
        // way, delivered nothing.
        curl_off_t uploaded = 0;
        curl_easy_getinfo(curl, CURLINFO_SIZE_UPLOAD_T, &uploaded);
        response.unanswered = (code == CURLE_OPERATION_TIMEDOUT || code == CURLE_ABORTED_BY_CALLBACK) &&
                              uploaded == static_cast<curl_off_t>(body.size());
    } else {
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        response.status = status;
    }
    if (!proxy.proxy.empty()) {
        // A proxy that wants credentials, or refused those in its address: 407 to the request
        // or to the tunnel's CONNECT, or 401 once it has asked for them (some proxies answer
        // wrong credentials so). Its page would only hide that reason. The proxy may close
        // the connection while the body is still on its way, so its status counts even when
        // the transfer failed.
        long connectStatus = 0;
        long status = 0;
        long challenged = 0;
        curl_easy_getinfo(curl, CURLINFO_HTTP_CONNECTCODE, &connectStatus);
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_getinfo(curl, CURLINFO_PROXYAUTH_AVAIL, &challenged);
        const long answered = connectStatus != 0 ? connectStatus : status;
        if (answered == 407 || (answered == 401 && (connectStatus != 0 || challenged != 0))) {
            response.body = "proxy " + platform::RedactProxyCredentials(proxy.proxy) +
                            " requires authentication (HTTP " + std::to_string(answered) +
                            "): the proxy address carries no credentials or wrong ones";
        }
    }
    curl_slist_free_all(headerLines);
    curl_easy_cleanup(curl);
    return response;
}

std::optional<std::string> GzipLevel9(const std::string& data) {
    z_stream stream{};
    if (deflateInit2(&stream, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        ReportError("deflateInit2 failed while compressing.");
        return std::nullopt;
    }
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    std::string out;
    char chunk[32768];
    int result = Z_OK;
    do {
        stream.next_out = reinterpret_cast<Bytef*>(chunk);
        stream.avail_out = sizeof chunk;
        result = deflate(&stream, Z_FINISH);
        if (result != Z_OK && result != Z_STREAM_END) {
            ReportError("Exception during zlib compression: (" + std::to_string(result) + ") " +
                        (stream.msg ? stream.msg : ""));
            deflateEnd(&stream);
            return std::nullopt;
        }
        out.append(chunk, sizeof chunk - stream.avail_out);
    } while (result != Z_STREAM_END);
    deflateEnd(&stream);
    return out;
}

std::string Base64(const std::string& bytes) {
    // EVP_EncodeBlock writes 4 characters per 3 bytes (padded) and a terminating zero,
    // without line breaks.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int written =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(written));
    return out;
}

std::string PercentEncode(const std::string& text) {
    // libcurl keeps exactly the unreserved set (letters, digits, - . _ ~) and writes every
    // other byte as %XX with upper-case digits.
    char* escaped = curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size()));
    if (!escaped) throw std::bad_alloc();
    std::string out(escaped);
    curl_free(escaped);
    return out;
}

std::optional<std::string> EncodeBatch(const std::string& batchText) {
    const auto compressed = GzipLevel9(batchText);
    if (!compressed) return std::nullopt;
    return "data_list=" + PercentEncode(Base64(*compressed)) + "&gzip=1";
}

SendOutcome SendBatch(const CollectorClient& collector, const std::string& batchText) {
    const auto body = EncodeBatch(batchText);
    if (!body) return SendOutcome::kRefused;
    const CollectorResponse response = collector.Post(collector.Url(), *body, "", {});
    const bool ok = response.status == 200;
    if (!ok) {
        ReportDebug("[analytics] MorvikAnalytics SDK send failed");
        ReportError("MorvikAnalytics SDK send failed: " + response.body);
    }
    SetLastSendOk(ok);
    if (ok) return SendOutcome::kDelivered;
    return response.unanswered ? SendOutcome::kUnanswered : SendOutcome::kRefused;
}

}  // namespace usage_analytics
