/*
 * Tests for the install record kept in a file-backed registry store, and for the helpers that pick
 * install folders. The fixture points the per-user environment variables and the system bus
 * address into a temporary folder, so every write lands in scratch files. The record tests cover
 * exact text round trips, file modes, writes through a rename and recovery from corrupt files. The
 * rest cover choosing default and custom folders, the set.ini keep-old-version rule and what
 * WriteInstallIni writes.
 */
#include "utils/install_record.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <filesystem>

#include "platform/file_system.h"
#include "platform/places.h"
#include "platform/profile_ini.h"
#include "platform/registry_store.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "utils/system_places.h"

using testsupport::TempDir;

namespace {

// 'H' an upper-case hexadecimal digit, 'h' a lower-case one, 'd' a decimal digit, anything
// else itself.
bool Matches(const std::string& text, const std::string& pattern) {
    // Each character is checked against the one pattern position at its index, so the lengths must
    // match.
    if (text.size() != pattern.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool digit = c >= '0' && c <= '9';
        switch (pattern[i]) {
            case 'H':
                if (!digit && !(c >= 'A' && c <= 'F')) return false;
                break;
            case 'h':
                if (!digit && !(c >= 'a' && c <= 'f')) return false;
                break;
            case 'd':
                if (!digit) return false;
                break;
            default:
                if (c != pattern[i]) return false;
        }
    }
    return true;
}

// Every per-user place points into a scratch folder.
class InstallRecordTest : public ::testing::Test {
protected:
    // The path comes from the store's own key mapping, so the tests do not hard-code its layout.
    std::string RecordFile() const { return platform::RegistryKeyFile(Utils::kInstallRecordKey); }
    // Members initialise in declaration order, and env_ builds its paths from dir_, so dir_ must
    // stay first.
    TempDir dir_;
    testsupport::ScopedEnv env_{{"XDG_CONFIG_HOME", dir_ / "config"},
                                {"XDG_DATA_HOME", dir_ / "data"},
                                {"APPDATA", dir_ / "appdata"},
                                {"HOME", dir_ / "home"},
                                {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (dir_ / "no-bus")}};
};

TEST_F(InstallRecordTest, RegistryValuesKeepTheirExactText) {
    // Surrounding spaces, non-ASCII text, line breaks, the empty string and separator-like
    // characters must all come back byte for byte.
    const std::string texts[] = {"  /opt/Zentravo  ", "C:\\程序\\Zentravo", "two\nlines\r\n", "", "a=b 3 4\n"};
    for (const auto& text : texts) {
        ASSERT_TRUE(Utils::WriteRegString("InstallPath", text));
        // A second value is written each round to show that one value does not disturb another.
        ASSERT_TRUE(Utils::WriteRegString("UnInstallEp", "other"));
        // The "stale" start shows that a successful read replaces the output.
        std::string back = "stale";
        EXPECT_TRUE(Utils::ReadRegString("installpath", back));  // names ignore letter case
        EXPECT_EQ(back, text);
    }
    std::string value = "stale";
    // A missing value returns false and clears the output string.
    EXPECT_FALSE(Utils::ReadRegString("Missing", value));
    EXPECT_EQ(value, "");
    struct stat st {};
    ASSERT_EQ(::stat(RecordFile().c_str(), &st), 0);
    // The key file and its folder are readable by their owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((dir_ / "config/morvik-registry").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Only the key file is left: every write went through a temporary file and a rename.
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(platform::ParentPath(RecordFile()))) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 1u);
}

TEST_F(InstallRecordTest, ValueWithoutTerminatingZeroReadsWhole) {
    ASSERT_TRUE(platform::WriteRegistryValue(Utils::kInstallRecordKey, "InstallPath", "/opt/no-zero"));
    // This 11-byte value holds a zero byte; the record reads up to it, while a value without one
    // is read whole.
    ASSERT_TRUE(platform::WriteRegistryValue(Utils::kInstallRecordKey, "UnInstallEp", std::string("/opt/u\0junk", 11)));
    const Utils::InstallRecord record = Utils::ReadInstallRecord();
    EXPECT_EQ(record.installPath, "/opt/no-zero");
    EXPECT_EQ(record.uninstallerPath, "/opt/u");
}

TEST_F(InstallRecordTest, BrokenRecordFileReadsAsMissing) {
    ASSERT_TRUE(Utils::WriteRegString("InstallPath", "/opt/Zentravo"));
    const std::string file = RecordFile();
    const std::string good = *platform::ReadWholeFile(file);
    // A garbage file, a truncated good file, a number too large for 64 bits, a count larger than
    // the data and zero bytes must each read as no installation.
    const std::string broken[] = {"garbage", good.substr(0, good.size() - 3),
                                  "MORVIK-REGISTRY 1\n99999999999999999999 1\nx", "MORVIK-REGISTRY 1\n5 500\nshort\n",
                                  std::string(4, '\0')};
    for (const auto& content : broken) {
        // Mode 0600 keeps the permissions as the store writes them, so only the content differs.
        testsupport::WriteFile(file, content, 0600);
        const Utils::InstallRecord record = Utils::ReadInstallRecord();
        EXPECT_FALSE(record.earlierInstallation) << content;
        EXPECT_EQ(record.installPath, "");
    }
    // A corrupt file is replaced by the next write.
    EXPECT_TRUE(Utils::WriteRegString("InstallPath", "/opt/again"));
    EXPECT_EQ(Utils::ReadInstallRecord().installPath, "/opt/again");
    // A key file that cannot be read (a folder in its place): missing, and writes fail.
    std::filesystem::remove(file);
    // A folder put where the key file belongs makes reads fail.
    std::filesystem::create_directories(file);
    EXPECT_FALSE(Utils::ReadInstallRecord().earlierInstallation);
    EXPECT_FALSE(Utils::WriteRegString("InstallPath", "/x"));
    // Key names cannot leave the store.
    EXPECT_EQ(platform::RegistryKeyFile("Software\\..\\..\\etc"), dir_ / "config/morvik-registry/software/etc.key");
}

TEST_F(InstallRecordTest, RecordAndDefaultFolder) {
    Utils::RightsFlags rights;
    // Nothing recorded: the rights rule picks the base folder.
    Utils::InstallRecord record = Utils::ReadInstallRecord();
    EXPECT_FALSE(record.earlierInstallation);
    EXPECT_EQ(record.uninstallerPath, "");
    const std::string fresh = Utils::GetDefaultInstallDir(record, rights);
    EXPECT_EQ(rights.processAdmin, Utils::IsProcessAdmin());
    // Only when both the console user and the process are admins is the APPDATA folder chosen;
    // otherwise Program Files is.
    const std::string expectedFresh = (rights.consoleUserAdmin && rights.processAdmin)
                                          ? dir_ / "appdata/morvik/Zentravo"
                                          : platform::ProgramFilesDirectory() + "/Zentravo";
    EXPECT_EQ(fresh, expectedFresh);

    // InstallPath without UnInstallEp: the folder's uninst.ep; the folder is the default only
    // while that file exists.
    const std::string installed = dir_ / "installed";
    ASSERT_TRUE(Utils::WriteRegString("InstallPath", installed));
    record = Utils::ReadInstallRecord();
    EXPECT_TRUE(record.earlierInstallation);
    // Without UnInstallEp, the uninstaller path is derived as the install path plus "/uninst.ep".
    EXPECT_EQ(record.uninstallerPath, installed + "/uninst.ep");
    // The recorded folder is not the default while its uninst.ep is absent.
    EXPECT_EQ(Utils::GetDefaultInstallDir(record, rights), fresh);
    std::filesystem::create_directories(installed);
    testsupport::WriteFile(installed + "/uninst.ep", "ep");
    EXPECT_EQ(Utils::GetDefaultInstallDir(record, rights), installed);
}

TEST_F(InstallRecordTest, WriteInstallRecordKeepsUninstallerOnlyWhenItExists) {
    const std::string folder = dir_ / "inst";
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(Utils::WriteRegString("UnInstallEp", "/earlier/uninst.ep"));
    std::string uninstaller;  // the package reported none, and no uninst.ep is there
    // An empty argument is filled with the folder's uninst.ep, but that file is missing, so the
    // stored UnInstallEp is left unchanged.
    Utils::WriteInstallRecord(folder, uninstaller);
    EXPECT_EQ(uninstaller, folder + "/uninst.ep");
    Utils::InstallRecord record = Utils::ReadInstallRecord();
    EXPECT_EQ(record.installPath, folder);
    EXPECT_EQ(record.uninstallerPath, "/earlier/uninst.ep");  // left as it was

    testsupport::WriteFile(folder + "/Uninstall Zentravo.exe", "x");
    std::string reported = folder + "/Uninstall Zentravo.exe";
    // The reported uninstaller exists, so it replaces the stored one.
    Utils::WriteInstallRecord(folder, reported);
    EXPECT_EQ(Utils::ReadInstallRecord().uninstallerPath, folder + "/Uninstall Zentravo.exe");
}

TEST(InstallPaths, SameDirAndCustomDir) {
    struct SameCase {
        const char* a;
        const char* b;
        bool same;
    };
    // Trailing, doubled and ".." parts are normalised, while letter case matters; a subfolder is
    // not the same, and neither are two empty paths.
    const SameCase same[] = {
        {"/opt/Zentravo", "/opt/Zentravo", true},      {"/opt/Zentravo/", "/opt//Zentravo", true},
        {"/opt/x/../Zentravo", "/opt/Zentravo", true}, {"/opt/Zentravo", "/opt/zentravo", false},
        {"/opt/Zentravo", "/opt/Zentravo/sub", false}, {"", "", false},
    };
    for (const auto& c : same) EXPECT_EQ(Utils::IsSameDir(c.a, c.b), c.same) << c.a << " " << c.b;

    const std::string def = "/opt/Zentravo";
    struct CustomCase {
        const char* text;
        const char* expected;
    };
    // A path naming the default folder stays as it is; every other folder gets "/Zentravo"
    // appended, even one already ending in Zentravo, and empty acts like the root.
    const CustomCase custom[] = {
        {"/opt/Zentravo", "/opt/Zentravo"},
        {"/opt/Zentravo/", "/opt/Zentravo"},
        {"/data/Apps", "/data/Apps/Zentravo"},
        {"/data/Apps/", "/data/Apps/Zentravo"},
        {"/", "/Zentravo"},
        {"", "/Zentravo"},
        {"/srv/Zentravo", "/srv/Zentravo/Zentravo"},
    };
    for (const auto& c : custom) EXPECT_EQ(Utils::GetCustomInstallDir(def, c.text), c.expected) << c.text;
}

TEST_F(InstallRecordTest, KeepOldVersionOnlyForExactFalseInTheRecordedFolder) {
    const std::string folder = dir_ / "installed";
    std::filesystem::create_directories(folder);
    Utils::InstallRecord record{folder, folder + "/uninst.ep", true};
    struct Case {
        const char* ini;
        bool keep;
    };
    // Section and key names ignore case and spaces are trimmed, but the value must be "false" in
    // lower case; a missing key or an empty file gives false.
    const Case cases[] = {
        {"[Uninstall]\nIsOverride=false\n", true},  {"[uninstall]\nisoverride = false \n", true},
        {"[Uninstall]\nIsOverride=False\n", false}, {"[Uninstall]\nIsOverride=true\n", false},
        {"[Install]\nAppName=Zentravo\n", false},   {"", false},
    };
    for (const auto& c : cases) {
        testsupport::WriteFile(folder + "/set.ini", c.ini);
        EXPECT_EQ(Utils::IsKeepOldVersion(record, folder), c.keep) << c.ini;
        // Any folder other than the recorded one gives false, whatever set.ini holds.
        EXPECT_FALSE(Utils::IsKeepOldVersion(record, dir_ / "elsewhere")) << c.ini;
    }
    std::filesystem::remove(folder + "/set.ini");
    // Without set.ini the old version is not kept.
    EXPECT_FALSE(Utils::IsKeepOldVersion(record, folder));
}

TEST_F(InstallRecordTest, WriteInstallIni) {
    const std::string folder = dir_ / "inst";
    std::filesystem::create_directories(folder);
    Utils::WriteInstallIni(folder);
    const std::string ini = folder + "/set.ini";
    auto read = [](const std::string& file, const char* section, const char* key) {
        return platform::ReadProfileString(file, section, key, "<none>", 1024);
    };
    // APPStore holds the base name of the running module's path.
    EXPECT_EQ(read(ini, "Install", "APPStore"), platform::BaseName(platform::ModulePath()));
    EXPECT_EQ(read(ini, "Install", "AppName"), "Zentravo");
    const std::string firstId = read(ini, "Install", "DeviceID");
    // DeviceID is 32 hex digits, lower case in positions 13 to 16 and upper case elsewhere.
    EXPECT_TRUE(Matches(firstId, "HHHHHHHHHHHHhhhhHHHHHHHHHHHHHHHH")) << firstId;
    const std::string analyticsIni = dir_ / "appdata/MorvikData/Zentravo/MVAnalytics.ini";
    EXPECT_EQ(Utils::GetAnalyticsDataDir(), dir_ / "appdata/MorvikData/Zentravo");
    EXPECT_EQ(read(ini, "Install", "MVAnalyticsIni"), analyticsIni);
    EXPECT_TRUE(Matches(read(analyticsIni, "Init", "UpdateTime"), "dddd-dd-dd dd:dd:dd"));
    Utils::WriteInstallIni(folder);
    // Each call writes a new DeviceID.
    EXPECT_NE(read(ini, "Install", "DeviceID"), firstId);

    // An analytics folder that cannot be made: the Install keys still, nothing else.
    testsupport::WriteFile(dir_ / "blocker", "file");
    // Placing APPDATA under a regular file makes the analytics folder impossible to create.
    env_.Set("APPDATA", dir_ / "blocker/appdata");
    const std::string other = dir_ / "other";
    std::filesystem::create_directories(other);
    Utils::WriteInstallIni(other);
    EXPECT_EQ(read(other + "/set.ini", "Install", "AppName"), "Zentravo");
    // MVAnalyticsIni is then left unwritten, so the fallback text comes back.
    EXPECT_EQ(read(other + "/set.ini", "Install", "MVAnalyticsIni"), "<none>");
}

}  // namespace
