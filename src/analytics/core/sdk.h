#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "analytics/core/properties.h"

// The core of the usage reports: turns one tracking call (an event, a sign-up or a change to
// the user profile) into one checked JSON record stamped with time, identity, library block
// and a track number, and queues it in the record stage. One process-wide instance exists
// between Init and Shutdown; without it every operation does nothing. No operation throws:
// failures are reported as error lines and the record is dropped.
namespace usage_analytics {

class RecordStage;

class Sdk {
public:
    static constexpr const char* kLib = "cpp";
    static constexpr const char* kLibVersion = "0.9";
    static constexpr const char* kActivationEvent = "MvEventActivity";
    static constexpr const char* kLaunchEvent = "MvEventLaunch";

    static bool Init(const std::string& stagingPath, const std::string& collectionUrl, const std::string& distinctId,
                     bool isLoginId);
    static bool Exists();

    static bool TrackEvent(const std::string& eventName, const PropertiesNode& properties);
    // The launch event, with no properties of its own.
    static bool TrackEvent();
    static bool SignUp(const std::string& loginId);
    static bool TrackActivation(const PropertiesNode& properties);

    static bool SetProfile(const PropertiesNode& properties);
    static bool SetProfile(const std::string& key, const std::string& value);
    static bool SetProfile(const std::string& key, int32_t value);
    static bool SetProfile(const std::string& key, double value);
    static bool SetProfileOnce(const PropertiesNode& properties);
    static bool SetProfileOnce(const std::string& key, const std::string& value);
    static bool SetProfileOnce(const std::string& key, int32_t value);
    static bool SetProfileOnce(const std::string& key, double value);
    static bool IncrementProfile(const PropertiesNode& properties);
    static bool IncrementProfile(const std::string& key, int32_t value);
    static bool AppendProfile(const std::string& key, const std::string& value);

    static void RegisterSuperProperties(const PropertiesNode& properties);
    static void ResetSuperProperties();
    static PropertiesNode SuperProperties();

    // The identity records are sent under; the tracker changes it at login and logout.
    static std::string DistinctId();
    static bool IsLoginId();
    static void SetDistinctId(const std::string& distinctId, bool isLoginId);

    static bool FlushAll();
    // Writes every queued record to the staging file (the instance goes on); false when
    // there is no instance or the file could not be written.
    static bool StageQueued();
    // Writes unsent records to the staging file and ends the instance.
    static void Shutdown();

    // Queue inspection, and a listener that sees every record text as it is queued.
    static size_t QueuedRecords();
    using RecordListener = std::function<void(const std::string& record)>;
    static void SetRecordListener(RecordListener listener);
};

// Record name checks; false with an error line naming `name`.
bool CheckIdentity(const std::string& name, const std::string& value);
bool CheckKeyName(const std::string& name, const std::string& value);

// Nine digits: 2 from a random 100..198, 3 from a random 1000..1998, the last 4 of the time
// in milliseconds.
int32_t MakeTrackId(int64_t nowMs, int random1, int random2);
int32_t MakeTrackId();

}  // namespace usage_analytics
