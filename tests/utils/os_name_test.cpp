/*
 * Checks Utils::WindowsVersionName against a table of major, minor, build and R2 inputs through a
 * parameterised suite, and checks that Utils::GetOSName on this system starts with "Linux" and
 * contains no "XP".
 */
#include "utils/os_name.h"

#include <gtest/gtest.h>
#include <cctype>

namespace {

struct VersionCase {
    uint32_t major, minor, build;
    bool serverR2;
    const char* expected;
};

class WindowsVersionNameTest : public ::testing::TestWithParam<VersionCase> {};

TEST_P(WindowsVersionNameTest, FollowsTheTable) {
    const auto& c = GetParam();
    EXPECT_EQ(Utils::WindowsVersionName(c.major, c.minor, c.build, c.serverR2), c.expected);
}

// The rows cover each named version, the "+" names for an unknown minor above a known one (5.3,
// 6.4, 10.1), "XP-" below 5, and the dotted form otherwise; the last row shows that only the low
// 16 bits of the build are printed, since 0x12345 & 0xFFFF is 0x2345, which is 9029.
INSTANTIATE_TEST_SUITE_P(Table, WindowsVersionNameTest,
                         ::testing::Values(VersionCase{0, 0, 0, false, "XP-"}, VersionCase{4, 10, 1998, false, "XP-"},
                                           VersionCase{5, 0, 2195, false, "2K"}, VersionCase{5, 1, 2600, false, "XP"},
                                           VersionCase{5, 2, 3790, false, "Server 2003"},
                                           VersionCase{5, 2, 3790, true, "Server 2003 R2"},
                                           VersionCase{5, 3, 0, false, "XP+"}, VersionCase{5, 9, 0, false, "XP+"},
                                           VersionCase{6, 0, 6002, false, "Vista"}, VersionCase{6, 1, 7601, false, "7"},
                                           VersionCase{6, 2, 9200, false, "8"}, VersionCase{6, 3, 9600, false, "8.1"},
                                           VersionCase{6, 4, 0, false, "8.1+"}, VersionCase{10, 0, 19045, false, "10"},
                                           VersionCase{10, 0, 22631, false, "10"}, VersionCase{10, 1, 0, false, "10+"},
                                           VersionCase{11, 2, 22000, false, "11.2.22000"},
                                           VersionCase{7, 0, 1, false, "7.0.1"},
                                           VersionCase{9, 1, 0x12345, false, "9.1.9029"}),
                         [](const auto& info) {
                             // Builds each test's name from its fields, for example v5_2_3790_R2;
                             // the R2 suffix keeps the two 5.2.3790 rows apart, since names in a
                             // suite must differ.
                             const auto& v = info.param;
                             return "v" + std::to_string(v.major) + "_" + std::to_string(v.minor) + "_" +
                                    std::to_string(v.build) + (v.serverR2 ? "_R2" : "");
                         });

TEST(GetOSName, NamesLinuxAndNeverAWindowsXP) {
    const std::string name = Utils::GetOSName();
    // rfind with start position 0 can only match at position 0, so this holds only when the name
    // begins with "Linux".
    EXPECT_EQ(name.rfind("Linux", 0), 0u) << name;
    EXPECT_EQ(name.find("XP"), std::string::npos) << name;
}

}  // namespace
