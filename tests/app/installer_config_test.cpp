/*
 * Tests how InstallerConfig reads the INI file that sits beside the executable. The outcomes
 * differ by case: built-in defaults when there is no file, and the INI reader's own defaults when
 * a file exists but cannot be read or lacks a key. FIFOs, files over the size bound, files owned
 * by another user and group- or world-writable files are all treated as unreadable. UTF-16 files
 * with a byte-order mark are decoded. Value conversion, a length cap and first-key-wins are
 * checked, and ResolveRoute's ${ROUTE} substitution is checked per system name. Each test writes
 * into its own TempDir and builds the config from the path of a "zentravo-setup" in that folder.
 */
#include "app/installer_config.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>

#include "support/rival_user.h"
#include "support/temp_dir.h"

namespace {

using testsupport::TempDir;

// Loads the settings of an executable named "zentravo-setup" in a folder that holds the
// given INI text (or no INI file at all).
InstallerConfig LoadWith(const TempDir& dir, const std::string* ini) {
    // A null ini writes no file at all. That differs from a file without keys, which switches the
    // network check on.
    if (ini) std::ofstream(dir / InstallerConfig::kIniFileName, std::ios::binary) << *ini;
    return InstallerConfig(dir / "zentravo-setup");
}

TEST(InstallerConfig, DefaultsWithoutAnIniFile) {
    TempDir dir;
    const InstallerConfig c = LoadWith(dir, nullptr);
    EXPECT_EQ(c.AppName, "Zentravo");
    EXPECT_EQ(c.AppVersion, "1.7.9");
    EXPECT_EQ(c.ExeFileName, "zentravo-setup");
    EXPECT_EQ(c.DlAppNameSuffix, ".downloader");
    EXPECT_EQ(c.DlAppVersion, "");
    EXPECT_EQ(c.InstCmd, "");
    EXPECT_EQ(c.DownloadUrl, "https://download.morvik.example/software/247");
    EXPECT_EQ(c.DownloadType, 1);
    // False only because no file exists. An unreadable file, or a readable one without the key,
    // gives the reader's default of true instead, as the next two tests show.
    EXPECT_FALSE(c.IsCheckNet);
    EXPECT_TRUE(c.IsEnableAppAnalytics);
    EXPECT_DOUBLE_EQ(c.DownloadScale, 0.7);
    EXPECT_TRUE(c.CurlReady);
    // With no file, the A/B group is "IN".
    EXPECT_EQ(c.GetAbGroup(), "IN");
}

TEST(InstallerConfig, SectionHeaderAloneSwitchesTheNetworkCheckOn) {
    TempDir dir;
    // A file holding only the section header has every key missing, so each value comes from the
    // reader's per-key default instead of the built-in one.
    const std::string ini = "[Install]\r\n";
    const InstallerConfig c = LoadWith(dir, &ini);
    EXPECT_TRUE(c.IsCheckNet) << "the reader's default \"true\" applies";
    EXPECT_TRUE(c.IsEnableAppAnalytics);
    EXPECT_EQ(c.DownloadType, 1);
    EXPECT_DOUBLE_EQ(c.DownloadScale, 0.7);
    EXPECT_EQ(c.DlAppNameSuffix, ".downloader");
}

// A file that cannot be read behaves like one whose keys are all missing: the readers'
// defaults apply, the network check's "true" among them.
TEST(InstallerConfig, UnreadableFileGivesTheReadersDefaults) {
    TempDir dir;
    // A directory at the INI name makes the file exist but be unreadable.
    std::filesystem::create_directory(dir / InstallerConfig::kIniFileName);
    const InstallerConfig c = LoadWith(dir, nullptr);
    EXPECT_TRUE(c.IsCheckNet);
    EXPECT_TRUE(c.IsEnableAppAnalytics);
    EXPECT_EQ(c.DownloadType, 1);
    EXPECT_DOUBLE_EQ(c.DownloadScale, 0.7);
    EXPECT_EQ(c.DownloadUrl, "https://download.morvik.example/software/247");
}

// Only a regular file of bounded size is read: a FIFO at the name would block start-up (the
// settings load during static initialisation) and a huge file would take its memory.
TEST(InstallerConfig, NothingButABoundedRegularFileIsRead) {
    TempDir dir;
    const std::string ini = dir / InstallerConfig::kIniFileName;
    // Opening a FIFO for reading blocks until a writer appears. Loading therefore runs in another
    // thread and gets five seconds before a failure is recorded.
    ASSERT_EQ(::mkfifo(ini.c_str(), 0600), 0);
    auto load = std::async(std::launch::async, [&] { return InstallerConfig(dir / "zentravo-setup"); });
    if (load.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        ADD_FAILURE() << "loading waits for a writer of the FIFO";
        // If the load did block, a non-blocking writer opens and closes the FIFO, which releases
        // the reader so load.get() can return and the test can finish.
        const int writer = ::open(ini.c_str(), O_WRONLY | O_NONBLOCK);  // lets the reader go
        if (writer >= 0) ::close(writer);
    }
    const InstallerConfig fromFifo = load.get();
    EXPECT_TRUE(fromFifo.IsCheckNet) << "a FIFO counts as an unreadable file: the reader's default";
    EXPECT_EQ(fromFifo.DownloadType, 1);
    std::filesystem::remove(ini);

    // This builds a file just over 1 MiB of comment lines, each made of 64 semicolons and CRLF,
    // with the real section at the very end. Because neither value is applied, a file over the
    // bound is not read at all, rather than cut short.
    const std::string padding(64, ';');
    std::string huge;
    while (huge.size() <= 1024 * 1024) huge += padding + "\r\n";
    huge += "[Install]\r\nDownloadType=3\r\nIsCheckNet=false\r\n";
    const InstallerConfig fromHuge = LoadWith(dir, &huge);
    EXPECT_EQ(fromHuge.DownloadType, 1);
    EXPECT_TRUE(fromHuge.IsCheckNet);
}

// A file saved as UTF-16 (with its byte-order mark) is read as such.
TEST(InstallerConfig, Utf16FileWithByteOrderMark) {
    // The emoji lies outside the 16-bit range and is stored as a surrogate pair, so the reader
    // must join the pair to produce the expected UTF-8.
    const std::u16string text = u"[Install]\r\nDownloadType=3\r\nInstCmd=中文 /x 😀\r\nIsCheckNet=false\r\n";
    for (const bool little : {true, false}) {
        TempDir dir;
        // FF FE marks little-endian and FE FF marks big-endian. Each 16-bit unit is then written
        // low byte first or high byte first to match.
        std::string bytes = little ? "\xFF\xFE" : "\xFE\xFF";
        for (const char16_t u : text) {
            const char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
            bytes += little ? lo : hi;
            bytes += little ? hi : lo;
        }
        const InstallerConfig c = LoadWith(dir, &bytes);
        EXPECT_EQ(c.DownloadType, 3) << little;
        EXPECT_EQ(c.InstCmd, "中文 /x 😀") << little;
        EXPECT_FALSE(c.IsCheckNet) << little;
    }
}

// Without the program's absolute path (no /proc) no INI file is read, not even one in the
// current folder.
TEST(InstallerConfig, NoIniFromTheCurrentFolder) {
    TempDir dir;
    std::ofstream(dir / InstallerConfig::kIniFileName, std::ios::binary) << "[Install]\r\nDownloadType=3\r\n";
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    // An empty path and a bare relative name both give no absolute program path. Neither reads the
    // INI placed in the current folder.
    const InstallerConfig noPath("");
    const InstallerConfig relative("zentravo-setup");
    // The current folder is restored right after the two loads, before the checks and before dir
    // is removed.
    std::filesystem::current_path(previous);
    for (const InstallerConfig* c : {&noPath, &relative}) {
        EXPECT_EQ(c->DownloadType, 1);
        EXPECT_FALSE(c->IsCheckNet) << "as without a file";
    }
}

// A settings file beside the program chooses the package that runs: one that another user
// placed, or that others may change, is ignored as if it were not there.
TEST(InstallerConfig, FileThatOthersControlIsIgnored) {
    const std::string ini = "[Install]\nDownloadUrl=http://127.0.0.1:9/theirs.exe\nDownloadType=3\n";
    const TempDir empty;
    // The default URL is taken from a config loaded in an empty folder, so the expectation does
    // not repeat the built-in string.
    const std::string defaultUrl = InstallerConfig(empty / "zentravo-setup").DownloadUrl;
    const testsupport::RivalUser other;
    // Each case gives the permission bits, whether the file is handed to the other user, and
    // whether its values are obeyed. Only a file that is the user's own and writable by nobody
    // else is obeyed.
    const struct {
        const char* name;
        unsigned mode;
        bool othersFile;
        bool obeyed;
    } cases[] = {{"own, 0644", 0644, false, true},
                 {"own, world-writable", 0666, false, false},
                 {"own, group-writable", 0664, false, false},
                 {"another user's, 0644", 0644, true, false}};
    for (const auto& c : cases) {
        // If RivalUser cannot act, only the cases needing another owner are skipped and their
        // reason is printed. The rest still run, and the whole test is reported as skipped at the
        // end.
        if (c.othersFile && !other.Unavailable().empty()) {
            std::cout << "skipped \"" << c.name << "\": " << other.Unavailable() << "\n";
            continue;
        }
        TempDir dir;
        const std::string path = dir / InstallerConfig::kIniFileName;
        std::ofstream(path, std::ios::binary) << ini;
        // chmod sets the exact mode, since the mode a new file gets through ofstream depends on
        // the umask.
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        if (c.othersFile) {
            // The file changes owner after chmod, so the 0644 case differs from the first case
            // only in ownership.
            ASSERT_TRUE(other.Own(path));
        }
        const InstallerConfig loaded(dir / "zentravo-setup");
        EXPECT_EQ(loaded.DownloadUrl, c.obeyed ? "http://127.0.0.1:9/theirs.exe" : defaultUrl) << c.name;
        EXPECT_EQ(loaded.DownloadType, c.obeyed ? 3 : 1) << c.name;
    }
    if (!other.Unavailable().empty()) GTEST_SKIP() << other.Unavailable();
}

TEST(InstallerConfig, EveryKeyIsRead) {
    TempDir dir;
    // The version key is spelled m_DlAppVersion, not DlAppVersion. AppName, AppVersion and
    // ExeFileName in the file are ignored, as the last three checks show.
    const std::string ini =
        "[Install]\nDownloadUrl=http://127.0.0.1:8080/pkg/${ROUTE}/a.exe\nDownloadType=3\nIsCheckNet=false\n"
        "IsEnableAppAnalytics=false\nDlAppNameSuffix=.dl\nm_DlAppVersion=2.0\nDownloadScale=0.25\n"
        "InstCmd=/quiet /x\nAppName=Other\nAppVersion=9.9\nExeFileName=x.exe\n";
    const InstallerConfig c = LoadWith(dir, &ini);
    EXPECT_EQ(c.DownloadUrl, "http://127.0.0.1:8080/pkg/download_silent/a.exe");
    EXPECT_EQ(c.DownloadType, 3);
    EXPECT_FALSE(c.IsCheckNet);
    EXPECT_FALSE(c.IsEnableAppAnalytics);
    EXPECT_EQ(c.DlAppNameSuffix, ".dl");
    EXPECT_EQ(c.DlAppVersion, "2.0");
    EXPECT_DOUBLE_EQ(c.DownloadScale, 0.25);
    EXPECT_EQ(c.InstCmd, "/quiet /x");
    EXPECT_EQ(c.AppName, "Zentravo") << "the product name cannot be configured";
    EXPECT_EQ(c.AppVersion, "1.7.9");
    EXPECT_EQ(c.ExeFileName, "zentravo-setup");
}

// Each case gives a value line to put under [Install] and the expected IsCheckNet, DownloadScale
// and DownloadType.
struct ValueCase {
    const char* name;
    const char* ini;
    bool isCheckNet;
    double scale;
    int type;
};

class InstallerConfigValues : public ::testing::TestWithParam<ValueCase> {};

TEST_P(InstallerConfigValues, ConvertAsTheSystemDoes) {
    TempDir dir;
    const std::string ini = std::string("[Install]\n") + GetParam().ini;
    const InstallerConfig c = LoadWith(dir, &ini);
    // Cases that do not set IsCheckNet expect true, because the file exists and the reader's
    // default applies.
    EXPECT_EQ(c.IsCheckNet, GetParam().isCheckNet);
    EXPECT_DOUBLE_EQ(c.DownloadScale, GetParam().scale);
    EXPECT_EQ(c.DownloadType, GetParam().type);
}

// The conversions work as follows. Only lowercase "true" switches the check on. A number is read
// from its leading digits after any blanks, so "0.5abc" gives 0.5 and "2abc" gives 2. Text with no
// number gives 0. An out-of-range or non-finite scale keeps the default 0.7. For a duplicate key,
// the first one wins.
INSTANTIATE_TEST_SUITE_P(
    Cases, InstallerConfigValues,
    ::testing::Values(ValueCase{"switch_in_capitals_is_off", "IsCheckNet=TRUE\n", false, 0.7, 1},
                      ValueCase{"switch_one_is_off", "IsCheckNet=1\n", false, 0.7, 1},
                      ValueCase{"scale_of_letters_is_zero", "DownloadScale=abc\n", true, 0.0, 1},
                      ValueCase{"scale_empty_is_zero", "DownloadScale=\n", true, 0.0, 1},
                      ValueCase{"scale_after_blank", "DownloadScale= 0.25\n", true, 0.25, 1},
                      ValueCase{"scale_before_letters", "DownloadScale=0.5abc\n", true, 0.5, 1},
                      ValueCase{"scale_out_of_range_keeps_default", "DownloadScale=1e999\n", true, 0.7, 1},
                      ValueCase{"scale_not_finite_keeps_default", "DownloadScale=nan\n", true, 0.7, 1},
                      ValueCase{"type_garbage_is_zero", "DownloadType=xyz\n", true, 0.7, 0},
                      ValueCase{"type_with_tail", "DownloadType=2abc\n", true, 0.7, 2},
                      ValueCase{"duplicate_keys_first_wins", "DownloadType=3\nDownloadType=2\n", true, 0.7, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InstallerConfig, LongValuesAreCutAndBinaryBytesDoNotHurt) {
    TempDir dir;
    // This is a 1000-character value followed by a line of control and high bytes. The value is
    // cut to 259 characters, and the key after the binary line is still found.
    const std::string ini =
        "[Install]\nInstCmd=" + std::string(1000, 'x') + "\n\x01\x02\xff garbage\nm_DlAppVersion=v\n";
    const InstallerConfig c = LoadWith(dir, &ini);
    EXPECT_EQ(c.InstCmd, std::string(259, 'x'));
    EXPECT_EQ(c.DlAppVersion, "v");
}

// Each case gives a system name, the input text and the expected result after substitution.
TEST(ResolveRoute, ReplacesEveryPlaceholderByTheRouteOfTheSystem) {
    struct Case {
        const char* os;
        const char* text;
        const char* expected;
    };
    // Only the names XP, XP- and XP+ get the xp route, and every other name gets the plain one.
    // Every ${ROUTE} is replaced, even when two sit next to each other. The lowercase ${route} is
    // not a placeholder.
    const Case cases[] = {
        {"XP", "http://h/${ROUTE}/x/${ROUTE}", "http://h/download_silent_xp/x/download_silent_xp"},
        {"XP-", "http://h/${ROUTE}", "http://h/download_silent_xp"},
        {"XP+", "${ROUTE}", "download_silent_xp"},
        {"2K", "http://h/${ROUTE}", "http://h/download_silent"},
        {"Server 2003", "http://h/${ROUTE}", "http://h/download_silent"},
        {"10", "http://h/${ROUTE}${ROUTE}", "http://h/download_silentdownload_silent"},
        {"Linux debian 12", "http://h/${ROUTE}", "http://h/download_silent"},
        {"XP", "http://h/no/placeholder", "http://h/no/placeholder"},
        {"10", "http://h/${route}", "http://h/${route}"},
    };
    for (const Case& c : cases) EXPECT_EQ(ResolveRoute(c.text, c.os), c.expected) << c.os << " " << c.text;
    // The one-argument form uses the name of the running system.
    EXPECT_EQ(ResolveRoute("http://h/${ROUTE}"), "http://h/download_silent") << "this system is never XP";
}

}  // namespace
