/*
 * Tests the file-system and text helpers: private folders, chains of folders, atomic file
 * replacement, path splitting and joining, case-insensitive file lookup, and character-aware
 * string handling. Each test works in its own TempDir, so results do not depend on what is already
 * on disk. ModeOf reads permission bits with lstat, so a link reports its own mode and not its
 * target's.
 */
#include "platform/file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>

#include "platform/text.h"
#include "support/temp_dir.h"

namespace {

using testsupport::TempDir;

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    // The mask keeps the permission, setuid, setgid and sticky bits and drops the file type. On a
    // missing path lstat fails and the zeroed stat gives 0.
    return st.st_mode & 07777;
}

TEST(PrivateDirectory, CreatedForTheUserOnly) {
    TempDir dir;
    const std::string path = dir / "private";
    ASSERT_TRUE(platform::EnsurePrivateDirectory(path));
    EXPECT_EQ(ModeOf(path), 0700u);
    EXPECT_TRUE(platform::EnsurePrivateDirectory(path)) << "an existing own folder is accepted";
}

TEST(PrivateDirectory, OwnFolderWithWideModeIsNarrowed) {
    TempDir dir;
    const std::string path = dir / "wide";
    ASSERT_EQ(::mkdir(path.c_str(), 0777), 0);
    ::chmod(path.c_str(), 0777);
    ASSERT_TRUE(platform::EnsurePrivateDirectory(path));
    EXPECT_EQ(ModeOf(path), 0700u);
}

TEST(PrivateDirectory, SymbolicLinkIsRefused) {
    TempDir dir;
    ASSERT_EQ(::mkdir((dir / "target").c_str(), 0700), 0);
    ASSERT_EQ(::symlink((dir / "target").c_str(), (dir / "link").c_str()), 0);
    EXPECT_FALSE(platform::EnsurePrivateDirectory(dir / "link"));
}

TEST(PrivateDirectory, FolderOfAnotherUserIsRefused) {
    // Only root may hand a folder to another user with chown, hence the skip.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
    TempDir dir;
    const std::string path = dir / "foreign";
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(platform::EnsurePrivateDirectory(path));
}

TEST(PrivateDirectory, RegularFileIsRefused) {
    TempDir dir;
    ASSERT_TRUE(platform::WriteFileAtomically(dir / "file", "x"));
    EXPECT_FALSE(platform::EnsurePrivateDirectory(dir / "file"));
}

TEST(Directories, MadeWithTheFoldersAboveThemOrRefused) {
    TempDir dir;
    ASSERT_TRUE(platform::WriteFileAtomically(dir / "file", "x"));
    ASSERT_EQ(::mkdir((dir / "there").c_str(), 0755), 0);
    // The cases run in order against the same folder, with "file" and "there" made beforehand.
    const struct {
        const char* path;
        bool made;
    } cases[] = {
        {"a/b/c", true},       // three levels missing
        {"there", true},       // already a folder
        {"there/d/", true},    // a trailing separator
        {"file", false},       // a file is in the way
        {"file/below", false}  // a file above it
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::EnsureDirectories(dir / c.path), c.made) << c.path;
        // Success must match a folder being there afterwards. For "file" the path exists, but as a
        // file, so both calls give false.
        EXPECT_EQ(platform::DirectoryExists(dir / c.path), c.made) << c.path;
    }
    EXPECT_FALSE(platform::EnsureDirectories(""));
}

TEST(AtomicWrite, ReplacesContentAndKeepsMode) {
    TempDir dir;
    const std::string path = dir / "f";
    ASSERT_TRUE(platform::WriteFileAtomically(path, "first", 0600));
    EXPECT_EQ(ModeOf(path), 0600u);
    // Called without a mode, the rewrite keeps the 0600 of the file it replaces.
    ASSERT_TRUE(platform::WriteFileAtomically(path, "second"));
    EXPECT_EQ(*platform::ReadWholeFile(path), "second");
    EXPECT_EQ(ModeOf(path), 0600u);
    // A missing parent folder makes the write fail; it is not created.
    EXPECT_FALSE(platform::WriteFileAtomically(dir / "missing/f", "x"));
}

TEST(Paths, SplitAndJoin) {
    EXPECT_EQ(platform::ParentPath("/a/b/c.txt"), "/a/b");
    // A path with one level gives the root, and a bare name has no parent, so it gives an empty
    // string.
    EXPECT_EQ(platform::ParentPath("/c"), "/");
    EXPECT_EQ(platform::ParentPath("c"), "");
    EXPECT_EQ(platform::BaseName("/a/b/c.txt"), "c.txt");
    EXPECT_EQ(platform::JoinPath("/a/", "b"), "/a/b");
    EXPECT_EQ(platform::JoinPath("/a", "b"), "/a/b");
}

TEST(Paths, FileFoundIgnoringCaseWithTheExactSpellingFirst) {
    TempDir dir;
    const std::string folder = dir.path();
    // The steps build on each other: nothing there, then only a folder, which is skipped, then
    // set.ini, found despite its case, and last an exact Set.ini, which wins over it.
    EXPECT_EQ(platform::FindFileIgnoringCase(folder, "Set.ini"), "");
    std::filesystem::create_directory(folder + "/SET.INI");  // a folder is no file
    EXPECT_EQ(platform::FindFileIgnoringCase(folder, "Set.ini"), "");
    ASSERT_TRUE(platform::WriteFileAtomically(folder + "/set.ini", "x"));
    EXPECT_EQ(platform::FindFileIgnoringCase(folder, "Set.ini"), folder + "/set.ini");
    ASSERT_TRUE(platform::WriteFileAtomically(folder + "/Set.ini", "y"));
    EXPECT_EQ(platform::FindFileIgnoringCase(folder, "Set.ini"), folder + "/Set.ini");
    EXPECT_EQ(platform::FindFileIgnoringCase(folder + "/missing", "Set.ini"), "");
}

TEST(Text, CharactersAreCountedAndCutWhole) {
    EXPECT_EQ(platform::CountChars("abc"), 3u);
    EXPECT_EQ(platform::CountChars("中文"), 2u);
    // Bytes that start no valid sequence count one each, like the truncated sequence below.
    EXPECT_EQ(platform::CountChars(std::string("\xff\xfe", 2)), 2u);
    EXPECT_EQ(platform::CountChars("\xe4\xb8"), 2u) << "a truncated sequence counts byte by byte";
    // The limit counts characters, not bytes: three characters of "中文abc" are 中文a, seven bytes. A
    // limit past the end returns the text whole.
    EXPECT_EQ(platform::CutToChars("中文abc", 3), "中文a");
    EXPECT_EQ(platform::CutToChars("ab", 5), "ab");
    EXPECT_TRUE(platform::EqualsIgnoreCase("Install", "iNSTALL"));
    EXPECT_FALSE(platform::EqualsIgnoreCase("Install", "Instal"));
    // Blanks, tabs, CR and LF go from both ends, and the inner blank stays.
    EXPECT_EQ(platform::Trim(" \t x y \r\n"), "x y");
}

}  // namespace
