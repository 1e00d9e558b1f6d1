// The length probes report a status outside the accepted range as a usage event, through the
// installer's reporting function, with the status in the reason text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

#include "analytics/core/delivery.h"
#include "analytics/core/sdk.h"
#include "analytics/test_support.h"
#include "analytics/usage_reports.h"
#include "app/installer_config.h"
#include "download/curl_client.h"
#include "download_test_support.h"

namespace {

using analytics_test::JsonField;
using usage_analytics::Sdk;

class ProbeReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("XDG_RUNTIME_DIR", runtime_.Path().c_str(), 1);
        saved_ = Config();
        usage_analytics::ResetDeliveryState();
        Sdk::SetRecordListener([this](const std::string& record) {
            std::lock_guard lock(mutex_);
            built_.push_back(record);
        });
        Config().IsEnableAppAnalytics = true;
        // Nothing listens there: the records are built and queued, not delivered.
        Config().AnalyticsUrl = "http://127.0.0.1:" + std::to_string(analytics_test::ClosedPort()) + "/sa";
        morvik::usage::StartTracker();
    }
    void TearDown() override {
        morvik::usage::StopTracker();
        Sdk::SetRecordListener(nullptr);
        Config() = saved_;
        usage_analytics::ResetDeliveryState();
    }
    std::vector<std::string> Reasons() {
        std::lock_guard lock(mutex_);
        std::vector<std::string> reasons;
        for (const auto& r : built_) {
            if (JsonField(r, "mv_task_name") == "\"下载失败原因\"") reasons.push_back(JsonField(r, "mv_reason"));
        }
        return reasons;
    }

    analytics_test::DataHome home_;
    analytics_test::TempFolder runtime_;
    InstallerConfig saved_;
    std::mutex mutex_;
    std::vector<std::string> built_;
    dltest::TempDir root_;
    dltest::TempDir out_;
};

TEST_F(ProbeReportTest, StatusOfTheLengthProbesIsReported) {
    dltest::WriteRandomFile(root_ / "pkg.bin", 2 * 1048576);
    dltest::DownloadService service(root_.path());
    service.SetFaults(R"([{"method": "HEAD", "status": 404}])");
    CurlClient client(service.Url("/soft/pkg.bin"), out_ / "pkg.exe", nullptr, nullptr);
    EXPECT_EQ(client.Start(), CurlClient::kLengthUnknownOrSmall);
    // Head (200-399 accepted) and the length probe of the second round (200-400 accepted).
    EXPECT_EQ(Reasons(), (std::vector<std::string>{"\"1.获取文件大小的状态码为=404；\"",
                                                   "\"1.获取文件大小的状态码为=404；\""}));

    // 400 is outside the first probe's range only.
    {
        std::lock_guard lock(mutex_);
        built_.clear();
    }
    service.SetFaults(R"([{"method": "HEAD", "status": 400}])");
    CurlClient again(service.Url("/soft/pkg.bin"), out_ / "again.exe", nullptr, nullptr);
    EXPECT_EQ(again.Start(), CurlClient::kLengthUnknownOrSmall);
    EXPECT_EQ(Reasons(), std::vector<std::string>{"\"1.获取文件大小的状态码为=400；\""});

    // A good answer reports nothing.
    {
        std::lock_guard lock(mutex_);
        built_.clear();
    }
    service.SetFaults("[]");
    CurlClient good(service.Url("/soft/pkg.bin"), out_ / "good.exe", nullptr, nullptr);
    EXPECT_EQ(good.Start(), 0);
    EXPECT_TRUE(Reasons().empty());
}

}  // namespace
