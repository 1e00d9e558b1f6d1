// Context properties: their A/B values, the registration rules, what they attach to a record,
// and how they meet the event's own properties.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <functional>

#include "analytics/context_properties.h"
#include "analytics/core/properties.h"
#include "analytics/mv_exception.h"
#include "tracker_fixture.h"

using namespace morvik::usage;
using namespace tracker_test;
using analytics_test::JsonField;
using usage_analytics::PendingCount;
using usage_analytics::Sdk;

namespace {

// Context values replace the event's own values on both the click and the activation, but the
// activation keeps its own $os ("Linux") over the context's "ctx-os".
TEST_F(TrackerTest, ContextPropertiesWinExceptOnActivation) {
    Start();
    ClearBuilt();
    MvContextProperties context;
    context.setProperty({kEventClick, kEventActivity}, "mv_name", "from-context");
    context.setProperty({kEventActivity}, "$os", "ctx-os");
    MvEventClick click;
    click.name = "立即安装";
    tracker_->trackClick(click, context);
    tracker_->trackActivity(context);
    const auto b = Built();
    ASSERT_EQ(b.size(), 12u);  // the click, the activation and ten profile records
    EXPECT_EQ(JsonField(b[0], "mv_name"), "\"from-context\"");
    EXPECT_EQ(JsonField(b[1], "event"), "\"MvEventActivity\"");
    EXPECT_EQ(JsonField(b[1], "$os"), "\"Linux\"");
    EXPECT_EQ(JsonField(b[1], "mv_name"), "\"from-context\"");
    // The activation also carries a fixed install-source string with three ids joined by "##".
    EXPECT_EQ(JsonField(b[1], "$ios_install_source"), "\"android_id=123##imei=1234##mac=123\"");
    const std::vector<std::pair<const char*, const char*>> profile = {
        {"$first_visit_time", "profile_set_once"}, {"mv_first_visit_date", "profile_set_once"},
        {"mv_last_visit_date", "profile_set"},     {"mv_os", "profile_set"},
        {"mv_os_version", "profile_set"},          {"mv_app_store", "profile_set"},
        {"mv_app_platform", "profile_set"},        {"mv_last_app_id", "profile_set"},
        {"mv_last_app_version", "profile_set"},    {"$ios_install_source", "profile_set_once"},
    };
    // The profile records follow the click and the activation from index 2 on, in the order
    // listed. Each must carry its key and the listed type.
    for (size_t i = 0; i < profile.size(); ++i) {
        EXPECT_NE(JsonField(b[2 + i], profile[i].first), "") << profile[i].first;
        EXPECT_EQ(JsonField(b[2 + i], "type"), std::string("\"") + profile[i].second + "\"");
    }
}

// Valid A/B values have one to three characters: an upper-case letter first, then upper-case
// letters or digits.
TEST(ContextProperties, AbValues) {
    for (const char* ok : {"IN", "A", "Z9", "AB1"}) EXPECT_TRUE(MvContextProperties::isValidABValue(ok)) << ok;
    // The empty value returns false instead of throwing.
    EXPECT_FALSE(MvContextProperties::isValidABValue(""));
    const std::vector<std::pair<const char*, const char*>> bad = {
        {"ABCD", "value's length is great than 3."},
        {"1A", "First char is not in A to Z"},
        {"ab", "First char is not in A to Z"},
        {"Ab", "second char is not in A to Z and 0 to 9"},
        {"AB-", "third char is not in A to Z and 0 to 9"},
        {"A-1", "second char is not in A to Z and 0 to 9"},
    };
    // Each bad value must throw, with a message that names the first rule it breaks. For example,
    // "A-1" fails on its second character, not its third.
    for (const auto& [value, message] : bad) {
        try {
            MvContextProperties::isValidABValue(value);
            ADD_FAILURE() << value;
        } catch (const MvException& e) {
            EXPECT_EQ(e.message(), message) << value;
            EXPECT_EQ(e.function(), "isValidABValue");
        }
    }
}

TEST(ContextProperties, RegistrationRulesAndAttachment) {
    MvContextProperties context;
    context.setProperty({kEventTask}, "mvc_ab", "IN");
    try {
        // A key can be registered only once, even for other event codes.
        context.setProperty({kEventClick}, "mvc_ab", "B");
        ADD_FAILURE();
    } catch (const MvException& e) {
        EXPECT_EQ(e.message(), "Property[mvc_ab] already exist!");
        EXPECT_EQ(e.function(), "setProperty");
    }
    try {
        // Code 7 is accepted and 15 overflows, so the call throws only after k2 has been added for
        // code 7.
        context.setProperty({7, 15}, "k2", "v");
        ADD_FAILURE();
    } catch (const MvException& e) {
        EXPECT_EQ(e.message(), "MvEvent[15] overflow!");
    }
    EXPECT_EQ(context.getEventProperties(7).size(), 2u);  // the key before the bad code stays
    // k2 now exists, so registering it again for code 3 throws.
    EXPECT_THROW(context.setProperty({3}, "k2", "v"), MvException);
    try {
        context.getEventProperties(15);
        ADD_FAILURE();
    } catch (const MvException& e) {
        EXPECT_EQ(e.message(), "MvEvent[15] overflow!");
        EXPECT_EQ(e.function(), "getEventProperties");
    }
    // The two date-time values name one instant, in seconds and in milliseconds, and the checks
    // below expect them to render alike.
    context.setDateTimeProperty({3}, "when_s", 1700000000);
    context.setDateTimeProperty({3}, "when_ms", 1700000000000LL);
    context.setBoolProperty({3}, "flag", true);
    context.setNumberProperty({3}, "num", 0.5);
    context.setListProperty({3}, "list", {"a", "b"});
    usage_analytics::PropertiesNode node;
    EXPECT_TRUE(context.Attach(3, node));
    // Nothing was registered for code 5, so Attach reports false.
    EXPECT_FALSE(context.Attach(5, node));
    EXPECT_EQ(JsonField(node.ToJson(), "when_s"), JsonField(node.ToJson(), "when_ms"));
    EXPECT_EQ(JsonField(node.ToJson(), "flag"), "true");
    EXPECT_EQ(JsonField(node.ToJson(), "num"), "0.5");
    EXPECT_EQ(JsonField(node.ToJson(), "list"), "[\"a\",\"b\"]");

    // MakeAbContext adds the AB value only when it is non-empty, and an invalid value throws as
    // isValidABValue does.
    EXPECT_EQ(MakeAbContext({{"AB", "IN"}}, kEventView).getEventProperties(kEventView).size(), 1u);
    EXPECT_TRUE(MakeAbContext({{"AB", ""}}, kEventView).getEventProperties(kEventView).empty());
    EXPECT_TRUE(MakeAbContext({}, kEventView).getEventProperties(kEventView).empty());
    EXPECT_THROW(MakeAbContext({{"AB", "ab"}}, kEventView), MvException);
}

}  // namespace
