// Without a CA bundle of their own, the downloaders trust the system's store, and the
// environment names it: a bundle in SSL_CERT_FILE, a folder of hashed certificates in
// SSL_CERT_DIR. A bundle that lacks the server's issuer refuses the server before it sees a
// request. The store is found once per process, so every case runs the download tool as a
// process of its own, in the environment the case sets.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <tuple>

#include "download_test_support.h"
#include "support/certificates.h"
#include "support/command_output.h"
#include "support/proxy_environment.h"
#include "support/without_trust_store.h"

namespace {

using testsupport::ScopedEnv;
using testsupport::TempDir;

enum class Trust { ServerBundleInFile, ServerFolderInDir, OtherBundleInFile };

const char* TrustName(Trust trust) {
    switch (trust) {
        case Trust::ServerBundleInFile:
            return "ServerBundleInCertFile";
        case Trust::ServerFolderInDir:
            return "ServerFolderInCertDir";
        default:
            return "OtherBundleInCertFile";
    }
}

// Runs the download tool, after `prefix` (a command that runs the rest) when one is given; its
// output is the reports and the diagnostic lines.
testsupport::CommandOutput RunDownloadTool(int type, const std::string& url, const std::string& destination,
                                           const std::string& prefix = "") {
    return testsupport::RunCommand(prefix + "'" + DOWNLOAD_TOOL + "' --quiet --type " + std::to_string(type) + " '" +
                                   url + "' '" + destination + "' 2>&1");
}

class SystemTrustTest : public ::testing::TestWithParam<std::tuple<int, Trust>> {
protected:
    static void SetUpTestSuite() {
        serverFolder = new TempDir;
        otherFolder = new TempDir;
        server = new dltest::Certificate(dltest::MakeSelfSignedCertificate(*serverFolder));
        other = new dltest::Certificate(dltest::MakeSelfSignedCertificate(*otherFolder));
        hashed = new std::string(testsupport::MakeHashedFolder(*serverFolder, "hashed", server->cert));
    }
    static void TearDownTestSuite() {
        delete hashed;
        delete other;
        delete server;
        delete otherFolder;
        delete serverFolder;
    }

    // SSL_CERT_FILE and SSL_CERT_DIR as the case has them, the other one unset.
    static ScopedEnv::Values TrustEnvironment(Trust trust) {
        switch (trust) {
            case Trust::ServerBundleInFile:
                return {{"SSL_CERT_FILE", server->cert}, {"SSL_CERT_DIR", std::nullopt}};
            case Trust::ServerFolderInDir:
                return {{"SSL_CERT_FILE", std::nullopt}, {"SSL_CERT_DIR", *hashed}};
            default:
                return {{"SSL_CERT_FILE", other->cert}, {"SSL_CERT_DIR", std::nullopt}};
        }
    }

    static TempDir* serverFolder;
    static TempDir* otherFolder;
    static dltest::Certificate* server;
    static dltest::Certificate* other;
    static std::string* hashed;
    TempDir root;
    TempDir out;
    testsupport::NoProxySettings noProxy;
    dltest::DownloadService service{root.path(), server};
};

TempDir* SystemTrustTest::serverFolder = nullptr;
TempDir* SystemTrustTest::otherFolder = nullptr;
dltest::Certificate* SystemTrustTest::server = nullptr;
dltest::Certificate* SystemTrustTest::other = nullptr;
std::string* SystemTrustTest::hashed = nullptr;

TEST_P(SystemTrustTest, TheServerIsTrustedExactlyWhenTheNamedStoreHoldsItsIssuer) {
    const auto [type, trust] = GetParam();
    // The single stream wants a package of at least 1 MiB.
    dltest::WriteRandomFile(root / "pkg.bin", 1100000);
    const std::string destination = out / "pkg.exe";
    testsupport::CommandOutput run;
    {
        ScopedEnv env(TrustEnvironment(trust));
        run = RunDownloadTool(type, service.Url("/dl/pkg.bin"), destination);
    }
    if (trust == Trust::OtherBundleInFile) {
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_NE(run.output.find("DL_CODE_FAIL"), std::string::npos) << run.output;
        EXPECT_TRUE(service.Log().empty()) << "a refused server sees no request";
        EXPECT_FALSE(dltest::Exists(destination));
    } else {
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(dltest::Md5sum(destination), dltest::Md5sum(root / "pkg.bin"));
    }
}

INSTANTIATE_TEST_SUITE_P(Downloaders, SystemTrustTest,
                         ::testing::Combine(::testing::Values(1, 2, 3),
                                            ::testing::Values(Trust::ServerBundleInFile, Trust::ServerFolderInDir,
                                                              Trust::OtherBundleInFile)),
                         [](const auto& info) {
                             const int type = std::get<0>(info.param);
                             return std::string(type == 1   ? "SingleStream"
                                                : type == 2 ? "UrlMoniker"
                                                            : "Segmented") +
                                    TrustName(std::get<1>(info.param));
                         });

// Where the system has no trust store at all, an https address is refused as one that the
// downloaders do not take, before anything is sent: never fetched unchecked. http works as
// before.
TEST(NoTrustStoreTest, HttpsIsRefusedAndHttpStillWorks) {
    const std::string withoutStore = testsupport::WithoutTrustStorePrefix();
    if (withoutStore.empty()) GTEST_SKIP() << "this system allows no user and mount namespace";
    testsupport::NoProxySettings noProxy;
    ScopedEnv noVariables{{"SSL_CERT_FILE", std::nullopt}, {"SSL_CERT_DIR", std::nullopt}};
    TempDir certs;
    TempDir root;
    TempDir out;
    const dltest::Certificate certificate = dltest::MakeSelfSignedCertificate(certs);
    dltest::DownloadService secure(root.path(), &certificate);
    dltest::DownloadService plain(root.path());
    dltest::WriteRandomFile(root / "pkg.bin", 1100000);
    const std::string digest = dltest::Md5sum(root / "pkg.bin");
    // What tells an address refused for its scheme: the single stream logs libcurl's text,
    // the moniker reports INET_E_INVALID_URL; the segmented downloader only fails.
    const struct {
        int type;
        std::string refusal;
    } downloaders[] = {
        {1, curl_easy_strerror(CURLE_UNSUPPORTED_PROTOCOL)},
        {2, "DL_CODE_FAIL " + std::to_string(static_cast<double>(static_cast<int32_t>(0x800C0002u)))},
        {3, "DL_CODE_FAIL"},
    };
    for (const auto& [type, refusal] : downloaders) {
        SCOPED_TRACE("download type " + std::to_string(type));
        const std::string destination = out / ("pkg" + std::to_string(type) + ".exe");
        const testsupport::CommandOutput refused =
            RunDownloadTool(type, secure.Url("/dl/pkg.bin"), destination, withoutStore);
        EXPECT_EQ(refused.exitCode, 1) << refused.output;
        EXPECT_NE(refused.output.find(refusal), std::string::npos) << refused.output;
        EXPECT_TRUE(secure.Log().empty());
        EXPECT_FALSE(dltest::Exists(destination));

        const testsupport::CommandOutput fetched =
            RunDownloadTool(type, plain.Url("/dl/pkg.bin"), destination, withoutStore);
        EXPECT_EQ(fetched.exitCode, 0) << fetched.output;
        EXPECT_EQ(dltest::Md5sum(destination), digest);
    }
}

}  // namespace
