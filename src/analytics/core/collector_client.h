#pragma once
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace usage_analytics {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct CollectorResponse {
    long status = -1;    // the HTTP status, or -1 when the transfer itself failed
    std::string body;    // the response body (its first kMaxAnswerBytes), or the transfer error text
    HeaderList headers;  // response header lines split at their first ':' (kept, not used)
    // The request went out whole and its time limit (or the send limit) passed before the
    // answer came: the collector may have taken it.
    bool unanswered = false;
};

// One POST per call to the collection service: 3-second total timeout, redirects not
// followed, and the server's certificate and host name checked against the system's trust
// store (records carry the user's identity and must not go to whoever sits on the path).
// Only http and https addresses, and https only when a trust store was found.
class CollectorClient {
public:
    static constexpr long kTimeoutMs = 3000;
    // The most of an answer's body that is read; a longer one is cut there, its status kept.
    static constexpr size_t kMaxAnswerBytes = 8 * 1024;
    static constexpr const char* kUserAgent = "MorvikAnalytics CPP SDK 0.9";

    explicit CollectorClient(std::string url) : url_(std::move(url)) {}
    const std::string& Url() const { return url_; }

    // Throws std::runtime_error("Couldn't initialize curl handle") when no transfer can be made.
    CollectorResponse Post(const std::string& url, const std::string& body, const std::string& contentType,
                           const HeaderList& extraHeaders) const;

private:
    std::string url_;
};

// Until LiftSendLimit, no POST lasts past `deadline`: one under way is ended when it comes,
// a later one gets only the time that is left, and one after it is not attempted (status -1).
// The end of a run waits so long at most for a collector, or a proxy, that does not answer;
// what is unsent stays staged for the next run.
void LimitSendsUntil(std::chrono::steady_clock::time_point deadline);
void LiftSendLimit();

// The POST body of a batch: "data_list=" + percent-encoded base64 of the gzip (level 9) of
// the batch text + "&gzip=1". Nothing (with an error line) when compression fails.
std::optional<std::string> EncodeBatch(const std::string& batchText);

// The three steps of EncodeBatch, each on its own.
std::optional<std::string> GzipLevel9(const std::string& data);
std::string Base64(const std::string& bytes);
std::string PercentEncode(const std::string& text);

// What became of a batch: taken (HTTP 200 exactly), not taken (any other answer, or no
// request went out whole), or sent without an answer in time, when the collector may hold it.
enum class SendOutcome { kDelivered, kRefused, kUnanswered };

// Encodes and posts one batch. Updates the last-send flag whenever the POST was attempted.
SendOutcome SendBatch(const CollectorClient& collector, const std::string& batchText);

}  // namespace usage_analytics
