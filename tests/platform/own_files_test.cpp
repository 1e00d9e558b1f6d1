// Every file the installer writes, met with what another user of the computer can plant at
// its name: a symbolic link to a file of the victim's, a link to a file not yet there, and a
// file of the other user's own. None of them may be written through, and what they point
// to stays as it was. The installer's folders and files keep narrow modes under umask 000.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/file_extents.h"
#include "platform/file_system.h"
#include "platform/own_files.h"
#include "platform/profile_ini.h"
#include "support/files.h"
#include "support/rival_user.h"
#include "support/temp_dir.h"

namespace {

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

struct Writer {
    const char* name;
    // Writes "new" (in its own way) to the file at the path; true when it says it did.
    std::function<bool(const TempDir&, const std::string&)> write;
};

bool WriteThroughStream(const std::string& path, platform::OwnFileOpen how) {
    FILE* f = platform::OpenOwnFileStream(path, how);
    if (f == nullptr) return false;
    const bool ok = std::fputs("new", f) >= 0;
    return std::fclose(f) == 0 && ok;
}

const std::vector<Writer>& Writers() {
    static const std::vector<Writer> writers = {
        {"CreateEmptyFile", [](const TempDir&, const std::string& p) { return platform::CreateEmptyFile(p); }},
        {"WriteFileAtomically",
         [](const TempDir&, const std::string& p) { return platform::WriteFileAtomically(p, "new", 0600); }},
        {"WriteProfileString",
         [](const TempDir&, const std::string& p) { return platform::WriteProfileString(p, "S", "k", "new"); }},
        {"AppendFileContent",
         [](const TempDir& dir, const std::string& p) {
             WriteFile(dir / "source", "new");
             return platform::AppendFileContent(p, dir / "source");
         }},
        {"Append",
         [](const TempDir&, const std::string& p) { return WriteThroughStream(p, platform::OwnFileOpen::kAppend); }},
        {"Update",
         [](const TempDir&, const std::string& p) { return WriteThroughStream(p, platform::OwnFileOpen::kUpdate); }},
        {"Replace",
         [](const TempDir&, const std::string& p) { return WriteThroughStream(p, platform::OwnFileOpen::kReplace); }},
    };
    return writers;
}

std::string LinkTarget(const std::string& path) {
    char buffer[4096];
    const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
    return n < 0 ? std::string() : std::string(buffer, static_cast<size_t>(n));
}

class OwnFilesTest : public ::testing::TestWithParam<Writer> {
protected:
    TempDir dir;     // the folder the installer writes in
    TempDir victim;  // a folder of the victim's elsewhere
    std::string name = dir / "pkg.exe.part";
};

TEST_P(OwnFilesTest, LinkToAnExistingFileIsNeverWrittenThrough) {
    const std::string target = victim / ".profile";
    WriteFile(target, "victim", 0644);
    ASSERT_EQ(::symlink(target.c_str(), name.c_str()), 0);
    EXPECT_FALSE(GetParam().write(dir, name));
    EXPECT_EQ(ReadFile(target), "victim");
    EXPECT_EQ(LinkTarget(name), target) << "the link is refused, not replaced";
}

TEST_P(OwnFilesTest, LinkToAMissingFileCreatesNothingThere) {
    const std::string target = victim / "planted";
    ASSERT_EQ(::symlink(target.c_str(), name.c_str()), 0);
    EXPECT_FALSE(GetParam().write(dir, name));
    EXPECT_FALSE(platform::PathExists(target));
    EXPECT_EQ(LinkTarget(name), target);
}

TEST_P(OwnFilesTest, AnotherUsersFileIsLeftAlone) {
    const testsupport::RivalUser other;
    if (!other.Unavailable().empty()) GTEST_SKIP() << other.Unavailable();
    WriteFile(name, "theirs", 0666);
    ASSERT_TRUE(other.Own(name));
    EXPECT_FALSE(GetParam().write(dir, name));
    struct stat st {};
    ASSERT_EQ(::lstat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, other.Uid()) << "their file is still there, not replaced by ours";
    EXPECT_EQ(ReadFile(name), "theirs");
}

TEST_P(OwnFilesTest, OurOwnFileIsWrittenUnderUmaskZero) {
    const mode_t saved = ::umask(0);
    const bool wrote = GetParam().write(dir, name);
    ::umask(saved);
    ASSERT_TRUE(wrote);
    struct stat st {};
    ASSERT_EQ(::lstat(name.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 077, 0u) << std::oct << (st.st_mode & 07777) << ": the installer's files are its own";
}

INSTANTIATE_TEST_SUITE_P(Writers, OwnFilesTest, ::testing::ValuesIn(Writers()),
                         [](const auto& info) { return std::string(info.param.name); });

// A file made by an older version with a wide mode is narrowed when settings are written to it.
TEST(OwnFileModes, SettingsWrittenToAWideFileBecomeTheOwnersAlone) {
    TempDir dir;
    const std::string ini = dir / "set.ini";
    // A new key, and a key written again with the value it has.
    for (const char* value : {"Zentravo", "x"}) {
        WriteFile(ini, "[Install]\nAppName=Zentravo\n", 0666);
        ASSERT_TRUE(platform::WriteProfileString(ini, "Install", "AppName", value)) << value;
        struct stat st {};
        ASSERT_EQ(::stat(ini.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u) << value;
    }
}

TEST(OwnFileModes, FoldersAreNarrowWhateverTheUmask) {
    TempDir dir;
    const mode_t saved = ::umask(0);
    const bool shared = platform::EnsureDirectories(dir / "a/b/c");
    const bool privateOne = platform::CreateOneDirectory(dir / "p", platform::kPrivateFolderMode);
    const bool own = platform::EnsurePrivateDirectory(dir / "q");
    ::umask(saved);
    ASSERT_TRUE(shared && privateOne && own);
    const struct {
        std::string path;
        unsigned mode;
    } expected[] = {
        {dir / "a", 0755}, {dir / "a/b", 0755}, {dir / "a/b/c", 0755}, {dir / "p", 0700}, {dir / "q", 0700}};
    for (const auto& e : expected) {
        struct stat st {};
        ASSERT_EQ(::stat(e.path.c_str(), &st), 0) << e.path;
        EXPECT_EQ(st.st_mode & 07777, e.mode) << e.path;
    }
}

// Settings beside the program are obeyed only when no one but their owner (the user or
// root) could have written them.
TEST(SettingsFileTrust, OnlyTheUsersOrRootsUnsharedFileIsTrusted) {
    TempDir dir;
    const std::string file = dir / "MorvikInstallerConfig.ini";
    const struct {
        const char* name;
        unsigned mode;
        bool trusted;
    } modes[] = {{"own 0644", 0644, true},
                 {"own 0600", 0600, true},
                 {"group-writable", 0664, false},
                 {"world-writable", 0666, false},
                 {"others-writable only", 0602, false}};
    for (const auto& m : modes) {
        WriteFile(file, "[Install]\n", m.mode);
        EXPECT_EQ(platform::SettingsFileDistrust(file).empty(), m.trusted) << m.name;
    }
    WriteFile(dir / "real.ini", "[Install]\n", 0644);
    ASSERT_EQ(::unlink(file.c_str()), 0);
    ASSERT_EQ(::symlink((dir / "real.ini").c_str(), file.c_str()), 0);
    EXPECT_FALSE(platform::SettingsFileDistrust(file).empty()) << "a link";

    const testsupport::RivalUser other;
    if (!other.Unavailable().empty()) GTEST_SKIP() << other.Unavailable();
    ASSERT_EQ(::unlink(file.c_str()), 0);
    WriteFile(file, "[Install]\n", 0644);
    ASSERT_TRUE(other.Own(file));
    EXPECT_FALSE(platform::SettingsFileDistrust(file).empty()) << "another user's file";
}

}  // namespace
