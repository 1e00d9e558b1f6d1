// Tracking from many threads while batches are being sent (on the callers' threads and on
// detached ones, with the collector refusing some of them): every record the queue keeps
// reaches the collector exactly once. Run under the thread sanitizer in CI.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "analytics/core/delivery.h"
#include "analytics/core/sdk.h"
#include "analytics/usage_reports.h"
#include "analytics/usage_tracker.h"
#include "test_support.h"

using namespace morvik::usage;
using analytics_test::Collector;
using usage_analytics::Sdk;

namespace {

constexpr int kThreads = 8;
constexpr int kPerThread = 100;

class ConcurrencyTest : public ::testing::Test {
protected:
    void SetUp() override {
        usage_analytics::ResetDeliveryState();
        Sdk::SetRecordListener([this](const std::string& r) {
            std::lock_guard lock(mutex_);
            built_.push_back(r);
        });
    }
    void TearDown() override {
        StopTracker();
        Sdk::SetRecordListener(nullptr);
        usage_analytics::ResetDeliveryState();
    }

    // Each thread reports pending events (clicks and tasks) with an immediate one (an
    // uninstall, which flushes) every tenth call.
    void Hammer() {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([t] {
                for (int i = 0; i < kPerThread; ++i) {
                    const std::string tag = std::to_string(t) + "-" + std::to_string(i);
                    if (i % 2) TrackClickEvent("b" + tag, {{"AB", "IN"}});
                    else TrackTaskEvent("t" + tag, 0.5f, "", {{"AB", "IN"}});
                    if (i % 10 == 9) {
                        if (auto tracker = CurrentTracker()) tracker->trackUninstall("u" + tag, {});
                    }
                }
            });
        }
        for (auto& th : threads) th.join();
    }

    void ExpectEveryRecordOnce() {
        std::vector<std::string> built;
        {
            std::lock_guard lock(mutex_);
            built = built_;
        }
        ASSERT_EQ(built.size(), static_cast<size_t>(kThreads * kPerThread * 11 / 10));
        auto received = collector_.Records();
        std::sort(built.begin(), built.end());
        std::sort(received.begin(), received.end());
        EXPECT_EQ(std::adjacent_find(received.begin(), received.end()), received.end()) << "a record arrived twice";
        EXPECT_EQ(received, built);
        EXPECT_EQ(collector_.Stat("errors"), 0);
    }

    // Each test has its own identity and staging files: tests run in parallel processes,
    // and one process must never send what another one staged.
    analytics_test::DataHome home_;
    testsupport::TempDir runtime_;
    testsupport::ScopedEnv runtimeDir_{"XDG_RUNTIME_DIR", runtime_.path()};
    Collector collector_;
    std::mutex mutex_;
    std::vector<std::string> built_;
};

TEST_F(ConcurrencyTest, EightThreadsTrackWhileBatchesAreSent) {
    StartTracker(analytics_test::InstallerInitRecord(collector_.Url()));
    Hammer();
    StopTracker();
    ExpectEveryRecordOnce();
}

TEST_F(ConcurrencyTest, RefusedBatchesInBetweenAreResentWithoutDuplicates) {
    StartTracker(analytics_test::InstallerInitRecord(collector_.Url()));
    // The collector refuses two batches out of three, so batches go back to the queue and
    // the send steps move to detached threads.
    collector_.SetMode("cycle");
    Hammer();
    // The steps that the tracking calls moved to detached threads run while the collector
    // still refuses. On a busy machine each of them may have found nothing counted yet; then
    // one more immediate step, with what is queued counted, meets the refusals.
    usage_analytics::WaitForDetachedSends();
    if (collector_.Stat("posts") == 0) {
        usage_analytics::PendingCount().fetch_add(1);
        usage_analytics::ScheduleSend(true);
        usage_analytics::WaitForDetachedSends();
    }
    collector_.SetMode("200");
    StopTracker();
    ExpectEveryRecordOnce();
    EXPECT_GT(collector_.Rejected().size(), 0u);
}

}  // namespace
