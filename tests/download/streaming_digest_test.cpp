#include "download/streaming_digest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "download_test_support.h"
#include "support/temp_dir.h"

namespace {

using download_detail::StreamingDigest;

// Appends `bytes` to the file and tells the digest, as a downloader's writer does.
void Append(const std::string& path, const std::string& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "ab");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    std::fclose(file);
}

// The digest of parts written block by block from writer threads, as the bytes come: the
// same as the finished file's, and ready once the last block is there. Parts written out of
// order (the second range finishing first) are hashed in order.
TEST(StreamingDigestTest, DigestOfThePartsInOrderAsTheyAreWritten) {
    testsupport::TempDir dir;
    const std::string first = dir / "p0", second = dir / "p1", whole = dir / "whole";
    dltest::WriteRandomFile(whole, 5 * dltest::MiB + 123, 9);
    const std::string content = dltest::ReadFile(whole);
    const int64_t split = 3 * dltest::MiB + 7;
    StreamingDigest digest({{first, split}, {second, static_cast<int64_t>(content.size()) - split}});
    auto writer = [&digest](size_t index, const std::string& path, const std::string& bytes) {
        for (size_t at = 0; at < bytes.size(); at += 70000) {
            Append(path, bytes.substr(at, 70000));
            digest.Written(index, static_cast<int64_t>(std::min(bytes.size(), at + 70000)));
        }
    };
    std::thread later(writer, 1, second, content.substr(static_cast<size_t>(split)));
    later.join();
    std::thread earlier(writer, 0, first, content.substr(0, static_cast<size_t>(split)));
    earlier.join();
    // The first part's file takes another name once finished; the digest keeps reading it.
    std::filesystem::rename(first, dir / "renamed");
    EXPECT_EQ(digest.Finish(), dltest::Md5sum(whole));
}

// A part whose length is known only at the end (a transport that asks for none) ends with
// what was written when the digest is asked for.
TEST(StreamingDigestTest, APartOfUnknownLengthEndsAtFinish) {
    testsupport::TempDir dir;
    const std::string path = dir / "part";
    dltest::WriteRandomFile(dir / "whole", 3 * dltest::MiB + 5, 3);
    const std::string content = dltest::ReadFile(dir / "whole");
    StreamingDigest digest({{path, StreamingDigest::kUntilFinish}});
    for (size_t at = 0; at < content.size(); at += 100000) {
        Append(path, content.substr(at, 100000));
        digest.Written(0, static_cast<int64_t>(std::min(content.size(), at + 100000)));
    }
    EXPECT_EQ(digest.Finish(), dltest::Md5sum(dir / "whole"));
}

// Whatever makes the hashed bytes no longer the package's gives no digest, so that the
// caller reads the finished file instead: a part cut shorter, a part started over, a digest
// asked for before every byte is there, a part that cannot be read.
TEST(StreamingDigestTest, NoDigestWhenTheBytesCannotStandForThePackage) {
    struct Case {
        const char* name;
        void (*act)(StreamingDigest&, const std::string& path);
    };
    const Case cases[] = {
        {"cut",
         [](StreamingDigest& d, const std::string& path) {
             Append(path, std::string(1000, 'a'));
             d.Written(0, 1000);
             std::filesystem::resize_file(path, 0);
             Append(path, std::string(2000, 'b'));
             d.Written(0, 500);
             d.Written(0, 2000);
         }},
        {"started over",
         [](StreamingDigest& d, const std::string& path) {
             Append(path, std::string(2000, 'a'));
             d.Written(0, 2000);
             d.Invalidate();
         }},
        {"not all there",
         [](StreamingDigest& d, const std::string& path) {
             Append(path, std::string(1500, 'a'));
             d.Written(0, 1500);
         }},
        {"unreadable", [](StreamingDigest& d, const std::string&) { d.Written(0, 2000); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        const std::string path = dir / "part";
        StreamingDigest digest({{path, 2000}});
        c.act(digest, path);
        EXPECT_EQ(digest.Finish(), "");
    }
}

}  // namespace
