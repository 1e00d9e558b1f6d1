#pragma once
#include <map>
#include <memory>
#include <string>

// The installer's usage reports. Each does nothing while analytics is switched off or no
// tracker exists, so callers behave the same whether analytics runs or not.
namespace morvik::usage {

class UsageTracker;
struct TrackerInitRecord;

// One pair, "AB" -> the caller's A/B value.
using AbMap = std::map<std::string, std::string>;

void TrackTaskEvent(const std::string& taskName, float elapsedSeconds, const std::string& reason, const AbMap& ab);
void TrackClickEvent(const std::string& buttonText, const AbMap& ab);
void TrackViewEvent(const AbMap& ab);
void TrackCrashEvent();

// The crash handler's delivery: BeginCrashReport before its reports keeps them from being
// handed to a thread that would never run; FinishCrashReport sends everything queued on the
// calling thread and stages what could not be sent.
void BeginCrashReport();
void FinishCrashReport();

// Creates the process-wide tracker from its initialisation record (the entry point fills
// it from the settings when analytics is enabled). An initialisation failure is swallowed;
// the tracker then records nothing.
void StartTracker(TrackerInitRecord init);
// Drops the process-wide tracker, which sends what is still queued and keeps what cannot be
// sent for the next run. Does nothing while reports are switched off.
void StopTracker();
// Reports on (the default) or off. Off, every report below does nothing even while a tracker
// exists: analytics switched off after the tracker started.
void SetReportsEnabled(bool enabled);

// The process-wide tracker, or none.
std::shared_ptr<UsageTracker> CurrentTracker();

}  // namespace morvik::usage
