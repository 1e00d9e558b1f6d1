#pragma once
#include <map>
#include <memory>
#include <string>

// The installer's usage reports. Each does nothing while analytics is switched off or no
// tracker exists, so callers behave the same whether analytics runs or not.
namespace morvik::usage {

class UsageTracker;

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

// Creates the process-wide tracker from the settings record (when analytics is enabled):
// the app and download-app names and versions, the installer's file name as app store, and
// the "AnalyticsUrl" setting as collection address (empty: the default service). An
// initialisation failure is swallowed; the tracker then records nothing.
void StartTracker();
// Drops the process-wide tracker (when analytics is enabled), which sends what is still
// queued and keeps what cannot be sent for the next run.
void StopTracker();

// The process-wide tracker, or none.
std::shared_ptr<UsageTracker> CurrentTracker();

}  // namespace morvik::usage
