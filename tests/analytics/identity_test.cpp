// The tracker's identity: kept across runs, renewed when its file is damaged, placed by the
// settings file beside the installer; new identifiers; the description of the device.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <functional>

#include "analytics/identity.h"
#include "platform/screen.h"
#include "support/rival_user.h"
#include "tracker_fixture.h"

using namespace morvik::usage;
using namespace tracker_test;
using analytics_test::JsonField;
using usage_analytics::PendingCount;
using usage_analytics::Sdk;

namespace {

// Logging in rewrites the identity file at once, before the tracker is destroyed: DistinctId
// becomes the user id, and PrimaryDistinctId keeps the device id from the first start. A later
// start with a different collection address discards the login.
TEST_F(TrackerTest, IdentitySurvivesRunsAndANewCollectorDropsTheLogin) {
    Start("http://127.0.0.1:9/a");
    // The device id written by the first start, before any login; later checks compare against it.
    const std::string first = Ini("Base", "DistinctId");
    MvUser user;
    user.userId = "u-42";
    user.vipLevel = 3;
    tracker_->trackLogin(user, true, "", {});
    EXPECT_EQ(Ini("Base", "isLogined"), "OK");
    EXPECT_EQ(Ini("Base", "UserId"), "u-42");
    EXPECT_EQ(Ini("Base", "DistinctId"), "u-42");
    EXPECT_EQ(Ini("Base", "PrimaryDistinctId"), first);
    EXPECT_EQ(Ini("Base", "UserVipLevel"), "3");
    // Destroying the tracker ends the run, so the next Start must read the identity back from the
    // file.
    tracker_.reset();

    Start("http://127.0.0.1:9/a");  // same service: still logged in
    // JsonField returns the raw JSON text of the field, hence the quotes around u-42 in the super
    // property check.
    EXPECT_EQ(Sdk::DistinctId(), "u-42");
    EXPECT_TRUE(Sdk::IsLoginId());
    EXPECT_EQ(JsonField(Sdk::SuperProperties().ToJson(), "mv_user_id"), "\"u-42\"");
    tracker_.reset();

    Start("http://127.0.0.1:9/b");  // another service: back to the device identity
    EXPECT_EQ(Sdk::DistinctId(), first);
    EXPECT_FALSE(Sdk::IsLoginId());
    // The file drops UserId and flags isLogined as NG, while keeping the device id as DistinctId.
    EXPECT_EQ(Ini("Base", "UserId"), "");
    EXPECT_EQ(Ini("Base", "isLogined"), "NG");
    EXPECT_EQ(Ini("Base", "URL"), "http://127.0.0.1:9/b");
}

// Each case leaves a broken identity entry, then starts with the same address. Three cases only
// need a value that IsId accepts, while the empty-primary case must keep its DistinctId.
TEST_F(TrackerTest, DamagedIdentityFilesYieldAFreshIdentity) {
    // The identity folder is created up front so that one case can put a folder where the file
    // belongs.
    const std::string folder = home_.Path() + "/MVLocal/Zentravo.downloader";
    ASSERT_EQ(system(("mkdir -p '" + folder + "'").c_str()), 0);
    // The file names the same service, so nothing but the damage can reset the identity.
    const std::string url = "http://127.0.0.1:9/sa?project=pc";
    struct Case {
        const char* label;
        std::function<void()> damage;
        const char* expectedId;  // nullptr: a fresh id
    };
    const std::vector<Case> cases = {
        {"garbage around the keys",
         [&] {
             // The explicit length of 46 keeps the embedded NUL bytes. Without it, the std::string
             // constructor would stop at the first byte and write nothing of the prefix.
             analytics_test::WriteFile(
                 IdentityFile(),
                 std::string("\x00\xff\xfe\n[Base]\nDistinctId=\x01\x02\xff\nPrimaryDistinctId=\xc3\n", 46) +
                     "URL=" + url + "\n");
         },
         nullptr},
        {"control characters in the id",
         [&] { analytics_test::WriteFile(IdentityFile(), "[Base]\nDistinctId=ab\x1b[2Jcd\nURL=" + url + "\n"); },
         nullptr},
        {"unreadable (a folder)", [&] { ASSERT_EQ(mkdir(IdentityFile().c_str(), 0700), 0); }, nullptr},
        {"empty primary id",
         [&] {
             // Only PrimaryDistinctId is empty here, so the existing DistinctId D1 is expected to
             // survive and to fill the primary id as well.
             analytics_test::WriteFile(IdentityFile(), "[Base]\nDistinctId=D1\nPrimaryDistinctId=\nURL=" + url + "\n");
         },
         "D1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // rm -rf removes either a file or the folder left by the previous case, so each case
        // starts from its own damage alone.
        ASSERT_EQ(system(("rm -rf '" + IdentityFile() + "'").c_str()), 0);
        c.damage();
        // The damage must be in place before Start, since Start reads the identity file.
        Start(url);
        const std::string id = Sdk::DistinctId();
        if (c.expectedId) {
            EXPECT_EQ(id, c.expectedId);
            // The empty primary id is expected to take the same value as DistinctId.
            EXPECT_EQ(tracker_->getPrimaryDistinctId(), c.expectedId);
        } else {
            // Streaming the id into the failure message shows the rejected value.
            EXPECT_TRUE(IsId(id)) << id;
        }
        // Each run must end before the next case deletes the file and starts again.
        tracker_.reset();
    }
    // The filled primary id was written back at the end of its run.
    EXPECT_EQ(Ini("Base", "PrimaryDistinctId"), "D1");
}

// A Set.ini in the module folder whose Install section names MVAnalyticsIni decides the identity
// file. The data directory is that file's folder with a trailing slash.
TEST_F(TrackerTest, SetIniBesideTheInstallerNamesTheIdentityFile) {
    const std::string target = module_ / "data/deep/a.ini";
    analytics_test::WriteFile(module_ / "Set.ini", "[Install]\nMVAnalyticsIni=" + target + "\n");
    const IdentityLocation where = LocateIdentity("Zentravo.downloader", ModulePath());
    EXPECT_EQ(where.identityFile, target);
    EXPECT_EQ(where.dataDirectory, module_ / "data/deep/");
    struct stat st {};
    // A zero result from stat shows that LocateIdentity created the nested folder rather than only
    // computing its path.
    EXPECT_EQ(stat((module_ / "data/deep").c_str(), &st), 0);
    // A hint without a folder falls back to the data home.
    analytics_test::WriteFile(module_ / "Set.ini", "[Install]\nMVAnalyticsIni=a.ini\n");
    // The default layout is <home>/MVLocal/<app>/<app>_MVSConfigure.ini, so app X gives
    // .../MVLocal/X/X_MVSConfigure.ini.
    EXPECT_EQ(LocateIdentity("X", ModulePath()).identityFile, home_.Path() + "/MVLocal/X/X_MVSConfigure.ini");
}

// The installer writes its settings file in lower case ("set.ini"); the hint is found all the same.
TEST_F(TrackerTest, LowerCaseSetIniIsTheSameHint) {
    const std::string target = module_ / "data/b.ini";
    analytics_test::WriteFile(module_ / "set.ini", "[Install]\nMVAnalyticsIni=" + target + "\n");
    // Only the lower-case file exists, so the hint can come from nowhere else.
    EXPECT_EQ(LocateIdentity("Zentravo.downloader", ModulePath()).identityFile, target);
}

// A Set.ini that another user placed beside the installer, or may change, would choose the
// file the identity is written to (the victim's ".profile", say): it is not obeyed.
TEST_F(TrackerTest, SetIniThatOthersControlIsIgnored) {
    const std::string hijack = module_ / "victim/.profile";
    const std::string defaultIdentity =
        home_.Path() + "/MVLocal/Zentravo.downloader/Zentravo.downloader_MVSConfigure.ini";
    const std::string setIni = module_ / "Set.ini";
    analytics_test::WriteFile(setIni, "[Install]\nMVAnalyticsIni=" + hijack + "\n");
    // With mode 0644 and the running user as owner, the hint is obeyed. This shows that the later
    // refusals come from permissions and ownership, not from the path itself.
    ASSERT_EQ(::chmod(setIni.c_str(), 0644), 0);
    ASSERT_EQ(LocateIdentity("Zentravo.downloader", ModulePath()).identityFile, hijack) << "the user's own file";

    // Mode 0666 lets any user write the file, and the default location is used instead.
    ASSERT_EQ(::chmod(setIni.c_str(), 0666), 0);
    EXPECT_EQ(LocateIdentity("Zentravo.downloader", ModulePath()).identityFile, defaultIdentity) << "world-writable";

    const testsupport::RivalUser other;
    // A non-empty Unavailable() text explains why no second user can be used, and the ownership
    // case is then skipped rather than failed.
    if (!other.Unavailable().empty()) GTEST_SKIP() << other.Unavailable();
    ASSERT_EQ(::chmod(setIni.c_str(), 0644), 0);
    // Back to 0644, so ownership is the only difference from the obeyed case.
    ASSERT_TRUE(other.Own(setIni));
    EXPECT_EQ(LocateIdentity("Zentravo.downloader", ModulePath()).identityFile, defaultIdentity) << "another user's";
}

// The identity and the folders that hold it are the user's alone, whatever the umask.
TEST_F(TrackerTest, IdentityIsPrivateUnderUmaskZero) {
    // With umask 0 no permission bits are masked off, so the modes seen below are exactly the ones
    // the tracker creates or sets.
    const mode_t saved = ::umask(0);
    Start("http://127.0.0.1:9/a");
    // The tracker is destroyed before the umask is restored, so every file and folder it writes is
    // created under umask 0.
    tracker_.reset();
    ::umask(saved);
    const struct {
        std::string path;
        unsigned mode;
    } expected[] = {{home_.Path() + "/MVLocal", 0700},
                    {home_.Path() + "/MVLocal/Zentravo.downloader", 0700},
                    {IdentityFile(), 0600}};
    for (const auto& e : expected) {
        struct stat st {};
        ASSERT_EQ(::stat(e.path.c_str(), &st), 0) << e.path;
        // Masking with 07777 drops the file-type bits, so a folder must read exactly 0700.
        EXPECT_EQ(st.st_mode & 07777, e.mode) << e.path;
    }
}

// NewId asks the Guid source up to eleven times, one attempt plus ten retries. The first Guid
// returned is formatted by FormatId; if none is returned, the fallback is built from the
// generator.
TEST(Identity, NewIdUsesTheGuidAndFallsBackAfterTenRetries) {
    EXPECT_TRUE(IsId(NewId()));
    platform::Guid g;
    g.data1 = 0xA1B2C3D4;
    g.data2 = 0x0E0F;
    g.data3 = 0x1234;
    g.data4 = {0x01, 0x02, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0, 0xF0};
    // data1 becomes 8 hex digits, data2 and data3 become 4 each, and data4 is split into 4 and 12.
    // The output is upper case, with dashes between groups.
    EXPECT_EQ(FormatId(g), "A1B2C3D4-0E0F-1234-0102-A0B0C0D0E0F0");
    int calls = 0;
    std::mt19937 generator;
    // ++calls < 11 fails for calls 1 to 10 and succeeds on the 11th, the last call NewId makes, so
    // the Guid is still used.
    EXPECT_EQ(NewId([&]() -> std::optional<platform::Guid> { return ++calls < 11 ? std::nullopt : std::optional(g); },
                    generator),
              FormatId(g));
    calls = 0;
    const std::string fallback = NewId(
        [&]() -> std::optional<platform::Guid> {
            ++calls;
            return std::nullopt;
        },
        generator);
    // One first attempt plus ten retries.
    EXPECT_EQ(calls, 11);
    // The fallback uses lower-case hex digits, unlike the upper-case Guid format.
    EXPECT_TRUE(HexGroups(fallback, {0, 0, 4, 4, 0}, "0123456789abcdef")) << fallback;
    // dash(n) is the index just after the n-th dash. A missing dash makes find return npos, and
    // npos + 1 wraps to 0.
    const auto dash = [&](int n) {
        size_t at = 0;
        for (int i = 0; i < n; ++i) at = fallback.find('-', at) + 1;
        return at;
    };
    // The third group begins with '4' and the fourth with one of 8, 9, a or b, as in a version 4
    // UUID.
    EXPECT_EQ(fallback[dash(2)], '4');
    EXPECT_NE(std::strchr("89ab", fallback[dash(3)]), nullptr) << fallback;
}

// The user agent embeds the reported version and picks Linux64 or Linux32 from IsOs64.
TEST(DeviceDescription, LinuxWithTheDistributionVersion) {
    const OsNames names = OsName();
    EXPECT_EQ(names.os, "Linux");
    EXPECT_FALSE(names.osVersion.empty());
    // For a version "V" on a 64-bit system this gives "Mozilla/5.0(Linux V; Linux64;)", with no
    // space after "5.0".
    EXPECT_EQ(UserAgent(), "Mozilla/5.0(Linux " + names.osVersion + (IsOs64() ? "; Linux64;)" : "; Linux32;)"));
}

// PrimaryScreenSizeFrom reads a folder laid out like DRM connectors, where each subfolder holds a
// status file and a modes file.
TEST(DeviceDescription, ScreenSizeFromTheFirstConnectedOutput) {
    testsupport::TempDir drm;
    auto output = [&](const std::string& name, const std::string& status, const std::string& modes) {
        ASSERT_EQ(mkdir((drm / name).c_str(), 0700), 0);
        analytics_test::WriteFile(drm / name + "/status", status);
        analytics_test::WriteFile(drm / name + "/modes", modes);
    };
    // An empty folder gives a width of 0.
    EXPECT_EQ(platform::PrimaryScreenSizeFrom(drm.path()).width, 0);
    output("card0-DP-1", "disconnected\n", "");
    output("card0-HDMI-A-1", "connected\n", "2560x1440\n1920x1080\n");
    output("card0-eDP-1", "connected\n", "1920x1200\n");
    // The expectation follows name order. card0-DP-1 comes first but is disconnected,
    // card0-HDMI-A-1 sorts before card0-eDP-1 ('H' is below 'e'), and the first line of its modes
    // gives 2560x1440.
    const auto size = platform::PrimaryScreenSizeFrom(drm.path());
    EXPECT_EQ(size.width, 2560);
    EXPECT_EQ(size.height, 1440);
    // A folder that does not exist gives zero too, rather than an error.
    EXPECT_EQ(platform::PrimaryScreenSizeFrom(drm / "missing").height, 0);
}

}  // namespace
