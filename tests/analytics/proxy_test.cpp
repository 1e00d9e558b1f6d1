// Usage batches through a real proxy (tinyproxy on loopback). The collector is addressed by
// a host name that only the proxy can resolve, so a batch that bypasses the proxy is lost
// instead of passing unnoticed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analytics/core/delivery.h"
#include "analytics/core/diagnostics.h"
#include "analytics/core/record_stage.h"
#include "support/prerequisite.h"
#include "support/proxy_environment.h"
#include "support/tiny_proxy.h"
#include "test_support.h"

namespace {

using analytics_test::Collector;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::TinyProxy;

constexpr const char* kCollectorHost = "zentravo-collect.proxy-only.test";

class ProxiedCollectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ZENTRAVO_REQUIRE_PREREQUISITE(TinyProxy::Available(),
                                      "tinyproxy and a private mount namespace (root) are needed");
        usage_analytics::ResetDeliveryState();
    }
    void TearDown() override { usage_analytics::ResetDeliveryState(); }

    std::string CollectorUrl() const {
        return std::string("http://") + kCollectorHost + ":" + std::to_string(collector.Port()) + "/sa?project=pc";
    }

    // Sends three records with these variables in the environment; they are gone again when
    // it returns, so that the collector's inspection requests go direct.
    bool Send(const ScopedEnv::Values& variables) {
        const ScopedEnv environment(variables);
        usage_analytics::RecordStage stage(CollectorUrl(), folder / "staging.txt");
        for (int i = 0; i < 3; ++i) stage.Push("{\"n\":" + std::to_string(i) + "}");
        return stage.FlushAll();
    }

    testsupport::NoProxySettings clean_;
    TempDir folder;
    Collector collector;
};

struct PassCase {
    const char* name;
    const char* variable;
    bool credentials;
};

class ProxiedCollectorPassTest : public ProxiedCollectorTest, public ::testing::WithParamInterface<PassCase> {};

TEST_P(ProxiedCollectorPassTest, BatchArrivesThroughTheProxy) {
    const PassCase c = GetParam();
    TinyProxy proxy({c.credentials ? "user" : "", c.credentials ? "p.ss-w_rd" : "", {kCollectorHost}});
    // Percent-encoded credentials, as a proxy address may carry them.
    const std::string address = proxy.Address(c.credentials ? "us%65r:p%2Ess%2Dw%5Frd" : "");
    EXPECT_TRUE(Send({{c.variable, address}}));
    EXPECT_THAT(collector.Records(), ElementsAre("{\"n\":0}", "{\"n\":1}", "{\"n\":2}"));
    // Every post the collector took came through the proxy (twice, where libcurl first asks
    // which authentication scheme the proxy wants).
    EXPECT_EQ(collector.Stat("posts"), 1);
    EXPECT_GE(proxy.RequestsFor(kCollectorHost), 1);
}

INSTANTIATE_TEST_SUITE_P(Rows, ProxiedCollectorPassTest,
                         ::testing::Values(PassCase{"LowerCase", "http_proxy", false},
                                           PassCase{"UpperCase", "HTTP_PROXY", false},
                                           PassCase{"AllProxy", "all_proxy", false},
                                           PassCase{"WithCredentials", "http_proxy", true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct RefusalCase {
    const char* name;
    const char* userInfo;
    const char* reason;
};

class ProxiedCollectorRefusalTest : public ProxiedCollectorTest, public ::testing::WithParamInterface<RefusalCase> {};

// The error line names the proxy's demand (never the password), the records stay for a later
// send, and nothing reached the collector.
TEST_P(ProxiedCollectorRefusalTest, ErrorNamesTheProxyAuthentication) {
    const RefusalCase c = GetParam();
    TinyProxy proxy({"user", "p.ss-w_rd", {kCollectorHost}});
    usage_analytics::DiagnosticsCapture capture;
    EXPECT_FALSE(Send({{"http_proxy", proxy.Address(c.userInfo)}}));
    EXPECT_FALSE(usage_analytics::LastSendOk());
    std::string errors;
    for (const auto& line : capture.Errors()) errors += line + "\n";
    EXPECT_THAT(errors, HasSubstr("requires authentication (HTTP 40"));
    EXPECT_THAT(errors, HasSubstr(c.reason));
    EXPECT_THAT(errors, ::testing::Not(HasSubstr("wrong-secret")));
    EXPECT_EQ(collector.Stat("posts"), 0);
    EXPECT_EQ(analytics_test::ReadFile(folder / "staging.txt"), "{\"n\":0}\n{\"n\":1}\n{\"n\":2}\n");
}

INSTANTIATE_TEST_SUITE_P(Rows, ProxiedCollectorRefusalTest,
                         ::testing::Values(RefusalCase{"NoCredentials", "", "requires authentication (HTTP 407)"},
                                           // tinyproxy answers wrong credentials with 401 once it has asked for them.
                                           RefusalCase{"WrongCredentials", "user:wrong-secret", "user:***@127.0.0.1"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
