// The tracker: initialisation and identity, the event catalogue with its checks and send
// modes, the wrapper, context properties and the user-profile rules.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cstring>
#include <functional>

#include "analytics/context_properties.h"
#include "analytics/core/delivery.h"
#include "analytics/core/diagnostics.h"
#include "analytics/core/sdk.h"
#include "analytics/identity.h"
#include "analytics/mv_exception.h"
#include "analytics/usage_tracker.h"
#include "analytics/user_profile.h"
#include "platform/profile_ini.h"
#include "platform/screen.h"
#include "test_support.h"

using namespace morvik::usage;
using analytics_test::JsonField;
using usage_analytics::PendingCount;
using usage_analytics::Sdk;

namespace {

// Groups of hexadecimal digits of the given lengths (0: any length), joined by '-'.
bool HexGroups(const std::string& text, const std::vector<size_t>& lengths, const char* digits) {
    // Walks the text group by group. Every group after the first must be preceded by '-', must be
    // non-empty, and must match its length unless that length is 0. For example, "AB-1" passes
    // with {2, 1} and fails with {2, 2}. The extra '\0' test is needed because strchr finds the
    // terminator of digits.
    size_t at = 0;
    for (size_t g = 0; g < lengths.size(); ++g) {
        if (g > 0 && (at >= text.size() || text[at++] != '-')) return false;
        const size_t start = at;
        while (at < text.size() && std::strchr(digits, text[at]) && text[at] != '\0') ++at;
        if (at == start || (lengths[g] && at - start != lengths[g])) return false;
    }
    // Any text left after the last group makes the match fail.
    return at == text.size();
}

// Matches the upper-case 8-4-4-4-12 form that FormatId produces, for example
// "A1B2C3D4-0E0F-1234-0102-A0B0C0D0E0F0".
bool IsId(const std::string& text) { return HexGroups(text, {8, 4, 4, 4, 12}, "0123456789ABCDEF"); }

// Wraps a value in a shared_ptr, the form the optional event fields take here, such as currency,
// result and elapsed.
template <typename T>
std::shared_ptr<T> Opt(T value) {
    return std::make_shared<T>(value);
}

// The address points at a port where nothing listens, so every send fails at once without leaving
// the machine.
std::string DownUrl() { return "http://127.0.0.1:" + std::to_string(analytics_test::ClosedPort()) + "/sa?project=pc"; }

// downloadAppVersion is the value that the first-run test expects to find as mv_dlapp_version.
TrackerInitRecord InstallerInit(const std::string& url) {
    TrackerInitRecord init;
    init.appName = "Zentravo.downloader";
    init.appVersion = "1.7.9";
    init.appStore = "zentravo-setup";
    init.downloadAppId = "Zentravo";
    init.downloadAppVersion = "2.0.1";
    init.collectionUrl = url;
    return init;
}

// Gives each test a private data home and installer folder, and collects every record the SDK
// builds through the listener.
class TrackerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The locale is fixed before any Start so that the super properties carry zh and CN.
        // LC_ALL and LC_MESSAGES are unset because, by POSIX precedence, they would override LANG.
        setenv("LANG", "zh_CN.UTF-8", 1);
        unsetenv("LC_ALL");
        unsetenv("LC_MESSAGES");
        // Clears the delivery counters so that PendingCount differences are measured from this
        // test's own starting point.
        usage_analytics::ResetDeliveryState();
        // The lock lets Built and ClearBuilt copy or clear the list while records are being
        // appended.
        Sdk::SetRecordListener([this](const std::string& r) {
            std::lock_guard lock(mutex_);
            built_.push_back(r);
        });
    }
    void TearDown() override {
        // The tracker ends first. Only then are the listener, which captures this, and the
        // delivery state cleared.
        tracker_.reset();
        Sdk::SetRecordListener(nullptr);
        usage_analytics::ResetDeliveryState();
    }
    // The installer path lies inside the temporary folder; LocateIdentity looks for Set.ini or
    // set.ini beside it.
    std::string ModulePath() const { return module_.File("zentravo-setup"); }
    // The default address is a closed port, so Start never depends on a live collector.
    void Start(const std::string& url = DownUrl()) {
        tracker_ = std::make_unique<UsageTrackerImpl>(InstallerInit(url), ModulePath());
        tracker_->Init();
    }
    std::vector<std::string> Built() {
        std::lock_guard lock(mutex_);
        return built_;
    }
    void ClearBuilt() {
        std::lock_guard lock(mutex_);
        built_.clear();
    }
    // The identity file sits under the data home at MVLocal/<appName>/<appName>_MVSConfigure.ini.
    std::string IdentityFile() const {
        return home_.Path() + "/MVLocal/Zentravo.downloader/Zentravo.downloader_MVSConfigure.ini";
    }
    std::string Ini(const char* section, const char* key) {
        return platform::ReadProfileString(IdentityFile(), section, key, "<none>", 128);
    }

    // Members are destroyed in reverse order, so tracker_ ends before the module folder and the
    // data home are removed.
    analytics_test::DataHome home_;
    analytics_test::TempFolder module_;
    std::unique_ptr<UsageTrackerImpl> tracker_;
    std::mutex mutex_;
    std::vector<std::string> built_;
};

// ---- initialisation and identity ----------------------------------------------------------

TEST_F(TrackerTest, FirstRunCreatesTheIdentityAndRegistersSuperProperties) {
    // Port 9 is only stored; the test then reads the same text back from the Base URL key.
    Start("http://127.0.0.1:9/sa?project=pc");
    const std::string id = Ini("Base", "DistinctId");
    EXPECT_TRUE(IsId(id)) << id;
    // On a first run the primary id equals the new device id.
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

    // Each expected pair is checked as a substring, so key order in the JSON does not matter.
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
    // Screen size depends on the machine, so only its presence is checked; the OS version must
    // match OsName.
    EXPECT_EQ(JsonField(super, "$os_version"), "\"" + OsName().osVersion + "\"");
    EXPECT_FALSE(JsonField(super, "$screen_width").empty());
    EXPECT_FALSE(JsonField(super, "$screen_height").empty());
    // Before any login, no mv_user_id is registered.
    EXPECT_EQ(super.find("mv_user_id"), std::string::npos);
    // The tracker log file exists and stays empty.
    EXPECT_EQ(analytics_test::ReadFile(home_.Path() + "/MVLocal/Zentravo.downloader/Zentravo.downloader_MVSLog.txt"),
              "");
    EXPECT_EQ(tracker_->StagingPath(), home_.Path() + "/MVLocal/Zentravo.downloader/Zentravo.downloader_MVStaging.txt");
}

// Each case spoils one field and expects Init itself to throw that field's message; constructing
// the tracker does not check anything.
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
        UsageTrackerImpl tracker(init, ModulePath());
        try {
            tracker.Init();
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const MvException& e) {
            EXPECT_EQ(e.message(), c.message);
        }
    }
    // These cases use local trackers rather than tracker_, so the SDK is shut down here
    // explicitly.
    Sdk::Shutdown();
}

TEST_F(TrackerTest, IdentitySurvivesRunsAndANewCollectorDropsTheLogin) {
    Start("http://127.0.0.1:9/a");
    const std::string first = Ini("Base", "DistinctId");
    MvUser user;
    user.userId = "u-42";
    user.vipLevel = 3;
    // After login, DistinctId becomes the user id, while PrimaryDistinctId keeps the device id
    // from the first run.
    tracker_->trackLogin(user, true, "", {});
    EXPECT_EQ(Ini("Base", "isLogined"), "OK");
    EXPECT_EQ(Ini("Base", "UserId"), "u-42");
    EXPECT_EQ(Ini("Base", "DistinctId"), "u-42");
    EXPECT_EQ(Ini("Base", "PrimaryDistinctId"), first);
    EXPECT_EQ(Ini("Base", "UserVipLevel"), "3");
    // Ending the tracker ends the run, so the next Start reads the identity back from the file.
    tracker_.reset();

    Start("http://127.0.0.1:9/a");  // same service: still logged in
    EXPECT_EQ(Sdk::DistinctId(), "u-42");
    EXPECT_TRUE(Sdk::IsLoginId());
    EXPECT_EQ(JsonField(Sdk::SuperProperties().ToJson(), "mv_user_id"), "\"u-42\"");
    tracker_.reset();

    // A stored URL that differs from the new one drops the login and restores the first device id.
    Start("http://127.0.0.1:9/b");  // another service: back to the device identity
    EXPECT_EQ(Sdk::DistinctId(), first);
    EXPECT_FALSE(Sdk::IsLoginId());
    EXPECT_EQ(Ini("Base", "UserId"), "");
    EXPECT_EQ(Ini("Base", "isLogined"), "NG");
    EXPECT_EQ(Ini("Base", "URL"), "http://127.0.0.1:9/b");
}

TEST_F(TrackerTest, DamagedIdentityFilesYieldAFreshIdentity) {
    const std::string folder = home_.Path() + "/MVLocal/Zentravo.downloader";
    // The folder must exist before the cases write their damaged files into it.
    ASSERT_EQ(system(("mkdir -p '" + folder + "'").c_str()), 0);
    // The file names the same service, so nothing but the damage can reset the identity.
    const std::string url = "http://127.0.0.1:9/sa?project=pc";
    // A null expectedId means any well-formed new id is accepted.
    struct Case {
        const char* label;
        std::function<void()> damage;
        const char* expectedId;  // nullptr: a fresh id
    };
    const std::vector<Case> cases = {
        {"garbage around the keys",
         [&] {
             // The explicit length keeps the embedded zero bytes that a C-string constructor would
             // stop at.
             analytics_test::WriteFile(
                 IdentityFile(),
                 std::string("\x00\xff\xfe\n[Base]\nDistinctId=\x01\x02\xff\nPrimaryDistinctId=\xc3\n", 46) +
                     "URL=" + url + "\n");
         },
         nullptr},
        {"control characters in the id",
         [&] { analytics_test::WriteFile(IdentityFile(), "[Base]\nDistinctId=ab\x1b[2Jcd\nURL=" + url + "\n"); },
         nullptr},
        {"unreadable (a folder)", [&] { ASSERT_EQ(mkdir(IdentityFile().c_str(), 0700), 0); }, nullptr},
        {"empty primary id",
         [&] {
             // An empty primary id with a usable DistinctId keeps D1 and fills the primary id from
             // it.
             analytics_test::WriteFile(IdentityFile(), "[Base]\nDistinctId=D1\nPrimaryDistinctId=\nURL=" + url + "\n");
         },
         "D1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // rm -rf removes the file left by the previous case, or the folder in the unreadable case.
        ASSERT_EQ(system(("rm -rf '" + IdentityFile() + "'").c_str()), 0);
        c.damage();
        Start(url);
        const std::string id = Sdk::DistinctId();
        if (c.expectedId) {
            EXPECT_EQ(id, c.expectedId);
            EXPECT_EQ(tracker_->getPrimaryDistinctId(), c.expectedId);
        } else {
            EXPECT_TRUE(IsId(id)) << id;
        }
        // Each run must end before the next Start; the last case's write-back is checked after the
        // loop.
        tracker_.reset();
    }
    // The filled primary id was written back at the end of its run.
    EXPECT_EQ(Ini("Base", "PrimaryDistinctId"), "D1");
}

// A Set.ini [Install] MVAnalyticsIni path names the identity file. The data directory is that
// path's folder with a trailing '/', and the folder is created.
TEST_F(TrackerTest, SetIniBesideTheInstallerNamesTheIdentityFile) {
    const std::string target = module_.File("data/deep/a.ini");
    analytics_test::WriteFile(module_.File("Set.ini"), "[Install]\nMVAnalyticsIni=" + target + "\n");
    const IdentityLocation where = LocateIdentity("Zentravo.downloader", ModulePath());
    EXPECT_EQ(where.identityFile, target);
    EXPECT_EQ(where.dataDirectory, module_.File("data/deep/"));
    struct stat st {};
    EXPECT_EQ(stat(module_.File("data/deep").c_str(), &st), 0);
    // A hint without a folder falls back to the data home.
    analytics_test::WriteFile(module_.File("Set.ini"), "[Install]\nMVAnalyticsIni=a.ini\n");
    // A bare file name in the hint is ignored, giving MVLocal/X/X_MVSConfigure.ini for app name X.
    EXPECT_EQ(LocateIdentity("X", ModulePath()).identityFile, home_.Path() + "/MVLocal/X/X_MVSConfigure.ini");
}

// The installer writes its settings file in lower case ("set.ini"); the hint is found all the same.
TEST_F(TrackerTest, LowerCaseSetIniIsTheSameHint) {
    // The same hint key is read from the lower-case file name.
    const std::string target = module_.File("data/b.ini");
    analytics_test::WriteFile(module_.File("set.ini"), "[Install]\nMVAnalyticsIni=" + target + "\n");
    EXPECT_EQ(LocateIdentity("Zentravo.downloader", ModulePath()).identityFile, target);
}

// NewId takes a GUID source that may fail, plus a random generator. In the first call the source
// fails ten times and succeeds on the eleventh, so g's text comes back. In the second call it
// always fails, is called 11 times, and a random fallback id is built.
TEST(Identity, NewIdUsesTheGuidAndFallsBackAfterTenRetries) {
    EXPECT_TRUE(IsId(NewId()));
    platform::Guid g;
    g.data1 = 0xA1B2C3D4;
    g.data2 = 0x0E0F;
    g.data3 = 0x1234;
    g.data4 = {0x01, 0x02, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0, 0xF0};
    // FormatId writes upper-case, zero-padded hex: data1 as 8 digits, data2 and data3 as 4 each,
    // then the first two data4 bytes and the remaining six. So 0x0E0F becomes "0E0F".
    EXPECT_EQ(FormatId(g), "A1B2C3D4-0E0F-1234-0102-A0B0C0D0E0F0");
    int calls = 0;
    std::mt19937 generator;
    EXPECT_EQ(NewId([&]() -> std::optional<platform::Guid> { return ++calls < 11 ? std::nullopt : std::optional(g); },
                    generator),
              FormatId(g));
    calls = 0;
    const std::string fallback = NewId(
        [&]() -> std::optional<platform::Guid> {
            ++calls;
            return std::nullopt;
        },
        generator);
    EXPECT_EQ(calls, 11);
    // The fallback is lower-case, with 4-digit third and fourth groups. It has the UUID version-4
    // layout: '4' after the second dash and 8, 9, a or b after the third.
    EXPECT_TRUE(HexGroups(fallback, {0, 0, 4, 4, 0}, "0123456789abcdef")) << fallback;
    // dash(n) gives the index just after the n-th '-'.
    const auto dash = [&](int n) {
        size_t at = 0;
        for (int i = 0; i < n; ++i) at = fallback.find('-', at) + 1;
        return at;
    };
    EXPECT_EQ(fallback[dash(2)], '4');
    EXPECT_NE(std::strchr("89ab", fallback[dash(3)]), nullptr) << fallback;
}

TEST(DeviceDescription, LinuxWithTheDistributionVersion) {
    const OsNames names = OsName();
    EXPECT_EQ(names.os, "Linux");
    EXPECT_FALSE(names.osVersion.empty());
    // The user agent joins the OS version with a 64- or 32-bit tag, depending on IsOs64.
    EXPECT_EQ(UserAgent(), "Mozilla/5.0(Linux " + names.osVersion + (IsOs64() ? "; Linux64;)" : "; Linux32;)"));
}

// Builds output folders, each with status and modes files. An empty folder gives width 0, and a
// disconnected output is skipped. The expected size is the first mode line of card0-HDMI-A-1, not
// card0-eDP-1, which is also connected.
TEST(DeviceDescription, ScreenSizeFromTheFirstConnectedOutput) {
    analytics_test::TempFolder drm;
    auto output = [&](const std::string& name, const std::string& status, const std::string& modes) {
        ASSERT_EQ(mkdir(drm.File(name).c_str(), 0700), 0);
        analytics_test::WriteFile(drm.File(name + "/status"), status);
        analytics_test::WriteFile(drm.File(name + "/modes"), modes);
    };
    EXPECT_EQ(platform::PrimaryScreenSizeFrom(drm.Path()).width, 0);
    output("card0-DP-1", "disconnected\n", "");
    output("card0-HDMI-A-1", "connected\n", "2560x1440\n1920x1080\n");
    output("card0-eDP-1", "connected\n", "1920x1200\n");
    const auto size = platform::PrimaryScreenSizeFrom(drm.Path());
    EXPECT_EQ(size.width, 2560);
    EXPECT_EQ(size.height, 1440);
    // A folder that does not exist gives a zero size.
    EXPECT_EQ(platform::PrimaryScreenSizeFrom(drm.File("missing")).height, 0);
}

// Explicit text such as "en_US" is split into language and country. With "" the environment
// decides, and "de_AT.UTF-8@euro" gives the locale de_AT. With LANG=C, "en" gives empty parts, and
// the locale "_" joins them.
TEST(Localisation, FromTheLocaleTextOrTheEnvironment) {
    EXPECT_EQ(ResolveLocalisation("en_US").language, "en");
    EXPECT_EQ(ResolveLocalisation("en_US").country, "US");
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    setenv("LANG", "de_AT.UTF-8@euro", 1);
    const auto l = ResolveLocalisation("");
    EXPECT_EQ(l.locale, "de_AT");
    setenv("LANG", "C", 1);
    const auto c = ResolveLocalisation("en");
    EXPECT_EQ(c.language, "");
    EXPECT_EQ(c.country, "");
    EXPECT_EQ(c.locale, "_");
}

// ---- the event catalogue ------------------------------------------------------------------

struct RefusalCase {
    const char* function;
    const char* message;
    std::function<void(UsageTrackerImpl&)> call;
};

// Every case must throw an MvException with its message and function name, and must build no
// record and add nothing to the pending count.
TEST_F(TrackerTest, EveryCheckRefusesWithItsMessageAndRecordsNothing) {
    Start();
    auto order = [] {
        MvEventOrder o;
        o.suitId = "s";
        o.currency = Opt(MvCurrency::USD);
        o.originalAmount = 10;
        o.paidAmount = 8;
        return o;
    };
    auto payment = [] {
        MvEventPayment p;
        p.orderId = "o1";
        p.paidAmount = 1;
        p.originalAmount = 1;
        p.result = Opt(MvResult::Success);
        return p;
    };
    auto notification = [] {
        MvAppOpenNotification n;
        n.planId = "p";
        n.planType = "t";
        n.msgTitle = "m";
        return n;
    };
    const std::vector<RefusalCase> cases = {
        {"trackClick", "mvEventClick.name is empty", [](auto& t) { t.trackClick({}, {}); }},
        {"toString", "Unknown ClickType [9]!",
         [](auto& t) {
             MvEventClick c;
             c.name = "n";
             c.clickType = MvClickType(9);
             t.trackClick(c, {});
         }},
        {"trackView", "mvEventView.name is empty", [](auto& t) { t.trackView({}, {}); }},
        {"trackCashier", "mvEventCashier.mv_cashier_name is empty", [](auto& t) { t.trackCashier({}, {}); }},
        {"toString", "Unknown task result [7]!",
         [](auto& t) {
             MvEventShare s;
             s.result = Opt(MvResult(7));
             t.trackShare(s, {});
         }},
        {"trackTask", "mvEventTask.name is empty", [](auto& t) { t.trackTask({}, {}); }},
        {"trackFile", "mvEventFile.aname is empty", [](auto& t) { t.trackFile({}, {}); }},
        {"toString", "the io type is invalid",
         [](auto& t) {
             MvEventFile f;
             f.aname = "a";
             f.io = Opt(MvIoType(5));
             t.trackFile(f, {});
         }},
        {"trackOrder", "mvEventOrder.mvSuitId is empty",
         [&](auto& t) {
             auto o = order();
             o.suitId.clear();
             t.trackOrder(o, {});
         }},
        {"trackOrder", "mvEventOrder.mvCurrency is nullptr",
         [&](auto& t) {
             auto o = order();
             o.currency.reset();
             t.trackOrder(o, {});
         }},
        {"trackOrder", "mvEventOrder.originalAmount is less than zero",
         [&](auto& t) {
             // The expected text is the same whether originalAmount or paidAmount is zero.
             auto o = order();
             o.originalAmount = 0;
             t.trackOrder(o, {});
         }},
        {"trackOrder", "mvEventOrder.originalAmount is less than zero",
         [&](auto& t) {
             auto o = order();
             o.paidAmount = 0;
             t.trackOrder(o, {});
         }},
        {"toString", "Unknown currency [11]!",
         [&](auto& t) {
             auto o = order();
             o.currency = Opt(MvCurrency(11));
             t.trackOrder(o, {});
         }},
        {"trackPayment", "mvEventPayment.mvOrderId is empty",
         [&](auto& t) {
             auto p = payment();
             p.orderId.clear();
             t.trackPayment(p, {});
         }},
        {"trackPayment", "paidAmount = -1.000000 is invalid",
         [&](auto& t) {
             auto p = payment();
             p.paidAmount = -1;
             t.trackPayment(p, {});
         }},
        {"trackPayment", "originalAmount = -2.500000 is invalid",
         [&](auto& t) {
             auto p = payment();
             p.originalAmount = -2.5f;
             t.trackPayment(p, {});
         }},
        {"trackPayment", "mvEventPayment.result is invalid",
         [&](auto& t) {
             auto p = payment();
             p.result = Opt(MvResult::Cancelled);
             t.trackPayment(p, {});
         }},
        {"trackPayment", "mvEventPayment.result is invalid",
         [&](auto& t) {
             auto p = payment();
             p.result.reset();
             t.trackPayment(p, {});
         }},
        {"toString", "Unknown paid platform [10]!",
         [&](auto& t) {
             auto p = payment();
             p.paidPlatform = MvPaidPlatform(10);
             t.trackPayment(p, {});
         }},
        {"toString", "Unknown mvIapType [0]!",
         [&](auto& t) {
             auto p = payment();
             p.iapType = Opt(MvIapType(0));
             t.trackPayment(p, {});
         }},
        {"trackUpdate", "Unknown MvUpdateOp [7]!",
         [](auto& t) {
             MvEventUpdate u;
             u.op = MvUpdateOp(7);
             t.trackUpdate(u, {});
         }},
        {"trackUpdate", "Unknown updateResultInfo info",
         [](auto& t) {
             // DownloadEnd with an elapsed time but no result is refused; the next case,
             // UpgrateEnd with a result but no elapsed time, is refused as well.
             MvEventUpdate u;
             u.op = MvUpdateOp::DownloadEnd;
             u.elapsed = Opt(1.0f);
             t.trackUpdate(u, {});
         }},
        {"trackUpdate", "invalid elapsed info",
         [](auto& t) {
             MvEventUpdate u;
             u.op = MvUpdateOp::UpgrateEnd;
             u.result = Opt(MvUpdateResult::Success);
             t.trackUpdate(u, {});
         }},
        {"toString", "Unknown MvUpdateResult [6]!",
         [](auto& t) {
             MvEventUpdate u;
             u.result = Opt(MvUpdateResult(6));
             t.trackUpdate(u, {});
         }},
        {"trackAppOpenNotification", "&appOpenNotification is nullptr",
         [](auto& t) { t.trackAppOpenNotification(nullptr, {}); }},
        {"trackAppOpenNotification", "planID is emptry",
         [&](auto& t) {
             auto n = notification();
             n.planId.clear();
             t.trackAppOpenNotification(&n, {});
         }},
        {"trackAppOpenNotification", "planType is emptry",
         [&](auto& t) {
             auto n = notification();
             n.planType.clear();
             t.trackAppOpenNotification(&n, {});
         }},
        {"trackAppOpenNotification", "msgTitle is emptry",
         [&](auto& t) {
             auto n = notification();
             n.msgTitle.clear();
             t.trackAppOpenNotification(&n, {});
         }},
        {"toString", "Unknown user type [12]!",
         [](auto& t) {
             MvUser u;
             u.userId = "x";
             u.userType = MvUserType(12);
             t.trackLogin(u, true, "", {});
         }},
    };
    // Records and sends left over from Start are cleared and awaited before the baseline is
    // sampled.
    ClearBuilt();
    usage_analytics::WaitForDetachedSends();
    const int pending = PendingCount().load();
    for (const auto& c : cases) {
        try {
            c.call(*tracker_);
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const MvException& e) {
            EXPECT_EQ(e.message(), c.message);
            EXPECT_EQ(e.function(), c.function) << c.message;
            // what() carries the same text as message().
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    usage_analytics::WaitForDetachedSends();
    EXPECT_TRUE(Built().empty());
    EXPECT_EQ(PendingCount().load(), pending);
}

// Event codes 1 through 14 have texts; 15 and -1 throw. Every unknown value reports "toString" as
// its function.
TEST(EventTexts, KindsAndEnumerationsHaveTheirWireTexts) {
    EXPECT_EQ(EventKindText(1), "PaLaunchPal");
    EXPECT_EQ(EventKindText(14), "AppOpenNotification");
    EXPECT_EQ(ToString(MvUserType::MorvikUserId), "morvikuserid");
    EXPECT_EQ(ToString(MvPaidPlatform::ChinaUnionPay), "ChinaUnionPay");
    EXPECT_EQ(ToString(MvIapType::NonRenewable), "NonRenewable");
    EXPECT_EQ(ToString(MvUpdateOp::UpgrateEnd), "UpgrateEnd");
    EXPECT_EQ(ToString(MvEdition::Overseas), "overseas");
    const std::vector<std::pair<std::function<void()>, const char*>> unknown = {
        {[] { EventKindText(15); }, "Unknown Event [15]!"},
        {[] { EventKindText(-1); }, "Unknown Event [-1]!"},
        {[] { ToString(MvIapType(5)); }, "Unknown mvIapType [5]!"},
        {[] { ToString(MvUpdateOp(5)); }, "Unknown MvUpdateOp [5]!"},
        {[] { ToString(MvEdition(2)); }, "Unknown edition [2]!"},
        {[] { ToString(MvResult(4)); }, "Unknown task result [4]!"},
    };
    for (const auto& [call, message] : unknown) {
        try {
            call();
            ADD_FAILURE() << message;
        } catch (const MvException& e) {
            EXPECT_EQ(e.message(), message);
            EXPECT_EQ(e.function(), "toString");
        }
    }
}

// Builds six records. A task with an Unknown result omits mv_task_result. A zero size is left out.
// The update-check record lacks $is_first_time, which the UpgrateEnd record carries. An elapsed
// time of 2.0 is written as "2".
TEST_F(TrackerTest, PropertiesFollowTheFieldsThatAreSet) {
    Start();
    ClearBuilt();
    MvEventTask unknownResult;
    unknownResult.name = "t";
    unknownResult.result = Opt(MvResult::Unknown);
    tracker_->trackTask(unknownResult, {});
    MvEventTask full;
    full.name = "t";
    full.result = Opt(MvResult::Fail);
    full.elapsed = Opt(1.5f);
    full.reason = "why";
    tracker_->trackTask(full, {});
    MvEventFile file;
    file.aname = "a";
    file.size = Opt(0.0f);
    file.io = Opt(MvIoType::Output);
    file.width = Opt(640);
    tracker_->trackFile(file, {});
    MvEventUpdate check;
    tracker_->trackUpdate(check, {});
    MvEventUpdate end;
    end.op = MvUpdateOp::UpgrateEnd;
    end.result = Opt(MvUpdateResult::Latest);
    end.elapsed = Opt(2.0f);
    tracker_->trackUpdate(end, {});
    MvContextProperties crashContext;
    // crashContext is never passed to trackCrash, so its mvc_ab must not appear in the crash
    // record.
    crashContext.setProperty({kEventCrashed}, "mvc_ab", "IN");
    tracker_->trackCrash("崩溃");

    const auto b = Built();
    ASSERT_EQ(b.size(), 6u);
    const auto props = [&](size_t i) { return JsonField(b[i], "properties"); };
    EXPECT_EQ(props(0).find("mv_task_result"), std::string::npos);
    EXPECT_EQ(JsonField(b[0], "$is_first_time"), "true");
    EXPECT_EQ(JsonField(b[1], "mv_task_result"), "\"Fail\"");
    EXPECT_EQ(JsonField(b[1], "mv_task_elapsed"), "1.5");
    EXPECT_EQ(JsonField(b[1], "mv_reason"), "\"why\"");
    EXPECT_EQ(JsonField(b[1], "event"), "\"MvEventTask\"");
    EXPECT_EQ(props(2).find("mv_size"), std::string::npos);
    EXPECT_EQ(JsonField(b[2], "mv_io"), "\"Output\"");
    EXPECT_EQ(JsonField(b[2], "mv_aname"), "\"a\"");
    EXPECT_EQ(JsonField(b[2], "mv_width"), "640");
    EXPECT_EQ(JsonField(b[3], "mv_update_result"), "\"\"");
    EXPECT_EQ(JsonField(b[3], "mv_update_op"), "\"UpdateCheck\"");
    EXPECT_EQ(props(3).find("$is_first_time"), std::string::npos);
    EXPECT_EQ(JsonField(b[4], "$is_first_time"), "true");
    EXPECT_EQ(JsonField(b[4], "mv_elapsed"), "2");
    EXPECT_EQ(JsonField(b[5], "event"), "\"AppCrashed\"");
    EXPECT_EQ(JsonField(b[5], "app_crashed_reason"), "\"崩溃\"");
    EXPECT_EQ(b[5].find("mvc_ab"), std::string::npos);
}

// For the click and the activation, the context's mv_name replaces the field value. The activation
// still keeps $os as "Linux" despite the context.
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
    // The install source is a fixed text that the activation record carries.
    EXPECT_EQ(JsonField(b[1], "$ios_install_source"), "\"android_id=123##imei=1234##mac=123\"");
    const std::vector<std::pair<const char*, const char*>> profile = {
        {"$first_visit_time", "profile_set_once"}, {"mv_first_visit_date", "profile_set_once"},
        {"mv_last_visit_date", "profile_set"},     {"mv_os", "profile_set"},
        {"mv_os_version", "profile_set"},          {"mv_app_store", "profile_set"},
        {"mv_app_platform", "profile_set"},        {"mv_last_app_id", "profile_set"},
        {"mv_last_app_version", "profile_set"},    {"$ios_install_source", "profile_set_once"},
    };
    // The ten profile records follow the click and the activation, in the listed order, each with
    // its operation type.
    for (size_t i = 0; i < profile.size(); ++i) {
        EXPECT_NE(JsonField(b[2 + i], profile[i].first), "") << profile[i].first;
        EXPECT_EQ(JsonField(b[2 + i], "type"), std::string("\"") + profile[i].second + "\"");
    }
}

// Each send mode leaves its own change in the pending count. A click or view adds 2, a task or
// notification adds 1, and an uninstall sends at once to the closed port, leaving the count as it
// was.
TEST_F(TrackerTest, SendModesCountPendingRecords) {
    Start();
    // Waits for the sends from Start first, so they cannot change the count in the middle of a
    // case.
    usage_analytics::WaitForDetachedSends();
    struct Case {
        const char* label;
        std::function<void(UsageTrackerImpl&)> call;
        int added;
    };
    const std::vector<Case> cases = {
        {"click: +1 and one more",
         [](auto& t) {
             MvEventClick c;
             c.name = "b";
             t.trackClick(c, {});
         },
         2},
        {"view: +1 and one more",
         [](auto& t) {
             MvEventView v;
             v.name = "安装中";
             t.trackView(v, {});
         },
         2},
        {"task: later",
         [](auto& t) {
             MvEventTask k;
             k.name = "k";
             t.trackTask(k, {});
         },
         1},
        {"notification: later",
         [](auto& t) {
             MvAppOpenNotification n;
             n.planId = n.planType = n.msgTitle = "x";
             t.trackAppOpenNotification(&n, {});
         },
         1},
        {"uninstall: now (the flush fails, nothing changes)", [](auto& t) { t.trackUninstall("r", {}); }, 0},
    };
    for (const auto& c : cases) {
        const int before = PendingCount().load();
        c.call(*tracker_);
        // Detached send threads must finish before the count is read.
        usage_analytics::WaitForDetachedSends();
        EXPECT_EQ(PendingCount().load() - before, c.added) << c.label;
    }
}

// The wrapper catches each refusal and prints "Failed to <function>". A wrapper holding null
// prints nothing, and its getters return null and "".
TEST_F(TrackerTest, WrapperTurnsErrorsIntoALine) {
    Start();
    UsageTrackerWrapper wrapper(std::move(tracker_));
    testing::internal::CaptureStdout();
    wrapper.trackClick({}, {});
    wrapper.trackPayment({}, {});
    wrapper.trackAppOpenNotification(nullptr, {});
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Failed to trackClick\nFailed to trackPayment\nFailed to trackAppOpenNotification\n");

    UsageTrackerWrapper empty(nullptr);
    testing::internal::CaptureStdout();
    empty.trackClick({}, {});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(empty.getLogger(), nullptr);
    EXPECT_EQ(empty.getPrimaryDistinctId(), "");
}

// A failed Init leaves no SDK behind. The wrapper then builds nothing and prints nothing, even for
// a call that would be refused.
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
    usage_analytics::WaitForDetachedSends();
    EXPECT_TRUE(Built().empty());
    EXPECT_FALSE(Sdk::Exists());
}

// Builds eight records. The failed login (without $is_first_time) comes first, then the email
// login under the device id, then a track_signup whose original_id is the device id, then the
// second login under u1 with no new sign-up. The launch follows, with its three records under u1,
// the last a profile_set.
TEST_F(TrackerTest, LoginSignsUpOnceAndLaterLaunchesUpdateTheVisit) {
    Start();
    const std::string device = Sdk::DistinctId();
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

// A successful payment builds the event, a paid-count increment, a consumption increment, a
// set_once and a set record, and it raises the stored VIP level to 1.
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
    EXPECT_EQ(JsonField(b[0], "mv_paid_amount"), "9.9");
    EXPECT_EQ(JsonField(b[1], "type"), "\"profile_increment\"");
    EXPECT_EQ(JsonField(b[1], "mv_paid_count"), "1");
    EXPECT_EQ(JsonField(b[2], "mv_consumption"), "9.9");
    EXPECT_EQ(JsonField(b[3], "type"), "\"profile_set_once\"");
    EXPECT_EQ(JsonField(b[4], "type"), "\"profile_set\"");
    EXPECT_EQ(Ini("Base", "UserVipLevel"), "1");
}

// ---- context properties ---------------------------------------------------------------------

TEST(ContextProperties, AbValues) {
    // A valid value has 1 to 3 characters: first A-Z, then A-Z or 0-9. "" returns false instead of
    // throwing.
    for (const char* ok : {"IN", "A", "Z9", "AB1"}) EXPECT_TRUE(MvContextProperties::isValidABValue(ok)) << ok;
    EXPECT_FALSE(MvContextProperties::isValidABValue(""));
    const std::vector<std::pair<const char*, const char*>> bad = {
        {"ABCD", "value's length is great than 3."},
        {"1A", "First char is not in A to Z"},
        {"ab", "First char is not in A to Z"},
        {"Ab", "second char is not in A to Z and 0 to 9"},
        {"AB-", "third char is not in A to Z and 0 to 9"},
        {"A-1", "second char is not in A to Z and 0 to 9"},
    };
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
    // A key may be registered only once, even for another event. Codes of 15 and above overflow.
    // The {7, 15} call registers k2 for 7 before it fails on 15, so the later k2 for event 3
    // counts as a duplicate.
    MvContextProperties context;
    context.setProperty({kEventTask}, "mvc_ab", "IN");
    try {
        context.setProperty({kEventClick}, "mvc_ab", "B");
        ADD_FAILURE();
    } catch (const MvException& e) {
        EXPECT_EQ(e.message(), "Property[mvc_ab] already exist!");
        EXPECT_EQ(e.function(), "setProperty");
    }
    try {
        context.setProperty({7, 15}, "k2", "v");
        ADD_FAILURE();
    } catch (const MvException& e) {
        EXPECT_EQ(e.message(), "MvEvent[15] overflow!");
    }
    EXPECT_EQ(context.getEventProperties(7).size(), 2u);  // the key before the bad code stays
    EXPECT_THROW(context.setProperty({3}, "k2", "v"), MvException);
    try {
        context.getEventProperties(15);
        ADD_FAILURE();
    } catch (const MvException& e) {
        EXPECT_EQ(e.message(), "MvEvent[15] overflow!");
        EXPECT_EQ(e.function(), "getEventProperties");
    }
    // Seconds and milliseconds give the same text, so small values are taken as seconds.
    context.setDateTimeProperty({3}, "when_s", 1700000000);
    context.setDateTimeProperty({3}, "when_ms", 1700000000000LL);
    context.setBoolProperty({3}, "flag", true);
    context.setNumberProperty({3}, "num", 0.5);
    context.setListProperty({3}, "list", {"a", "b"});
    usage_analytics::PropertiesNode node;
    EXPECT_TRUE(context.Attach(3, node));
    // Attach returns false for an event with no properties.
    EXPECT_FALSE(context.Attach(5, node));
    EXPECT_EQ(JsonField(node.ToJson(), "when_s"), JsonField(node.ToJson(), "when_ms"));
    EXPECT_EQ(JsonField(node.ToJson(), "flag"), "true");
    EXPECT_EQ(JsonField(node.ToJson(), "num"), "0.5");
    EXPECT_EQ(JsonField(node.ToJson(), "list"), "[\"a\",\"b\"]");

    // Empty A/B values are skipped, and other values are checked by isValidABValue.
    EXPECT_EQ(MakeAbContext({{"AB", "IN"}}, kEventView).getEventProperties(kEventView).size(), 1u);
    EXPECT_TRUE(MakeAbContext({{"AB", ""}}, kEventView).getEventProperties(kEventView).empty());
    EXPECT_TRUE(MakeAbContext({}, kEventView).getEventProperties(kEventView).empty());
    EXPECT_THROW(MakeAbContext({{"AB", "ab"}}, kEventView), MvException);
}

// ---- user profile ---------------------------------------------------------------------------

class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // UTC makes the date text fixed. The SDK is initialised directly, with no tracker.
        setenv("TZ", "UTC", 1);
        tzset();
        ASSERT_TRUE(Sdk::Init(folder_.File("s.txt"), DownUrl(), "d", false));
        Sdk::SetRecordListener([this](const std::string& r) { built_.push_back(r); });
    }
    void TearDown() override {
        Sdk::SetRecordListener(nullptr);
        Sdk::Shutdown();
    }
    analytics_test::TempFolder folder_;
    std::vector<std::string> built_;
};

// Refused calls build nothing. A settable number becomes profile_set, a summed one becomes
// profile_increment, and $first_visit_time becomes profile_set_once. The second and millisecond
// forms of a date give the same text.
TEST_F(ProfileTest, ModesDecideTheOperation) {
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
    EXPECT_TRUE(built_.empty());
    ProfileUserPropertyNumber("mv_city", 3);
    ProfileUserPropertyNumber("mv_consumption", 2.5);
    ProfileUserPropertyNumber("$first_visit_time", 7);
    ProfileUserPropertyString("mv_label", "L");
    ProfileUserPropertyDateTime("mv_first_paid_date", 1700000000000LL);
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
    usage_analytics::ResetDeliveryState();
    FirstVisitUpdate({"Linux", "12", "s", "a", "1"}, 1700000000000LL);
    FirstVisitUpdate({"Linux", "12", "s", "a", "1"}, 1700000000000LL);
    // Two first-visit updates build 20 records, and the pending count is expected to be 18.
    EXPECT_EQ(PendingCount().load(), 18);
    EXPECT_EQ(built_.size(), 20u);
    EXPECT_EQ(JsonField(built_[10], "type"), "\"profile_set_once\"");  // $first_visit_time again
    EXPECT_NE(JsonField(built_[10], "$first_visit_time"), "");
    VisitUpdate(1700000000000LL);
    PaidUpdate(5.0, 1700000000000LL);
    // The visit and paid updates add 8 more pending records.
    EXPECT_EQ(PendingCount().load(), 26);
    // The TearDown of ProfileTest does not clear delivery state, so it is cleared here.
    usage_analytics::ResetDeliveryState();
}

}  // namespace
