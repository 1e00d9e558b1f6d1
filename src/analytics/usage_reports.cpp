#include "analytics/usage_reports.h"

#include "analytics/core/delivery.h"

#include <atomic>

#include "analytics/context_properties.h"
#include "analytics/mv_exception.h"
#include "analytics/usage_tracker.h"
#include "base/debug_log.h"

namespace morvik::usage {
namespace {

// Set once before the window exists and released after it is gone; read by reporting
// calls on any thread, the crash handler included. Never destroyed, so a tracker left
// alive at exit (analytics switched off on the command line) sends nothing from a static
// destructor.
std::atomic<std::shared_ptr<UsageTracker>>& TrackerSlot() {
    static auto* slot = new std::atomic<std::shared_ptr<UsageTracker>>();
    return *slot;
}

// Whether reports are made at all. Switching reports off after the tracker has started (the
// command line can) keeps the tracker but makes every report a no-op.
std::atomic<bool>& ReportsEnabled() {
    static std::atomic<bool> enabled{true};
    return enabled;
}

std::shared_ptr<UsageTracker> ActiveTracker() {
    if (!ReportsEnabled().load()) return nullptr;
    return TrackerSlot().load();
}

// An A/B value the validator refuses (a bad "AbGroup" setting) must not take the report
// down with it: the event goes out without the group.
MvContextProperties AbContext(const AbMap& ab, int kind) {
    try {
        return MakeAbContext(ab, kind);
    } catch (const MvException& e) {
        MV_LOG("A/B value refused (%s); reported without it\r\n", e.what());
        return MvContextProperties{};
    }
}

}  // namespace

void SetReportsEnabled(bool enabled) { ReportsEnabled().store(enabled); }

void StartTracker(TrackerInitRecord init) {
    auto impl = std::make_unique<UsageTrackerImpl>(std::move(init));
    try {
        impl->Init();
    } catch (const std::exception& e) {
        MV_LOG("analytics tracker not initialised: %s\r\n", e.what());
    } catch (...) {}
    TrackerSlot().store(std::make_shared<UsageTrackerWrapper>(std::move(impl)));
}

void StopTracker() {
    // Switched off after the start: the tracker is left as it is, unsent.
    if (!ReportsEnabled().load()) return;
    // The last flush runs while the tracker is still the current one: a crash during it finds
    // the tracker, so its reports are made and staged with the run's unsent records, and
    // nothing the send uses is torn down under it.
    if (TrackerSlot().load()) usage_analytics::ShutdownFlush();
    std::shared_ptr<UsageTracker> last = TrackerSlot().exchange(nullptr);
    // The tracker stages what is still unsent as it is destroyed, here or, if a report still
    // holds it, when that report returns.
    last.reset();
}

std::shared_ptr<UsageTracker> CurrentTracker() { return TrackerSlot().load(); }

void TrackTaskEvent(const std::string& taskName, float elapsedSeconds, const std::string& reason, const AbMap& ab) {
    const auto tracker = ActiveTracker();
    if (!tracker) return;
    MvEventTask task;
    task.name = taskName;
    task.reason = reason;
    task.elapsed = std::make_shared<float>(elapsedSeconds);
    task.result = std::make_shared<MvResult>(MvResult::Success);
    tracker->trackTask(task, AbContext(ab, kEventTask));
}

void TrackClickEvent(const std::string& buttonText, const AbMap& ab) {
    const auto tracker = ActiveTracker();
    if (!tracker) return;
    MvEventClick click;
    click.name = buttonText;
    click.clickType = MvClickType::Button;
    tracker->trackClick(click, AbContext(ab, kEventClick));
}

void TrackViewEvent(const AbMap& ab) {
    const auto tracker = ActiveTracker();
    if (!tracker) return;
    MvEventView view;
    view.name = "安装中";
    tracker->trackView(view, AbContext(ab, kEventView));
}

void BeginCrashReport() {
    if (!ActiveTracker()) return;
    usage_analytics::BeginCrashDelivery();
}

void FinishCrashReport() {
    if (!ActiveTracker()) return;
    usage_analytics::CrashFlush();
}

void TrackCrashEvent() {
    const auto tracker = ActiveTracker();
    if (!tracker) return;
    tracker->trackCrash("崩溃");
}

}  // namespace morvik::usage
