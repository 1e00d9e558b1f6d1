// The failure reasons' texts, and the probe of the package folder that a failed download's
// reason describes.
#include <gtest/gtest.h>

#include <filesystem>

#include "download/downloader.h"
#include "platform/file_system.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "ui/failure_reports.h"

namespace {

TEST(FailReasons, ExactTexts) {
    EXPECT_EQ(Utils::FormatDownloadFailReason(28.9, "LibCurl", 12.345, true, 0),
              "1.code=28；2.msg=LibCurl；3.缓存磁盘容量=12.35G；4.缓存读写权限=可读；5.服务器连接状态code=0");
    EXPECT_EQ(Utils::FormatDownloadFailReason(-7.9, "", 0.0, false, 65536),
              "1.code=-7；2.msg=；3.缓存磁盘容量=0.00G；4.缓存读写权限=无权限；5.服务器连接状态code=65536");
    EXPECT_EQ(Utils::FormatFailReason(1000.0, "安装包安装失败"), ":1.code=1000；2.msg=安装包安装失败");
    std::string longText;
    for (int i = 0; i < 300; ++i) longText += "错";
    const std::string cut = Utils::FormatFailReason(2, longText);
    EXPECT_EQ(cut, ":1.code=2；2.msg=" + longText.substr(0, 3 * (200 - 16)));
}

// A download that the proxy refused for want of credentials: the report keeps the whole
// reason and every part after it within the collector's limit.
TEST(FailReasons, ProxyRefusalKeepsItsWholeReason) {
    for (const char* text : {kProxyAuthTextLibCurl, kProxyAuthTextUrlMoniker}) {
        EXPECT_EQ(Utils::FormatDownloadFailReason(kProxyAuthenticationStatus, text, 1234.567, true, 2),
                  std::string("1.code=407；2.msg=") + text +
                      "；3.缓存磁盘容量=1234.57G；4.缓存读写权限=可读；5.服务器连接状态code=2");
    }
}

// The package folder of the test's own, and no system bus: the network reads as connected.
class DownloadFailReasonTest : public ::testing::Test {
protected:
    testsupport::TempDir dir_;
    testsupport::ScopedEnv noBus_{"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (dir_ / "no-bus")};
};

TEST_F(DownloadFailReasonTest, ProbesThePackageFolder) {
    const std::string folder = dir_ / "pkg";
    std::filesystem::create_directories(folder);
    const std::string package = folder + "/__Package_Zentravo.exe";
    testsupport::WriteFile(package, "partial");
    std::string reason = Utils::ReportDownloadFailReason(1004.0, "LibCurl", package, "IN");
    EXPECT_FALSE(platform::PathExists(package));  // the leftover package is deleted
    const std::string head = "1.code=1004；2.msg=LibCurl；3.缓存磁盘容量=";
    const std::string tail = "G；4.缓存读写权限=可读；5.服务器连接状态code=0";
    ASSERT_GT(reason.size(), head.size() + tail.size()) << reason;
    EXPECT_EQ(reason.substr(0, head.size()), head);
    EXPECT_EQ(reason.substr(reason.size() - tail.size()), tail);
    const std::string gib = reason.substr(head.size(), reason.size() - head.size() - tail.size());
    EXPECT_TRUE(gib.size() >= 4 && gib[gib.size() - 3] == '.') << gib;
    reason = Utils::ReportDownloadFailReason(1004.0, "LibCurl", package, "IN");
    EXPECT_NE(reason.find("可读"), std::string::npos);
    EXPECT_FALSE(platform::PathExists(package));  // the probe file is removed again
    // A folder that does not exist (or cannot be written) is reported without rights.
    reason = Utils::ReportDownloadFailReason(6.0, "x", dir_ / "pkg/missing/__Package_Zentravo.exe", "IN");
    EXPECT_NE(reason.find("4.缓存读写权限=无权限"), std::string::npos) << reason;
    EXPECT_EQ(Utils::ReportFailReason(2004.0, "Fail", false, "IN"), ":1.code=2004；2.msg=Fail");
}

}  // namespace
