// The failure reasons reach the analytics library as task events named after the stage that
// failed, with the reason text and the window's A/B value.
#include <gtest/gtest.h>

#include "analytics/listening_tracker.h"
#include "ui/failure_reports.h"
#include "utils/install_record.h"

namespace {

using analytics_test::JsonField;

class FailReasonReportTest : public ::testing::Test {
protected:
    // The task records, as (task name, reason, A/B value).
    std::vector<std::vector<std::string>> Tasks() {
        std::vector<std::vector<std::string>> tasks;
        for (const auto& r : tracker_.Built()) {
            if (JsonField(r, "event") != "\"MvEventTask\"") continue;
            tasks.push_back({JsonField(r, "mv_task_name"), JsonField(r, "mv_reason"), JsonField(r, "mvc_ab")});
        }
        return tasks;
    }

    analytics_test::ListeningTracker tracker_;
    testsupport::TempDir packageFolder_;
};

TEST_F(FailReasonReportTest, EachStageReportsUnderItsOwnName) {
    Utils::ReportFailReason(1004.0, "LibCurl", true, "IN");
    Utils::ReportFailReason(2004.0, "Fail", false, "OUT");
    const std::string detailed =
        Utils::ReportDownloadFailReason(28.0, "LibCurl", packageFolder_ / "__Package_Zentravo.exe", "IN");
    EXPECT_EQ(Tasks(), (std::vector<std::vector<std::string>>{
                           {"\"下载失败原因\"", "\":1.code=1004；2.msg=LibCurl\"", "\"IN\""},
                           {"\"安装失败原因\"", "\":1.code=2004；2.msg=Fail\"", "\"OUT\""},
                           {"\"下载失败原因\"", "\"" + detailed + "\"", "\"IN\""},
                       }));
}

}  // namespace
