#pragma once
#include <curl/curl.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "download/download_tuning.h"

namespace download_detail {

class StreamingDigest;

// libcurl's receive buffer for package transfers: larger blocks mean fewer write calls.
inline constexpr long kReceiveBufferBytes = 512 * 1024;

// Sets options on a handle one after the other and keeps the result of the first that
// fails, as libcurl reports a failing step itself: a later failure never hides it, and no
// two codes are ever mixed into a number that names neither. Later options are still set.
class CurlOptions {
public:
    explicit CurlOptions(CURL* handle) : handle_(handle) {}

    template <typename Value>
    CurlOptions& Set(CURLoption option, Value value) {
        return Keep(curl_easy_setopt(handle_, option, value));
    }
    // Takes the result of a step done elsewhere into account.
    CurlOptions& Keep(CURLcode result) {
        if (first_ == CURLE_OK) first_ = result;
        return *this;
    }
    CURLcode Result() const { return first_; }

private:
    CURL* handle_;
    CURLcode first_ = CURLE_OK;
};

// Options every transfer of the downloaders carries: no signals (transfers run on worker
// threads), only web and local-file addresses, redirects only to web addresses, and TLS peer
// and host verification on, against the tuning's CA bundle when one is given and the system's
// trust store otherwise. With neither, https is not among the addresses allowed, so that such
// a transfer fails with CURLE_UNSUPPORTED_PROTOCOL. Returns the first failing option's code.
CURLcode ApplyCommonOptions(CURL* handle, const DownloadTuning& tuning);

// A libcurl transfer-information function with its data pointer.
struct ProgressHook {
    curl_xferinfo_callback function;
    void* data;
};

// Options of a header-only probe of `url`: the common options, the proxy for `url` (see
// ApplyProxy), no body, the connect timeout, and the progress hook, which lets a destroyed
// owner end a probe that hangs. Redirects are the caller's choice.
CURLcode ApplyProbeOptions(CURL* handle, const DownloadTuning& tuning, const std::string& url,
                           const ProgressHook& progress);

// Where the body of a transfer goes, and how many more bytes it may take: a body that runs
// past that ends the transfer (the write callback takes nothing) instead of filling the disk.
struct BoundedSink {
    FILE* file = nullptr;
    int64_t room = 0;
    bool overrun = false;
    // When given: told of every block as it reaches the system, `position` being the file's
    // length before the next block.
    StreamingDigest* digest = nullptr;
    int64_t position = 0;
    // libcurl's write callback, with the sink as its data.
    static size_t Write(char* data, size_t size, size_t count, void* sink);
};

// Options of a package transfer from `url`: the common options, the proxy for `url` (see
// ApplyProxy), redirects followed, the body to `write` with `writeData`, the progress hook,
// an HTTP error status as a failure, the receive buffer, the connect timeout, and the
// low-speed rule (tuning.lowSpeedLimit bytes per second for `lowSpeedTimeSeconds`).
CURLcode ApplyTransferOptions(CURL* handle, const DownloadTuning& tuning, const std::string& url,
                              curl_write_callback write, void* writeData, const ProgressHook& progress,
                              long lowSpeedTimeSeconds);

// What a failed attempt costs from a downloader's retry budget: a truncated transfer costs
// half of any other failure, since the next attempt resumes where it stopped.
inline int RetryCost(int result) { return result == CURLE_PARTIAL_FILE ? 1 : 2; }

// The statuses of an answer that a length probe accepts: success and redirection.
inline bool IsSuccessOrRedirect(long status) { return status >= 200 && status <= 399; }

// Sends the transfer to `url` through the proxy that the environment or the desktop names for
// that address, or straight to the server when none does. libcurl's own reading of the proxy
// variables is overridden either way (an empty proxy for direct, an empty exception list),
// so that it cannot decide otherwise. Returns the first failing option's code. Part of the
// probe and transfer options above, so that every handle of the downloaders carries it.
CURLcode ApplyProxy(CURL* handle, const std::string& url);

// Whether the performed transfer ended because its proxy wants credentials or refused the
// ones given: a 407 (only proxies send it), or a 401 to a tunnel's CONNECT or after the proxy
// asked for credentials in this transfer (some proxies answer wrong credentials with 401).
// Credentials do not appear while the run lasts, so such a failure is not worth another
// attempt. Writes the reason to the diagnostic log when it is so.
bool ProxyRefusedAuthentication(CURL* handle);

// Says loudly in the diagnostic log that the package from `url` cannot be checked: its
// address carries no digest.
void LogMissingDigest(const std::string& url);

// Reading the lines that libcurl hands a header function, one line per call.
// The status of a line that opens an answer ("HTTP/1.1 206 Partial Content" gives 206, 0 when
// it names none); none for every other line. Every answer opens so, after a redirect too.
std::optional<long> AnswerStatus(std::string_view line);
// The value of `line` when it is the header `name` (given with its colon, "location:", and
// matched whatever the case), without the blanks around it; none for any other line.
std::optional<std::string_view> HeaderValue(std::string_view line, std::string_view name);

// A write function that accepts and discards every block.
size_t DiscardBody(char* data, size_t size, size_t count, void* user);

// Reads a string information field; empty when it cannot be read.
std::string InfoString(CURL* handle, CURLINFO info);

}  // namespace download_detail
