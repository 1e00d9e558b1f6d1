// The per-user places come from the environment with the XDG fall-backs; a relative value is
// ignored, as the XDG rules say.
#include "platform/places.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <functional>

#include "platform/file_system.h"
#include "platform/process_origin.h"
#include "support/temp_dir.h"

namespace {

using testsupport::ScopedEnv;
using testsupport::TempDir;

// One row of the table: the variable to set or clear, the place function to call, and the path
// expected from it.
struct PlaceCase {
    const char* name;
    const char* variable;
    const char* value;  // nullptr: unset
    std::function<std::string()> place;
    const char* expected;  // "~" stands for $HOME
};

TEST(Places, EnvironmentWithItsFallBacks) {
    // HOME is pinned so that every "~" expectation expands to the same folder, whatever account
    // runs the tests.
    ScopedEnv home("HOME", std::string("/home/tester"));
    // APPDATA is cleared for the whole table, so the "appdata unset" row, which sets only
    // XDG_DATA_HOME, shows AppDataDirectory falling back to the data home, /d.
    ScopedEnv appdata("APPDATA", std::nullopt);
    // A relative or empty value gives the same result as an unset one, and TempDirectory alone
    // ends with a separator, which is added when the value lacks one.
    const PlaceCase cases[] = {
        {"config set", "XDG_CONFIG_HOME", "/c", platform::ConfigHome, "/c"},
        {"config unset", "XDG_CONFIG_HOME", nullptr, platform::ConfigHome, "~/.config"},
        {"config relative", "XDG_CONFIG_HOME", "rel/c", platform::ConfigHome, "~/.config"},
        {"data set", "XDG_DATA_HOME", "/d", platform::DataHome, "/d"},
        {"data empty", "XDG_DATA_HOME", "", platform::DataHome, "~/.local/share"},
        {"cache set", "XDG_CACHE_HOME", "/k", platform::CacheHome, "/k"},
        {"cache unset", "XDG_CACHE_HOME", nullptr, platform::CacheHome, "~/.cache"},
        {"cache relative", "XDG_CACHE_HOME", "rel/k", platform::CacheHome, "~/.cache"},
        {"documents set", "XDG_DOCUMENTS_DIR", "/docs", platform::DocumentsDirectory, "/docs"},
        {"documents unset", "XDG_DOCUMENTS_DIR", nullptr, platform::DocumentsDirectory, "~/Documents"},
        {"temp set", "TMPDIR", "/var/tmp", platform::TempDirectory, "/var/tmp/"},
        {"temp with separator", "TMPDIR", "/var/tmp/", platform::TempDirectory, "/var/tmp/"},
        {"temp relative", "TMPDIR", "tmp", platform::TempDirectory, "/tmp/"},
        {"temp unset", "TMPDIR", nullptr, platform::TempDirectory, "/tmp/"},
        {"appdata set", "APPDATA", "/roaming", platform::AppDataDirectory, "/roaming"},
        {"appdata unset", "XDG_DATA_HOME", "/d", platform::AppDataDirectory, "/d"},
    };
    // Each row's ScopedEnv lives only for its iteration, so a variable set by one row is restored
    // before the next row runs.
    for (const auto& c : cases) {
        ScopedEnv variable(c.variable, c.value ? std::optional<std::string>(c.value) : std::nullopt);
        std::string expected = c.expected;
        // Only a leading "~" is replaced, so "~/.cache" becomes "/home/tester/.cache"; rfind at
        // position 0 serves as a starts-with test.
        if (expected.rfind("~", 0) == 0) expected = "/home/tester" + expected.substr(1);
        EXPECT_EQ(c.place(), expected) << c.name;
    }
}

// With HOME unset, the home folder still comes back as an absolute path. Its exact value depends
// on the account, so only its shape is checked.
TEST(Places, HomeFromThePasswordDatabaseWhenUnset) {
    ScopedEnv home("HOME", std::nullopt);
    const std::string found = platform::HomeDirectory();
    EXPECT_FALSE(found.empty());
    EXPECT_EQ(found.front(), '/');
}

TEST(Places, RuntimeFolderOrAPrivateFallBack) {
    TempDir dir;
    {
        // An existing folder named by XDG_RUNTIME_DIR is returned as given.
        ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path());
        EXPECT_EQ(platform::RuntimeDirectory(), dir.path());
    }
    // A folder that does not exist and an unset variable both lead to the per-user fall-back, for
    // example /tmp/zentravo-runtime-1000 for uid 1000.
    for (const std::optional<std::string>& value :
         {std::optional<std::string>(dir / "missing"), std::optional<std::string>(std::nullopt)}) {
        ScopedEnv runtime("XDG_RUNTIME_DIR", value);
        const std::string fallback = platform::RuntimeDirectory();
        EXPECT_EQ(fallback, "/tmp/zentravo-runtime-" + std::to_string(::getuid()));
        struct stat st {};
        // lstat is used rather than stat, so a symbolic link at the fall-back name fails the
        // directory check instead of passing through to its target.
        ASSERT_EQ(::lstat(fallback.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
}

TEST(Places, ModulePathIsThisProgram) {
    const std::string path = platform::ModulePath();
    EXPECT_EQ(path.front(), '/');
    // The expected name is the test executable's own file name, so this holds only when the tests
    // run from that binary.
    EXPECT_EQ(platform::BaseName(path), "foundation_platform_tests");
}

// The shipped file runs the program from the cache folder and names the file the user
// started; the program takes that name once, and no child inherits it.
TEST(Places, ModulePathIsTheFileTheUserStartedWhenTheLauncherNamesIt) {
    testsupport::TempDir dir;
    const std::string downloaded = dir / "zentravo-setup";
    ASSERT_TRUE(platform::WriteFileAtomically(downloaded, "x", 0755));
    char program[] = "zentravo-setup";
    char option[] = "-silent=true";
    char* argv[] = {program, option, nullptr};
    struct Case {
        std::optional<std::string> variable;
        bool named;
    };
    // Only the absolute path of an existing file is taken; a relative path, a folder, a missing
    // file and an unset variable all leave ModulePath at this program.
    const Case cases[] = {{downloaded, true},
                          {"relative/zentravo-setup", false},
                          {dir.path(), false},
                          {dir / "missing", false},
                          {std::nullopt, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variable.value_or("(unset)"));
        testsupport::ScopedEnv env(platform::kSetupFileVariable, c.variable);
        // An argc of 2 matches the two arguments before the terminating null in argv.
        platform::CaptureProcessOrigin(2, argv);
        // Capturing removes the variable from the environment, so programs started later do not
        // inherit it.
        EXPECT_EQ(std::getenv(platform::kSetupFileVariable), nullptr);
        EXPECT_EQ(platform::ModulePath() == downloaded, c.named);
        // The arguments are captured the same way whether or not the variable named a file.
        EXPECT_EQ(platform::CapturedArguments(), (std::vector<std::string>{"zentravo-setup", "-silent=true"}));
    }
    // The last case captured with the variable unset, so a later capture replaces an earlier named
    // file and ModulePath is this program again.
    EXPECT_EQ(platform::BaseName(platform::ModulePath()), "foundation_platform_tests");
}

}  // namespace
