// The record model: value checks, serialisation and record building.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "analytics/core/diagnostics.h"
#include "analytics/core/properties.h"
#include "analytics/core/sdk.h"
#include "test_support.h"

using namespace usage_analytics;
using analytics_test::JsonField;

namespace {

// One byte string and whether IsValidUtf8 should accept it.
struct Utf8Case {
    const char* label;
    std::string bytes;
    bool valid;
};

// Control bytes other than tab, newline and carriage return are rejected, as are DEL and NUL. A
// multibyte sequence must be in shortest form, must not encode a surrogate or a value above
// U+10FFFF, and must be complete.
TEST(IsValidUtf8, AcceptsOnlyPrintableAsciiAndWellFormedSequences) {
    const std::vector<Utf8Case> cases = {
        {"empty", "", true},
        {"printable ascii", "Hello, world ~", true},
        {"tab newline carriage return", "a\tb\nc\rd", true},
        {"byte 0x01",
         std::string("a\x01"
                     "b"),
         false},
        {"byte 0x7F", std::string("a\x7F"), false},
        {"nul byte", std::string("a\0b", 3), false},
        {"two-byte", "\xC3\xA9", true},
        {"overlong two-byte C0", "\xC0\xAF", false},
        {"C1 lead", "\xC1\xBF", false},
        {"three-byte CJK", "安装中", true},
        {"E0 overlong", "\xE0\x80\x80", false},
        {"ED surrogate", "\xED\xA0\x80", false},
        {"ED below surrogates", "\xED\x9F\xBF", true},
        {"four-byte emoji", "\xF0\x9F\x98\x80", true},
        {"F0 overlong", "\xF0\x8F\xBF\xBF", false},
        {"F4 above U+10FFFF", "\xF4\x90\x80\x80", false},
        {"F5 lead", "\xF5\x80\x80\x80", false},
        {"cut short at the end", "ab\xE5\xAE", false},
        {"lone continuation", "\x80", false},
    };
    // Streaming the label names the failing case.
    for (const auto& c : cases) EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << c.label;
}

// SetString accepts up to 8192 bytes and rejects 8193. A refused value is not stored, leaves the
// other keys untouched, and logs an error quoting the key and the whole value.
TEST(PropertiesNode, StringLimitsDropOnlyTheBadKeyWithItsMessage) {
    DiagnosticsCapture capture;
    PropertiesNode node;
    const std::string exact(8192, 'x');
    const std::string over(8193, 'x');
    EXPECT_TRUE(node.SetString("exact", exact));
    EXPECT_FALSE(node.SetString("over", over));
    // A control byte fails the same UTF-8 check as in the test above.
    EXPECT_FALSE(node.SetString("bad", std::string("a\x01")));
    EXPECT_TRUE(node.SetString("fine", "ok"));
    EXPECT_NE(node.Find("exact"), nullptr);
    EXPECT_EQ(node.Find("over"), nullptr);
    EXPECT_EQ(node.Find("bad"), nullptr);
    EXPECT_NE(node.Find("fine"), nullptr);
    // The logged message carries the full 8193-byte value, not a shortened one.
    EXPECT_TRUE(capture.HasError("String property 'over' is too long, value: " + over));
    EXPECT_TRUE(capture.HasError(std::string("String property 'bad' is not valid UTF-8 string, value: a\x01")));
}

// NaN and infinity have no JSON form, so SetNumber refuses them and logs one error each, and
// ToJson keeps only the finite key.
TEST(PropertiesNode, NonFiniteNumbersAreRefusedSoTheBatchStaysValidJson) {
    DiagnosticsCapture capture;
    PropertiesNode node;
    EXPECT_FALSE(node.SetNumber("n", std::nan("")));
    // Under IEEE floating point 1.0 / 0.0 is positive infinity.
    EXPECT_FALSE(node.SetNumber("i", 1.0 / 0.0));
    EXPECT_TRUE(node.SetNumber("ok", 2.5));
    EXPECT_EQ(node.ToJson(), "{\"ok\":2.5}");
    EXPECT_EQ(capture.Errors().size(), 2u);
}

// SetObject on a PropertiesNode stores nothing, leaving it Empty. The same call on a
// utils::ObjectNode writes the inner object nested.
TEST(PropertiesNode, NeverHoldsNestedObjectsButAPlainObjectNodeDoes) {
    utils::ObjectNode inner;
    inner.SetValue("a", PropertyValue::MakeInt(1));
    PropertiesNode props;
    props.SetObject("nested", inner);
    EXPECT_TRUE(props.Empty());
    utils::ObjectNode plain;
    plain.SetObject("nested", inner);
    EXPECT_EQ(plain.ToJson(), "{\"nested\":{\"a\":1}}");
}

// The results match printf %g: six significant digits, exponent form when the exponent is below -4
// or at least 6, and trailing zeros dropped. So 1234567 becomes 1.23457e+06 while 123456 stays,
// and 0.0001 stays while 0.00001 becomes 1e-05.
TEST(Serialisation, NumbersUseSixSignificantDigits) {
    const std::vector<std::pair<double, const char*>> cases = {
        {0.1, "0.1"},       {1234567.0, "1.23457e+06"}, {100.0, "100"},
        {1.5, "1.5"},       {-2.25, "-2.25"},           {123456.0, "123456"},
        {0.0001, "0.0001"}, {0.00001, "1e-05"},         {3.14159265, "3.14159"},
        {0.0, "0"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(FormatNumber(value), text) << value;
}

// Keys sort by byte value: '$' (0x24) < '9' (0x39) < 'Z' (0x5A) < '_' (0x5F) < 'a'. Only the
// quote, backslash, \n, \r, \t, \b and \f are escaped; the slash and non-ASCII text pass through.
TEST(Serialisation, StringsHaveExactlySevenEscapesAndKeysSortByByte) {
    PropertiesNode node;
    node.SetString("s", std::string("q\"b\\s/\n\r\tend 中"));
    node.SetInt("_z", 1);
    node.SetInt("$a", 2);
    node.SetInt("Zed", 3);
    node.SetInt("9", 4);
    node.SetInt("a", 5);
    node.SetBool("t", true);
    // List items are quoted the same way as strings, so the quote inside "x\"" is escaped.
    node.SetList("l", {"x\"", "y"});
    EXPECT_EQ(node.ToJson(),
              "{\"$a\":2,\"9\":4,\"Zed\":3,\"_z\":1,\"a\":5,\"l\":[\"x\\\"\",\"y\"],"
              "\"s\":\"q\\\"b\\\\s/\\n\\r\\tend 中\",\"t\":true}");
    // Backspace and form feed never pass the string check, but ids and list items are
    // written with the same quoting.
    std::string quoted;
    // AppendQuoted appends to its first argument. Bytes 0x01 and 0x7F are copied raw, because only
    // the seven listed escapes exist.
    AppendQuoted(quoted, std::string("\b\f\x01\x7F/"));
    EXPECT_EQ(quoted, std::string("\"\\b\\f\x01\x7F/\""));
}

// FormatLocalDateTime takes seconds since the epoch plus milliseconds and writes local time per
// TZ, with the milliseconds padded to three digits (5 gives .005).
TEST(Serialisation, DateTimesAreLocalTimeWithMilliseconds) {
    testsupport::ScopedEnv zone("TZ", "UTC");
    EXPECT_EQ(FormatLocalDateTime(0, 5), "1970-01-01 00:00:00.005");
    zone.Set("TZ", "CST-8");  // eight hours east, no tz database needed
    // 1700000000 is 2023-11-14 22:13:20 UTC, and eight hours later is 06:13:20 on the 15th.
    EXPECT_EQ(FormatLocalDateTime(1700000000, 250), "2023-11-15 06:13:20.250");
    PropertiesNode node;
    // SetDateTime stores the same text as a JSON string; 7 ms is padded to .007.
    node.SetDateTime("d", 1700000000, 7);
    EXPECT_EQ(node.ToJson(), "{\"d\":\"2023-11-15 06:13:20.007\"}");
}

// A value, whether the check should pass, and the error it must log, or nullptr when nothing may
// be logged.
struct NameCase {
    std::string value;
    bool ok;
    const char* message;
};

// Keys must be 1 to 100 bytes, must not start with a digit, and may hold only ASCII letters,
// digits, '_' and '$', as the cases show. Identities must be non-empty and at most 255 bytes.
TEST(RecordChecks, KeyNamesAndIdentities) {
    const std::vector<NameCase> keys = {
        {"", false, "The Property Key is empty or too long, max length is 100"},
        {std::string(100, 'k'), true, nullptr},
        {std::string(101, 'k'), false, "The Property Key is empty or too long, max length is 100"},
        {"9abc", false, "The Property Key need to be a valid variable name."},
        {"a-b", false, "The Property Key need to be a valid variable name."},
        {"$lib_ok9", true, nullptr},
        {"_x", true, nullptr},
        {"名字", false, "The Property Key need to be a valid variable name."},
    };
    for (const auto& c : keys) {
        DiagnosticsCapture capture;
        // The first argument is the label woven into the message, as in "The Property Key ...".
        EXPECT_EQ(CheckKeyName("Property Key", c.value), c.ok) << c.value;
        if (c.message) {
            EXPECT_TRUE(capture.HasError(c.message)) << c.value;
        } else {
            // A valid key must log nothing at all.
            EXPECT_TRUE(capture.Errors().empty()) << c.value;
        }
    }
    const std::vector<NameCase> ids = {
        {"", false, "The Distinct ID is empty."},
        {std::string(255, 'i'), true, nullptr},
        {std::string(256, 'i'), false, "The Distinct ID is too long, max length is 255."},
    };
    for (const auto& c : ids) {
        DiagnosticsCapture capture;
        // Only the size is streamed, so failure output stays short for 255-byte strings.
        EXPECT_EQ(CheckIdentity("Distinct ID", c.value), c.ok) << c.value.size();
        if (c.message) {
            EXPECT_TRUE(capture.HasError(c.message));
        }
    }
}

TEST(MakeTrackId, TwoThreeAndFourDigitsFromItsSources) {
    // With zeros: 0 % 99 + 100 = 100 gives "00", and 0 % 999 + 1000 = 1000 gives "000". Only the
    // last four digits of the milliseconds, 2345, remain.
    EXPECT_EQ(MakeTrackId(1700000012345LL, 0, 0), 0 * 10000000 + 0 * 10000 + 2345);
    // 98 % 99 + 100 = 198 -> "98"; 998 % 999 + 1000 = 1998 -> "998"; "2345"
    EXPECT_EQ(MakeTrackId(1700000012345LL, 98, 998), 989982345);
    // 99 % 99 + 100 = 100 -> "00": leading zeros vanish in the number
    EXPECT_EQ(MakeTrackId(9999, 99, 5), 59999);
    // Without arguments the sources are internal. The largest result is "98", "998", "9999", that
    // is 989989999, which fits an int32 and is never negative.
    for (int i = 0; i < 100; ++i) {
        const int32_t id = MakeTrackId();
        EXPECT_GE(id, 0);
        EXPECT_LE(id, 989989999);
    }
}

// Each test gets a fresh Sdk with a staging file in a temporary folder and the distinct id
// device-1. The listener collects every built record, so tests can inspect the JSON without a
// send.
class SdkTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Sdk::Init(folder_ / "staging.txt", "http://127.0.0.1:1/sa", "device-1", false));
        Sdk::SetRecordListener([this](const std::string& r) { built_.push_back(r); });
    }
    void TearDown() override {
        Sdk::SetRecordListener(nullptr);
        // The listener captures this, so it is removed before the fixture and its built_ vector go
        // away.
        Sdk::Shutdown();
    }
    // Expects exactly one record. If none was built, it returns an empty string instead of calling
    // back() on an empty vector.
    std::string Only() {
        EXPECT_EQ(built_.size(), 1u);
        return built_.empty() ? std::string() : built_.back();
    }

    testsupport::ScopedEnv zone_{"TZ", "UTC"};
    testsupport::TempDir folder_;
    std::vector<std::string> built_;
};

// $time leaves the properties and becomes the top-level time in milliseconds: 100 s and 250 ms
// give 100250. The properties gain $lib and $lib_version, and the top-level keys follow byte
// order.
TEST_F(SdkTest, TrackRecordHasTheFixedLayout) {
    PropertiesNode p;
    p.SetString("mv_name", "立即安装");
    p.SetDateTime("$time", 100, 250);
    ASSERT_TRUE(Sdk::TrackEvent("MvEventClick", p));
    const std::string r = Only();
    // rfind(..., 0) == 0 is a prefix test. The track id varies between runs, so only the rest is
    // matched exactly.
    EXPECT_EQ(r.rfind("{\"_track_id\":", 0), 0u) << r;
    const std::string tail =
        ",\"distinct_id\":\"device-1\",\"event\":\"MvEventClick\","
        "\"lib\":{\"$lib\":\"cpp\",\"$lib_method\":\"code\",\"$lib_version\":\"0.9\"},"
        "\"properties\":{\"$lib\":\"cpp\",\"$lib_version\":\"0.9\",\"mv_name\":\"立即安装\"},"
        "\"time\":100250,\"type\":\"track\"}";
    EXPECT_NE(r.find(tail), std::string::npos) << r;
    // A built record is also queued for delivery.
    EXPECT_EQ(Sdk::QueuedRecords(), 1u);
}

// Each refused record logs its reason and is not queued. A 100-byte event name is still accepted.
TEST_F(SdkTest, RefusedRecordsAreNotQueued) {
    struct Case {
        const char* label;
        std::string event;
        PropertiesNode props;
        const char* message;
    };
    PropertiesNode badKey;
    badKey.SetInt("9abc", 1);
    PropertiesNode timeAsInt;
    timeAsInt.SetInt("$time", 5);
    PropertiesNode projectAsInt;
    projectAsInt.SetInt("$project", 5);
    // $time must be a DateTime and $project a String; any other type refuses the whole record.
    const std::vector<Case> cases = {
        {"bad key", "E", badKey, "The Property Key need to be a valid variable name."},
        {"$time not DateTime", "E", timeAsInt, "The property '$time' should be DateTime type."},
        {"$project not String", "E", projectAsInt, "The property '$project' should be String type."},
        {"event name of 101 bytes",
         std::string(101, 'e'),
         {},
         "The Event Name is empty or too long, max length is 100"},
        {"empty event name", "", {}, "The Event Name is empty or too long, max length is 100"},
        {"event name not a variable name", "9-event", {}, "The Event Name need to be a valid variable name."},
    };
    for (const auto& c : cases) {
        DiagnosticsCapture capture;
        EXPECT_FALSE(Sdk::TrackEvent(c.event, c.props)) << c.label;
        EXPECT_TRUE(capture.HasError(c.message)) << c.label;
    }
    EXPECT_EQ(Sdk::QueuedRecords(), 0u);
    EXPECT_TRUE(Sdk::TrackEvent(std::string(100, 'e'), {}));
    EXPECT_EQ(Sdk::QueuedRecords(), 1u);
}

// $project is removed from the properties and written as the top-level project field. A caller
// property beats a super property with the same key. Profile records carry only their own
// properties, with no event.
TEST_F(SdkTest, ProjectMovesToTheTopAndProfilesSkipSuperProperties) {
    PropertiesNode super;
    super.SetString("mv_app_id", "Zentravo.downloader");
    Sdk::RegisterSuperProperties(super);
    PropertiesNode p;
    p.SetString("$project", "p1");
    p.SetString("mv_app_id", "mine");  // the caller's value wins over the super property
    ASSERT_TRUE(Sdk::TrackEvent("E", p));
    EXPECT_EQ(JsonField(built_[0], "project"), "\"p1\"");
    EXPECT_EQ(built_[0].find("$project"), std::string::npos);
    EXPECT_EQ(JsonField(built_[0], "mv_app_id"), "\"mine\"");

    ASSERT_TRUE(Sdk::SetProfile("mv_city", 3));
    ASSERT_TRUE(Sdk::IncrementProfile("mv_paid_count", 1));
    ASSERT_TRUE(Sdk::AppendProfile("mv_label", "x"));
    ASSERT_TRUE(Sdk::SetProfileOnce("mv_first_paid_date", std::string("d")));
    ASSERT_EQ(built_.size(), 5u);
    EXPECT_EQ(JsonField(built_[1], "properties"), "{\"mv_city\":3}");
    EXPECT_EQ(JsonField(built_[1], "type"), "\"profile_set\"");
    // JsonField returns an empty string when the field is absent.
    EXPECT_EQ(JsonField(built_[1], "event"), "");
    EXPECT_EQ(JsonField(built_[2], "type"), "\"profile_increment\"");
    // AppendProfile's single value becomes a one-element list.
    EXPECT_EQ(JsonField(built_[3], "properties"), "{\"mv_label\":[\"x\"]}");
    EXPECT_EQ(JsonField(built_[3], "type"), "\"profile_append\"");
    EXPECT_EQ(JsonField(built_[4], "type"), "\"profile_set_once\"");
}

// SignUp builds a track_signup record with the new id and the prior one as original_id, without
// $is_login_id. Every later record uses the new id and carries $is_login_id true.
TEST_F(SdkTest, SignUpSwitchesTheIdentityAndMarksLaterRecords) {
    ASSERT_TRUE(Sdk::SignUp("u1"));
    ASSERT_TRUE(Sdk::TrackEvent("After", {}));
    ASSERT_TRUE(Sdk::SetProfile("mv_city", std::string("x")));
    ASSERT_EQ(built_.size(), 3u);
    EXPECT_EQ(JsonField(built_[0], "type"), "\"track_signup\"");
    EXPECT_EQ(JsonField(built_[0], "event"), "\"$SignUp\"");
    EXPECT_EQ(JsonField(built_[0], "distinct_id"), "\"u1\"");
    EXPECT_EQ(JsonField(built_[0], "original_id"), "\"device-1\"");
    EXPECT_EQ(built_[0].find("$is_login_id"), std::string::npos);
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(JsonField(built_[i], "distinct_id"), "\"u1\"");
        EXPECT_EQ(JsonField(built_[i], "$is_login_id"), "true");
    }
}

// TrackActivation adds an empty $ios_install_source when the caller set none and keeps the
// caller's own value. Its event is MvEventActivity.
TEST_F(SdkTest, ActivationKeepsTheCallersInstallSource) {
    PropertiesNode none;
    ASSERT_TRUE(Sdk::TrackActivation(none));
    PropertiesNode own;
    own.SetString("$ios_install_source", "mine");
    ASSERT_TRUE(Sdk::TrackActivation(own));
    EXPECT_EQ(JsonField(built_[0], "$ios_install_source"), "\"\"");
    EXPECT_EQ(JsonField(built_[1], "$ios_install_source"), "\"mine\"");
    EXPECT_EQ(JsonField(built_[1], "event"), "\"MvEventActivity\"");
}

// Without Init, TrackEvent and FlushAll return false. An empty distinct id fails the identity
// check inside Init, and no instance is left behind.
TEST(SdkLifecycle, NothingHappensWithoutAnInstanceAndABadIdentityCreatesNone) {
    EXPECT_FALSE(Sdk::Exists());
    EXPECT_FALSE(Sdk::TrackEvent("E", {}));
    EXPECT_FALSE(Sdk::FlushAll());
    DiagnosticsCapture capture;
    EXPECT_FALSE(Sdk::Init("/nonexistent/x", "http://127.0.0.1:1/", "", false));
    EXPECT_TRUE(capture.HasError("The Distinct ID is empty."));
    EXPECT_FALSE(Sdk::Exists());
}

}  // namespace
