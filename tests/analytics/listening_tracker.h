#pragma once
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "analytics/core/delivery.h"
#include "analytics/core/sdk.h"
#include "analytics/test_support.h"
#include "analytics/usage_reports.h"

namespace analytics_test {

// For tests of the parts that report usage: a tracker started from the settings for the life
// of the object, in a data home and runtime folder of its own, with its collection address
// where nothing listens, so that records are built and queued but never delivered. Every
// record built is kept, in order.
class ListeningTracker {
public:
    ListeningTracker() {
        usage_analytics::ResetDeliveryState();
        usage_analytics::Sdk::SetRecordListener([this](const std::string& record) {
            std::lock_guard lock(mutex_);
            built_.push_back(record);
        });
        morvik::usage::StartTracker(InstallerInitRecord("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/sa"));
    }
    ~ListeningTracker() {
        morvik::usage::StopTracker();
        usage_analytics::Sdk::SetRecordListener(nullptr);
        usage_analytics::ResetDeliveryState();
    }
    ListeningTracker(const ListeningTracker&) = delete;
    ListeningTracker& operator=(const ListeningTracker&) = delete;

    std::vector<std::string> Built() {
        std::lock_guard lock(mutex_);
        return built_;
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        built_.clear();
    }

private:
    DataHome home_;
    testsupport::TempDir runtime_;
    testsupport::ScopedEnv runtimeDir_{"XDG_RUNTIME_DIR", runtime_.path()};
    std::mutex mutex_;
    std::vector<std::string> built_;
};

}  // namespace analytics_test
