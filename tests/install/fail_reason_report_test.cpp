// The failure reasons reach the analytics library as task events named after the stage that
// failed, with the reason text and the window's A/B value.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

#include "analytics/core/delivery.h"
#include "analytics/core/sdk.h"
#include "analytics/test_support.h"
#include "analytics/usage_reports.h"
#include "app/installer_config.h"
#include "utils/install_record.h"

namespace {

using analytics_test::JsonField;
using usage_analytics::Sdk;

class FailReasonReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Points the runtime folder at this test's own temporary folder before the tracker starts.
        setenv("XDG_RUNTIME_DIR", runtime_.Path().c_str(), 1);
        // Copied before any change, so TearDown can put back the whole config at once.
        saved_ = Config();
        usage_analytics::ResetDeliveryState();
        // Every built record is kept, under the same lock Tasks() takes to read them.
        Sdk::SetRecordListener([this](const std::string& record) {
            std::lock_guard lock(mutex_);
            built_.push_back(record);
        });
        Config().IsEnableAppAnalytics = true;
        // Nothing listens there: the records are built and queued, not delivered.
        Config().AnalyticsUrl = "http://127.0.0.1:" + std::to_string(analytics_test::ClosedPort()) + "/sa";
        // Started only after the config changes, so the tracker sees analytics on and the
        // unreachable address.
        morvik::usage::StartTracker();
    }
    void TearDown() override {
        // Undoes SetUp in reverse: the tracker stops before the listener is cleared and the config
        // restored.
        morvik::usage::StopTracker();
        Sdk::SetRecordListener(nullptr);
        Config() = saved_;
        usage_analytics::ResetDeliveryState();
    }
    // The task records, as (task name, reason, A/B value).
    std::vector<std::vector<std::string>> Tasks() {
        std::lock_guard lock(mutex_);
        std::vector<std::vector<std::string>> tasks;
        for (const auto& r : built_) {
            // JsonField returns the raw JSON value, so strings keep their quotes, as in "\"IN\"".
            if (JsonField(r, "event") != "\"MvEventTask\"") continue;
            tasks.push_back({JsonField(r, "mv_task_name"), JsonField(r, "mv_reason"), JsonField(r, "mvc_ab")});
        }
        return tasks;
    }

    analytics_test::DataHome home_;
    analytics_test::TempFolder runtime_;
    analytics_test::TempFolder packageFolder_;
    InstallerConfig saved_;
    std::mutex mutex_;
    std::vector<std::string> built_;
};

// The code and text are joined as ":1.code=<code>；2.msg=<text>"; the detailed download report uses
// the same task name as code 1004, and its reason is whatever the call returned.
TEST_F(FailReasonReportTest, EachStageReportsUnderItsOwnName) {
    Utils::ReportFailReason(1004.0, "LibCurl", true, "IN");
    Utils::ReportFailReason(2004.0, "Fail", false, "OUT");
    const std::string detailed =
        Utils::ReportDownloadFailReason(28.0, "LibCurl", packageFolder_.File("__Package_Zentravo.exe"), "IN");
    EXPECT_EQ(Tasks(), (std::vector<std::vector<std::string>>{
                           {"\"下载失败原因\"", "\":1.code=1004；2.msg=LibCurl\"", "\"IN\""},
                           {"\"安装失败原因\"", "\":1.code=2004；2.msg=Fail\"", "\"OUT\""},
                           {"\"下载失败原因\"", "\"" + detailed + "\"", "\"IN\""},
                       }));
}

}  // namespace
