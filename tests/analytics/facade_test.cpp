// The installer's side: the AnalyticsUrl setting, StartTracker/StopTracker with the
// IsEnableAppAnalytics rules, the entry point's start and stop, and end-to-end delivery of
// the installer's events to the collector, also across runs through the staging file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <mutex>

#include "analytics/core/delivery.h"
#include "analytics/core/sdk.h"
#include "analytics/usage_reports.h"
#include "analytics/usage_tracker.h"
#include "app/analytics_settings.h"
#include "app/entry_point.h"
#include "app/installer_config.h"
#include "platform/file_system.h"
#include "platform/profile_ini.h"
#include "support/temp_dir.h"
#include "test_support.h"

using namespace morvik::usage;
using analytics_test::Collector;
using analytics_test::JsonField;
using usage_analytics::Sdk;

namespace {

const AbMap kIn = {{"AB", "IN"}};

class FacadeTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = Config();
        usage_analytics::ResetDeliveryState();
        Sdk::SetRecordListener([this](const std::string& r) {
            std::lock_guard lock(mutex_);
            built_.push_back(r);
        });
    }
    void TearDown() override {
        SetReportsEnabled(true);
        StopTracker();
        Sdk::SetRecordListener(nullptr);
        Config() = saved_;
        usage_analytics::ResetDeliveryState();
    }
    std::vector<std::string> Built() {
        std::lock_guard lock(mutex_);
        return built_;
    }
    // What the entry point does at its start: a tracker only when the settings say so.
    static void StartFromSettings() {
        if (Config().IsEnableAppAnalytics) StartTracker(TrackerInitRecordOf(Config()));
    }
    std::string DataFolder() const { return home_.Path() + "/MVLocal/Zentravo.downloader/"; }

    // Every event of the installer's table, as the window, the HTTP helper and the crash
    // filter report them.
    static void ReportInstallerRun() {
        TrackClickEvent("立即安装", kIn);
        TrackClickEvent("自定义安装", kIn);
        TrackClickEvent("自定义安装_立即安装", kIn);
        TrackViewEvent(kIn);
        TrackTaskEvent("下载失败原因", 0, "1.获取文件大小的状态码为=404；", kIn);
        TrackTaskEvent("下载器启动", 0, "", kIn);
        TrackTaskEvent("开始下载大包", 0, "", kIn);
        TrackTaskEvent("下载失败原因", 0, ":1.code=1004；2.msg=网络错误", kIn);
        TrackTaskEvent("下载失败原因", 0,
                       "1.code=1004；2.msg=timeout；3.缓存磁盘容量=12.50G；4.缓存读写权限=true；5.服务器连接状态code=0",
                       kIn);
        TrackTaskEvent("大包下载完毕", 42.5f, "", kIn);
        TrackTaskEvent("安装失败原因", 0, ":1.code=2004；2.msg=失败", kIn);
        TrackTaskEvent("安装成功", 0, "", kIn);
        TrackClickEvent("立即体验", kIn);
    }

    analytics_test::DataHome home_;
    testsupport::TempDir runtime_;
    // A guard of this test's own: other tests may run the installer at the same time.
    testsupport::ScopedEnv env_{{"XDG_RUNTIME_DIR", runtime_.path()}, {"XDG_CACHE_HOME", runtime_ / "cache"}};
    InstallerConfig saved_;
    std::mutex mutex_;
    std::vector<std::string> built_;
};

TEST(AnalyticsUrlSetting, ReadFromTheInstallSection) {
    testsupport::TempDir folder;
    const std::string exe = folder / "zentravo-setup";
    EXPECT_EQ(InstallerConfig(exe).AnalyticsUrl, "");
    analytics_test::WriteFile(
        folder / InstallerConfig::kIniFileName,
        "[Install]\nIsEnableAppAnalytics=true\nanalyticsurl = http://127.0.0.1:5/sa?project=pc \n");
    EXPECT_EQ(InstallerConfig(exe).AnalyticsUrl, "http://127.0.0.1:5/sa?project=pc");
    analytics_test::WriteFile(folder / InstallerConfig::kIniFileName, "[Other]\nAnalyticsUrl=http://x/\n");
    EXPECT_EQ(InstallerConfig(exe).AnalyticsUrl, "");
}

TEST_F(FacadeTest, TheSwitchDecidesWhetherATrackerExistsAndReports) {
    Config().IsEnableAppAnalytics = false;
    StartFromSettings();
    EXPECT_EQ(CurrentTracker(), nullptr);
    TrackClickEvent("立即安装", kIn);  // the command line may switch it on later: still no tracker
    Config().IsEnableAppAnalytics = true;
    SetReportsEnabled(true);
    TrackClickEvent("立即安装", kIn);
    EXPECT_TRUE(Built().empty());

    Config().AnalyticsUrl = "http://127.0.0.1:" + std::to_string(analytics_test::ClosedPort()) + "/sa";
    StartFromSettings();
    ASSERT_NE(CurrentTracker(), nullptr);
    SetReportsEnabled(false);  // switched off by the command line
    TrackClickEvent("立即安装", kIn);
    TrackCrashEvent();
    EXPECT_TRUE(Built().empty());
    StopTracker();
    EXPECT_NE(CurrentTracker(), nullptr);  // the stop is not taken either
}

TEST_F(FacadeTest, DefaultEndpointAndAFailedStartThatRecordsNothing) {
    Config().AnalyticsUrl.clear();
    StartFromSettings();
    auto* wrapper = dynamic_cast<UsageTrackerWrapper*>(CurrentTracker().get());
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(wrapper->Impl()->CollectionUrl(), "https://collect.morvik.example/sa?project=pc");
    StopTracker();
    EXPECT_EQ(CurrentTracker(), nullptr);

    Config().ExeFileName.clear();  // "appStore is empty": swallowed by the start
    StartFromSettings();
    ASSERT_NE(CurrentTracker(), nullptr);
    TrackTaskEvent("安装成功", 0, "", kIn);
    EXPECT_TRUE(Built().empty());
    EXPECT_FALSE(Sdk::Exists());
}

TEST_F(FacadeTest, AnInvalidAbGroupDoesNotLoseTheReport) {
    Config().AnalyticsUrl = "http://127.0.0.1:" + std::to_string(analytics_test::ClosedPort()) + "/sa";
    StartFromSettings();
    TrackClickEvent("立即安装", {{"AB", "a-b"}});
    TrackTaskEvent("安装成功", 0, "", {});
    const auto b = Built();
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0].find("mvc_ab"), std::string::npos);
    EXPECT_EQ(JsonField(b[0], "mv_name"), "\"立即安装\"");
}

// Puts back the handlers of every signal when it goes: the entry point installs the
// installer's crash handler for the whole process, and a fault in a later case must not be
// reported as a crash of the installer.
class SignalHandlersKept {
public:
    SignalHandlersKept() {
        for (int sig = 1; sig < SIGRTMIN; ++sig) ::sigaction(sig, nullptr, &saved_[sig]);
    }
    ~SignalHandlersKept() {
        for (int sig = 1; sig < SIGRTMIN; ++sig) {
            if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &saved_[sig], nullptr);
        }
    }
    SignalHandlersKept(const SignalHandlersKept&) = delete;
    SignalHandlersKept& operator=(const SignalHandlersKept&) = delete;

private:
    struct sigaction saved_[NSIG] {};
};

// Without a display the run stops where the window would open, after analytics started and
// before it stops, so the whole start and stop order is taken.
TEST_F(FacadeTest, EntryPointStartsAndStopsTheTrackerFromTheSettings) {
    SignalHandlersKept handlers;
    testsupport::ScopedEnv noX("DISPLAY", std::nullopt), noWayland("WAYLAND_DISPLAY", std::nullopt);
    Collector collector;
    Config().AnalyticsUrl = collector.Url();
    Config().IsEnableAppAnalytics = false;
    EXPECT_EQ(RunInstaller(), kExitNoDisplay);
    EXPECT_FALSE(platform::PathExists(DataFolder()));

    Config().IsEnableAppAnalytics = true;
    EXPECT_EQ(RunInstaller(), kExitNoDisplay);
    EXPECT_EQ(CurrentTracker(), nullptr);  // started, then stopped at shutdown
    EXPECT_TRUE(platform::FileExists(DataFolder() + "Zentravo.downloader_MVSConfigure.ini"));
    EXPECT_EQ(
        platform::ReadProfileString(DataFolder() + "Zentravo.downloader_MVSConfigure.ini", "Base", "URL", "", 260),
        collector.Url());
}

// The installer program itself, copied beside an INI file: its settings are read before the
// entry point runs, and the command line cannot start analytics that the file left off.
TEST_F(FacadeTest, InstallerProgramTakesItsSettingsFromTheFileBesideIt) {
    Collector collector;
    testsupport::TempDir install;
    const std::string program = install / "zentravo-setup";
    ASSERT_EQ(std::system(("cp '" + std::string(INSTALLER_PATH) + "' '" + program + "'").c_str()), 0);
    const auto run = [&](const std::string& ini, const std::string& arguments) {
        analytics_test::WriteFile(install / InstallerConfig::kIniFileName,
                                  "[Install]\n" + ini + "AnalyticsUrl=" + collector.Url() + "\n");
        const int status =
            std::system(("env -u DISPLAY -u WAYLAND_DISPLAY '" + program + "' " + arguments + " 2>/dev/null").c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };

    EXPECT_EQ(run("IsEnableAppAnalytics=false\n", "-isenableappanalytics=true"), kExitNoDisplay);
    EXPECT_TRUE(collector.Records().empty());
    EXPECT_FALSE(platform::PathExists(home_.Path() + "/MVLocal"));

    EXPECT_EQ(run("IsEnableAppAnalytics=true\nDlAppNameSuffix=.fromini\n", ""), kExitNoDisplay);
    const std::string identity = home_.Path() + "/MVLocal/Zentravo.fromini/Zentravo.fromini_MVSConfigure.ini";
    EXPECT_TRUE(platform::FileExists(identity));
    EXPECT_EQ(platform::ReadProfileString(identity, "Base", "URL", "", 260), collector.Url());
}

TEST_F(FacadeTest, InstallerEventsReachTheCollectorByTheStopAtTheLatest) {
    Collector collector;
    // The settings come from the INI file beside the installer, as at a real start.
    testsupport::TempDir install;
    analytics_test::WriteFile(
        install / InstallerConfig::kIniFileName,
        "[Install]\nIsEnableAppAnalytics=true\nm_DlAppVersion=2.0.1\nAnalyticsUrl=" + collector.Url() + "\n");
    Config() = InstallerConfig(install / "zentravo-setup");
    ASSERT_EQ(Config().AnalyticsUrl, collector.Url());
    StartFromSettings();
    ReportInstallerRun();
    StopTracker();

    const auto built = Built();
    ASSERT_EQ(built.size(), 13u);
    EXPECT_EQ(collector.Records(), built);  // each record as built, once, in order
    EXPECT_EQ(collector.Stat("errors"), 0);
    std::vector<std::string> names;
    for (const auto& r : built) {
        EXPECT_EQ(JsonField(r, "mvc_ab"), "\"IN\"") << r;
        for (const char* pair :
             {"\"mv_app_id\":\"Zentravo.downloader\"", "\"$app_id\":\"Zentravo.downloader\"",
              "\"$app_version\":\"1.7.9\"", "\"mv_dlapp_id\":\"Zentravo\"", "\"mv_dlapp_version\":\"2.0.1\"",
              "\"mv_edition\":\"china\"", "\"mv_app_platform\":\"Windows\"", "\"mv_track_type\":\"Client\"",
              "\"mv_sdk_version\":\"3.3.8\"", "\"mv_sdk\":\"WindowsCPP\"", "\"$os\":\"Linux\"", "\"$lib\":\"cpp\"",
              "\"$is_first_time\":true"}) {
            EXPECT_NE(r.find(pair), std::string::npos) << pair << " in " << r;
        }
        EXPECT_EQ(JsonField(r, "mv_app_store"), "\"zentravo-setup\"");
        EXPECT_FALSE(JsonField(r, "$screen_width").empty());
        EXPECT_FALSE(JsonField(r, "mv_l10n_locale").empty());
        const std::string name = JsonField(r, "mv_task_name");
        names.push_back(name.empty() ? JsonField(r, "mv_name") : name);
    }
    EXPECT_EQ(names[9], "\"大包下载完毕\"");
    EXPECT_EQ(JsonField(built[9], "mv_task_elapsed"), "42.5");
    EXPECT_EQ(JsonField(built[9], "mv_task_result"), "\"Success\"");
    EXPECT_EQ(JsonField(built[4], "mv_reason"), "\"1.获取文件大小的状态码为=404；\"");
    EXPECT_EQ(JsonField(built[3], "event"), "\"MvEventView\"");
    EXPECT_EQ(JsonField(built[3], "mv_name"), "\"安装中\"");
    EXPECT_EQ(JsonField(built[0], "mv_click_type"), "\"Button\"");
    EXPECT_EQ(names[12], "\"立即体验\"");
}

TEST_F(FacadeTest, TheCrashReportIsSentAtOnceWithWhatIsPending) {
    Collector collector;
    Config().AnalyticsUrl = collector.Url();
    StartFromSettings();
    TrackTaskEvent("下载器启动", 0, "", kIn);
    usage_analytics::WaitForDetachedSends();
    CrashFilter();  // the crash handler's two reports
    usage_analytics::WaitForDetachedSends();
    const auto records = collector.Records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(JsonField(records[1], "mv_task_name"), "\"崩溃退出\"");
    EXPECT_EQ(JsonField(records[2], "event"), "\"AppCrashed\"");
    EXPECT_EQ(JsonField(records[2], "app_crashed_reason"), "\"崩溃\"");
    EXPECT_EQ(records[2].find("mvc_ab"), std::string::npos);
}

TEST_F(FacadeTest, WhatCouldNotBeSentIsDeliveredByTheNextRun) {
    // First run: the collector is down.
    Config().AnalyticsUrl = "http://127.0.0.1:" + std::to_string(analytics_test::ClosedPort()) + "/sa?project=pc";
    StartFromSettings();
    ReportInstallerRun();
    StopTracker();
    const auto firstRun = Built();
    ASSERT_EQ(firstRun.size(), 13u);
    const std::string staging = DataFolder() + "Zentravo.downloader_MVStaging.txt";
    EXPECT_EQ(analytics_test::SplitLines(analytics_test::ReadFile(staging)), firstRun);

    // Next run, same identity file, the collector is back (at another address).
    usage_analytics::ResetDeliveryState();
    Collector collector;
    Config().AnalyticsUrl = collector.Url();
    StartFromSettings();
    TrackTaskEvent("下载器启动", 0, "", kIn);
    StopTracker();
    const auto all = Built();
    ASSERT_EQ(all.size(), 14u);
    EXPECT_EQ(collector.Records(), all);
    EXPECT_EQ(analytics_test::ReadFile(staging), "");

    // A third run finds nothing left to resend.
    usage_analytics::ResetDeliveryState();
    StartFromSettings();
    TrackTaskEvent("安装成功", 0, "", kIn);
    StopTracker();
    EXPECT_EQ(collector.Records().size(), 15u);
}

}  // namespace
