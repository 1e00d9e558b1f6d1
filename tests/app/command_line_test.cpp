/*
 * Tests the command-line parser and how its options land in InstallerConfig. ParseCommandLine
 * turns a whole line into a map of keys to values: the first occurrence of a key wins, and quotes
 * keep blanks inside one argument. GetInt, GetBool and GetDouble convert the stored text, each
 * with its own rule for garbage, missing and out-of-range values. ApplyCommandLine copies the
 * recognised options onto a config that first loaded its defaults. The cases cover case-sensitive
 * names, options without values, bad numbers and the options of the unattended run.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include "app/installer_config.h"
#include "support/temp_dir.h"

namespace {

// The value is everything after the first '=', so '&' and further '=' survive. A quoted value
// loses its quotes, and the second -downloadtype is dropped because the first one is kept.
TEST(ParseCommandLine, KeysValuesAndFirstOccurrence) {
    const CommandLineArgs args = ParseCommandLine(
        "C:\\setup.exe -downloadurl=http://h/p?a=1&b=2 -downloadtype=3 -downloadtype=2 -ischecknet plain "
        "-instcmd=\"/a /b\" -empty=");
    // Every blank-separated word becomes a key, even the program path, with an empty value when it
    // has no '='.
    EXPECT_EQ(GetString(args, "C:\\setup.exe"), "") << "the program path is a key like any argument";
    EXPECT_EQ(GetString(args, "-downloadurl"), "http://h/p?a=1&b=2");
    EXPECT_EQ(GetString(args, "-downloadtype"), "3");
    // A bare switch and an empty "-empty=" are both stored as keys with empty values, so count()
    // finds them while GetString gives "".
    EXPECT_EQ(args.count("-ischecknet"), 1u);
    EXPECT_EQ(GetString(args, "-ischecknet"), "");
    EXPECT_EQ(args.count("plain"), 1u);
    EXPECT_EQ(GetString(args, "-instcmd"), "/a /b");
    EXPECT_EQ(args.count("-empty"), 1u);
    EXPECT_EQ(GetString(args, "-absent"), "");
}

TEST(ParseCommandLine, Conversions) {
    // The blank after "-i2=" ends that argument, so "-7x" becomes a key of its own. The same
    // happens with "-d2= 0.25", which stores an empty -d2 and a loose "0.25".
    const CommandLineArgs args = ParseCommandLine(
        "p -i1=42 -i2=  -7x -i3=abc -i4=99999999999 -b1=true -b2=True -b3=1 -d1=0.5 -d2= 0.25 -d3=abc -d4=1e999 "
        "-d5=inf");
    EXPECT_EQ(GetInt(args, "-i1"), 42);
    // Text with no digits converts to 0, not to the fallback. Only an out-of-range number falls
    // back, as the next check shows.
    EXPECT_EQ(GetInt(args, "-i3"), 0);
    EXPECT_EQ(GetInt(args, "-absent"), 0);
    EXPECT_EQ(GetInt(args, "-i4", 5), 5) << "out of range gives the caller's fallback";
    // Only the exact lowercase "true" counts. "True" and "1" both read as false.
    EXPECT_TRUE(GetBool(args, "-b1"));
    EXPECT_FALSE(GetBool(args, "-b2"));
    EXPECT_FALSE(GetBool(args, "-b3"));
    EXPECT_FALSE(GetBool(args, "-absent"));
    EXPECT_DOUBLE_EQ(GetDouble(args, "-d1", 9.0), 0.5);
    EXPECT_DOUBLE_EQ(GetDouble(args, "-d3", 9.0), 9.0);
    // A value of 1e999 overflows and "inf" is not finite. Like unparsable text, both give the
    // caller's fallback, here 9.0.
    EXPECT_DOUBLE_EQ(GetDouble(args, "-d4", 9.0), 9.0);
    EXPECT_DOUBLE_EQ(GetDouble(args, "-d5", 9.0), 9.0);
    EXPECT_DOUBLE_EQ(GetDouble(args, "-absent", 9.0), 9.0);
    // "-i2=" with the blank ends the argument: the value is empty.
    EXPECT_EQ(GetInt(args, "-i2"), 0);
}

// The config is built for an executable in a new empty folder, so no INI file is found and only
// the built-in defaults apply. The folder is removed on return, after the config has been read.
InstallerConfig Defaults() {
    testsupport::TempDir dir;
    return InstallerConfig(dir / "zentravo-setup");
}

TEST(ApplyCommandLine, EveryOptionReachesItsField) {
    InstallerConfig c = Defaults();
    ApplyCommandLine(
        c,
        "setup -downloadurl=http://127.0.0.1/${ROUTE}/p -downloadtype=3 -downloadscale=0.5 -ischecknet=true "
        "-isenableappanalytics=false -dlappnamesuffix=.x -dlappversion=3.1 -instcmd=\"two words\"");
    // The ${ROUTE} placeholder is replaced with the route for this system, the same substitution
    // that ResolveRoute performs in the installer config tests.
    EXPECT_EQ(c.DownloadUrl, "http://127.0.0.1/download_silent/p");
    EXPECT_EQ(c.DownloadType, 3);
    EXPECT_DOUBLE_EQ(c.DownloadScale, 0.5);
    EXPECT_TRUE(c.IsCheckNet);
    EXPECT_FALSE(c.IsEnableAppAnalytics);
    EXPECT_EQ(c.DlAppNameSuffix, ".x");
    EXPECT_EQ(c.DlAppVersion, "3.1");
    EXPECT_EQ(c.InstCmd, "two words");
}

// Each case gives the expected DownloadType, DownloadScale, IsCheckNet and DownloadUrl after the
// line is applied. The name becomes the generated test name.
struct OptionCase {
    const char* name;
    const char* line;
    int type;
    double scale;
    bool checkNet;
    const char* url;
};

class ApplyCommandLineCases : public ::testing::TestWithParam<OptionCase> {};

TEST_P(ApplyCommandLineCases, ChangeOnlyWhatTheyShould) {
    InstallerConfig c = Defaults();
    // IsCheckNet is forced to true first, so a case that clears the switch can be told apart from
    // one that leaves it alone.
    c.IsCheckNet = true;
    ApplyCommandLine(c, GetParam().line);
    EXPECT_EQ(c.DownloadType, GetParam().type);
    EXPECT_DOUBLE_EQ(c.DownloadScale, GetParam().scale);
    EXPECT_EQ(c.IsCheckNet, GetParam().checkNet);
    EXPECT_EQ(c.DownloadUrl, GetParam().url);
}

// This is the built-in default address that Defaults() loads, so cases that must not touch the URL
// expect it unchanged.
const char* kDefaultUrl = "https://download.morvik.example/software/247";

// Bad input is handled differently per option. A non-numeric or missing type gives 0, while an
// out-of-range type and any bad scale keep the previous value. A bare -ischecknet or "=1" clears
// the switch. A bare -downloadurl empties the address.
INSTANTIATE_TEST_SUITE_P(
    Cases, ApplyCommandLineCases,
    ::testing::Values(
        OptionCase{"nothing", "setup", 1, 0.7, true, kDefaultUrl},
        OptionCase{"first_occurrence_wins", "setup -downloadtype=3 -downloadtype=2", 3, 0.7, true, kDefaultUrl},
        OptionCase{"option_names_are_case_sensitive", "setup -DownloadType=2 -IsCheckNet=false", 1, 0.7, true,
                   kDefaultUrl},
        OptionCase{"switch_one_is_false", "setup -ischecknet=1", 1, 0.7, false, kDefaultUrl},
        OptionCase{"switch_without_value_is_false", "setup -ischecknet", 1, 0.7, false, kDefaultUrl},
        OptionCase{"type_without_number_is_zero", "setup -downloadtype=abc", 0, 0.7, true, kDefaultUrl},
        OptionCase{"type_without_value_is_zero", "setup -downloadtype", 0, 0.7, true, kDefaultUrl},
        OptionCase{"type_out_of_range_keeps_previous", "setup -downloadtype=4294967296", 1, 0.7, true, kDefaultUrl},
        OptionCase{"scale_without_value_keeps_previous", "setup -downloadscale", 1, 0.7, true, kDefaultUrl},
        OptionCase{"scale_without_number_keeps_previous", "setup -downloadscale=half", 1, 0.7, true, kDefaultUrl},
        OptionCase{"scale_out_of_range_keeps_previous", "setup -downloadscale=1e999", 1, 0.7, true, kDefaultUrl},
        OptionCase{"empty_url_empties_the_address", "setup -downloadurl", 1, 0.7, true, ""},
        OptionCase{"url_with_blanks_quoted", "setup \"-downloadurl=http://h/a b\"", 1, 0.7, true, "http://h/a b"},
        OptionCase{"unknown_options_ignored", "setup -bogus=1 loose -=x", 1, 0.7, true, kDefaultUrl}),
    [](const auto& info) { return std::string(info.param.name); });

// The unattended run's options: the folder keeps blanks and any characters, the two choices
// are ticked unless told "false" exactly, and the window's options are not disturbed.
TEST(ApplyCommandLine, UnattendedOptions) {
    // Each case gives the line, then the expected Silent flag, InstallDir, DesktopShortcut and
    // QuickLaunch. The shortcut choices stay true unless the exact value "false" is given.
    struct Case {
        const char* line;
        bool silent;
        const char* folder;
        bool desktop, quick;
    } cases[] = {
        {"setup", false, "", true, true},
        {"setup -silent=true", true, "", true, true},
        {"setup -silent=TRUE -silent=true", false, "", true, true},
        {"setup -silent", false, "", true, true},
        {"setup -silent=true \"-installdir=/srv/我的 程序\" -desktopshortcut=false", true, "/srv/我的 程序", false,
         true},
        {"setup -installdir=/a=b -installdir=/c -quicklaunch=false", false, "/a=b", true, false},
        {"setup -desktopshortcut=False -quicklaunch=0", false, "", true, true},
        {"setup -desktopshortcut -quicklaunch=", false, "", true, true},
        {"setup -Silent=true -InstallDir=/x -DesktopShortcut=false", false, "", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        InstallerConfig config = Defaults();
        ApplyCommandLine(config, c.line);
        EXPECT_EQ(config.Silent, c.silent);
        EXPECT_EQ(config.InstallDir, c.folder);
        EXPECT_EQ(config.DesktopShortcut, c.desktop);
        EXPECT_EQ(config.QuickLaunch, c.quick);
        // DownloadType stays at its default of 1 in every case, so these options are shown to
        // leave the download settings alone.
        EXPECT_EQ(config.DownloadType, 1);
    }
}

}  // namespace
