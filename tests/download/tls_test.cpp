#include <gtest/gtest.h>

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
    std::unique_ptr<CDownloader> Make(Recorder& recorder, const std::string& destination, bool trusted) {
        DownloadTuning tuning = dltest::FastTuning(pauses);
        if (trusted) tuning.caFile = certificate->cert;
        const std::string url = service.Url("/dl/pkg.bin");
        switch (GetParam()) {
            case 2:
                return std::make_unique<CWinDownloader>(recorder.Callback(), url, destination, tuning);
            case 3:
                return std::make_unique<CMTCurlDownloader>(recorder.Callback(), url, destination, tuning);
            default:
                return std::make_unique<CCurlDownloader>(recorder.Callback(), url, destination, tuning);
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

INSTANTIATE_TEST_SUITE_P(Downloaders, TlsTest, ::testing::Values(1, 2, 3), [](const auto& info) {
    return std::string(info.param == 1 ? "single_stream" : info.param == 2 ? "url_moniker" : "segmented");
});

}  // namespace
