// The user-profile rules: the operation each property's mode decides, and the records each
// update counts as pending.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <functional>

#include "analytics/mv_exception.h"
#include "analytics/user_profile.h"
#include "tracker_fixture.h"

using namespace morvik::usage;
using namespace tracker_test;
using analytics_test::JsonField;
using usage_analytics::PendingCount;
using usage_analytics::Sdk;

namespace {

// SetUp initialises the Sdk on a staging file in a temporary folder and collects every built
// record in built_ through the record listener. The tests then inspect the records that the free
// profile functions produce.
class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Sdk::Init(folder_ / "s.txt", DownUrl(), "d", false));
        Sdk::SetRecordListener([this](const std::string& r) { built_.push_back(r); });
    }
    void TearDown() override {
        // The listener is removed before Shutdown because its lambda captures this fixture.
        Sdk::SetRecordListener(nullptr);
        Sdk::Shutdown();
    }
    // TZ is fixed to UTC so the date-time property formats the same on any machine.
    testsupport::ScopedEnv zone_{"TZ", "UTC"};
    testsupport::TempDir folder_;
    std::vector<std::string> built_;
};

TEST_F(ProfileTest, ModesDecideTheOperation) {
    // Each refused call gives its exact MvException message. These cover a string for an
    // accumulated property, an unknown name for both string and number calls, and a date-time for
    // a property that cannot take one.
    const std::vector<std::pair<std::function<void()>, std::string>> refused = {
        {[] { ProfileUserPropertyString("mv_paid_count", "x"); },
         "user property [mv_paid_count] is string type value, it cannot be accumulated!"},
        {[] { ProfileUserPropertyString("nope", "x"); }, "Not supported user property [nope]!"},
        {[] { ProfileUserPropertyNumber("nope", 1); }, "Not supported user property [nope]!"},
        {[] { ProfileUserPropertyDateTime("mv_visit_count", 1); },
         "user property [mv_visit_count] is boolean value, it cannot be accumulative!"},
    };
    for (const auto& [call, message] : refused) {
        try {
            call();
            ADD_FAILURE() << message;
        } catch (const MvException& e) {
            EXPECT_EQ(e.message(), message);
        }
    }
    // Refused calls build no record at all.
    EXPECT_TRUE(built_.empty());
    // The property's mode picks the operation: mv_city is a profile_set, mv_consumption a
    // profile_increment, $first_visit_time a profile_set_once and mv_label a profile_set.
    ProfileUserPropertyNumber("mv_city", 3);
    ProfileUserPropertyNumber("mv_consumption", 2.5);
    ProfileUserPropertyNumber("$first_visit_time", 7);
    ProfileUserPropertyString("mv_label", "L");
    ProfileUserPropertyDateTime("mv_first_paid_date", 1700000000000LL);
    // The same moment given in seconds instead of milliseconds formats to the same text, as the
    // last check shows.
    ProfileUserPropertyDateTime("mv_first_paid_date", 1700000000LL);
    ASSERT_EQ(built_.size(), 6u);
    EXPECT_EQ(JsonField(built_[0], "properties"), "{\"mv_city\":3}");
    EXPECT_EQ(JsonField(built_[0], "type"), "\"profile_set\"");
    EXPECT_EQ(JsonField(built_[1], "properties"), "{\"mv_consumption\":2.5}");
    EXPECT_EQ(JsonField(built_[1], "type"), "\"profile_increment\"");
    EXPECT_EQ(JsonField(built_[2], "type"), "\"profile_set_once\"");
    EXPECT_EQ(JsonField(built_[3], "type"), "\"profile_set\"");
    EXPECT_EQ(JsonField(built_[4], "properties"), "{\"mv_first_paid_date\":\"2023-11-14 22:13:20.000\"}");
    EXPECT_EQ(JsonField(built_[4], "properties"), JsonField(built_[5], "properties"));
}

TEST_F(ProfileTest, EveryUpdateCountsItsRecordsAsPending) {
    // The delivery state is reset so PendingCount starts at 0.
    usage_analytics::ResetDeliveryState();
    FirstVisitUpdate({"Linux", "12", "s", "a", "1"}, 1700000000000LL);
    FirstVisitUpdate({"Linux", "12", "s", "a", "1"}, 1700000000000LL);
    // Two identical first-visit updates build 20 records, 10 each, but raise the pending count
    // only to 18. The visit update and paid update that follow add 8 more, for 26.
    EXPECT_EQ(PendingCount().load(), 18);
    EXPECT_EQ(built_.size(), 20u);
    // Index 10 is the first record of the second call. It still sets $first_visit_time once, even
    // though the first call already did.
    EXPECT_EQ(JsonField(built_[10], "type"), "\"profile_set_once\"");  // $first_visit_time again
    EXPECT_NE(JsonField(built_[10], "$first_visit_time"), "");
    VisitUpdate(1700000000000LL);
    PaidUpdate(5.0, 1700000000000LL);
    EXPECT_EQ(PendingCount().load(), 26);
    // The delivery state is reset again so this test's pending count does not carry into later
    // tests.
    usage_analytics::ResetDeliveryState();
}

}  // namespace
