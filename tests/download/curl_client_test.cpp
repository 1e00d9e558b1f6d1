#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "download/curl_client.h"
#include "download/md5.h"
#include "download_test_support.h"

namespace {

using dltest::MiB;

struct ProgressLog {
    std::vector<double> percents;
    std::vector<int64_t> seconds;
    CurlClient* abortAfterFirst = nullptr;
    static void Record(void* user, double, double, double percent) {
        auto* self = static_cast<ProgressLog*>(user);
        self->percents.push_back(percent);
        self->seconds.push_back(static_cast<int64_t>(std::time(nullptr)));
        if (self->abortAfterFirst) self->abortAfterFirst->Abort();
    }
};

class CurlClientTest : public dltest::ServedFolderTest {
protected:
    void SetUp() override {
        dltest::WriteRandomFile(root / "pkg.bin", 2 * MiB + 333);
        digest = dltest::Md5sum(root / "pkg.bin");
    }
    std::string digest;
    ProgressLog progress;
};

TEST_F(CurlClientTest, FollowsTheRedirectAndStoresTheFile) {
    const std::string destination = out / "pkg.exe";
    std::ofstream(destination) << "an older file";
    CurlClient client(service.Url("/dl/pkg.bin"), destination, &ProgressLog::Record, &progress);
    EXPECT_EQ(client.Start(), 0);
    EXPECT_EQ(dltest::Md5sum(destination), digest);  // the older file is replaced
    EXPECT_FALSE(dltest::Exists(destination + ".part"));
    EXPECT_EQ(client.RealUrl(), service.Url("/" + digest + "/pkg.bin"));
    EXPECT_EQ(client.Length(), 2.0 * MiB + 333);
    // One header-only probe (following the redirect), then the transfer from the start.
    EXPECT_EQ(service.Log(), (std::vector<std::string>{"HEAD /dl/pkg.bin -", "HEAD /" + digest + "/pkg.bin -",
                                                       "GET /" + digest + "/pkg.bin -"}));
}

TEST_F(CurlClientTest, CutConnectionResumesFromThePartFileWithoutProbing) {
    service.SetFaults(R"([{"method": "GET", "cut_after": 700000, "times": 1}])");
    const std::string destination = out / "pkg.exe";
    CurlClient client(service.Url("/dl/pkg.bin"), destination, nullptr, nullptr);
    EXPECT_EQ(client.Start(), 18);  // CURLE_PARTIAL_FILE
    EXPECT_EQ(dltest::SizeOf(destination + ".part"), 700000);
    EXPECT_FALSE(dltest::Exists(destination));
    service.ClearLog();

    EXPECT_EQ(client.Start(), 0);
    EXPECT_EQ(client.ResumeOffset(), 700000);
    EXPECT_EQ(service.Log(), std::vector<std::string>{"GET /" + digest + "/pkg.bin bytes=700000-"});
    EXPECT_EQ(dltest::Md5sum(destination), digest);
}

// A resume answered with bytes past the end of the file would make a part file longer than
// the probed length: the body is cut there, the attempt fails without a digest to catch it, and
// the next one starts over.
TEST_F(CurlClientTest, PartFileLongerThanTheProbedLengthFailsTheAttempt) {
    service.SetFaults(R"([{"method": "GET", "max_offset": 0, "cut_after": 700000, "times": 1},
                          {"method": "GET", "min_offset": 1, "pad": 5000}])");
    {
        const std::string destination = out / "pkg.exe";
        CurlClient client(service.Url("/go/v1/pkg.bin"), destination, nullptr, nullptr);
        EXPECT_EQ(client.Start(), 18);  // CURLE_PARTIAL_FILE
        EXPECT_EQ(client.Start(), CurlClient::kBodyTooLong);
        EXPECT_FALSE(dltest::Exists(destination));
        EXPECT_FALSE(dltest::Exists(destination + ".part"));
        service.ClearLog();
        EXPECT_EQ(client.Start(), 0);
        EXPECT_EQ(service.Requests("GET"), std::vector<std::string>{"GET /v1/pkg.bin -"});
        EXPECT_EQ(dltest::Md5sum(destination), digest);
    }
}

// A connection that stops delivering ends with code 28 instead of waiting forever; the next
// attempt resumes where the bytes stopped.
TEST_F(CurlClientTest, StalledTransferEndsByTheLowSpeedRuleAndResumes) {
    service.SetFaults(R"([{"method": "GET", "stall_after": 300000, "stall_seconds": 30, "times": 1}])");
    const std::string destination = out / "pkg.exe";
    DownloadTuning tuning;
    tuning.streamLowSpeedTimeSeconds = 1;
    CurlClient client(service.Url("/dl/pkg.bin"), destination, nullptr, nullptr, tuning);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(client.Start(), 28);  // CURLE_OPERATION_TIMEDOUT
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
    EXPECT_FALSE(dltest::Exists(destination));
    service.ClearLog();

    EXPECT_EQ(client.Start(), 0);
    EXPECT_EQ(client.ResumeOffset(), 300000);
    EXPECT_EQ(service.Log(), std::vector<std::string>{"GET /" + digest + "/pkg.bin bytes=300000-"});
    EXPECT_EQ(dltest::Md5sum(destination), digest);
}

TEST_F(CurlClientTest, AnEmptyPartFileSendsNoRange) {
    const std::string destination = out / "pkg.exe";
    std::ofstream(destination + ".part").flush();
    CurlClient client(service.Url("/dl/pkg.bin"), destination, nullptr, nullptr);
    EXPECT_EQ(client.Start(), 0);
    EXPECT_EQ(service.Requests("GET"), std::vector<std::string>{"GET /" + digest + "/pkg.bin -"});
}

// Lengths the client refuses: below 1 MiB, or not announced. Both probes run, nothing is
// opened, and the result is -998.
TEST_F(CurlClientTest, SmallOrUnknownLengthEndsWithoutAPartFile) {
    dltest::WriteRandomFile(root / "small.bin", MiB - 1);
    const std::string destination = out / "small.exe";
    CurlClient small(service.Url("/go/v1/small.bin"), destination, nullptr, nullptr);
    EXPECT_EQ(small.Start(), CurlClient::kLengthUnknownOrSmall);
    EXPECT_FALSE(dltest::Exists(destination + ".part"));
    EXPECT_EQ(service.Requests("GET").size(), 0u);
    // Head (2 requests with the redirect), GetRealUrl_Str (2), GetDownloadFileLength_Str (1).
    EXPECT_EQ(service.Requests("HEAD").size(), 5u);

    // No length anywhere: not from HEAD, nor from a ranged GET (a whole-file answer without one).
    service.SetFaults(R"([{"length": "none", "ignore_range": true}])");
    CurlClient unknown(service.Url("/go/v1/pkg.bin"), out / "unknown.exe", nullptr, nullptr);
    EXPECT_EQ(unknown.Start(), CurlClient::kLengthUnknownOrSmall);
    EXPECT_FALSE(dltest::Exists(out / "unknown.exe.part"));
}

TEST_F(CurlClientTest, ExactlyOneMebibyteIsEnough) {
    dltest::WriteRandomFile(root / "one.bin", MiB);
    CurlClient client(service.Url("/go/v1/one.bin"), out / "one.exe", nullptr, nullptr);
    EXPECT_EQ(client.Start(), 0);
    EXPECT_EQ(dltest::SizeOf(out / "one.exe"), MiB);
}

struct StatusCase {
    const char* name;
    const char* faults;
    int result;
    friend void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }
};

class CurlClientStatusTest : public CurlClientTest, public ::testing::WithParamInterface<StatusCase> {};

// Failing answers keep no destination file; an HTTP error on the transfer is libcurl code 22.
TEST_P(CurlClientStatusTest, FailuresLeaveNoDestination) {
    service.SetFaults(GetParam().faults);
    const std::string destination = out / "pkg.exe";
    CurlClient client(service.Url("/dl/pkg.bin"), destination, nullptr, nullptr);
    EXPECT_EQ(client.Start(), GetParam().result);
    EXPECT_FALSE(dltest::Exists(destination));
}

INSTANTIATE_TEST_SUITE_P(Answers, CurlClientStatusTest,
                         ::testing::Values(StatusCase{"probe_404", R"([{"path": "/dl/", "status": 404}])",
                                                      CurlClient::kLengthUnknownOrSmall},
                                           StatusCase{"get_500", R"([{"method": "GET", "status": 500}])", 22},
                                           StatusCase{"get_416", R"([{"method": "GET", "status": 416}])", 22},
                                           // The server announces more than it sends and closes: a short file.
                                           StatusCase{"unannounced_short_body",
                                                      R"([{"method": "GET", "length": "none", "cut_after": 1000000}])",
                                                      18}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CurlClientTest, PartFileThatCannotBeOpened) {
    CurlClient client(service.Url("/dl/pkg.bin"), out / "no-such-folder/pkg.exe", nullptr, nullptr);
    EXPECT_EQ(client.Start(), CurlClient::kPartFileOpenFailed);
    EXPECT_FALSE(client.LastOpenError().empty());
    EXPECT_EQ(service.Requests("GET").size(), 0u);
}

// A folder stands where the package should go: the finished part file cannot take its name,
// so the transfer is no success, and the part file is kept for the next attempt.
TEST_F(CurlClientTest, PartFileThatCannotTakeTheDestinationName) {
    std::filesystem::create_directories(out / "pkg.exe/inside");
    CurlClient client(service.Url("/dl/pkg.bin"), out / "pkg.exe", nullptr, nullptr);
    EXPECT_EQ(client.Start(), 23);
    EXPECT_TRUE(std::filesystem::is_directory(out / "pkg.exe/inside"));
    EXPECT_EQ(dltest::Md5sum(out / "pkg.exe.part"), digest);
}

TEST_F(CurlClientTest, LocalFileAddress) {
    CurlClient client("file://" + root / "pkg.bin", out / "pkg.exe", nullptr, nullptr);
    EXPECT_EQ(client.Start(), 0);
    EXPECT_EQ(dltest::Md5sum(out / "pkg.exe"), digest);
}

TEST_F(CurlClientTest, ProgressAtMostOncePerSecondAndAbortEndsWith42) {
    // About 2.5 seconds at 1 MiB/s.
    service.SetFaults(R"([{"method": "GET", "throttle": 1048576}])");
    {
        CurlClient client(service.Url("/dl/pkg.bin"), out / "pkg.exe", &ProgressLog::Record, &progress);
        EXPECT_EQ(client.Start(), 0);
        ASSERT_GE(progress.percents.size(), 2u);
        for (size_t i = 1; i < progress.seconds.size(); ++i) {
            EXPECT_GT(progress.seconds[i], progress.seconds[i - 1]) << "two reports in one second";
            EXPECT_GT(progress.percents[i], progress.percents[i - 1]);
        }
        EXPECT_LE(progress.percents.back(), 100.0);
    }
    ProgressLog aborting;
    CurlClient client(service.Url("/dl/pkg.bin"), out / "again.exe", &ProgressLog::Record, &aborting);
    aborting.abortAfterFirst = &client;
    EXPECT_EQ(client.Start(), 42);  // CURLE_ABORTED_BY_CALLBACK
    EXPECT_EQ(aborting.percents.size(), 1u);
    EXPECT_FALSE(dltest::Exists(out / "again.exe"));
}

// With a clock that moves on one second every five progress calls, every report falls in a
// second of its own, and the reports keep coming as the seconds pass.
TEST_F(CurlClientTest, OneReportPerWallClockSecond) {
    struct Seconds {
        int calls = 0;
        int64_t now = 0;
        std::vector<int64_t> reported;
    } seconds;
    DownloadTuning tuning;
    tuning.wallClockSeconds = [&seconds] { return seconds.now = 1700000000 + seconds.calls++ / 5; };
    auto record = [](void* user, double, double, double) {
        auto* s = static_cast<Seconds*>(user);
        s->reported.push_back(s->now);
    };
    service.SetFaults(R"([{"method": "GET", "throttle": 4194304}])");
    CurlClient client(service.Url("/dl/pkg.bin"), out / "pkg.exe", record, &seconds, tuning);
    EXPECT_EQ(client.Start(), 0);
    ASSERT_GE(seconds.reported.size(), 2u);
    for (size_t i = 1; i < seconds.reported.size(); ++i) {
        EXPECT_GT(seconds.reported[i], seconds.reported[i - 1]) << "two reports in one second";
    }
}

// A part file past 2 GiB resumes at its true 64-bit size. Source and part file are sparse, so
// no gigabytes are written; the address carries no digest, so nothing reads them either.
TEST_F(CurlClientTest, ResumesAPartFileLargerThan2GiB) {
    const int64_t length = (int64_t{2} << 30) + 200;
    std::string tail(100, '\0');
    for (size_t i = 0; i < tail.size(); ++i) tail[i] = static_cast<char>('A' + i % 26);
    dltest::WriteSparseFile(root / "huge.bin", length, tail);
    const std::string destination = out / "huge.exe";
    dltest::WriteSparseFile(destination + ".part", length - 100, "");

    CurlClient client(service.Url("/go/v1/huge.bin"), destination, nullptr, nullptr);
    EXPECT_EQ(client.Start(), 0);
    EXPECT_EQ(client.Length(), static_cast<double>(length));
    EXPECT_EQ(client.ResumeOffset(), length - 100);
    EXPECT_EQ(service.Requests("GET"), std::vector<std::string>{"GET /v1/huge.bin bytes=2147483748-"});
    EXPECT_EQ(dltest::SizeOf(destination), length);
    EXPECT_EQ(dltest::ReadTail(destination, 100), tail);
}

}  // namespace
