// A download process killed part way and started again: with a digest in the address, the
// new run asks only for the bytes the part files lack; without one it starts over. Either
// way the file comes out right.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "download/mt_curl_downloader.h"
#include "download_test_support.h"
#include "support/wait_until.h"

namespace {

using dltest::MiB;

// Forks and runs DOWNLOAD_TOOL in the child with its output sent to /dev/null. If exec fails, the
// child leaves through _exit(127), so no gtest state of the parent is flushed or run twice. The
// parent gets the child's pid back and must reap it with Wait.
pid_t StartTool(int type, const std::string& url, const std::string& destination) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        const std::string typeText = std::to_string(type);
        ::execl(DOWNLOAD_TOOL, DOWNLOAD_TOOL, "--quiet", "--type", typeText.c_str(), url.c_str(), destination.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

// Blocks until that child ends and returns the raw waitpid status, which the caller decodes with
// WIFEXITED and WEXITSTATUS.
int Wait(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

// The part files a downloader of this type keeps beside the destination.
std::vector<std::string> PartFiles(int type, const std::string& destination) {
    // Type 3 keeps one numbered part per range, indexed in the same order as PlanRanges spans so
    // that kept[i] lines up with span i; other types keep a single ".part" file.
    if (type == 3) return {destination + "_0", destination + "_1"};
    return {destination + ".part"};
}

// A part that was never created counts as zero bytes, so summing parts works before every part
// exists.
int64_t SizeOrZero(const std::string& path) { return dltest::Exists(path) ? dltest::SizeOf(path) : 0; }

// Where each GET of the log starts and how many bytes it asks for ("GET path bytes=a-b").
struct Asked {
    int64_t first;
    int64_t count;  // -1: to the end
};
// Parses each logged GET. With no "bytes=" it yields {0, -1}, the whole file. "bytes=100-199"
// yields {100, 100}, and an open "bytes=100-" matches only one number, yielding {100, -1}.
std::vector<Asked> AskedRanges(const std::vector<std::string>& gets) {
    std::vector<Asked> out;
    for (const auto& line : gets) {
        long long a = 0, b = -1;
        const size_t at = line.rfind("bytes=");
        if (at == std::string::npos) {
            out.push_back({0, -1});
        } else if (std::sscanf(line.c_str() + at, "bytes=%lld-%lld", &a, &b) == 2) {
            out.push_back({a, b - a + 1});
        } else {
            out.push_back({a, -1});
        }
    }
    return out;
}

struct Case {
    const char* name;
    int type;
    bool digest;
};

class ResumeAcrossRunsTest : public dltest::ServedFolderTest, public ::testing::WithParamInterface<Case> {};

TEST_P(ResumeAcrossRunsTest, KilledProcessIsResumedOnlyForADigestAddress) {
    const Case c = GetParam();
    const int64_t length = 4 * MiB + 123;
    dltest::WriteRandomFile(root / "pkg.bin", length, 7);
    const std::string digest = dltest::Md5sum(root / "pkg.bin");
    const std::string url = service.Url(c.digest ? "/dl/pkg.bin" : "/go/v1.2/pkg.bin");
    const std::string destination = out / "pkg.exe";

    // The throttle keeps the first run slow enough that it can be killed with only part of the
    // file on disk.
    service.SetFaults(R"([{"method": "GET", "throttle": 400000}])");
    const pid_t first = StartTool(c.type, url, destination);
    // Polls every 20 ms, for at most 20 s, until the parts together hold at least 300000 bytes.
    testsupport::WaitUntil(
        [&] {
            int64_t onDisk = 0;
            for (const auto& part : PartFiles(c.type, destination)) onDisk += SizeOrZero(part);
            return onDisk >= 300000;
        },
        std::chrono::seconds(20), std::chrono::milliseconds(20));
    ::kill(first, SIGKILL);
    Wait(first);
    std::vector<int64_t> kept;
    int64_t received = 0;
    for (const auto& part : PartFiles(c.type, destination)) {
        kept.push_back(SizeOrZero(part));
        received += kept.back();
    }
    // Both bounds must hold for the second run to be a real resume: some bytes kept, but not the
    // whole file.
    ASSERT_GE(received, 300000) << "the first run received too little before it was killed";
    ASSERT_LT(received, length);

    // Clearing faults and the log means only the second run's requests are counted below.
    service.SetFaults("[]");
    service.ClearLog();
    const int status = Wait(StartTool(c.type, url, destination));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(dltest::Md5sum(destination), digest);

    int64_t asked = 0;
    const auto ranges = AskedRanges(service.Requests("GET"));
    // An open-ended request counts as asking from its first byte to the end, length - first.
    for (const auto& r : ranges) asked += r.count < 0 ? length - r.first : r.count;
    if (c.digest) {
        EXPECT_EQ(asked, length - received) << "only the missing bytes";
        if (c.type == 3) {
            const auto spans = PlanRanges(length);
            ASSERT_EQ(ranges.size(), spans.size());
            for (size_t i = 0; i < spans.size(); ++i) {
                bool found = false;
                // Range i must restart at its span's start plus the bytes its part file kept.
                for (const auto& r : ranges) found = found || r.first == spans[i].start + kept[i];
                EXPECT_TRUE(found) << "range " << i << " continues where its part file ends";
            }
        } else {
            ASSERT_EQ(ranges.size(), 1u);
            EXPECT_EQ(ranges[0].first, received);
        }
    } else {
        EXPECT_EQ(asked, length) << "without a digest the new run starts over";
    }
    // A finished run removes every part file and the ".address" file kept beside the destination.
    for (const auto& part : PartFiles(c.type, destination)) EXPECT_FALSE(dltest::Exists(part));
    EXPECT_FALSE(dltest::Exists(destination + ".address"));
}

INSTANTIATE_TEST_SUITE_P(Downloaders, ResumeAcrossRunsTest,
                         ::testing::Values(Case{"SingleStreamDigest", 1, true}, Case{"SingleStreamNoDigest", 1, false},
                                           Case{"SegmentedDigest", 3, true}, Case{"SegmentedNoDigest", 3, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
