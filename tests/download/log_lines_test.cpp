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

namespace {

// A digest-carrying address: every transport takes the digest from the bytes as they come (a resumed
// transfer hashes its kept part first), so the finished package is not read back; only
// where the parts no longer stand for the package (a server that ignores ranges, which the
// segmented download then takes in one stream) is it read back, and the check still holds.
TEST_F(DownloadLogTest, TheDigestIsTakenAsTheBytesCome) {
    dltest::WriteRandomFile(root / "big.bin", 21 * MiB, 4);
    const std::string big = dltest::Md5sum(root / "big.bin");
    struct Case {
        const char* name;
        int type;
        const char* faults;
        bool readBack;
    };
    const Case cases[] = {
        {"single stream", 1, "[]", false},
        {"single stream, cut and resumed", 1, R"([{"method": "GET", "cut_after": 5000000, "times": 1}])", false},
        {"segmented", 3, "[]", false},
        {"segmented, cut and resumed", 3, R"([{"method": "GET", "cut_after": 5000000, "times": 1}])", false},
        {"segmented, ranges ignored", 3, R"([{"method": "GET", "ignore_range": true}])", true},
        {"system transport", 2, "[]", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.Reset();
        service.SetFaults(c.faults);
        std::string log;
        {
            testsupport::StderrCapture capture;
            auto downloader = CreateDownloader(c.type, recorder.Callback(), service.Url("/dl/big.bin"), out / "pkg.exe",
                                               dltest::FastTuning(pauses));
            downloader->Start();
            ASSERT_TRUE(recorder.WaitForFinal());
            downloader.reset();
            log = capture.Take();
        }
        EXPECT_EQ(recorder.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_SUCCESS}));
        EXPECT_EQ(dltest::Md5sum(out / "pkg.exe"), big);
        EXPECT_EQ(log.find("the package is read back") != std::string::npos, c.readBack) << log.substr(0, 3000);
        std::remove((out / "pkg.exe").c_str());
    }
}

}  // namespace
