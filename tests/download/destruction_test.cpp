#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "download/curl_downloader.h"
#include "download/mt_curl_downloader.h"
#include "download/win_downloader.h"
#include "download_test_support.h"
#include "support/wait_until.h"

namespace {

using dltest::MiB;

using dltest::DownloadService;
using testsupport::TempDir;
using Clock = std::chrono::steady_clock;

// Destroying a downloader in the middle of its work ends its transfers and pauses and waits
// for every thread it started: the destructor returns soon, no report arrives afterwards, no
// thread is left behind and no part file stays on disk.
struct Scenario {
    const char* name;
    int type;
    const char* faults;
    int waitForReports;  // reports to see before destroying (0: destroy at once)
    friend void PrintTo(const Scenario& c, std::ostream* os) { *os << c.name; }
};

class DestructionTest : public ::testing::TestWithParam<Scenario> {};

TEST_P(DestructionTest, EndsEverythingItStarted) {
    TempDir root, out;
    dltest::WriteRandomFile(root / "pkg.bin", 24 * MiB);
    DownloadService service(root.path());
    service.SetFaults(GetParam().faults);
    const int threadsBefore = dltest::ThreadCount();

    std::atomic<bool> destroyed{false};
    std::atomic<int> reports{0};
    std::atomic<int> lateReports{0};
    DownloadCallback callback = [&](int, double, const std::string&) {
        if (destroyed.load()) ++lateReports;
        ++reports;
    };
    // Real pauses: the destructor must cut them short.
    const std::string destination = out / "pkg.exe";
    std::unique_ptr<CDownloader> downloader;
    switch (GetParam().type) {
        case 2:
            downloader = std::make_unique<CWinDownloader>(callback, service.Url("/dl/pkg.bin"), destination);
            break;
        case 3:
            downloader = std::make_unique<CMTCurlDownloader>(callback, service.Url("/dl/pkg.bin"), destination);
            break;
        default:
            downloader = std::make_unique<CCurlDownloader>(callback, service.Url("/dl/pkg.bin"), destination);
            break;
    }
    downloader->Start();
    testsupport::WaitUntil([&] { return reports.load() >= GetParam().waitForReports; });
    ASSERT_GE(reports.load(), GetParam().waitForReports);
    // Not a wait for anything: the moment of the destruction, well inside the transfer or the
    // pause that the reports announced. Any moment must do.
    if (GetParam().waitForReports > 0) std::this_thread::sleep_for(std::chrono::milliseconds(300));

    const auto started = Clock::now();
    downloader.reset();
    destroyed = true;
    EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(2500));
    EXPECT_EQ(lateReports.load(), 0);
    EXPECT_EQ(dltest::ThreadCount(), threadsBefore);
    EXPECT_FALSE(dltest::Exists(destination + ".part"));
    EXPECT_FALSE(dltest::Exists(destination + "_0"));
    EXPECT_FALSE(dltest::Exists(destination + "_1"));
    EXPECT_FALSE(dltest::Exists(destination + ".moniker"));
}

INSTANTIATE_TEST_SUITE_P(
    Moments, DestructionTest,
    ::testing::Values(
        Scenario{"single_transferring", 1, R"([{"method": "GET", "throttle": 2097152}])", 2},
        Scenario{"single_in_retry_pause", 1, R"([{"method": "GET", "status": 500}])", 1},
        Scenario{"single_at_once", 1, R"([{"method": "GET", "throttle": 2097152}])", 0},
        Scenario{"segmented_two_ranges_transferring", 3, R"([{"method": "GET", "throttle": 2097152}])", 2},
        Scenario{"segmented_ranges_in_retry_pauses", 3, R"([{"method": "GET", "status": 500}])", 1},
        Scenario{"segmented_ranges_stalled", 3, R"([{"method": "GET", "stall_after": 1000, "stall_seconds": 30}])", 1},
        Scenario{"segmented_at_once", 3, "[]", 0},
        Scenario{"moniker_transferring", 2, R"([{"method": "GET", "throttle": 2097152}])", 2},
        Scenario{"moniker_in_retry_pause", 2, R"([{"status": 500}])", 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Destroying a never-started downloader is immediate and leaves nothing running.
TEST(DestructionTest, NeverStarted) {
    TempDir out;
    const int threadsBefore = dltest::ThreadCount();
    for (int type : {1, 2, 3}) {
        auto downloader = CreateDownloader(
            type, [](int, double, const std::string&) {}, "http://127.0.0.1:9/x", out / "pkg.exe");
        downloader.reset();
        EXPECT_EQ(dltest::ThreadCount(), threadsBefore) << type;
    }
}

}  // namespace

// A run that ends (rather than gives up) keeps what it downloaded: the part files and their
// address stay for the next run, and a new downloader of the same address resumes them.
TEST(DestructionTest, AnEndingRunKeepsItsPartFilesForTheNextOne) {
    struct Case {
        int type;
        std::vector<std::string> parts;
    } cases[] = {{1, {".part"}}, {3, {"_0", "_1"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        TempDir root, out;
        dltest::WriteRandomFile(root / "pkg.bin", 24 * MiB);
        DownloadService service(root.path());
        service.SetFaults(R"([{"method": "GET", "throttle": 2097152}])");
        const std::string destination = out / "pkg.exe";
        std::atomic<int> progress{0};
        auto downloader = CreateDownloader(
            c.type, [&](int code, double, const std::string&) { progress += code == DL_CODE_PROGRESS; },
            service.Url("/dl/pkg.bin"), destination);
        downloader->Start();
        testsupport::WaitUntil([&] { return progress.load() >= 2; });
        ASSERT_GE(progress.load(), 2);
        downloader->KeepPartFilesForResume();
        downloader.reset();
        for (const std::string& part : c.parts) EXPECT_TRUE(dltest::Exists(destination + part)) << part;
    }
}
