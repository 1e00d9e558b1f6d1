#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "download/mt_curl_downloader.h"
#include "download_test_support.h"
#include "platform/file_extents.h"

namespace {

using dltest::MiB;

constexpr int64_t GiB = 1024 * MiB;

struct PlanCase {
    int64_t length;
    std::vector<RangeSpan> spans;
};

class PlanRangesTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(PlanRangesTest, SplitsIntoOneOrTwoRanges) {
    const auto spans = PlanRanges(GetParam().length);
    ASSERT_EQ(spans.size(), GetParam().spans.size());
    int64_t covered = 0;
    for (size_t i = 0; i < spans.size(); ++i) {
        EXPECT_EQ(spans[i].start, GetParam().spans[i].start) << i;
        EXPECT_EQ(spans[i].size, GetParam().spans[i].size) << i;
        EXPECT_EQ(spans[i].start, covered) << "ranges must be contiguous";
        covered += spans[i].size;
    }
    EXPECT_EQ(covered, GetParam().length);
}

INSTANTIATE_TEST_SUITE_P(Lengths, PlanRangesTest,
                         ::testing::Values(PlanCase{256, {{0, 256}}}, PlanCase{20971519, {{0, 20971519}}},
                                           PlanCase{20971520, {{0, 10485760}, {10485760, 10485760}}},
                                           PlanCase{20971521, {{0, 10485760}, {10485760, 10485761}}},
                                           PlanCase{300 * MiB + 1, {{0, 150 * MiB}, {150 * MiB, 150 * MiB + 1}}},
                                           // 64-bit: lengths and offsets past 2 GiB and 4 GiB.
                                           PlanCase{2 * GiB + 1, {{0, GiB}, {GiB, GiB + 1}}},
                                           PlanCase{5 * GiB + 3,
                                                    {{0, 2 * GiB + 512 * MiB + 1},
                                                     {2 * GiB + 512 * MiB + 1, 2 * GiB + 512 * MiB + 2}}}));

TEST(RangeTextTest, FirstAndLastInclusive) {
    EXPECT_EQ(RangeText(0, 9), "0-9");
    EXPECT_EQ(RangeText(10485760, 20971520), "10485760-20971520");
    EXPECT_EQ(RangeText(2147483648LL, 4294967297LL), "2147483648-4294967297");
}

// The part write function against a real file: it never writes past the end of the range,
// also when the range lies beyond 2 GiB of the package.
TEST(PartWriteTest, AcceptsUpToTheRangeEndAndNoFurther) {
    testsupport::TempDir dir;
    for (const int64_t start : {int64_t{0}, 3 * GiB}) {
        SCOPED_TRACE(start);
        DownloadPartNode node;
        node.partPath = dir / ("part" + std::to_string(start));
        node.file = std::fopen(node.partPath.c_str(), "ab+");
        ASSERT_NE(node.file, nullptr);
        node.writePosition = start;
        node.end = start + 9;  // ten bytes: start .. start+9
        node.bodyAccepted = true;
        char block[16] = "ABCDEFGHIJKLMNO";

        // A block that ends one byte before the end is taken whole.
        EXPECT_EQ(DownloadPartNode::Write(block, 1, 9, &node), 9u);
        EXPECT_EQ(node.writePosition, start + 9);
        // The final byte of a longer block is taken, the rest refused (libcurl: code 23).
        EXPECT_EQ(DownloadPartNode::Write(block + 9, 1, 5, &node), 1u);
        EXPECT_EQ(node.writePosition, start + 10);
        // Past the end nothing is written.
        EXPECT_EQ(DownloadPartNode::Write(block, 1, 3, &node), 0u);
        EXPECT_EQ(node.bytesReceived.load(), 10);
        std::fclose(node.file);
        node.file = nullptr;
        EXPECT_EQ(dltest::ReadFile(node.partPath), "ABCDEFGHIJ");
    }
}

TEST(PartWriteTest, RefusesTheBodyOfAnAnswerThatStartsElsewhere) {
    testsupport::TempDir dir;
    DownloadPartNode node;
    node.partPath = dir / "part";
    node.file = std::fopen(node.partPath.c_str(), "ab+");
    ASSERT_NE(node.file, nullptr);
    node.start = node.writePosition = node.requestStart = 100;
    node.end = 199;

    struct Answer {
        std::vector<std::string> headers;
        bool accepted;
    };
    const Answer answers[] = {
        {{"HTTP/1.1 206 Partial Content\r\n", "Content-Range: bytes 100-199/1000\r\n"}, true},
        {{"HTTP/1.1 206 Partial Content\r\n", "content-range: bytes 0-99/1000\r\n"}, false},
        {{"HTTP/1.1 302 Found\r\n", "HTTP/1.1 206 Partial Content\r\n", "Content-Range: bytes 100-199/1000\r\n"}, true},
    };
    for (const auto& answer : answers) {
        for (auto line : answer.headers) DownloadPartNode::Header(line.data(), 1, line.size(), &node);
        EXPECT_EQ(node.bodyAccepted, answer.accepted) << answer.headers.back();
    }
    // A whole-file answer is right for a range that starts at the beginning.
    node.requestStart = 0;
    std::string ok = "HTTP/1.1 200 OK\r\n";
    DownloadPartNode::Header(ok.data(), 1, ok.size(), &node);
    EXPECT_TRUE(node.bodyAccepted);
}

// A server that ignores ranges answers a request for a part of the file with the whole file.
// Range 0 takes it as the one stream (from its first byte, to the file's end; a resumed range
// 0 discards its part file); a later range ends its attempt at the answer's first line, its
// part file as it was. Either way the downloader learns that ranges are ignored.
TEST(PartWriteTest, AWholeFileAnswerMakesRangeZeroTheOneStream) {
    struct Case {
        const char* name;
        int64_t start, end, requestStart;
        bool accepted;
        int64_t endAfter;
        const char* fileAfter;  // the part file once the body is written
    };
    const Case cases[] = {
        {"first range", 0, 9, 0, true, 25, "0123456789ABCDEFGHIJKLMNOP"},
        {"first range resumed", 0, 9, 5, true, 25, "0123456789ABCDEFGHIJKLMNOP"},
        {"later range", 10, 19, 10, false, 19, ""},
        {"later range resumed", 10, 19, 15, false, 19, "stale"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        DownloadPartNode node;
        node.partPath = dir / "part";
        {
            std::FILE* stale = std::fopen(node.partPath.c_str(), "wb");
            ASSERT_NE(stale, nullptr);
            std::fputs(c.requestStart > c.start ? "stale" : "", stale);
            std::fclose(stale);
        }
        node.file = std::fopen(node.partPath.c_str(), "ab+");
        ASSERT_NE(node.file, nullptr);
        std::atomic<bool> ignored{false};
        node.rangesIgnored = &ignored;
        node.fileLength = 26;
        node.start = c.start;
        node.end = c.end;
        node.writePosition = node.requestStart = c.requestStart;
        node.bytesReceived.store(c.requestStart - c.start);

        std::string status = "HTTP/1.1 200 OK\r\n";
        const size_t taken = DownloadPartNode::Header(status.data(), 1, status.size(), &node);
        EXPECT_EQ(taken == status.size(), c.accepted);
        EXPECT_EQ(node.bodyAccepted, c.accepted);
        EXPECT_TRUE(ignored.load());
        EXPECT_EQ(node.end, c.endAfter);
        if (c.accepted) {
            std::string body = "0123456789ABCDEFGHIJKLMNOP";  // the whole file, in two blocks
            EXPECT_EQ(DownloadPartNode::Write(body.data(), 1, 7, &node), 7u);
            EXPECT_EQ(DownloadPartNode::Write(body.data() + 7, 1, 19, &node), 19u);
            EXPECT_EQ(node.writePosition, 26);
            EXPECT_EQ(node.bytesReceived.load(), 26);
        }
        std::fclose(node.file);
        node.file = nullptr;
        EXPECT_EQ(dltest::ReadFile(node.partPath), c.fileAfter);
    }
}

// Joining part files: the copy appends exactly, and holes of a sparse part stay holes, so the
// join of a package past 2 GiB writes no gigabytes of zeros.
TEST(AppendFileContentTest, AppendsExactlyAndKeepsHoles) {
    testsupport::TempDir dir;
    const std::string first = dir / "p0";
    const std::string second = dir / "p1";
    dltest::WriteRandomFile(first, 100000, 7);
    dltest::WriteRandomFile(second, 70000, 8);
    const std::string expected = dltest::ReadFile(first) + dltest::ReadFile(second);
    ASSERT_TRUE(platform::AppendFileContent(first, second));
    EXPECT_EQ(dltest::ReadFile(first), expected);

    const std::string sparse = dir / "sparse";
    dltest::WriteSparseFile(sparse, 2 * GiB + 10, "tail-bytes");
    ASSERT_TRUE(platform::AppendFileContent(first, sparse));
    EXPECT_EQ(platform::FileSize64(first), 170000 + 2 * GiB + 10);
    EXPECT_EQ(dltest::ReadTail(first, 10), "tail-bytes");
    EXPECT_FALSE(platform::AppendFileContent(first, dir / "missing"));
    EXPECT_EQ(platform::FileSize64(first), 170000 + 2 * GiB + 10);
}

}  // namespace
