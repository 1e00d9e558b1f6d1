#include <gtest/gtest.h>

#include <cstdio>

#include "download/curl_downloader.h"
#include "download/mt_curl_downloader.h"
#include "download/win_downloader.h"
#include "download_test_support.h"

namespace {

using dltest::DownloadService;
using dltest::PauseRecorder;
using dltest::Recorder;
using testsupport::TempDir;

// Every downloader verifies the server: a self-signed certificate is refused unless it is the
// CA bundle the downloader was given. A refused server never sees a request.
class TlsTest : public ::testing::TestWithParam<int> {
protected:
    static void SetUpTestSuite() {
        certs = new TempDir;
        certificate = new dltest::Certificate(dltest::MakeSelfSignedCertificate(*certs));
    }
    static void TearDownTestSuite() {
        delete certificate;
        delete certs;
    }
    std::unique_ptr<CDownloader> Make(Recorder& recorder, const std::string& destination, bool trusted,
                                      const std::string& url = {}) {
        DownloadTuning tuning = dltest::FastTuning(pauses);
        if (trusted) tuning.caFile = certificate->cert;
        const std::string start = url.empty() ? service.Url("/dl/pkg.bin") : url;
        switch (GetParam()) {
            case 2:
                return std::make_unique<CWinDownloader>(recorder.Callback(), start, destination, tuning);
            case 3:
                return std::make_unique<CMTCurlDownloader>(recorder.Callback(), start, destination, tuning);
            default:
                return std::make_unique<CCurlDownloader>(recorder.Callback(), start, destination, tuning);
        }
    }
    static TempDir* certs;
    static dltest::Certificate* certificate;
    TempDir root;
    TempDir out;
    PauseRecorder pauses;
    DownloadService service{root.path(), certificate};
};

TempDir* TlsTest::certs = nullptr;
dltest::Certificate* TlsTest::certificate = nullptr;

TEST_P(TlsTest, UntrustedCertificateIsRefused) {
    dltest::WriteRandomFile(root / "pkg.bin", 1100000);
    Recorder recorder;
    auto downloader = Make(recorder, out / "pkg.exe", false);
    downloader->Start();
    ASSERT_TRUE(recorder.WaitForFinal());
    EXPECT_EQ(recorder.All().back().code, DL_CODE_FAIL);
    // Single stream: the probes learn no length (-998 on every attempt); moniker:
    // INET_E_INVALID_CERTIFICATE; segmented: the probe fails.
    const double expected = GetParam() == 1   ? -998.0
                            : GetParam() == 2 ? static_cast<double>(static_cast<int32_t>(0x800C0019u))
                                              : 0.0;
    EXPECT_EQ(recorder.All().back().value, expected);
    EXPECT_TRUE(service.Log().empty());
    EXPECT_FALSE(dltest::Exists(out / "pkg.exe"));
}

TEST_P(TlsTest, CertificateFromTheGivenCaBundleIsAccepted) {
    dltest::WriteRandomFile(root / "pkg.bin", 1100000);
    const std::string digest = dltest::Md5sum(root / "pkg.bin");
    Recorder recorder;
    auto downloader = Make(recorder, out / "pkg.exe", true);
    downloader->Start();
    ASSERT_TRUE(recorder.WaitForFinal());
    EXPECT_EQ(recorder.All().back().code, DL_CODE_SUCCESS);
    EXPECT_EQ(dltest::Md5sum(out / "pkg.exe"), digest);
}

// Whether a downloaded package may run depends on who could have chosen it: over plain http
// anyone on the path can answer with a file of their own and its digest, or with none. Only
// a digest from the start address (the settings') or from an https answer vouches for
// plain-http bytes. The same package over each way, from an https and a plain service.
TEST_P(TlsTest, OnlyPackagesThatNoPlainHttpAnswerChoseMayRun) {
    dltest::WriteRandomFile(root / "pkg.bin", 1100000);
    const std::string digest = dltest::Md5sum(root / "pkg.bin");
    DownloadService plain(root.path());
    struct Case {
        const char* name;
        std::string url;
        bool mayRun;
    };
    const Case cases[] = {
        {"plain http, no digest", plain.Url("/pkg.bin"), false},
        {"plain http, the digest in the start address", plain.Url("/" + digest + "/pkg.bin"), true},
        {"plain http, the digest from a plain-http redirect", plain.Url("/dl/pkg.bin"), false},
        {"https, no digest", service.Url("/pkg.bin"), true},
        {"https, the digest from an https redirect", service.Url("/dl/pkg.bin"), true},
        {"https redirect to plain-http bytes with their digest", service.Url("/to-plain/pkg.bin"), true},
        {"plain-http redirect to an https address with a digest", plain.Url("/to-https/pkg.bin"), false},
    };
    service.SetFaults(R"([{"path": "/to-plain/", "location": ")" + plain.Url("/" + digest + "/pkg.bin") + R"("}])");
    plain.SetFaults(R"([{"path": "/to-https/", "location": ")" + service.Url("/" + digest + "/pkg.bin") + R"("}])");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        const std::string destination = out / "pkg.exe";
        {
            auto downloader = Make(recorder, destination, true, c.url);
            downloader->Start();
            ASSERT_TRUE(recorder.WaitForFinal());
            ASSERT_EQ(recorder.All().back().code, DL_CODE_SUCCESS);
            EXPECT_EQ(MayRunPackage(downloader->Origin()), c.mayRun);
            EXPECT_EQ(dltest::Md5sum(destination), digest);
        }
        std::remove(destination.c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(Downloaders, TlsTest, ::testing::Values(1, 2, 3), [](const auto& info) {
    return std::string(info.param == 1 ? "single_stream" : info.param == 2 ? "url_moniker" : "segmented");
});

}  // namespace
