/*
 * Checks the settings-file reader and writer against files written byte for byte. On reading,
 * names match without regard to case, values are trimmed and cut to a buffer size, and a missing
 * or unreadable file gives the default. On writing, every other line is kept, new keys go inside
 * their section and new sections at the end, and a UTF-16 file keeps its encoding. A write that
 * changes nothing leaves the file's inode alone. Writes leave no temporary files, and a reader on
 * another thread never sees a partly written file.
 */
#include "platform/profile_ini.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/file_system.h"
#include "support/temp_dir.h"

namespace {

using testsupport::TempDir;

// Writes the bytes unchanged in binary mode, so the reader sees exactly the test's line breaks,
// byte-order marks and raw bytes, not anything the library's own writer would produce.
void WriteRaw(const std::string& path, const std::string& content) { std::ofstream(path, std::ios::binary) << content; }

// One reader case: the raw file content, the section and key asked for, the expected value, and
// the buffer size passed to the reader, which is 260 unless a row sets it.
struct ReadCase {
    const char* name;
    std::string content;
    const char* section;
    const char* key;
    std::string expected;
    size_t buffer = 260;
};

// A repeated section is not read: in first_section_wins the key exists only in the second
// [Install], so the default comes back.
class ProfileReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ProfileReadTest, ReadsAsTheSystemReaderDoes) {
    TempDir dir;
    const std::string path = dir / "settings.ini";
    WriteRaw(path, GetParam().content);
    // Every case reads with the default "DEF", so "DEF" in an expectation means the key was not
    // found.
    EXPECT_EQ(platform::ReadProfileString(path, GetParam().section, GetParam().key, "DEF", GetParam().buffer),
              GetParam().expected);
}

// At 400 characters, this is longer than the default 260-character buffer.
const std::string kLong(400, 'v');

// The buffer counts a terminator, so with 260 the 400-character value comes back as 259
// characters, and with 3 only two characters come back, whether they are multi-byte UTF-8
// characters or "DEF" cut to "DE". In binary_bytes_survive the explicit length 19 stops before the
// final newline, and the literal is split so that b is not read as part of the preceding hex
// escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileReadTest,
    ::testing::Values(
        ReadCase{"plain", "[Install]\r\nDownloadType=3\r\n", "Install", "DownloadType", "3"},
        ReadCase{"case_of_names_ignored", "[install]\nDOWNLOADTYPE=3\n", "Install", "DownloadType", "3"},
        ReadCase{"value_case_kept", "[Install]\nIsCheckNet=TRUE\n", "Install", "IsCheckNet", "TRUE"},
        ReadCase{"blanks_trimmed", "  [ Install ]  \n  Key  =   some value  \t\n", "Install", "Key", "some value"},
        ReadCase{"enclosing_quotes_dropped", "[Install]\nKey=\"quoted value\"\n", "Install", "Key", "quoted value"},
        ReadCase{"unbalanced_quote_kept", "[Install]\nKey=\"half\n", "Install", "Key", "\"half"},
        ReadCase{"first_key_wins", "[Install]\nKey=first\nKey=second\n", "Install", "Key", "first"},
        ReadCase{"first_section_wins", "[Install]\nOther=1\n[Install]\nKey=second\n", "Install", "Key", "DEF"},
        ReadCase{"other_section_not_read", "[Other]\nKey=x\n[Install]\n", "Install", "Key", "DEF"},
        ReadCase{"key_before_any_section", "Key=x\n[Install]\n", "Install", "Key", "DEF"},
        ReadCase{"missing_key_gives_default", "[Install]\n", "Install", "Key", "DEF"},
        ReadCase{"empty_value_is_not_missing", "[Install]\nKey=\n", "Install", "Key", ""},
        ReadCase{"further_equals_stay", "[Install]\nUrl=http://h/p?a=1&b=2\n", "Install", "Url", "http://h/p?a=1&b=2"},
        ReadCase{"garbage_lines_ignored", "garbage\n[[[\n=novalue\n[Install]\nno equals here\nKey=ok\n", "Install",
                 "Key", "ok"},
        ReadCase{"comment_line_is_no_key", "[Install]\n;Key=commented\nKey=real\n", "Install", "Key", "real"},
        ReadCase{"binary_bytes_survive",
                 std::string("[Install]\nKey=a\x01\xff\xfe"
                             "b\n",
                             19),
                 "Install", "Key",
                 std::string("a\x01\xff\xfe"
                             "b",
                             5)},
        ReadCase{"utf8_bom_skipped", "\xEF\xBB\xBF[Install]\nKey=x\n", "Install", "Key", "x"},
        ReadCase{"no_final_line_break", "[Install]\nKey=last", "Install", "Key", "last"},
        ReadCase{"value_cut_to_buffer", "[Install]\nKey=" + kLong + "\n", "Install", "Key", std::string(259, 'v')},
        ReadCase{"cut_counts_characters", "[Install]\nKey=中文字符\n", "Install", "Key", "中文", 3},
        ReadCase{"default_cut_too", "", "Install", "Key", "DE", 3}),
    [](const auto& info) { return std::string(info.param.name); });

// A missing file and a folder at the path both give the caller's default, for the string reader
// and the integer reader alike.
TEST(ProfileRead, MissingOrUnreadableFileGivesDefault) {
    TempDir dir;
    EXPECT_EQ(platform::ReadProfileString(dir / "absent.ini", "Install", "Key", "DEF", 260), "DEF");
    // A folder where the file should be cannot be read as a file.
    std::filesystem::create_directory(dir / "folder.ini");
    EXPECT_EQ(platform::ReadProfileString(dir / "folder.ini", "Install", "Key", "DEF", 260), "DEF");
    EXPECT_EQ(platform::ReadProfileInt(dir / "folder.ini", "Install", "Key", 7), 7);
}

TEST(ProfileRead, IntegerReader) {
    TempDir dir;
    const std::string path = dir / "n.ini";
    WriteRaw(path, "[S]\na=42\nb=-5\nc=12abc\nd=abc\ne=\nf= 8 \n");
    // Leading digits are read up to the first other character, so 12abc gives 12, and surrounding
    // blanks are trimmed, so " 8 " gives 8. A value with no digits or an empty value gives 0, and
    // only a missing key gives the default 99.
    const std::pair<const char*, int> cases[] = {{"a", 42}, {"b", -5}, {"c", 12},      {"d", 0},
                                                 {"e", 0},  {"f", 8},  {"missing", 99}};
    for (const auto& [key, expected] : cases) {
        EXPECT_EQ(platform::ReadProfileInt(path, "S", key, 99), expected) << key;
    }
}

TEST(ProfileWrite, KeepsEveryOtherLine) {
    TempDir dir;
    const std::string path = dir / "set.ini";
    WriteRaw(path,
             "; the product's own comment\r\n[Uninstall]\r\nIsOverride=false\r\n\r\n[Install]\r\nAppName=Old\r\n");
    // Names match without regard to case, yet the replaced line takes the key as written now, so
    // AppName=Old becomes appname=Zentravo.
    ASSERT_TRUE(platform::WriteProfileString(path, "install", "appname", "Zentravo"));
    ASSERT_TRUE(platform::WriteProfileString(path, "Install", "DeviceID", "ABC"));
    // A new key goes after the section's last key line and before the blank line that ends the
    // section, and it uses the file's CRLF line breaks.
    ASSERT_TRUE(platform::WriteProfileString(path, "Uninstall", "Extra", "1"));
    // A section that is not in the file is appended at the end.
    ASSERT_TRUE(platform::WriteProfileString(path, "Init", "UpdateTime", "2024-03-05 09:07:02"));
    EXPECT_EQ(*platform::ReadWholeFile(path),
              "; the product's own comment\r\n[Uninstall]\r\nIsOverride=false\r\nExtra=1\r\n\r\n[Install]\r\n"
              "appname=Zentravo\r\nDeviceID=ABC\r\n[Init]\r\nUpdateTime=2024-03-05 09:07:02\r\n");
    // The lowercase key written above still reads back under its other spelling.
    EXPECT_EQ(platform::ReadProfileString(path, "Install", "AppName", "", 260), "Zentravo");
}

// Several keys at once give the file that one write per key gives; a write that changes
// nothing leaves the file itself alone (no new file replaces it).
TEST(ProfileWrite, SeveralKeysInOneWrite) {
    TempDir dir;
    const std::string start = "; comment\r\n[Base]\r\nUserId=u1\r\n\r\n[Other]\r\nx=1\r\n";
    // DistinctId appears twice, and userid differs from UserId only in case, so the single write
    // must apply the entries in order with the later value winning, just as separate writes do.
    const std::vector<std::pair<std::string, std::string>> entries = {
        {"DistinctId", "D"}, {"userid", "u2"}, {"URL", "http://h/sa"}, {"DistinctId", "D2"}};
    WriteRaw(dir / "one-by-one.ini", start);
    for (const auto& [key, value] : entries)
        ASSERT_TRUE(platform::WriteProfileString(dir / "one-by-one.ini", "Base", key, value));
    WriteRaw(dir / "together.ini", start);
    ASSERT_TRUE(platform::WriteProfileStrings(dir / "together.ini", "Base", entries));
    EXPECT_EQ(*platform::ReadWholeFile(dir / "together.ini"), *platform::ReadWholeFile(dir / "one-by-one.ini"));

    struct stat before {
    }, after{};
    ASSERT_EQ(::stat((dir / "together.ini").c_str(), &before), 0);
    // These values are already in the file, so nothing changes, and an equal inode shows the file
    // was not replaced by a new one.
    ASSERT_TRUE(
        platform::WriteProfileStrings(dir / "together.ini", "Base", {{"URL", "http://h/sa"}, {"DistinctId", "D2"}}));
    ASSERT_EQ(::stat((dir / "together.ini").c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino) << "an unchanged file was replaced";
}

TEST(ProfileWrite, CreatesMissingFileButNotMissingFolder) {
    TempDir dir;
    EXPECT_TRUE(platform::WriteProfileString(dir / "new.ini", "Install", "Key", "v"));
    EXPECT_EQ(platform::ReadProfileString(dir / "new.ini", "Install", "Key", "", 260), "v");
    // The writer creates the file but not the folders above it, so a path under missing folders
    // fails.
    EXPECT_FALSE(platform::WriteProfileString(dir / "no/such/folder.ini", "Install", "Key", "v"));
}

// A UTF-16 file stays UTF-16, with its byte-order mark, when a key is written to it.
TEST(ProfileWrite, Utf16FileStaysUtf16) {
    TempDir dir;
    const std::string path = dir / "u16.ini";
    // This is a byte-order mark followed by a section line and a key line in UTF-16LE with CRLF.
    // The explicit length keeps the embedded zero bytes, which would otherwise end the literal.
    const std::string le = std::string("\xFF\xFE[\0a\0]\0\r\0\n\0k\0=\0v\0\r\0\n\0", 22);
    std::ofstream(path, std::ios::binary) << le;
    ASSERT_TRUE(platform::WriteProfileString(path, "a", "n", "中"));
    const auto raw = platform::ReadWholeFile(path);
    ASSERT_TRUE(raw.has_value());
    // The new key line is appended after the existing one, in the same encoding and with the same
    // line break, and the original bytes are left as they were.
    EXPECT_EQ(*raw, le + std::string("n\0=\0\x2d\x4e\r\0\n\0", 10));
    EXPECT_EQ(platform::ReadProfileString(path, "a", "k", "", 100), "v");
    EXPECT_EQ(platform::ReadProfileString(path, "a", "n", "", 100), "中");
}

TEST(ProfileWrite, LeavesNoTemporaryFiles) {
    TempDir dir;
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(platform::WriteProfileString(dir / "a.ini", "S", "K", std::to_string(i)));
    size_t entries = 0;
    // Only a.ini should remain, so any temporary file left behind by a write would raise the
    // count.
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 1u);
}

TEST(ProfileWrite, ReaderNeverSeesAHalfWrittenFile) {
    TempDir dir;
    const std::string path = dir / "big.ini";
    const std::string small(10, 'a');
    // The two values differ greatly in size, so a reader that caught the file mid-write would see
    // a cut or missing value.
    const std::string large(200000, 'b');
    ASSERT_TRUE(platform::WriteProfileString(path, "S", "K", small));
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!done) {
            // The buffer is larger than the large value, so a whole value is never cut. A missing
            // key reads as "MISSING" and counts as torn too.
            const std::string v = platform::ReadProfileString(path, "S", "K", "MISSING", 300000);
            if (v != small && v != large) ++torn;
        }
    });
    // Alternating the values means every write changes the file, so each one goes through a full
    // replacement while the reader runs.
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(platform::WriteProfileString(path, "S", "K", i % 2 ? small : large));
    }
    done = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
}

}  // namespace
