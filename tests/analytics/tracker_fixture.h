#pragma once
// What the tests of the tracker's parts share: checks of identifiers, the installer's init
// record, and a fixture with a tracker of the test's own whose built records are kept.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "analytics/core/delivery.h"
#include "analytics/core/sdk.h"
#include "analytics/usage_tracker.h"
#include "platform/profile_ini.h"
#include "support/temp_dir.h"
#include "test_support.h"

namespace tracker_test {

using namespace morvik::usage;
using usage_analytics::Sdk;

// Groups of hexadecimal digits of the given lengths (0: any length), joined by '-'.
inline bool HexGroups(const std::string& text, const std::vector<size_t>& lengths, const char* digits) {
    size_t at = 0;
    for (size_t g = 0; g < lengths.size(); ++g) {
        if (g > 0 && (at >= text.size() || text[at++] != '-')) return false;
        const size_t start = at;
        while (at < text.size() && std::strchr(digits, text[at]) && text[at] != '\0') ++at;
        if (at == start || (lengths[g] && at - start != lengths[g])) return false;
    }
    return at == text.size();
}

inline bool IsId(const std::string& text) { return HexGroups(text, {8, 4, 4, 4, 12}, "0123456789ABCDEF"); }

template <typename T>
std::shared_ptr<T> Opt(T value) {
    return std::make_shared<T>(value);
}

inline std::string DownUrl() {
    return "http://127.0.0.1:" + std::to_string(analytics_test::ClosedPort()) + "/sa?project=pc";
}

inline TrackerInitRecord InstallerInit(const std::string& url) {
    TrackerInitRecord init;
    init.appName = "Zentravo.downloader";
    init.appVersion = "1.7.9";
    init.appStore = "zentravo-setup";
    init.downloadAppId = "Zentravo";
    init.downloadAppVersion = "2.0.1";
    init.collectionUrl = url;
    return init;
}

class TrackerTest : public ::testing::Test {
protected:
    void SetUp() override {
        usage_analytics::ResetDeliveryState();
        Sdk::SetRecordListener([this](const std::string& r) {
            std::lock_guard lock(mutex_);
            built_.push_back(r);
        });
    }
    void TearDown() override {
        tracker_.reset();
        Sdk::SetRecordListener(nullptr);
        usage_analytics::ResetDeliveryState();
    }
    std::string ModulePath() const { return module_ / "zentravo-setup"; }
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
    std::string IdentityFile() const {
        return home_.Path() + "/MVLocal/Zentravo.downloader/Zentravo.downloader_MVSConfigure.ini";
    }
    std::string Ini(const char* section, const char* key) {
        return platform::ReadProfileString(IdentityFile(), section, key, "<none>", 128);
    }

    // The language of the records comes from the environment: Chinese, as on the machines the
    // installer is made for.
    testsupport::ScopedEnv locale_{{"LANG", "zh_CN.UTF-8"}, {"LC_ALL", std::nullopt}, {"LC_MESSAGES", std::nullopt}};
    analytics_test::DataHome home_;
    testsupport::TempDir module_;
    std::unique_ptr<UsageTrackerImpl> tracker_;
    std::mutex mutex_;
    std::vector<std::string> built_;
};

}  // namespace tracker_test
