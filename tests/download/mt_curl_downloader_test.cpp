#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>

#include "download/mt_curl_downloader.h"
#include "download_test_support.h"

namespace {

using dltest::kWrongDigest;
using dltest::MiB;

using dltest::PauseRecorder;

class MtCurlDownloaderTest : public dltest::ServedFolderTest {
protected:
    void SetUp() override {
        dltest::WriteRandomFile(root / "one.bin", 3 * MiB + 5, 1);   // one range
        dltest::WriteRandomFile(root / "two.bin", 20 * MiB + 1, 2);  // two ranges
        oneDigest = dltest::Md5sum(root / "one.bin");
        twoDigest = dltest::Md5sum(root / "two.bin");
    }
    std::unique_ptr<CMTCurlDownloader> Make(const std::string& path, DownloadTuning tuning) {
        return std::make_unique<CMTCurlDownloader>(recorder.Callback(), service.Url(path), out / "pkg.exe", tuning);
    }
    std::unique_ptr<CMTCurlDownloader> Make(const std::string& path) { return Make(path, dltest::FastTuning(pauses)); }
    std::vector<std::string> SortedGets() {
        auto gets = service.Requests("GET");
        std::sort(gets.begin(), gets.end());
        return gets;
    }
    std::string oneDigest, twoDigest;
};

TEST_F(MtCurlDownloaderTest, TwoRangesJoinIntoThePackage) {
    auto downloader = Make("/dl/two.bin");
    downloader->Start();
    ASSERT_TRUE(recorder.WaitForFinal());
    EXPECT_EQ(recorder.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_SUCCESS}));
    EXPECT_EQ(recorder.All().back().text, "LibCurl");
    EXPECT_EQ(dltest::Md5sum(out / "pkg.exe"), twoDigest);
    EXPECT_EQ(service.Requests("HEAD").size(), 2u);  // one probe, following the redirect
    EXPECT_EQ(SortedGets(), (std::vector<std::string>{"GET /" + twoDigest + "/two.bin bytes=0-10485759",
                                                      "GET /" + twoDigest + "/two.bin bytes=10485760-20971520"}));
    EXPECT_FALSE(dltest::Exists(out / "pkg.exe_0"));
    EXPECT_FALSE(dltest::Exists(out / "pkg.exe_1"));
    EXPECT_EQ(pauses.Pauses(), (std::vector<int>{100, 100}));  // ranges start 100 ms apart
    EXPECT_EQ(downloader->Length(), 20 * MiB + 1);
}

TEST_F(MtCurlDownloaderTest, OneRangeBelow20MiBAndNoDigest) {
    auto downloader = Make("/go/v2.0/one.bin");
    downloader->Start();
    ASSERT_TRUE(recorder.WaitForFinal());
    const auto reports = recorder.Without(DL_CODE_PROGRESS);
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[1].code, DL_CODE_MD5_ERROR);
    EXPECT_EQ(reports[1].text, "mtcurl获取url-md5失败");
    EXPECT_EQ(reports[2].code, DL_CODE_SUCCESS);
    EXPECT_EQ(service.Requests("GET"), std::vector<std::string>{"GET /v2.0/one.bin bytes=0-3145732"});
    EXPECT_EQ(dltest::Md5sum(out / "pkg.exe"), oneDigest);
}

struct ProbeCase {
    const char* name;
    int64_t size;
    const char* faults;
    bool curlReady;
    friend void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.name; }
};

class MtCurlProbeTest : public MtCurlDownloaderTest, public ::testing::WithParamInterface<ProbeCase> {};

// The probe fails: 1001, then 1004 (0.0, "LibCurl"), and no range is fetched.
TEST_P(MtCurlProbeTest, ProbeFailureEndsTheRun) {
    dltest::WriteRandomFile(root / "probe.bin", GetParam().size);
    service.SetFaults(GetParam().faults);
    DownloadTuning tuning = dltest::FastTuning(pauses);
    tuning.curlReady = GetParam().curlReady;
    auto downloader = Make("/go/v1/probe.bin", tuning);
    downloader->Start();
    const bool finished = recorder.WaitForFinal();
    ASSERT_TRUE(finished);
    const auto reports = recorder.All();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1].code, DL_CODE_FAIL);
    EXPECT_EQ(reports[1].value, 0.0);
    EXPECT_EQ(reports[1].text, "LibCurl");
    // At most the probe's GET of the first byte, where HEAD gave no length; no range.
    for (const std::string& request : service.Requests("GET")) {
        EXPECT_EQ(request.substr(request.size() - 9), "bytes=0-0") << request;
    }
}

INSTANTIATE_TEST_SUITE_P(Probes, MtCurlProbeTest,
                         ::testing::Values(ProbeCase{"length_255", 255, "[]", true},
                                           ProbeCase{"no_length", 5000, R"([{"length": "none", "ignore_range": true}])",
                                                     true},
                                           ProbeCase{"status_404", 5000, R"([{"path": "/v1/", "status": 404}])", true},
                                           ProbeCase{"curl_not_ready", 5000, "[]", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MtCurlDownloaderTest, LengthOf256IsAccepted) {
    dltest::WriteRandomFile(root / "tiny.bin", 256);
    auto downloader = Make("/go/v1/tiny.bin");
    downloader->Start();
    ASSERT_TRUE(recorder.WaitForFinal());
    EXPECT_EQ(recorder.All().back().code, DL_CODE_SUCCESS);
    EXPECT_EQ(service.Requests("GET"), std::vector<std::string>{"GET /v1/tiny.bin bytes=0-255"});
}

TEST_F(MtCurlDownloaderTest, DigestMismatchTwiceFailsAndLeavesNoFile) {
    auto downloader = Make("/go/" + kWrongDigest + "/two.bin");
    recorder.onReport = [&](int code) {
        if (code == DL_CODE_RETRY) downloader->Start();
    };
    downloader->Start();
    ASSERT_TRUE(recorder.WaitForFinal(2));
    EXPECT_EQ(recorder.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_MD5_ERROR, DL_CODE_RETRY, DL_CODE_START,
                                                  DL_CODE_MD5_ERROR, DL_CODE_FAIL}));
    for (const auto& r : recorder.Without(DL_CODE_PROGRESS)) {
        if (r.code == DL_CODE_MD5_ERROR) {
            EXPECT_EQ(r.text, "mtcurl文件md5校验失败");
        }
        if (r.code == DL_CODE_RETRY || r.code == DL_CODE_FAIL) {
            EXPECT_EQ(r.value, 0.0);
        }
    }
    // The retry starts from scratch (the part files went with the mismatch), without a probe.
    EXPECT_EQ(service.Requests("HEAD").size(), 2u);
    EXPECT_EQ(service.Requests("GET").size(), 4u);
    EXPECT_FALSE(dltest::Exists(out / "pkg.exe"));
    EXPECT_FALSE(dltest::Exists(out / "pkg.exe_0"));
    EXPECT_FALSE(dltest::Exists(out / "pkg.exe_1"));
}

// A range that keeps failing: 7 attempts with 400 ms pauses, then 1005 with its libcurl code;
// the second run ends with 1004.
TEST_F(MtCurlDownloaderTest, RangeFailingEveryAttemptAsksForRetryThenFails) {
    service.SetFaults(R"([{"method": "GET", "status": 503}])");
    auto downloader = Make("/dl/one.bin");
    recorder.onReport = [&](int code) {
        if (code == DL_CODE_RETRY) downloader->Start();
    };
    downloader->Start();
    ASSERT_TRUE(recorder.WaitForFinal(2));
    const auto reports = recorder.Without(DL_CODE_PROGRESS);
    EXPECT_EQ(recorder.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_RETRY, DL_CODE_START, DL_CODE_FAIL}));
    EXPECT_EQ(reports[1].value, 22.0);
    EXPECT_EQ(reports[3].value, 22.0);
    EXPECT_EQ(service.Requests("GET").size(), 14u);
    // Per run: the coordinator's 100 ms after starting the range (in any order with the
    // range thread's pauses) and six 400 ms pauses between seven attempts.
    auto recorded = pauses.Pauses();
    std::sort(recorded.begin(), recorded.end());
    std::vector<int> expected = {100, 100};
    expected.insert(expected.end(), 12, 400);
    EXPECT_EQ(recorded, expected);
    EXPECT_FALSE(dltest::Exists(out / "pkg.exe"));
    // Nothing was received, so the part files do not outlive the run.
    EXPECT_FALSE(dltest::Exists(out / "pkg.exe_0"));
}

// A part file that cannot be opened fails the run with -2, and the retry fails the same way.
TEST_F(MtCurlDownloaderTest, PartFileThatCannotBeOpenedFailsTheRun) {
    auto downloader = std::make_unique<CMTCurlDownloader>(recorder.Callback(), service.Url("/dl/two.bin"),
                                                          out / "missing/pkg.exe", dltest::FastTuning(pauses));
    recorder.onReport = [&](int code) {
        if (code == DL_CODE_RETRY) downloader->Start();
    };
    downloader->Start();
    ASSERT_TRUE(recorder.WaitForFinal(2));
    const auto reports = recorder.Without(DL_CODE_PROGRESS);
    ASSERT_EQ(recorder.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_RETRY, DL_CODE_START, DL_CODE_FAIL}));
    EXPECT_EQ(reports[1].value, -2.0);
    EXPECT_EQ(reports[3].value, -2.0);
    EXPECT_EQ(service.Requests("GET").size(), 0u);
}

// A folder stands where the package should go: the joined file cannot take its name, and
// the run fails instead of reporting a package that is not there.
TEST_F(MtCurlDownloaderTest, JoinedFileThatCannotTakeTheDestinationNameFails) {
    std::filesystem::create_directories(out / "pkg.exe/inside");
    auto downloader = Make("/dl/two.bin");
    recorder.onReport = [&](int code) {
        if (code == DL_CODE_RETRY) downloader->Start();
    };
    downloader->Start();
    ASSERT_TRUE(recorder.WaitForFinal(2));
    const auto reports = recorder.Without(DL_CODE_PROGRESS);
    ASSERT_GE(reports.size(), 2u);
    EXPECT_EQ(reports[1].code, DL_CODE_RETRY);
    EXPECT_EQ(reports[1].value, -2.0);
    EXPECT_EQ(reports.back().code, DL_CODE_FAIL);
    for (const auto& r : reports) EXPECT_NE(r.code, DL_CODE_SUCCESS);
    EXPECT_TRUE(std::filesystem::is_directory(out / "pkg.exe/inside"));
}

// A cut connection: the range's next attempt starts where its part file ended.
TEST_F(MtCurlDownloaderTest, CutRangeResumesFromItsPartFile) {
    service.SetFaults(R"([{"method": "GET", "cut_after": 1000000, "times": 1}])");
    auto downloader = Make("/dl/one.bin");
    downloader->Start();
    ASSERT_TRUE(recorder.WaitForFinal());
    EXPECT_EQ(recorder.All().back().code, DL_CODE_SUCCESS);
    EXPECT_EQ(service.Requests("GET"),
              (std::vector<std::string>{"GET /" + oneDigest + "/one.bin bytes=0-3145732",
                                        "GET /" + oneDigest + "/one.bin bytes=1000000-3145732"}));
    EXPECT_EQ(dltest::Md5sum(out / "pkg.exe"), oneDigest);
}

// Servers that answer ranges wrongly never put wrong bytes into the package.
TEST_F(MtCurlDownloaderTest, SurplusBytesAreCutAtTheRangeEnd) {
    service.SetFaults(R"([{"method": "GET", "extra": 4096}])");
    auto downloader = Make("/dl/two.bin");
    downloader->Start();
    ASSERT_TRUE(recorder.WaitForFinal());
    EXPECT_EQ(recorder.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_SUCCESS}));
    EXPECT_EQ(service.Requests("GET").size(), 2u);
    EXPECT_EQ(dltest::Md5sum(out / "pkg.exe"), twoDigest);
}

// A server that ignores ranges answers the second range with the whole file: the range takes
// its own bytes from that body, so the joined package is the file.
TEST_F(MtCurlDownloaderTest, ServerIgnoringRangesStillJoinsTheRightBytes) {
    service.SetFaults(R"([{"method": "GET", "ignore_range": true}])");
    // No digest in the address: only the ranges' places stand between the server and the package.
    auto downloader = Make("/go/v1/two.bin");
    downloader->Start();
    ASSERT_TRUE(recorder.WaitForFinal());
    EXPECT_EQ(recorder.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_MD5_ERROR, DL_CODE_SUCCESS}));
    EXPECT_EQ(dltest::Md5sum(out / "pkg.exe"), twoDigest);
}

// A server that ignores ranges answers a range with the whole file: the download goes on as
// one stream, so that the file crosses the wire about once instead of once per range. Where
// the first range was served as asked and only a later one ignored, one stream takes the file
// again from its start. The answers are paced, so that what an answer had sent before the
// downloader left it stays small.
TEST_F(MtCurlDownloaderTest, ServerIgnoringRangesIsTakenInOneStream) {
    struct Case {
        const char* name;
        const char* faults;
        double maxSentPerByte;  // file bytes the service wrote, per byte of the file
    };
    const Case cases[] = {
        {"every range", R"([{"method": "GET", "ignore_range": true, "throttle": 20000000, "count_sent": true}])", 1.15},
        {"ranges after the first",
         R"([{"method": "GET", "min_offset": 1, "ignore_range": true, "throttle": 20000000, "count_sent": true},
             {"method": "GET", "throttle": 20000000, "count_sent": true}])",
         1.65},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.Reset();
        service.ClearLog();
        service.SetFaults(c.faults);
        auto downloader = Make("/dl/two.bin");
        downloader->Start();
        ASSERT_TRUE(recorder.WaitForFinal());
        EXPECT_EQ(recorder.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_SUCCESS}));
        EXPECT_EQ(dltest::Md5sum(out / "pkg.exe"), twoDigest);
        downloader.reset();
        int64_t sent = 0;
        for (const std::string& line : service.Log()) {
            if (line.rfind("SENT ", 0) == 0) sent += std::stoll(line.substr(line.rfind(' ') + 1));
        }
        EXPECT_LT(static_cast<double>(sent), c.maxSentPerByte * static_cast<double>(20 * MiB + 1)) << sent;
        EXPECT_FALSE(dltest::Exists(out / "pkg.exe_1"));
        std::remove((out / "pkg.exe").c_str());
    }
}

TEST_F(MtCurlDownloaderTest, ServerIgnoringRangesIsFineForASingleWholeRange) {
    service.SetFaults(R"([{"method": "GET", "ignore_range": true}])");
    auto downloader = Make("/dl/one.bin");
    downloader->Start();
    ASSERT_TRUE(recorder.WaitForFinal());
    EXPECT_EQ(recorder.All().back().code, DL_CODE_SUCCESS);
    EXPECT_EQ(dltest::Md5sum(out / "pkg.exe"), oneDigest);
}

// A stalled range is ended by the low-speed rule (code 28) and tried again. (libcurl judges
// the speed over a window of some seconds, so the stall starts with the body here to keep the
// test short.)
TEST_F(MtCurlDownloaderTest, StalledRangeEndsByTheLowSpeedRule) {
    service.SetFaults(R"([{"method": "GET", "stall_after": 0, "stall_seconds": 20, "times": 1}])");
    DownloadTuning tuning = dltest::FastTuning(pauses);
    tuning.lowSpeedTimeSeconds = 1;
    auto downloader = Make("/dl/one.bin", tuning);
    const auto started = std::chrono::steady_clock::now();
    downloader->Start();
    ASSERT_TRUE(recorder.WaitForFinal());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_EQ(recorder.All().back().code, DL_CODE_SUCCESS);
    EXPECT_EQ(service.Requests("GET").size(), 2u);
    auto recorded = pauses.Pauses();
    std::sort(recorded.begin(), recorded.end());
    EXPECT_EQ(recorded, (std::vector<int>{100, 400}));  // one range, one retry pause
    EXPECT_EQ(dltest::Md5sum(out / "pkg.exe"), oneDigest);
}

// Every progress call counts as a new second, so that progress is reported on every whole
// point of advance however fast the loopback transfer runs.
DownloadTuning TickingTuning(PauseRecorder& pauses) {
    DownloadTuning tuning = dltest::FastTuning(pauses);
    auto tick = std::make_shared<std::atomic<int64_t>>(0);
    tuning.wallClockSeconds = [tick] { return ++*tick; };
    return tuning;
}

// After a failed run that had made progress, the retry keeps the part files: a complete range
// gets no request, a half range continues from its part file.
TEST_F(MtCurlDownloaderTest, RetryResumesFromThePartFiles) {
    // Range 1 is cut after 500000 bytes on each of its 13 attempts (code 18 costs 1 of 12).
    service.SetFaults(R"([{"method": "GET", "min_offset": 10485760, "cut_after": 500000, "times": 13}])");
    auto downloader = Make("/dl/two.bin", TickingTuning(pauses));
    recorder.onReport = [&](int code) {
        if (code == DL_CODE_RETRY) {
            service.ClearLog();
            downloader->Start();
        }
    };
    downloader->Start();
    ASSERT_TRUE(recorder.WaitForFinal(2));
    EXPECT_EQ(recorder.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_RETRY, DL_CODE_START, DL_CODE_SUCCESS}));
    EXPECT_EQ(recorder.Without(DL_CODE_PROGRESS)[1].value, 18.0);
    EXPECT_GT(recorder.Count(DL_CODE_PROGRESS), 0);
    EXPECT_EQ(service.Requests("HEAD").size(), 0u);
    EXPECT_EQ(service.Requests("GET"), std::vector<std::string>{"GET /" + twoDigest + "/two.bin bytes=" +
                                                                std::to_string(10485760 + 13 * 500000) + "-20971520"});
    EXPECT_EQ(dltest::Md5sum(out / "pkg.exe"), twoDigest);
}

// Both range threads call the shared progress function; with a clock that moves on one
// second every three calls, no two reports fall in the same second, and each report advances
// by at least one whole point.
TEST_F(MtCurlDownloaderTest, RangesShareOneReportPerSecond) {
    auto now = std::make_shared<std::atomic<int64_t>>(0);
    auto calls = std::make_shared<std::atomic<int64_t>>(0);
    DownloadTuning tuning = dltest::FastTuning(pauses);
    tuning.wallClockSeconds = [now, calls] { return now->store(1700000000 + (*calls)++ / 3), now->load(); };
    std::vector<int64_t> seconds;
    std::mutex secondsMutex;
    recorder.onReport = [&](int code) {
        if (code != DL_CODE_PROGRESS) return;
        std::lock_guard lock(secondsMutex);
        seconds.push_back(now->load());  // reports are made under the downloader's lock
    };
    service.SetFaults(R"([{"method": "GET", "throttle": 8388608}])");
    auto downloader = Make("/dl/two.bin", tuning);
    downloader->Start();
    ASSERT_TRUE(recorder.WaitForFinal());
    EXPECT_EQ(recorder.All().back().code, DL_CODE_SUCCESS);
    std::lock_guard lock(secondsMutex);
    ASSERT_GE(seconds.size(), 2u);
    for (size_t i = 1; i < seconds.size(); ++i) EXPECT_GT(seconds[i], seconds[i - 1]);
    double last = 0.0;
    for (const auto& r : recorder.All()) {
        if (r.code != DL_CODE_PROGRESS) continue;
        EXPECT_GE(r.value - last, 0.01 - 1e-12);
        EXPECT_LE(r.value, 1.0);
        last = r.value;
    }
}

// A package past 2 GiB: 64-bit length from the probe, 64-bit range offsets, resumption from
// part files of more than 1 GiB and a join past 2 GiB. Source and part files are sparse, so
// only some 20 MB are really written.
TEST_F(MtCurlDownloaderTest, PackageLargerThan2GiBResumesAndJoins) {
    const int64_t length = (int64_t{2} << 30) + 2000;
    std::string tail(100, '\0');
    for (size_t i = 0; i < tail.size(); ++i) tail[i] = static_cast<char>('a' + i % 26);
    dltest::WriteSparseFile(root / "huge.bin", length, tail);
    const auto spans = PlanRanges(length);
    ASSERT_EQ(spans.size(), 2u);
    const int64_t half = spans[1].start;

    // First run: range 0 gets 22 MB (just over 1 %) before its answers turn into errors,
    // range 1 gets errors only; the run asks for its retry and keeps the part files.
    service.SetFaults(R"([{"method": "GET", "max_offset": 0, "cut_after": 22000000, "times": 1},
                         {"method": "GET", "min_offset": 1, "status": 503}])");
    auto downloader = Make("/go/v9/huge.bin", TickingTuning(pauses));
    recorder.onReport = [&](int code) {
        if (code != DL_CODE_RETRY) return;
        EXPECT_EQ(dltest::SizeOf(out / "pkg.exe_0"), 22000000);
        // Stand in for a run that had got much further: part 0 complete, part 1 short of
        // its last 100 bytes (holes: the source reads as zeros there too).
        dltest::WriteSparseFile(out / "pkg.exe_0", spans[0].size, "");
        dltest::WriteSparseFile(out / "pkg.exe_1", spans[1].size - 100, "");
        service.SetFaults("[]");
        service.ClearLog();
        downloader->Start();
    };
    downloader->Start();
    ASSERT_TRUE(recorder.WaitForFinal(2, std::chrono::seconds(60)));
    EXPECT_EQ(downloader->Length(), length);
    EXPECT_EQ(recorder.Codes(),
              (std::vector<int>{DL_CODE_START, DL_CODE_RETRY, DL_CODE_START, DL_CODE_MD5_ERROR, DL_CODE_SUCCESS}));
    EXPECT_EQ(service.Requests("GET"),
              std::vector<std::string>{"GET /v9/huge.bin bytes=" + std::to_string(half + spans[1].size - 100) + "-" +
                                       std::to_string(length - 1)});
    EXPECT_EQ(service.Requests("GET")[0], "GET /v9/huge.bin bytes=2147485548-2147485647");
    EXPECT_EQ(dltest::SizeOf(out / "pkg.exe"), length);
    EXPECT_EQ(dltest::ReadTail(out / "pkg.exe", 100), tail);
}

}  // namespace
