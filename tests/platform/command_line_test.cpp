/*
 * Tests how a command line is split into arguments and how arguments are joined back into one
 * line. A table of cases fixes how blanks, tabs, quotes and backslashes are read, and each case
 * runs as its own parameterised test named after it. Two round-trip tests check that joining any
 * arguments, the program path included, and splitting the result gives them back unchanged. The
 * last test checks ProcessCommandLine against the NUL-separated argument list that the kernel
 * keeps for this process.
 */
#include "platform/command_line.h"

#include <gtest/gtest.h>

#include "platform/file_system.h"

namespace {

using Args = std::vector<std::string>;

// The name becomes the test's name suffix as it stands, so it must keep to letters, digits and
// underscores.
struct SplitCase {
    const char* name;
    std::string line;
    Args expected;
};

class SplitCommandLineTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitCommandLineTest, FollowsTheSystemRules) {
    EXPECT_EQ(platform::SplitCommandLine(GetParam().line), GetParam().expected);
}

// Backslashes count only before a quote: two before it become one and the quote opens a group, so
// a\\"b c" gives a\b c. Three before it become one backslash and a literal quote, so a\\\"b gives
// a\"b.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitCommandLineTest,
    ::testing::Values(
        SplitCase{"empty", "", {}}, SplitCase{"program_only", "setup.exe", {"setup.exe"}},
        SplitCase{"blanks_and_tabs_separate", "p a \t b   c", {"p", "a", "b", "c"}},
        SplitCase{"trailing_blanks_add_nothing", "p a   ", {"p", "a"}},
        SplitCase{"quotes_group_and_vanish", "p \"two words\" x\"y z\"w", {"p", "two words", "xy zw"}},
        SplitCase{"empty_quoted_argument", "p \"\" b", {"p", "", "b"}},
        SplitCase{"unbalanced_quote_runs_to_end", "p \"open ended arg", {"p", "open ended arg"}},
        SplitCase{"escaped_quote", "p a\\\"b", {"p", "a\"b"}},
        SplitCase{"even_backslashes_before_quote", "p a\\\\\"b c\"", {"p", "a\\b c"}},
        SplitCase{"odd_backslashes_before_quote", "p a\\\\\\\"b", {"p", "a\\\"b"}},
        SplitCase{"backslashes_elsewhere_literal", "p C:\\dir\\sub\\ x", {"p", "C:\\dir\\sub\\", "x"}},
        SplitCase{"trailing_backslashes_kept", "p a\\\\", {"p", "a\\\\"}},
        SplitCase{"doubled_quote_inside_group_closes_it", "p \"a\"\"b\" c", {"p", "a\"b c"}},
        SplitCase{"tripled_quote_inside_group", "p \"a\"\"\"b c\"", {"p", "a\"b c"}},
        // The program follows the rules of every other argument.
        SplitCase{"quoted_program_with_blanks", "\"/opt/My Apps/s.exe\" a", {"/opt/My Apps/s.exe", "a"}},
        SplitCase{"program_quote_inside_word", "pro\"g a\" b", {"prog a", "b"}},
        SplitCase{"program_escaped_quote", "\"/x\\\" -downloadurl=y \\\"\" -a", {"/x\" -downloadurl=y \"", "-a"}},
        SplitCase{"empty_program", "\"\" a", {"", "a"}},
        SplitCase{"option_with_quoted_value", "p -instcmd=\"/a /b\"", {"p", "-instcmd=/a /b"}},
        SplitCase{"non_ascii_text", "p -dlappversion=版本 \"中 文\"", {"p", "-dlappversion=版本", "中 文"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The list holds the awkward cases: an empty argument, a tab, inner quotes, and trailing
// backslashes, which by the rules above would escape a closing quote.
TEST(QuoteArgument, RoundTripsThroughTheSplitter) {
    const Args arguments = {"prog",          "plain",       "",       "two words",       "tab\there",
                            "quote\"inside", "back\\slash", "ends\\", "ends in space\\", "\\\"",
                            "中文 文本",     "a\"\"\"b"};
    EXPECT_EQ(platform::SplitCommandLine(platform::JoinCommandLine(arguments)), arguments);
}

// Whatever folder the program was started from, its path comes back whole: a quote in a
// folder name cannot end the path early and smuggle in options.
TEST(JoinCommandLine, ProgramPathRoundTripsExactly) {
    // The third path hides a quote and an option. If that quote were not escaped, -downloadurl
    // would come out as an argument of its own. The empty and option-like entries check that the
    // program position gets no special handling.
    const Args programs = {"/opt/zentravo-setup",
                           "/tmp/My Apps/zentravo-setup",
                           "/tmp/x\" -downloadurl=http://evil.example/ \"/zentravo-setup",
                           "/tmp/a\\\"b/setup",
                           "/tmp/ends\\",
                           "/tmp/ends in blank\\",
                           "-downloadtype=3",
                           "",
                           "/tmp/\t\"\"\"/s"};
    for (const std::string& program : programs) {
        // The fixed second argument exposes any part of the path that leaks into the next
        // argument.
        const Args argv = {program, "-downloadtype=2"};
        EXPECT_EQ(platform::SplitCommandLine(platform::JoinCommandLine(argv)), argv) << program;
    }
}

TEST(ProcessCommandLine, RebuildsTheProcessArguments) {
    const auto raw = platform::ReadWholeFile("/proc/self/cmdline");
    ASSERT_TRUE(raw.has_value());
    Args expected;
    // The loop takes one argument per NUL. With "a\0b\0", start reaches the size after b and the
    // loop stops, so the final NUL adds no empty argument.
    for (size_t start = 0; start < raw->size();) {
        size_t end = raw->find('\0', start);
        if (end == std::string::npos) end = raw->size();
        expected.push_back(raw->substr(start, end - start));
        start = end + 1;
    }
    // Split by the same rules, the rebuilt line must give back this exact list.
    EXPECT_EQ(platform::SplitCommandLine(platform::ProcessCommandLine()), expected);
}

}  // namespace
