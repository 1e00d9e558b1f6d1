/*
 * Checks that each download type number maps to the right downloader class, and that the
 * URL-moniker downloader encodes addresses byte by byte. Each type case compares
 * DownloaderKindForType with the expected kind, then checks the dynamic type of the object
 * CreateDownloader builds. Every type except 2 and 3 that is tested here, including 0, 4 and -1,
 * falls back to the single-stream downloader.
 */
#include <gtest/gtest.h>

#include "download/curl_downloader.h"
#include "download/mt_curl_downloader.h"
#include "download/win_downloader.h"
#include "download_test_support.h"

namespace {

struct TypeCase {
    int type;
    DownloaderKind kind;
};

class SelectionTest : public ::testing::TestWithParam<TypeCase> {};

TEST_P(SelectionTest, DownloadTypePicksTheDownloader) {
    const TypeCase c = GetParam();
    EXPECT_EQ(DownloaderKindForType(c.type), c.kind);
    testsupport::TempDir dir;
    // The test only constructs the downloader and never starts it, so the local address and the
    // temporary destination serve just to build the object.
    auto downloader = CreateDownloader(
        c.type, [](int, double, const std::string&) {}, "http://127.0.0.1:9/x", dir / "package.exe");
    ASSERT_NE(downloader, nullptr);
    switch (c.kind) {
        case DownloaderKind::SingleStream:
            EXPECT_NE(dynamic_cast<CCurlDownloader*>(downloader.get()), nullptr);
            break;
        case DownloaderKind::UrlMoniker:
            EXPECT_NE(dynamic_cast<CWinDownloader*>(downloader.get()), nullptr);
            break;
        case DownloaderKind::Segmented:
            EXPECT_NE(dynamic_cast<CMTCurlDownloader*>(downloader.get()), nullptr);
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Types, SelectionTest,
    ::testing::Values(TypeCase{0, DownloaderKind::SingleStream}, TypeCase{1, DownloaderKind::SingleStream},
                      TypeCase{2, DownloaderKind::UrlMoniker}, TypeCase{3, DownloaderKind::Segmented},
                      TypeCase{4, DownloaderKind::SingleStream}, TypeCase{-1, DownloaderKind::SingleStream}));

struct EncodeCase {
    const char* url;
    const char* encoded;
};

class MonikerEncodeTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(MonikerEncodeTest, EncodesByteByByte) {
    EXPECT_EQ(CWinDownloader::EncodeUrl(GetParam().url), GetParam().encoded);
}

// A space becomes "+", and non-ASCII and control bytes become uppercase %XX escapes, while an
// existing "%41" is left alone. A "file:" address passes through unchanged, but "FILE:" does not
// match that prefix and is encoded.
INSTANTIATE_TEST_SUITE_P(
    Urls, MonikerEncodeTest,
    ::testing::Values(EncodeCase{"http://h/a b/文件.exe?x=1&y=%41", "http://h/a+b/%E6%96%87%E4%BB%B6.exe?x=1&y=%41"},
                      EncodeCase{"http://h/tab\there~", "http://h/tab%09here~"},
                      EncodeCase{"http://h/\x7f", "http://h/%7F"},
                      EncodeCase{"file:///tmp/a b/文件", "file:///tmp/a b/文件"},  // used as it is
                      EncodeCase{"FILE:///tmp/a b", "FILE:///tmp/a+b"}));          // the prefix is case-sensitive

}  // namespace
