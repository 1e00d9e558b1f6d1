// Setting up a libcurl handle: the result is the first option that fails.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "download/curl_common.h"

namespace {

using download_detail::CurlOptions;

// An option number no libcurl knows: setting it fails with CURLE_UNKNOWN_OPTION.
constexpr auto kUnknownOption = static_cast<CURLoption>(99999);

struct Handle {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl{curl_easy_init(), &curl_easy_cleanup};
};

TEST(CurlOptionsTest, TheFirstFailingOptionGivesTheResult) {
    Handle h;
    ASSERT_NE(h.curl, nullptr);
    // Each step is a real libcurl call, taken in the order given.
    using Step = CURLcode (*)(CURL*);
    const Step ok = [](CURL* c) { return curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L); };
    const Step badArgument = [](CURL* c) { return curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, -1L); };
    const Step unknown = [](CURL* c) { return curl_easy_setopt(c, kUnknownOption, 0L); };
    ASSERT_EQ(badArgument(h.curl.get()), CURLE_BAD_FUNCTION_ARGUMENT);
    ASSERT_EQ(unknown(h.curl.get()), CURLE_UNKNOWN_OPTION);
    // Mixed bitwise, these two codes (43 | 48) would give 59, CURLE_SSL_CIPHER: an error that
    // never happened.

    struct Case {
        const char* what;
        std::vector<Step> steps;
        CURLcode want;
    } cases[] = {
        {"all set", {ok, ok}, CURLE_OK},
        {"one failure after successes", {ok, ok, badArgument}, CURLE_BAD_FUNCTION_ARGUMENT},
        {"a later failure does not hide the first", {ok, badArgument, unknown}, CURLE_BAD_FUNCTION_ARGUMENT},
        {"nor the other way round", {unknown, ok, badArgument}, CURLE_UNKNOWN_OPTION},
        {"a success after a failure does not clear it", {unknown, ok}, CURLE_UNKNOWN_OPTION},
    };
    for (const auto& c : cases) {
        CurlOptions options(h.curl.get());
        for (const Step step : c.steps) options.Keep(step(h.curl.get()));
        EXPECT_EQ(options.Result(), c.want) << c.what;
    }
}

// The same through Set, and through the options every package transfer carries: a low-speed
// limit that libcurl refuses fails the set-up with libcurl's own code.
TEST(CurlOptionsTest, SetAndTheTransferOptionsReportTheFirstFailure) {
    Handle h;
    ASSERT_NE(h.curl, nullptr);
    EXPECT_EQ(CurlOptions(h.curl.get()).Set(CURLOPT_LOW_SPEED_LIMIT, -1L).Set(kUnknownOption, 0L).Result(),
              CURLE_BAD_FUNCTION_ARGUMENT);
    EXPECT_EQ(CurlOptions(h.curl.get()).Set(kUnknownOption, 0L).Set(CURLOPT_LOW_SPEED_LIMIT, -1L).Result(),
              CURLE_UNKNOWN_OPTION);

    DownloadTuning tuning;
    const download_detail::ProgressHook noProgress{nullptr, nullptr};
    EXPECT_EQ(download_detail::ApplyTransferOptions(h.curl.get(), tuning, "http://127.0.0.1/x",
                                                    &download_detail::DiscardBody, nullptr, noProgress, 60),
              CURLE_OK);
    tuning.lowSpeedLimit = -1;
    EXPECT_EQ(download_detail::ApplyTransferOptions(h.curl.get(), tuning, "http://127.0.0.1/x",
                                                    &download_detail::DiscardBody, nullptr, noProgress, 60),
              CURLE_BAD_FUNCTION_ARGUMENT);
}

}  // namespace
