/*
 * Tests the helpers of utils/system_places: GUID strings, directory creation level by level with
 * its length limit, the private per-user temporary folder under TMPDIR, TickTimer's arithmetic
 * across a counter wrap, and the account queries. Each temporary-folder test points TMPDIR through
 * ScopedEnv at a fresh TempDir, so it starts from an empty folder and the variable is set back
 * when the test ends.
 */
#include "utils/system_places.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cctype>
#include <filesystem>
#include <set>

#include "support/rival_user.h"
#include "support/temp_dir.h"

namespace {

using testsupport::ScopedEnv;
using testsupport::TempDir;

TEST(CreateGuidString, ThirtyTwoDigitsWithTheThirdGroupInLowerCase) {
    // Fifty distinct strings across fifty calls show that no identifier repeats within the run.
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const std::string id = Utils::CreateGuidString();
        ASSERT_EQ(id.size(), 32u);
        for (size_t k = 0; k < id.size(); ++k) {
            const char c = id[k];
            ASSERT_TRUE(std::isxdigit(static_cast<unsigned char>(c))) << id;
            if (std::isalpha(static_cast<unsigned char>(c))) {
                // In the 32-digit form the groups are 8, 4, 4, 4 and 12 digits, so positions 12 to
                // 15 are the third group; letters there must be lower case and letters anywhere
                // else upper case.
                const bool thirdGroup = k >= 12 && k < 16;
                EXPECT_EQ(std::islower(static_cast<unsigned char>(c)) != 0, thirdGroup) << id << " at " << k;
            }
        }
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 50u);
}

TEST(CreateDirectoryPath, CreatesEveryMissingLevel) {
    TempDir dir;
    EXPECT_TRUE(Utils::CreateDirectoryPath(dir / "one/two"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "one/two"));
    EXPECT_TRUE(Utils::CreateDirectoryPath(dir / "three/four/")) << "a trailing separator is complete";
    EXPECT_TRUE(std::filesystem::is_directory(dir / "three/four"));
    EXPECT_TRUE(Utils::CreateDirectoryPath(dir / "one/two")) << "existing levels are fine";
}

TEST(CreateDirectoryPath, FailsWithoutCreatingAnythingOverTheLimit) {
    TempDir dir;
    std::string path = dir.path() + "/x";
    while (path.size() < 261) path += "/y";
    path.resize(261);
    if (path.back() == '/') path.back() = 'z';
    EXPECT_FALSE(Utils::CreateDirectoryPath(path));
    // The missing "x" shows that the length check rejects the path before any level is created.
    EXPECT_FALSE(std::filesystem::exists(dir / "x"));
}

TEST(CreateDirectoryPath, FailsWhereAFileBlocksTheWay) {
    TempDir dir;
    ASSERT_TRUE(std::filesystem::create_directory(dir / "a"));
    {
        FILE* f = fopen((dir / "a/file").c_str(), "w");
        fclose(f);
    }
    // Fails both for a level below a regular file and when the last level is the file itself.
    EXPECT_FALSE(Utils::CreateDirectoryPath(dir / "a/file/below"));
    EXPECT_FALSE(Utils::CreateDirectoryPath(dir / "a/file"));
}

TEST(GetTempFolder, PrivateAndStable) {
    TempDir dir;
    ScopedEnv tmp("TMPDIR", dir.path());
    const std::string first = Utils::GetTempFolder();
    // The folder is the prefix followed by "." and the effective user id, returned with a trailing
    // separator.
    EXPECT_EQ(first, dir.path() + "/~MorvikTemp.92482B06FB471E17." + std::to_string(::geteuid()) + "/");
    struct stat st {};
    ASSERT_EQ(::lstat(first.c_str(), &st), 0);
    // Only the owner may read, write or enter the folder.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A second call finds the folder already there and returns the same path.
    EXPECT_EQ(Utils::GetTempFolder(), first);
}

TEST(GetTempFolder, RefusesALinkPlantedByAnotherUser) {
    TempDir dir;
    ScopedEnv tmp("TMPDIR", dir.path());
    ASSERT_EQ(::mkdir((dir / "trap").c_str(), 0777), 0);
    // A symbolic link at the exact name makes GetTempFolder return an empty string, even though
    // the link leads to a real folder.
    ASSERT_EQ(::symlink((dir / "trap").c_str(),
                        (dir / ("~MorvikTemp.92482B06FB471E17." + std::to_string(::geteuid()))).c_str()),
              0);
    EXPECT_EQ(Utils::GetTempFolder(), "");
}

// Another user of the shared temporary folder who made their work folder first does not
// block this user's.
TEST(GetTempFolder, EachUserOfASharedTemporaryFolderHasItsOwn) {
    testsupport::RivalUser rival;
    // Skips with RivalUser's reason when the test cannot act as a second user.
    if (!rival.Unavailable().empty()) GTEST_SKIP() << rival.Unavailable();
    testsupport::ReachableDir dir;
    // 01777 makes the folder world-writable with the sticky bit set.
    ASSERT_EQ(::chmod(dir.path().c_str(), 01777), 0);
    ScopedEnv tmp("TMPDIR", dir.path());
    // The other user takes both the bare prefix name and their own uid-suffixed name before this
    // process asks for its folder.
    ASSERT_TRUE(rival.Do([&] {
        return ::mkdir((dir / "~MorvikTemp.92482B06FB471E17").c_str(), 0700) == 0 &&
               ::mkdir((dir / ("~MorvikTemp.92482B06FB471E17." + std::to_string(rival.Uid()))).c_str(), 0700) == 0;
    }));
    const std::string mine = Utils::GetTempFolder();
    ASSERT_NE(mine, "");
    struct stat st {};
    ASSERT_EQ(::lstat(mine.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The rival's own folder stays as the rival made it.
    const std::string theirs = dir / ("~MorvikTemp.92482B06FB471E17." + std::to_string(rival.Uid()));
    ASSERT_EQ(::lstat(theirs.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, rival.Uid());
}

TEST(GetTempFolder, EmptyWhenItCannotBeCreated) {
    // Folders cannot be created under /proc, so creation fails and the result is empty.
    ScopedEnv tmp("TMPDIR", "/proc/no-such-folder");
    EXPECT_EQ(Utils::GetTempFolder(), "");
}

TEST(TickTimer, ElapsedSecondsSurviveACounterWrap) {
    Utils::TickTimer timer;
    EXPECT_EQ(timer.ElapsedSeconds(), 0.0f) << "not running";
    timer.Start();
    EXPECT_TRUE(timer.Running());
    EXPECT_LT(timer.ElapsedSeconds(), 5.0f);
    EXPECT_GE(timer.ElapsedSeconds(), 0.0f);
    Utils::TickTimer wrapped;
    // ElapsedSecondsAt works on unsigned 32-bit ticks: 1000 - (0xFFFFFFFF - 499) wraps to 1500, so
    // 1500 ms gives 1.5 s.
    wrapped.StartAt(0xFFFFFFFFu - 499u);  // 500 ms before the counter wraps
    EXPECT_FLOAT_EQ(wrapped.ElapsedSecondsAt(1000u), 1.5f);
    wrapped.Stop();
    // A stopped timer reports 0 whatever tick it is given.
    EXPECT_EQ(wrapped.ElapsedSecondsAt(12345), 0.0f);
}

TEST(Accounts, ProcessAndConsoleUser) {
    // Administrator here means an effective user id of 0.
    EXPECT_EQ(Utils::IsProcessAdmin(), ::geteuid() == 0);
    std::string user = "unchanged";
    // A machine with no console user may fail this call, so only a successful call's name is
    // checked.
    if (Utils::GetConsoleUserName(user)) {
        EXPECT_FALSE(user.empty());
    }
    EXPECT_TRUE(Utils::IsUserAdminAccount("root"));
    EXPECT_FALSE(Utils::IsUserAdminAccount("no-such-user-zentravo"));
    EXPECT_FALSE(Utils::IsUserAdminAccount(""));
}

}  // namespace
