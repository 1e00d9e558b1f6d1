// The diagnostic lines the downloaders write, as a developer reading the debugger channel
// sees them: the function tag and the message of each step, in order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "download/curl_downloader.h"
#include "download/mt_curl_downloader.h"
#include "download_test_support.h"
#include "support/stderr_capture.h"

namespace {

using dltest::MiB;

// Each expected fragment is found after the one before it.
void ExpectInOrder(const std::string& log, const std::vector<std::string>& fragments) {
    size_t at = 0;
    for (const std::string& f : fragments) {
        const size_t found = log.find(f, at);
        ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << f << "\n" << log;
        at = found + f.size();
    }
}

class DownloadLogTest : public dltest::ServedFolderTest {
protected:
    void SetUp() override {
        dltest::WriteRandomFile(root / "pkg.bin", 3 * MiB + 5);
        digest = dltest::Md5sum(root / "pkg.bin");
    }
    std::string digest;
};

TEST_F(DownloadLogTest, SingleStreamAttemptsAndTheirResults) {
    service.SetFaults(R"([{"method": "GET", "status": 503, "times": 1}])");
    std::string log;
    {
        testsupport::StderrCapture capture;
        CCurlDownloader downloader(recorder.Callback(), service.Url("/dl/pkg.bin"), out / "pkg.exe",
                                   dltest::FastTuning(pauses));
        downloader.Start();
        ASSERT_TRUE(recorder.WaitForFinal());
        log = capture.Take();
    }
    EXPECT_EQ(recorder.All().back().code, DL_CODE_SUCCESS);
    ExpectInOrder(log, {"(CurlClient::Start)<", ">: start download", ": error:22:", "end download",
                        "(CCurlDownloader::dlThreadFun)<", ">: CurlDownLoader Code=22", "(CurlClient::Start)<",
                        ">: start download", ": error:0:No error", "end download"});
}

TEST_F(DownloadLogTest, SegmentedProbeRangesAndJoin) {
    std::string log;
    {
        testsupport::StderrCapture capture;
        CMTCurlDownloader downloader(recorder.Callback(), service.Url("/dl/pkg.bin"), out / "pkg.exe",
                                     dltest::FastTuning(pauses));
        downloader.Start();
        ASSERT_TRUE(recorder.WaitForFinal());
        log = capture.Take();
    }
    EXPECT_EQ(recorder.All().back().code, DL_CODE_SUCCESS);
    ExpectInOrder(log, {"(CMTCurlDownloader::Start_Down)<", ">: start download",
                        ">: Download File real url " + service.Url("/" + digest + "/pkg.bin"),
                        ">: Download File Length 3145733", ">: finish recv"});
}

}  // namespace
