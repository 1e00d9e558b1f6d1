// The collector client trusts the system's store, as the environment names it: a bundle in
// SSL_CERT_FILE, a folder of hashed certificates in SSL_CERT_DIR. A bundle without the
// collector's issuer refuses it before a batch is sent. The store is found once per process,
// so each case posts from a helper process started in the environment the case sets.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

#include "support/certificates.h"
#include "support/command_output.h"
#include "support/proxy_environment.h"
#include "support/without_trust_store.h"
#include "test_support.h"

namespace {

using testsupport::ScopedEnv;
using testsupport::TempDir;

// Posts from the helper, after `prefix` (a command that runs the rest) when one is given; its
// output is the answer line ("<status> <body>").
testsupport::CommandOutput PostFromOwnProcess(const std::string& url, const std::string& prefix = "") {
    return testsupport::RunCommand(prefix + "'" + COLLECTOR_POST + "' '" + url + "' 2>/dev/null");
}

TEST(CollectorSystemTrustTest, TheCollectorIsTrustedExactlyWhenTheNamedStoreHoldsItsIssuer) {
    testsupport::NoProxySettings noProxy;
    TempDir serverFolder;
    TempDir otherFolder;
    const testsupport::Certificate server = testsupport::MakeSelfSignedCertificate(serverFolder);
    const testsupport::Certificate other = testsupport::MakeSelfSignedCertificate(otherFolder);
    const std::string hashed = testsupport::MakeHashedFolder(serverFolder, "hashed", server.cert);
    analytics_test::Collector collector({"--cert", server.cert, "--key", server.key});

    const std::string refused = std::string("-1 ") + curl_easy_strerror(CURLE_PEER_FAILED_VERIFICATION) + "\n";
    const struct {
        const char* what;
        std::optional<std::string> certFile;
        std::optional<std::string> certDir;
        std::string answer;
        int posts;  // how many batches reach the collector
    } cases[] = {
        {"the server's bundle in SSL_CERT_FILE", server.cert, std::nullopt, "200 ok\n", 1},
        {"a hashed folder with the server's certificate in SSL_CERT_DIR", std::nullopt, hashed, "200 ok\n", 1},
        {"another bundle in SSL_CERT_FILE", other.cert, std::nullopt, refused, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int before = collector.Stat("posts");
        testsupport::CommandOutput posted;
        {
            ScopedEnv env{{"SSL_CERT_FILE", c.certFile}, {"SSL_CERT_DIR", c.certDir}};
            posted = PostFromOwnProcess(collector.Url());
        }
        EXPECT_EQ(posted.output, c.answer);
        EXPECT_EQ(posted.exitCode, c.posts == 1 ? 0 : 1);
        EXPECT_EQ(collector.Stat("posts") - before, c.posts);
    }
}

// Where the system has no trust store at all, an https collector is refused as an address
// the client does not take, before anything is sent; an http one still gets its batch.
TEST(CollectorSystemTrustTest, WithoutAStoreHttpsIsRefusedAndHttpStillWorks) {
    const std::string withoutStore = testsupport::WithoutTrustStorePrefix();
    if (withoutStore.empty()) GTEST_SKIP() << "this system allows no user and mount namespace";
    testsupport::NoProxySettings noProxy;
    ScopedEnv noVariables{{"SSL_CERT_FILE", std::nullopt}, {"SSL_CERT_DIR", std::nullopt}};
    TempDir certs;
    const testsupport::Certificate certificate = testsupport::MakeSelfSignedCertificate(certs);
    analytics_test::Collector secure({"--cert", certificate.cert, "--key", certificate.key});
    analytics_test::Collector plain;

    const testsupport::CommandOutput refused = PostFromOwnProcess(secure.Url(), withoutStore);
    EXPECT_EQ(refused.output, std::string("-1 ") + curl_easy_strerror(CURLE_UNSUPPORTED_PROTOCOL) + "\n");
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(secure.Stat("posts"), 0);

    const testsupport::CommandOutput sent = PostFromOwnProcess(plain.Url(), withoutStore);
    EXPECT_EQ(sent.output, "200 ok\n");
    EXPECT_EQ(sent.exitCode, 0);
    EXPECT_EQ(plain.Stat("posts"), 1);
}

}  // namespace
