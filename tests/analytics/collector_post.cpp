// Test helper: posts one batch of one record to the collector address in argv[1] through the
// analytics library's client, in a process of its own (the trust store is found once per
// process, from the environment the process was started with). Prints the answer as one
// line, "<status> <body>" (status -1 and libcurl's error text when the transfer failed), and
// exits 0 when the collector answered 200.
#include <curl/curl.h>

#include <cstdio>

#include "analytics/core/collector_client.h"

int main(int argc, char** argv) {
    if (argc != 2 || curl_global_init(CURL_GLOBAL_ALL) != CURLE_OK) return 2;
    const usage_analytics::CollectorClient client(argv[1]);
    const auto body = usage_analytics::EncodeBatch(R"([{"event":"trust"}])");
    if (!body) return 2;
    const usage_analytics::CollectorResponse response = client.Post(client.Url(), *body, "", {});
    std::printf("%ld %s\n", response.status, response.body.c_str());
    curl_global_cleanup();
    return response.status == 200 ? 0 : 1;
}
