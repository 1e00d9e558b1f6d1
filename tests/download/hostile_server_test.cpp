#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "download/downloader.h"
#include "download/mt_curl_downloader.h"
#include "download_test_support.h"

// The download service plays a server (or anyone on the path) that wants another program to
// run: it redirects to its own file, hides the digest behind dot segments or a query, streams
// without end, or ignores ranges; or, meaning no harm, compresses what it sends. Every download type is tried where the
// answer reaches it.
namespace {

using dltest::MiB;

const char* TypeName(int type) { return type == 1 ? "single stream" : type == 2 ? "url moniker" : "segmented"; }

class HostileServerTest : public dltest::ServedFolderTest {
protected:
    void SetUp() override {
        dltest::WriteRandomFile(root / "pkg.bin", 2 * MiB + 77, 1);
        dltest::WriteRandomFile(root / "evil.bin", 2 * MiB + 77, 2);
        digest = dltest::Md5sum(root / "pkg.bin");
    }
    // A downloader of `type` whose retry requests are answered, as its owner would.
    std::unique_ptr<CDownloader> Make(int type, const std::string& path, DownloadTuning tuning) {
        auto downloader = CreateDownloader(type, recorder.Callback(), service.Url(path), out / "pkg.exe", tuning);
        recorder.onReport = [raw = downloader.get()](int code) {
            if (code == DL_CODE_RETRY) raw->Start();
        };
        return downloader;
    }
    std::unique_ptr<CDownloader> Make(int type, const std::string& path) {
        return Make(type, path, dltest::FastTuning(pauses));
    }
    // Runs to the final report (after the one retry, when there is one).
    std::vector<int> Run(CDownloader& downloader) {
        downloader.Start();
        EXPECT_TRUE(recorder.WaitForFinal());
        // The retry's own start may already have been reported.
        if (recorder.Count(DL_CODE_RETRY) > 0) {
            EXPECT_TRUE(recorder.WaitForFinal(2));
        }
        return recorder.Codes();
    }
    bool Requested(const std::string& name) {
        for (const auto& line : service.Log()) {
            if (line.find("/" + name) != std::string::npos && line.rfind("SENT", 0) != 0) return true;
        }
        return false;
    }
    // The bytes the service got out for each body that ran on ("SENT <path> <count>").
    std::vector<long long> SentCounts() {
        std::vector<long long> counts;
        for (const auto& line : service.Log()) {
            if (line.rfind("SENT ", 0) == 0) counts.push_back(std::atoll(line.substr(line.rfind(' ') + 1).c_str()));
        }
        return counts;
    }
    std::string digest;
};

// A Location whose dot segments the transfer library would resolve before the digest is read:
// "/<digest>/../../evil.bin" names "/evil.bin", and the digest read from that is no digest. The
// redirect is refused; the file it names is never fetched.
TEST_F(HostileServerTest, ALocationWithDotSegmentsIsRefused) {
    const std::string locations[] = {"/" + digest + "/../../evil.bin", "/" + digest + "/%2e%2e/%2E%2E/evil.bin",
                                     "/" + digest + "/./evil.bin"};
    for (int type : {1, 2, 3}) {
        for (const auto& location : locations) {
            SCOPED_TRACE(std::string(TypeName(type)) + " " + location);
            recorder.Reset();
            service.ClearLog();
            service.SetFaults(R"([{"path": "/dl/", "location": ")" + location + R"("}])");
            auto downloader = Make(type, "/dl/pkg.bin");
            const auto codes = Run(*downloader);
            ASSERT_FALSE(codes.empty());
            EXPECT_EQ(codes.back(), DL_CODE_FAIL);
            EXPECT_EQ(recorder.Count(DL_CODE_SUCCESS), 0);
            EXPECT_FALSE(Requested("evil.bin"));
            downloader.reset();
            EXPECT_FALSE(dltest::Exists(out / "pkg.exe"));
        }
    }
}

// A signed address keeps "/" in its query: the digest is still the path's, so another file
// behind it fails the check, and the right file passes it without a word about a missing digest.
TEST_F(HostileServerTest, TheDigestIsReadFromThePathNeverFromTheQuery) {
    struct Case {
        const char* name;
        std::string location;
        bool genuine;
    };
    const Case cases[] = {
        {"signed, other file", "/" + digest + "/evil.bin?sig=ab/cd", false},
        {"object store, other file",
         "/" + digest + "/evil.bin?X-Amz-Credential=AKIA/20260101/us-east-1/s3/aws4_request&X-Amz-Signature=ff", false},
        {"fragment, other file", "/" + digest + "/evil.bin#part/two", false},
        {"signed, genuine file", "/" + digest + "/pkg.bin?sig=ab/cd", true},
    };
    for (int type : {1, 2, 3}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(TypeName(type)) + " " + c.name);
            recorder.Reset();
            service.SetFaults(R"([{"path": "/dl/", "location": ")" + c.location + R"("}])");
            auto downloader = Make(type, "/dl/pkg.bin");
            const auto codes = Run(*downloader);
            if (c.genuine) {
                EXPECT_EQ(codes, (std::vector<int>{DL_CODE_START, DL_CODE_SUCCESS}));
                EXPECT_EQ(dltest::Md5sum(out / "pkg.exe"), digest);
            } else {
                ASSERT_FALSE(codes.empty());
                EXPECT_EQ(codes.back(), DL_CODE_FAIL);
                EXPECT_EQ(recorder.Count(DL_CODE_SUCCESS), 0);
                EXPECT_GE(recorder.Count(DL_CODE_MD5_ERROR), 2);  // the first fetch and the retry
            }
            downloader.reset();
            std::remove((out / "pkg.exe").c_str());
        }
    }
}

// A server that announces the length, then sends a body without one that runs on: the
// transfer stops at the probed length (the url moniker, which probes nothing, at its
// ceiling), and the attempt fails instead of filling the disk.
TEST_F(HostileServerTest, ABodyRunningPastItsLengthIsCutAndFails) {
    const long long size = 2 * MiB + 77;
    const long long trail = 96 * MiB;
    // What a socket's buffers can hold after the client has stopped reading.
    const long long slack = 24 * MiB;
    for (int type : {1, 2}) {
        SCOPED_TRACE(TypeName(type));
        recorder.Reset();
        service.ClearLog();
        service.SetFaults(R"([{"method": "GET", "length": "none", "trail": )" + std::to_string(trail) + "}]");
        DownloadTuning tuning = dltest::FastTuning(pauses);
        tuning.monikerCeilingBytes = 4 * MiB;
        auto downloader = Make(type, "/" + digest + "/pkg.bin", tuning);
        const auto codes = Run(*downloader);
        ASSERT_FALSE(codes.empty());
        EXPECT_EQ(codes.back(), DL_CODE_FAIL);
        const auto sent = SentCounts();
        ASSERT_FALSE(sent.empty());
        const long long limit = type == 2 ? 4 * MiB : size;
        for (long long count : sent) EXPECT_LT(count, limit + slack);
        EXPECT_LE(dltest::SizeOf(out / "pkg.exe.part"), size);
        EXPECT_LE(dltest::SizeOf(out / "pkg.exe.moniker"), 4 * MiB);
        downloader.reset();
        EXPECT_FALSE(dltest::Exists(out / "pkg.exe"));
    }
}

// A transfer cut once, then resumed through a server (or cache) that ignores ranges and
// answers 200 with the whole file: the attempt takes the file from its start instead of
// failing every resume.
TEST_F(HostileServerTest, AWholeFileAnswerToARangeRestartsFromZero) {
    for (int type : {1, 3}) {
        SCOPED_TRACE(TypeName(type));
        recorder.Reset();
        service.ClearLog();
        // No digest in the address: only the bytes' places keep the package right.
        service.SetFaults(R"([{"method": "GET", "cut_after": 700000, "times": 1},
                              {"method": "GET", "ignore_range": true}])");
        auto downloader = Make(type, "/go/v1/pkg.bin");
        const auto codes = Run(*downloader);
        ASSERT_FALSE(codes.empty());
        EXPECT_EQ(codes.back(), DL_CODE_SUCCESS);
        EXPECT_EQ(recorder.Count(DL_CODE_RETRY), 0);
        EXPECT_EQ(dltest::Md5sum(out / "pkg.exe"), digest);
        downloader.reset();
    }
}

// A server that compresses on the fly whoever asks for it (nginx's gzip on a package's type):
// every type asks for the bytes as they are, and gets the package on its first try.
TEST_F(HostileServerTest, AServerThatCompressesForThoseWhoAskIsNotAsked) {
    for (int type : {1, 2, 3}) {
        SCOPED_TRACE(TypeName(type));
        recorder.Reset();
        service.SetFaults(R"([{"compress": true}])");
        auto downloader = Make(type, "/" + digest + "/pkg.bin");
        const auto codes = Run(*downloader);
        ASSERT_FALSE(codes.empty());
        EXPECT_EQ(codes.back(), DL_CODE_SUCCESS);
        EXPECT_EQ(recorder.Count(DL_CODE_MD5_ERROR), 0);
        EXPECT_EQ(dltest::Md5sum(out / "pkg.exe"), digest);
        downloader.reset();
        std::remove((out / "pkg.exe").c_str());
    }
}

// A server (or proxy) that accepts the connection and never answers: every probe gives up
// after its time limit, and the attempts' budget then ends the run with a failure instead of
// a wait without end.
TEST_F(HostileServerTest, AServerThatNeverAnswersEndsTheRun) {
    for (int type : {1, 3}) {
        SCOPED_TRACE(TypeName(type));
        recorder.Reset();
        service.SetFaults(R"([{"hang": 600}])");
        DownloadTuning tuning = dltest::FastTuning(pauses);
        tuning.probeAnswerTimeoutMs = 300;
        auto downloader = Make(type, "/" + digest + "/pkg.bin", tuning);
        downloader->Start();
        ASSERT_TRUE(recorder.WaitForFinal(1, std::chrono::seconds(60))) << "still waiting for an answer";
        EXPECT_EQ(recorder.Codes().back(), DL_CODE_FAIL);
        downloader.reset();
        EXPECT_FALSE(dltest::Exists(out / "pkg.exe"));
    }
}

// A server that refuses HEAD (405, as addresses signed for GET alone are) or answers it without
// a length: the length comes from a GET of the first byte, through the same redirects, so the
// digest is still found, and the package downloads.
TEST_F(HostileServerTest, AServerWithoutAUsefulHeadIsProbedWithARangedGet) {
    const std::pair<const char*, std::string> answers[] = {
        {"HEAD refused", R"([{"method": "HEAD", "status": 405}])"},
        {"HEAD without a length", R"([{"method": "HEAD", "length": "none"}])"},
    };
    for (const auto& [name, rules] : answers) {
        for (int type : {1, 3}) {
            SCOPED_TRACE(std::string(name) + ", " + TypeName(type));
            recorder.Reset();
            service.ClearLog();
            service.SetFaults(rules);
            auto downloader = Make(type, "/dl/pkg.bin");
            const auto codes = Run(*downloader);
            ASSERT_FALSE(codes.empty());
            EXPECT_EQ(codes.back(), DL_CODE_SUCCESS);
            EXPECT_EQ(recorder.Count(DL_CODE_MD5_ERROR), 0) << "the digest was lost on the way";
            EXPECT_EQ(dltest::Md5sum(out / "pkg.exe"), digest);
            const auto log = service.Log();
            EXPECT_NE(std::find(log.begin(), log.end(), "GET /" + digest + "/pkg.bin bytes=0-0"), log.end());
            downloader.reset();
            std::remove((out / "pkg.exe").c_str());
        }
    }
}

// The file is replaced on the server while a download without a digest is cut part way: the
// resume names the version its first bytes came from (If-Range), the server answers with the
// whole new file, and the result is the new file, never the start of the old one spliced to
// the rest of the new.
TEST_F(HostileServerTest, AFileReplacedBetweenAttemptsIsNotSpliced) {
    const std::string original = dltest::ReadFile(root / "pkg.bin");
    for (int type : {1, 3}) {
        SCOPED_TRACE(TypeName(type));
        recorder.Reset();
        {
            std::ofstream restore(root / "pkg.bin", std::ios::binary | std::ios::trunc);
            restore << original;
        }
        service.SetFaults(R"([{"method": "GET", "cut_after": 700000, "times": 1}])");
        DownloadTuning tuning = dltest::FastTuning(pauses);
        bool replaced = false;
        // At the pause before the resume (not the segmented download's spacing of its ranges).
        tuning.sleep = [&](int milliseconds) {
            if (replaced || milliseconds == CMTCurlDownloader::kRangeStartSpacingMs) return;
            replaced = true;
            std::filesystem::copy_file(root / "evil.bin", root / "pkg.bin.new");
            std::filesystem::rename(root / "pkg.bin.new", root / "pkg.bin");
        };
        auto downloader = Make(type, "/go/v1/pkg.bin", tuning);
        const auto codes = Run(*downloader);
        ASSERT_FALSE(codes.empty());
        EXPECT_EQ(codes.back(), DL_CODE_SUCCESS);
        EXPECT_TRUE(replaced) << "the transfer was not cut";
        EXPECT_EQ(dltest::Md5sum(out / "pkg.exe"), dltest::Md5sum(root / "evil.bin")) << "spliced from two versions";
        downloader.reset();
        std::remove((out / "pkg.exe").c_str());
    }
}

}  // namespace
