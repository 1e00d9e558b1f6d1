// The tracker itself: its start (the identity file, the super properties, refused init
// records), the wrapper that turns errors into a line, the login and payment flows, and the
// localisation taken from the locale.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <functional>

#include "analytics/core/diagnostics.h"
#include "analytics/identity.h"
#include "analytics/mv_exception.h"
#include "analytics/usage_tracker.h"
#include "tracker_fixture.h"

using namespace morvik::usage;
using namespace tracker_test;
using analytics_test::JsonField;
using usage_analytics::PendingCount;
using usage_analytics::Sdk;

namespace {

// A first Start in an empty home writes the identity INI. It holds a generated distinct id, used
// as the primary id too, a not-logged-in flag, VIP level 0, an empty user id, and the URL and
// uninstall details from the fixture's init record. Sdk::DistinctId() and the tracker report that
// same id afterwards.
TEST_F(TrackerTest, FirstRunCreatesTheIdentityAndRegistersSuperProperties) {
    Start("http://127.0.0.1:9/sa?project=pc");
    const std::string id = Ini("Base", "DistinctId");
    EXPECT_TRUE(IsId(id)) << id;
    EXPECT_EQ(Ini("Base", "PrimaryDistinctId"), id);
    EXPECT_EQ(Ini("Base", "isLogined"), "NG");
    EXPECT_EQ(Ini("Base", "UserVipLevel"), "0");
    EXPECT_EQ(Ini("Base", "UserId"), "");
    EXPECT_EQ(Ini("Base", "URL"), "http://127.0.0.1:9/sa?project=pc");
    EXPECT_EQ(Ini("UninstallInfo", "AppStore"), "zentravo-setup");
    EXPECT_EQ(Ini("UninstallInfo", "AppName"), "Zentravo.downloader");
    EXPECT_EQ(Ini("UninstallInfo", "AppVersion"), "1.7.9");
    EXPECT_EQ(Sdk::DistinctId(), id);
    EXPECT_EQ(tracker_->getPrimaryDistinctId(), id);

    // The super properties are matched as substrings of their JSON, so each key, quote and value
    // must appear exactly. Only the OS version and screen size depend on the machine, and those
    // are checked against OsName() or for presence.
    const std::string super = Sdk::SuperProperties().ToJson();
    for (const char* pair :
         {"\"$app_id\":\"Zentravo.downloader\"", "\"$app_version\":\"1.7.9\"", "\"$lib\":\"cpp\"",
          "\"$lib_version\":\"0.9\"", "\"$os\":\"Linux\"", "\"mv_app_id\":\"Zentravo.downloader\"",
          "\"mv_app_platform\":\"Windows\"", "\"mv_app_store\":\"zentravo-setup\"", "\"mv_dlapp_id\":\"Zentravo\"",
          "\"mv_dlapp_version\":\"2.0.1\"", "\"mv_edition\":\"china\"", "\"mv_l10n_country\":\"CN\"",
          "\"mv_l10n_language\":\"zh\"", "\"mv_l10n_locale\":\"zh_CN\"", "\"mv_sdk\":\"WindowsCPP\"",
          "\"mv_sdk_version\":\"3.3.8\"", "\"mv_track_type\":\"Client\""}) {
        EXPECT_NE(super.find(pair), std::string::npos) << pair << " in " << super;
    }
    EXPECT_EQ(JsonField(super, "$os_version"), "\"" + OsName().osVersion + "\"");
    EXPECT_FALSE(JsonField(super, "$screen_width").empty());
    EXPECT_FALSE(JsonField(super, "$screen_height").empty());
    // No user property is registered while nobody is logged in.
    EXPECT_EQ(super.find("mv_user_id"), std::string::npos);
    // The tracker log file exists and stays empty.
    EXPECT_EQ(analytics_test::ReadFile(home_.Path() + "/MVLocal/Zentravo.downloader/Zentravo.downloader_MVSLog.txt"),
              "");
    EXPECT_EQ(tracker_->StagingPath(), home_.Path() + "/MVLocal/Zentravo.downloader/Zentravo.downloader_MVStaging.txt");
}

// Each case spoils one field of an otherwise valid installer record. Init must then throw
// MvException with exactly that case's message.
TEST_F(TrackerTest, IncompleteInitRecordsThrowFromInit) {
    struct Case {
        std::function<void(TrackerInitRecord&)> spoil;
        const char* message;
    };
    const std::vector<Case> cases = {
        {[](TrackerInitRecord& r) { r.appName.clear(); }, "appName is empty"},
        {[](TrackerInitRecord& r) { r.appVersion.clear(); }, "appVersion is empty"},
        {[](TrackerInitRecord& r) { r.appStore.clear(); }, "appStore is empty"},
        {[](TrackerInitRecord& r) { r.edition = 2; }, "Unknown edition [2]!"},
    };
    for (const auto& c : cases) {
        TrackerInitRecord init = InstallerInit(DownUrl());
        c.spoil(init);
        // The constructor accepts the spoiled record; the refusal comes from Init.
        UsageTrackerImpl tracker(init, ModulePath());
        try {
            tracker.Init();
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const MvException& e) {
            EXPECT_EQ(e.message(), c.message);
        }
    }
    // The Sdk is shut down here because these trackers were built directly, not through Start.
    Sdk::Shutdown();
}

// The wrapper catches what the tracker throws and prints "Failed to <method>" to standard output,
// one line per call. Empty arguments and a null notification are enough to make each of the three
// calls fail.
TEST_F(TrackerTest, WrapperTurnsErrorsIntoALine) {
    Start();
    UsageTrackerWrapper wrapper(std::move(tracker_));
    testing::internal::CaptureStdout();
    wrapper.trackClick({}, {});
    wrapper.trackPayment({}, {});
    wrapper.trackAppOpenNotification(nullptr, {});
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Failed to trackClick\nFailed to trackPayment\nFailed to trackAppOpenNotification\n");

    // A wrapper around no tracker drops calls silently: no output, a null logger and an empty
    // primary id.
    UsageTrackerWrapper empty(nullptr);
    testing::internal::CaptureStdout();
    empty.trackClick({}, {});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(empty.getLogger(), nullptr);
    EXPECT_EQ(empty.getPrimaryDistinctId(), "");
}

// Init throws on the empty appStore, yet the wrapper still takes the half-built tracker. Tracking
// through it must print nothing, build no record and leave no Sdk behind.
TEST_F(TrackerTest, AFailedInitialisationRecordsNothingAndStaysQuiet) {
    TrackerInitRecord init = InstallerInit(DownUrl());
    init.appStore.clear();
    auto impl = std::make_unique<UsageTrackerImpl>(init, ModulePath());
    EXPECT_THROW(impl->Init(), MvException);
    UsageTrackerWrapper wrapper(std::move(impl));
    testing::internal::CaptureStdout();
    MvEventTask task;
    task.name = "下载器启动";
    wrapper.trackTask(task, {});
    wrapper.trackClick({}, {});  // refused, but no sink exists for the line
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Detached sends are waited for before Built() is read, so no record can arrive after the
    // check.
    usage_analytics::WaitForDetachedSends();
    EXPECT_TRUE(Built().empty());
    EXPECT_FALSE(Sdk::Exists());
}

// The first login fails without an account. The second succeeds as an email user, and the third
// changes nothing because the user is already logged in. A launch follows.
TEST_F(TrackerTest, LoginSignsUpOnceAndLaterLaunchesUpdateTheVisit) {
    Start();
    const std::string device = Sdk::DistinctId();
    // The records Start built are dropped, so index 0 is the first login's record.
    ClearBuilt();
    MvUser anonymous;
    tracker_->trackLogin(anonymous, false, "no account", {});
    MvUser user;
    user.userId = "u1";
    user.userType = MvUserType::Email;
    tracker_->trackLogin(user, true, "", {});
    tracker_->trackLogin(user, true, "", {});  // already logged in: no second sign-up
    tracker_->trackLaunch({});
    const auto b = Built();
    // Eight records are expected. Index 0 is the failed login with its reason and no
    // $is_first_time. Index 1 carries the email type under the device id, and index 2 is the
    // track_signup linking that device id as original_id. Index 3 is MvEventLogin under the login
    // id u1, index 4 the launch, and indexes 5 to 7 go out under u1, the last a profile_set.
    ASSERT_EQ(b.size(), 8u);
    EXPECT_EQ(JsonField(b[0], "mv_result"), "\"Fail\"");
    EXPECT_EQ(JsonField(b[0], "mv_reason"), "\"no account\"");
    EXPECT_EQ(JsonField(b[0], "properties").find("$is_first_time"), std::string::npos);
    EXPECT_EQ(JsonField(b[1], "mv_type"), "\"email\"");
    EXPECT_EQ(JsonField(b[1], "distinct_id"), "\"" + device + "\"");
    EXPECT_EQ(JsonField(b[2], "type"), "\"track_signup\"");
    EXPECT_EQ(JsonField(b[2], "original_id"), "\"" + device + "\"");
    EXPECT_EQ(JsonField(b[3], "event"), "\"MvEventLogin\"");
    EXPECT_EQ(JsonField(b[3], "$is_login_id"), "true");
    EXPECT_EQ(JsonField(b[3], "mv_user_id"), "\"u1\"");
    EXPECT_EQ(JsonField(b[4], "event"), "\"MvEventLaunch\"");
    for (int i = 5; i < 8; ++i) EXPECT_EQ(JsonField(b[i], "distinct_id"), "\"u1\"");
    EXPECT_EQ(JsonField(b[7], "type"), "\"profile_set\"");
}

// One successful payment builds five records. They are the payment event with its platform and
// amount, a profile_increment raising mv_paid_count by 1, a record adding 9.9 to mv_consumption, a
// profile_set_once and a profile_set. The VIP level in the INI file also rises from 0 to 1.
TEST_F(TrackerTest, PaymentAddsThePaidProfileAndRaisesTheVipLevel) {
    Start();
    ClearBuilt();
    MvEventPayment p;
    p.orderId = "o1";
    p.paidAmount = 9.9f;
    p.originalAmount = 19.9f;
    p.currency = MvCurrency::CNY;
    p.paidPlatform = MvPaidPlatform::WeChatPay;
    p.result = Opt(MvResult::Success);
    tracker_->trackPayment(p, {});
    const auto b = Built();
    ASSERT_EQ(b.size(), 5u);
    EXPECT_EQ(JsonField(b[0], "mv_paid_platform"), "\"WeChatPay\"");
    // The amount is set as the float 9.9f but appears in the JSON as 9.9.
    EXPECT_EQ(JsonField(b[0], "mv_paid_amount"), "9.9");
    EXPECT_EQ(JsonField(b[1], "type"), "\"profile_increment\"");
    EXPECT_EQ(JsonField(b[1], "mv_paid_count"), "1");
    EXPECT_EQ(JsonField(b[2], "mv_consumption"), "9.9");
    EXPECT_EQ(JsonField(b[3], "type"), "\"profile_set_once\"");
    EXPECT_EQ(JsonField(b[4], "type"), "\"profile_set\"");
    EXPECT_EQ(Ini("Base", "UserVipLevel"), "1");
}

// Explicit text such as "en_US" splits at the underscore into language and country. An empty text
// falls back to LANG when LC_ALL and LC_MESSAGES are unset, dropping the codeset and modifier, so
// "de_AT.UTF-8@euro" gives "de_AT".
TEST(Localisation, FromTheLocaleTextOrTheEnvironment) {
    EXPECT_EQ(ResolveLocalisation("en_US").language, "en");
    EXPECT_EQ(ResolveLocalisation("en_US").country, "US");
    testsupport::ScopedEnv env{{"LC_ALL", std::nullopt}, {"LC_MESSAGES", std::nullopt}, {"LANG", "de_AT.UTF-8@euro"}};
    const auto l = ResolveLocalisation("");
    EXPECT_EQ(l.locale, "de_AT");
    // With LANG=C, the text "en", which has no country, does not set the language. Both parts come
    // out empty, and the locale joins them as "_".
    env.Set("LANG", "C");
    const auto c = ResolveLocalisation("en");
    EXPECT_EQ(c.language, "");
    EXPECT_EQ(c.country, "");
    EXPECT_EQ(c.locale, "_");
}

}  // namespace
