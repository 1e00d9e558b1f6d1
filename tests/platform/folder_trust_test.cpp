#include "platform/folder_trust.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/rival_user.h"

using testsupport::RivalUser;

namespace {

// Folders of another user on the way to an install folder, each a way for that user to put
// their own files where the installer looks for its own.
TEST(FolderUnsafeReason, OnlyTheUserAndRootMayChangeTheFolderAndTheWayToIt) {
    RivalUser rival;
    if (!rival.Unavailable().empty()) GTEST_SKIP() << rival.Unavailable();
    testsupport::ReachableDir dir;
    enum Owner { kMe, kRival, kRivalsGroup };
    struct Step {
        const char* name;
        Owner owner;
        mode_t mode;
    };
    struct Case {
        const char* what;
        std::vector<Step> made;  // folders made from `dir` down
        const char* checked;     // below `dir`
        bool safe;
    };
    const Case cases[] = {
        {"own folder", {{"a", kMe, 0755}}, "a", true},
        {"own folder, yet to be made", {{"b", kMe, 0755}}, "b/x/y", true},
        {"made by the rival", {{"c", kRival, 0755}}, "c", false},
        {"under a folder of the rival", {{"d", kRival, 0755}, {"d/in", kMe, 0755}}, "d/in", false},
        {"everyone may write it", {{"e", kMe, 0777}}, "e", false},
        {"the rival's group may write it", {{"f", kRivalsGroup, 0775}}, "f", false},
        {"shared like the temporary folder", {{"g", kMe, 01777}}, "g", false},
        {"own folder in a shared sticky one", {{"h", kMe, 01777}, {"h/mine", kMe, 0755}}, "h/mine", true},
        {"yet to be made in a shared sticky one", {{"i", kMe, 01777}}, "i/new", true},
        {"rival's folder in a shared sticky one", {{"j", kMe, 01777}, {"j/theirs", kRival, 0755}}, "j/theirs", false},
        {"own folder in one anyone may rename in", {{"k", kMe, 0777}, {"k/mine", kMe, 0755}}, "k/mine", false},
        {"yet to be made where anyone may write", {{"l", kMe, 0777}}, "l/new", false},
    };
    for (const Case& c : cases) {
        for (const Step& step : c.made) {
            const std::string path = dir / step.name;
            ASSERT_EQ(::mkdir(path.c_str(), 0700), 0) << path;
            ASSERT_EQ(::chmod(path.c_str(), step.mode), 0);
            if (step.owner == kRival) {
                ASSERT_TRUE(rival.Own(path));
            } else if (step.owner == kRivalsGroup) {
                ASSERT_EQ(::chown(path.c_str(), 0, rival.Gid()), 0);
            }
        }
        const std::string why = platform::FolderUnsafeReason(dir / c.checked);
        EXPECT_EQ(why.empty(), c.safe) << c.what << ": " << why;
    }
}

// A link on the way counts as what it points to, and belongs to someone too: in a shared
// sticky folder, the rival's link can be pointed elsewhere at any time.
TEST(FolderUnsafeReason, LinksAreJudgedByTheirOwnerAndTheirTarget) {
    RivalUser rival;
    if (!rival.Unavailable().empty()) GTEST_SKIP() << rival.Unavailable();
    testsupport::ReachableDir dir;
    const std::string shared = dir / "shared", mine = dir / "mine", open = dir / "open";
    ASSERT_EQ(::mkdir(shared.c_str(), 01777), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    ASSERT_EQ(::mkdir(mine.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(open.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(open.c_str(), 0777), 0);

    ASSERT_EQ(::symlink(mine.c_str(), (shared + "/my-link").c_str()), 0);
    EXPECT_EQ(platform::FolderUnsafeReason(shared + "/my-link"), "");
    ASSERT_EQ(::symlink(open.c_str(), (dir / "to-open").c_str()), 0);
    EXPECT_NE(platform::FolderUnsafeReason(dir / "to-open"), "");
    ASSERT_TRUE(rival.Do([&] { return ::symlink(mine.c_str(), (shared + "/their-link").c_str()) == 0; }));
    EXPECT_NE(platform::FolderUnsafeReason(shared + "/their-link"), "");
}

}  // namespace
