/*
 * Checks three address and file helpers. GetMd5FromUrl returns the path segment just before the
 * file name. HasDotSegments spots "." and ".." path segments. GetFileMd5 returns a file's MD5 as
 * hex text, or an empty string when the file cannot be read.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "download/md5.h"
#include "download_test_support.h"

namespace {

// One address and the segment expected back from it; an empty digest means no segment is expected.
struct UrlCase {
    const char* url;
    const char* digest;
};

class GetMd5FromUrlTest : public ::testing::TestWithParam<UrlCase> {};

TEST_P(GetMd5FromUrlTest, TakesTheSegmentBeforeTheFileName) {
    EXPECT_EQ(Utils::GetMd5FromUrl(GetParam().url), GetParam().digest);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, GetMd5FromUrlTest,
    ::testing::Values(
        UrlCase{"http://h/soft/0123456789abcdef0123456789abcdef/setup.exe", "0123456789abcdef0123456789abcdef"},
        UrlCase{"http://h/soft/v1.2/setup.exe", "v1.2"},  // a label: not 32 characters, so no digest
        UrlCase{"http://h/soft/0123456789ABCDEF0123456789ABCDEF/setup.exe", "0123456789ABCDEF0123456789ABCDEF"},
        UrlCase{"http://h/setup.exe", "h"}, UrlCase{"http://h/dir/", "dir"},
        UrlCase{"a/b", ""},  // text before the last "/" has no "/"
        UrlCase{"setup.exe", ""}, UrlCase{"", ""},
        // Signed and object-store addresses: "/" in the query
        // or fragment never moves the digest.
        UrlCase{"https://h/0123456789abcdef0123456789abcdef/Zentravo_full.exe?sig=ab/cd",
                "0123456789abcdef0123456789abcdef"},
        UrlCase{"https://h/0123456789abcdef0123456789abcdef/f.exe?X-Amz-Credential="
                "AKIA/20260101/us-east-1/s3/aws4_request",
                "0123456789abcdef0123456789abcdef"},
        UrlCase{"https://h/0123456789abcdef0123456789abcdef/f.exe#a/b/c", "0123456789abcdef0123456789abcdef"},
        UrlCase{"/0123456789abcdef0123456789abcdef/f.exe?a=b/c", "0123456789abcdef0123456789abcdef"}));

// A dot segment counts only as a whole segment of the path, and the percent-encoded dots
// "%2e"/"%2E" count in either case.
TEST(HasDotSegmentsTest, FindsDotSegmentsOfThePathOnly) {
    struct Case {
        const char* url;
        bool dots;
    };
    const Case cases[] = {
        {"/0123456789abcdef0123456789abcdef/../../evil.exe", true},
        {"http://h/a/./b.exe", true},
        {"http://h/a/%2e%2E/b.exe", true},
        {"http://h/a/%2E/b.exe", true},
        {"../b.exe", true},
        {"http://h/a/..", true},
        {"http://h/0123456789abcdef0123456789abcdef/Zentravo.exe", false},
        {"http://h/a/..b/b..exe", false},       // dots inside a name are no segment
        {"http://h/a/b.exe?x=../../y", false},  // the query is no path
        {"http://h/a/b.exe#../c", false},
        {"http://../a/b.exe", false},  // the authority is no path
        {"", false},
    };
    // Streaming the address labels which case failed.
    for (const auto& c : cases) EXPECT_EQ(Utils::HasDotSegments(c.url), c.dots) << c.url;
}

// Every case writes to the same path "f", so each write truncates the file to keep no bytes from
// the longer content before it.
TEST(GetFileMd5Test, KnownDigestsAndFailures) {
    testsupport::TempDir dir;
    struct Case {
        std::string content;
        const char* digest;
    };
    // RFC 1321 test suite values.
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) {
        const std::string path = dir / "f";
        // The temporary stream closes at the end of this statement, so its content is flushed
        // before GetFileMd5 reads the file.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.content;
        EXPECT_EQ(Utils::GetFileMd5(path), c.digest) << c.content;
    }
    // Both a missing file and an empty path give an empty string rather than a digest.
    EXPECT_EQ(Utils::GetFileMd5(dir / "missing"), "");
    EXPECT_EQ(Utils::GetFileMd5(""), "");
    EXPECT_EQ(Utils::GetFileMd5(dir.path()), "");  // a folder cannot be read as a file
}

TEST(GetFileMd5Test, LargeFileMatchesMd5sum) {
    testsupport::TempDir dir;
    const std::string path = dir / "big";
    // 3 MiB + 12345 bytes leaves a part-mebibyte tail after the whole mebibytes, and the result is
    // compared with dltest::Md5sum of the same file.
    dltest::WriteRandomFile(path, 3 * 1048576 + 12345);
    EXPECT_EQ(Utils::GetFileMd5(path), dltest::Md5sum(path));
}

}  // namespace
