#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "download/curl_client.h"
#include "download/curl_downloader.h"
#include "download_test_support.h"

namespace {

using dltest::kWrongDigest;
using dltest::MiB;

using dltest::DownloadService;
using dltest::PauseRecorder;
using dltest::Recorder;
using testsupport::TempDir;

class CurlDownloaderTest : public dltest::ServedFolderTest {
protected:
    void SetUp() override {
        dltest::WriteRandomFile(root / "pkg.bin", 2 * MiB + 77);
        digest = dltest::Md5sum(root / "pkg.bin");
    }
    std::unique_ptr<CCurlDownloader> Make(const std::string& path, const std::string& destination) {
        return std::make_unique<CCurlDownloader>(recorder.Callback(), service.Url(path), destination,
                                                 dltest::FastTuning(pauses));
    }
    std::string digest;
};

TEST_F(CurlDownloaderTest, SuccessWithMatchingDigest) {
    auto downloader = Make("/dl/pkg.bin", out / "pkg.exe");
    downloader->Start();
    ASSERT_TRUE(recorder.WaitForFinal());
    EXPECT_EQ(recorder.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_SUCCESS}));
    const auto all = recorder.All();
    EXPECT_EQ(all.front().value, 1.0);
    EXPECT_EQ(all.back().value, 0.0);
    EXPECT_EQ(all.back().text, "LibCurl");
    for (const auto& r : all) {
        if (r.code == DL_CODE_PROGRESS) {
            EXPECT_GT(r.value, 0.0);
            EXPECT_LE(r.value, 1.0);
        }
    }
    EXPECT_EQ(dltest::Md5sum(out / "pkg.exe"), digest);
}

TEST_F(CurlDownloaderTest, AddressWithoutDigestAcceptsTheFile) {
    auto downloader = Make("/go/v1.2/pkg.bin", out / "pkg.exe");
    downloader->Start();
    ASSERT_TRUE(recorder.WaitForFinal());
    const auto reports = recorder.Without(DL_CODE_PROGRESS);
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[1].code, DL_CODE_MD5_ERROR);
    EXPECT_EQ(reports[1].text, "curl获取url-md5失败");
    EXPECT_EQ(reports[2].code, DL_CODE_SUCCESS);
    EXPECT_EQ(dltest::Md5sum(out / "pkg.exe"), digest);
}

// A wrong digest (or the right one in capitals) asks once for a retry; the owner's Start from
// inside DL_CODE_RETRY downloads again from byte 0 without probing, and the second mismatch
// is final.
TEST_F(CurlDownloaderTest, DigestMismatchRetriesOnceThenFails) {
    std::string upper = digest;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const std::string& shown : {kWrongDigest, upper}) {
        SCOPED_TRACE(shown);
        Recorder reports;
        auto downloader = std::make_unique<CCurlDownloader>(
            reports.Callback(), service.Url("/go/" + shown + "/pkg.bin"), out / "pkg.exe", dltest::FastTuning(pauses));
        reports.onReport = [&](int code) {
            if (code == DL_CODE_RETRY) downloader->Start();
        };
        service.ClearLog();
        downloader->Start();
        ASSERT_TRUE(reports.WaitForFinal(2));
        EXPECT_EQ(reports.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_MD5_ERROR, DL_CODE_RETRY, DL_CODE_START,
                                                     DL_CODE_MD5_ERROR, DL_CODE_FAIL}));
        for (const auto& r : reports.Without(DL_CODE_PROGRESS)) {
            if (r.code == DL_CODE_MD5_ERROR) {
                EXPECT_EQ(r.text, "curl文件md5校验失败");
            }
            if (r.code == DL_CODE_RETRY || r.code == DL_CODE_FAIL) {
                EXPECT_EQ(r.value, 0.0);
            }
        }
        EXPECT_EQ(service.Requests("GET"),
                  (std::vector<std::string>{"GET /" + shown + "/pkg.bin -", "GET /" + shown + "/pkg.bin -"}));
        EXPECT_EQ(service.Requests("HEAD").size(), 2u);  // only the first run probes
        downloader.reset();
    }
}

// The header-only probe announces less than the transfer brings: percentages past 100 are
// not forwarded as progress. At half a MiB per second the once-a-second reports pass about
// 33%, 66%, 98% and 131% of the announced length, so the first one stays below 100% even
// when it comes late on a busy machine. A file longer than the announced length is no
// download: every attempt fails on it (the later ones unthrottled) until the budget is spent.
TEST_F(CurlDownloaderTest, ProgressPast100PercentIsNotForwarded) {
    service.SetFaults(R"([{"method": "HEAD", "length": 1600000}, {"method": "GET", "throttle": 524288, "times": 1}])");
    auto downloader = Make("/dl/pkg.bin", out / "pkg.exe");
    downloader->Start();
    ASSERT_TRUE(recorder.WaitForFinal());
    EXPECT_EQ(recorder.All().back().code, DL_CODE_FAIL);
    EXPECT_EQ(recorder.All().back().value, CurlClient::kBodyTooLong);
    EXPECT_GE(recorder.Count(DL_CODE_PROGRESS), 1);
    for (const auto& r : recorder.All()) {
        if (r.code == DL_CODE_PROGRESS) {
            EXPECT_LE(r.value, 1.0);
        }
    }
    EXPECT_FALSE(dltest::Exists(out / "pkg.exe"));
    EXPECT_FALSE(dltest::Exists(out / "pkg.exe.part"));
}

TEST_F(CurlDownloaderTest, EmptyDestinationFailsAtOnce) {
    auto downloader = Make("/dl/pkg.bin", "");
    downloader->Start();
    ASSERT_TRUE(recorder.WaitForFinal());
    const auto reports = recorder.All();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1].code, DL_CODE_FAIL);
    EXPECT_EQ(reports[1].value, 1.0);
    EXPECT_EQ(reports[1].text, "");
    EXPECT_TRUE(service.Log().empty());
}

struct BudgetCase {
    const char* name;
    const char* faults;
    int attempts;
    double failure;
    friend void PrintTo(const BudgetCase& c, std::ostream* os) { *os << c.name; }
};

class CurlDownloaderBudgetTest : public CurlDownloaderTest, public ::testing::WithParamInterface<BudgetCase> {};

// The retry budget of 12: other failures cost 2 (six attempts), truncated transfers (code 18)
// cost 1 (twelve attempts), mixed ones add up; each failure but the last is followed by a
// 500 ms pause.
TEST_P(CurlDownloaderBudgetTest, ExhaustsTheBudget) {
    service.SetFaults(GetParam().faults);
    auto downloader = Make("/dl/pkg.bin", out / "pkg.exe");
    downloader->Start();
    ASSERT_TRUE(recorder.WaitForFinal());
    const auto reports = recorder.All();
    EXPECT_EQ(reports.back().code, DL_CODE_FAIL);
    EXPECT_EQ(reports.back().value, GetParam().failure);
    EXPECT_EQ(reports.back().text, "LibCurl");
    EXPECT_EQ(service.Requests("GET").size(), static_cast<size_t>(GetParam().attempts));
    EXPECT_EQ(pauses.Pauses(), std::vector<int>(GetParam().attempts - 1, 500));
    EXPECT_FALSE(dltest::Exists(out / "pkg.exe"));
}

INSTANTIATE_TEST_SUITE_P(Failures, CurlDownloaderBudgetTest,
                         ::testing::Values(BudgetCase{"http_error", R"([{"method": "GET", "status": 500}])", 6, 22.0},
                                           // Every attempt resumes and is cut again: 12 attempts of 64 KiB each.
                                           BudgetCase{"cut", R"([{"method": "GET", "cut_after": 65536}])", 12, 18.0},
                                           BudgetCase{"cut_then_error",
                                                      R"([{"method": "GET", "cut_after": 65536, "times": 4},
                                     {"method": "GET", "status": 500, "after": 4}])",
                                                      8, 22.0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Connect timeouts (code 28) after the probes: the handshake of every new connection stalls.
TEST(CurlDownloaderTimeoutTest, SixTimeoutsExhaustTheBudget) {
    TempDir root, out, certs;
    dltest::WriteRandomFile(root / "pkg.bin", 2 * MiB);
    const auto certificate = dltest::MakeSelfSignedCertificate(certs);
    DownloadService service(root.path(), &certificate);
    Recorder recorder;
    PauseRecorder pauses;
    DownloadTuning tuning = dltest::FastTuning(pauses);
    tuning.caFile = certificate.cert;
    tuning.connectTimeoutMs = 300;
    // The first connection carries the probe; every later one stalls in its handshake.
    service.SetFaults(R"([{"method": "TLS", "after": 1, "stall_handshake": 3}])");
    CCurlDownloader downloader(recorder.Callback(), service.Url("/dl/pkg.bin"), out / "pkg.exe", tuning);
    downloader.Start();
    ASSERT_TRUE(recorder.WaitForFinal());
    EXPECT_EQ(recorder.All().back().code, DL_CODE_FAIL);
    EXPECT_EQ(recorder.All().back().value, 28.0);
    EXPECT_EQ(pauses.Pauses(), std::vector<int>(5, 500));
}

TEST_F(CurlDownloaderTest, NewObjectDoesNotResumeAStalePartFile) {
    std::ofstream(out / "pkg.exe.part") << "stale bytes of an earlier run";
    auto downloader = Make("/dl/pkg.bin", out / "pkg.exe");
    EXPECT_FALSE(dltest::Exists(out / "pkg.exe.part"));
    downloader->Start();
    ASSERT_TRUE(recorder.WaitForFinal());
    EXPECT_EQ(recorder.All().back().code, DL_CODE_SUCCESS);
    EXPECT_EQ(service.Requests("GET"), std::vector<std::string>{"GET /" + digest + "/pkg.bin -"});
}

// A part file an earlier process left with the record of its address: resumed only for the
// same digest-carrying address; stale bytes there cost one retry from zero.
TEST_F(CurlDownloaderTest, PartFileOfAnEarlierRunIsResumedOnlyForItsOwnAddress) {
    const std::string real = service.Url("/" + digest + "/pkg.bin");
    const std::string prefix = dltest::ReadFile(root / "pkg.bin").substr(0, 1000);
    struct Case {
        const char* name;
        std::string part;
        std::string recorded;
        std::vector<std::string> gets;
        std::vector<int> codes;
    };
    const std::vector<Case> cases = {
        {"same address", prefix, real, {"GET /" + digest + "/pkg.bin bytes=1000-"}, {DL_CODE_START, DL_CODE_SUCCESS}},
        {"another address",
         prefix,
         service.Url("/" + kWrongDigest + "/pkg.bin"),
         {"GET /" + digest + "/pkg.bin -"},
         {DL_CODE_START, DL_CODE_SUCCESS}},
        {"same address, stale bytes",
         std::string(1000, 'x'),
         real,
         {"GET /" + digest + "/pkg.bin bytes=1000-", "GET /" + digest + "/pkg.bin -"},
         {DL_CODE_START, DL_CODE_MD5_ERROR, DL_CODE_RETRY, DL_CODE_START, DL_CODE_SUCCESS}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(out / "pkg.exe.part", std::ios::binary) << c.part;
        std::ofstream(out / "pkg.exe.address", std::ios::binary) << c.recorded;
        Recorder reports;
        auto downloader = std::make_unique<CCurlDownloader>(reports.Callback(), service.Url("/dl/pkg.bin"),
                                                            out / "pkg.exe", dltest::FastTuning(pauses));
        reports.onReport = [&](int code) {
            if (code == DL_CODE_RETRY) downloader->Start();
        };
        service.ClearLog();
        downloader->Start();
        const auto finals = std::count_if(c.codes.begin(), c.codes.end(), [](int code) {
            return code == DL_CODE_SUCCESS || code == DL_CODE_FAIL || code == DL_CODE_RETRY;
        });
        ASSERT_TRUE(reports.WaitForFinal(static_cast<int>(finals)));
        EXPECT_EQ(reports.Codes(), c.codes);
        EXPECT_EQ(service.Requests("GET"), c.gets);
        EXPECT_EQ(dltest::Md5sum(out / "pkg.exe"), digest);
        downloader.reset();
        EXPECT_FALSE(dltest::Exists(out / "pkg.exe.address"));
    }
}

TEST_F(CurlDownloaderTest, CutTransfersResumeAndSucceed) {
    service.SetFaults(R"([{"method": "GET", "cut_after": 500000, "times": 3}])");
    auto downloader = Make("/dl/pkg.bin", out / "pkg.exe");
    downloader->Start();
    ASSERT_TRUE(recorder.WaitForFinal());
    EXPECT_EQ(recorder.All().back().code, DL_CODE_SUCCESS);
    EXPECT_EQ(service.Requests("GET"),
              (std::vector<std::string>{"GET /" + digest + "/pkg.bin -", "GET /" + digest + "/pkg.bin bytes=500000-",
                                        "GET /" + digest + "/pkg.bin bytes=1000000-",
                                        "GET /" + digest + "/pkg.bin bytes=1500000-"}));
    EXPECT_EQ(dltest::Md5sum(out / "pkg.exe"), digest);
}

// A Start while a worker runs waits for it: both runs report in full, one after the other.
TEST_F(CurlDownloaderTest, SecondStartWaitsForThePreviousWorker) {
    auto downloader = Make("/go/v1/pkg.bin", out / "pkg.exe");
    downloader->Start();
    downloader->Start();
    ASSERT_TRUE(recorder.WaitForFinal(2));
    EXPECT_EQ(recorder.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_MD5_ERROR, DL_CODE_SUCCESS, DL_CODE_START,
                                                  DL_CODE_MD5_ERROR, DL_CODE_SUCCESS}));
}

}  // namespace
