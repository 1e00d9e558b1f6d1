// The length probes report a status outside the accepted range as a usage event, through the
// installer's reporting function, with the status in the reason text.
#include <gtest/gtest.h>

#include "analytics/listening_tracker.h"
#include "download/curl_client.h"
#include "download_test_support.h"

namespace {

using analytics_test::JsonField;

class ProbeReportTest : public ::testing::Test {
protected:
    std::vector<std::string> Reasons() {
        std::vector<std::string> reasons;
        for (const auto& r : tracker_.Built()) {
            if (JsonField(r, "mv_task_name") == "\"下载失败原因\"") reasons.push_back(JsonField(r, "mv_reason"));
        }
        return reasons;
    }

    analytics_test::ListeningTracker tracker_;
    testsupport::TempDir root_;
    testsupport::TempDir out_;
};

TEST_F(ProbeReportTest, StatusOfTheLengthProbesIsReported) {
    dltest::WriteRandomFile(root_ / "pkg.bin", 2 * 1048576);
    dltest::DownloadService service(root_.path());
    service.SetFaults(R"([{"method": "HEAD", "status": 404}])");
    CurlClient client(service.Url("/soft/pkg.bin"), out_ / "pkg.exe", nullptr, nullptr);
    EXPECT_EQ(client.Start(), CurlClient::kLengthUnknownOrSmall);
    // Head (200-399 accepted) and the length probe of the second round (200-400 accepted).
    EXPECT_EQ(Reasons(),
              (std::vector<std::string>{"\"1.获取文件大小的状态码为=404；\"", "\"1.获取文件大小的状态码为=404；\""}));

    // 400 is outside the first probe's range only.
    tracker_.Clear();
    service.SetFaults(R"([{"method": "HEAD", "status": 400}])");
    CurlClient again(service.Url("/soft/pkg.bin"), out_ / "again.exe", nullptr, nullptr);
    EXPECT_EQ(again.Start(), CurlClient::kLengthUnknownOrSmall);
    EXPECT_EQ(Reasons(), std::vector<std::string>{"\"1.获取文件大小的状态码为=400；\""});

    // A good answer reports nothing.
    tracker_.Clear();
    service.SetFaults("[]");
    CurlClient good(service.Url("/soft/pkg.bin"), out_ / "good.exe", nullptr, nullptr);
    EXPECT_EQ(good.Start(), 0);
    EXPECT_TRUE(Reasons().empty());
}

}  // namespace
