/*
 * Drives the URL-moniker downloader against a local served folder and judges it by three records:
 * its reports, the server's request log and the pauses it asked for. Each test builds a downloader
 * with Make, calls Start, waits on the recorder for the final report, then inspects what reached
 * the server and the destination. Fault rules set on the service before Start shape each attempt
 * with flipped bytes, cuts, stalls, error statuses or a missing length.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "download/win_downloader.h"
#include "download_test_support.h"

namespace {

using dltest::MiB;

class WinDownloaderTest : public dltest::ServedFolderTest {
protected:
    // Every test starts from a package of 2 MiB + 9 bytes and keeps its MD5 as the reference for
    // the installed file.
    void SetUp() override {
        dltest::WriteRandomFile(root / "pkg.bin", 2 * MiB + 9);
        digest = dltest::Md5sum(root / "pkg.bin");
    }
    std::unique_ptr<CWinDownloader> Make(const std::string& url, const std::string& destination) {
        return std::make_unique<CWinDownloader>(recorder.Callback(), url, destination, dltest::FastTuning(pauses));
    }
    std::string digest;
};

// No probe; the digest of the address the server redirected to is checked, and a mismatch
// fetches the file once more before the run fails: one inverted byte never runs.
TEST_F(WinDownloaderTest, ChecksTheDigestAndFetchesOnceMoreOnAMismatch) {
    struct Case {
        const char* name;
        std::string faults;
        std::vector<int> codes;
        bool installed;
    };
    // The first flip targets only the path holding the digest and only once, so the refetch is
    // intact. The second flip has no "times" and corrupts every fetch, so after one refetch the
    // run ends in DL_CODE_FAIL with no file.
    const Case cases[] = {
        {"intact", "[]", {DL_CODE_START, DL_CODE_SUCCESS}, true},
        {"one byte inverted once",
         R"([{"method": "GET", "path": "/)" + digest + R"(/", "flip": 1000000, "times": 1}])",
         {DL_CODE_START, DL_CODE_MD5_ERROR, DL_CODE_SUCCESS},
         true},
        {"one byte inverted always",
         R"([{"method": "GET", "flip": 1000000}])",
         {DL_CODE_START, DL_CODE_MD5_ERROR, DL_CODE_MD5_ERROR, DL_CODE_FAIL},
         false},
    };
    // The recorder, the request log and the faults are reset per case, so no count or code carries
    // over from the previous case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.Reset();
        service.ClearLog();
        service.SetFaults(c.faults);
        auto downloader = Make(service.Url("/dl/pkg.bin"), out / "pkg.exe");
        downloader->Start();
        ASSERT_TRUE(recorder.WaitForFinal());
        EXPECT_EQ(recorder.Codes(), c.codes);
        // A success and the failure after two mismatches both end with URLDownloadToFile and value
        // 0.
        EXPECT_EQ(recorder.All().back().text, "URLDownloadToFile");
        EXPECT_EQ(recorder.All().back().value, 0.0);
        for (const auto& r : recorder.All()) {
            if (r.code == DL_CODE_MD5_ERROR) {
                EXPECT_EQ(r.text, kMd5TextUrlMonikerMismatch);
            }
        }
        EXPECT_TRUE(service.Requests("HEAD").empty());
        // The address and its redirect, for each fetch; never a range: nothing is resumed.
        const auto gets = service.Requests("GET");
        // Two GETs per fetch: the intact case has one fetch, and each mismatch case has two, since
        // a mismatch causes exactly one refetch.
        EXPECT_EQ(gets.size(), c.codes.size() == 2 ? 2u : 4u);
        for (const auto& get : gets) EXPECT_EQ(get.substr(get.size() - 2), " -");
        EXPECT_EQ(dltest::Exists(out / "pkg.exe"), c.installed);
        if (c.installed) {
            EXPECT_EQ(dltest::Md5sum(out / "pkg.exe"), digest);
        }
        for (const auto& r : recorder.All()) {
            if (r.code == DL_CODE_PROGRESS) {
                EXPECT_LE(r.value, 1.0);
            }
        }
        // Destroying the downloader first means the file is removed only after the downloader is
        // done with it.
        downloader.reset();
        std::remove((out / "pkg.exe").c_str());
    }
}

TEST_F(WinDownloaderTest, AddressIsPercentEncodedByTheMonikerRule) {
    dltest::WriteRandomFile(root / "a+b%E6%96%87.bin", 1000);
    auto downloader = Make(service.Url("/soft/a b文.bin"), out / "pkg.exe");
    downloader->Start();
    ASSERT_TRUE(recorder.WaitForFinal());
    EXPECT_EQ(recorder.All().back().code, DL_CODE_SUCCESS);
    // The space becomes '+' and the non-ASCII character becomes its UTF-8 bytes in %XX form. The
    // served file bears that encoded name, so the single GET succeeds only with exactly this path.
    EXPECT_EQ(service.Requests("GET"), std::vector<std::string>{"GET /soft/a+b%E6%96%87.bin -"});
}

TEST_F(WinDownloaderTest, ThreeFailedAttemptsOneSecondApart) {
    service.SetFaults(R"([{"status": 404}])");
    auto downloader = Make(service.Url("/soft/pkg.bin"), out / "pkg.exe");
    downloader->Start();
    ASSERT_TRUE(recorder.WaitForFinal());
    const auto reports = recorder.All();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1].code, DL_CODE_FAIL);
    EXPECT_EQ(reports[1].value, static_cast<double>(static_cast<int32_t>(0x800C0005u)));  // INET_E_RESOURCE_NOT_FOUND
    EXPECT_EQ(reports[1].text, "URLDownloadToFile");
    EXPECT_EQ(service.Requests("GET").size(), 3u);
    // Three attempts, each followed by a 1000 ms pause. There are only two reports, the start and
    // the final failure, with none per attempt.
    EXPECT_EQ(pauses.Pauses(), (std::vector<int>{1000, 1000, 1000}));
    EXPECT_FALSE(dltest::Exists(out / "pkg.exe"));
    EXPECT_FALSE(dltest::Exists(out / "pkg.exe.moniker"));
}

TEST_F(WinDownloaderTest, CutTransferIsRetriedFromTheStart) {
    service.SetFaults(R"([{"method": "GET", "cut_after": 300000, "times": 1}])");
    auto downloader = Make(service.Url("/soft/pkg.bin"), out / "pkg.exe");
    downloader->Start();
    ASSERT_TRUE(recorder.WaitForFinal());
    EXPECT_EQ(recorder.All().back().code, DL_CODE_SUCCESS);
    // Neither GET carries a range, so the first attempt's 300000 bytes are dropped and the retry
    // fetches the whole file.
    EXPECT_EQ(service.Requests("GET"), (std::vector<std::string>{"GET /soft/pkg.bin -", "GET /soft/pkg.bin -"}));
    EXPECT_EQ(dltest::Md5sum(out / "pkg.exe"), digest);
}

// A connection that stops delivering ends the attempt by the low-speed rule; the next
// attempt starts over and succeeds.
TEST_F(WinDownloaderTest, StalledTransferEndsByTheLowSpeedRule) {
    service.SetFaults(R"([{"method": "GET", "stall_after": 300000, "stall_seconds": 30, "times": 1}])");
    DownloadTuning tuning = dltest::FastTuning(pauses);
    // A one-second low-speed time ends the stalled attempt long before the 30-second stall is
    // over; the 15-second bound below checks exactly that.
    tuning.streamLowSpeedTimeSeconds = 1;
    CWinDownloader downloader(recorder.Callback(), service.Url("/soft/pkg.bin"), out / "pkg.exe", tuning);
    const auto started = std::chrono::steady_clock::now();
    downloader.Start();
    ASSERT_TRUE(recorder.WaitForFinal(1, std::chrono::seconds(20)));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
    EXPECT_EQ(recorder.All().back().code, DL_CODE_SUCCESS);
    EXPECT_EQ(pauses.Pauses(), std::vector<int>{1000});
    EXPECT_EQ(dltest::Md5sum(out / "pkg.exe"), digest);
}

TEST_F(WinDownloaderTest, EmptyDestination) {
    auto downloader = Make(service.Url("/soft/pkg.bin"), "");
    downloader->Start();
    ASSERT_TRUE(recorder.WaitForFinal());
    const auto reports = recorder.All();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1].code, DL_CODE_FAIL);
    // An empty destination fails with value 1 and no text, unlike the URLDownloadToFile failures.
    EXPECT_EQ(reports[1].value, 1.0);
    EXPECT_EQ(reports[1].text, "");
}

TEST_F(WinDownloaderTest, UnknownTotalGivesNoProgress) {
    // With no length in the answer there is no total, so no progress fraction is reported, yet the
    // file arrives whole.
    service.SetFaults(R"([{"method": "GET", "length": "none", "throttle": 4194304}])");
    auto downloader = Make(service.Url("/soft/pkg.bin"), out / "pkg.exe");
    downloader->Start();
    ASSERT_TRUE(recorder.WaitForFinal());
    EXPECT_EQ(recorder.All().back().code, DL_CODE_SUCCESS);
    EXPECT_EQ(recorder.Count(DL_CODE_PROGRESS), 0);
    EXPECT_EQ(dltest::Md5sum(out / "pkg.exe"), digest);
}

TEST_F(WinDownloaderTest, SecondStartDownloadsNothing) {
    auto downloader = Make(service.Url("/soft/pkg.bin"), out / "pkg.exe");
    downloader->Start();
    ASSERT_TRUE(recorder.WaitForFinal());
    const size_t reports = recorder.All().size();
    downloader->Start();
    downloader.reset();  // waits for anything a second run might have done
    EXPECT_EQ(recorder.All().size(), reports);
    // Only the first Start fetched; the second adds neither reports nor requests.
    EXPECT_EQ(service.Requests("GET").size(), 1u);
}

}  // namespace
