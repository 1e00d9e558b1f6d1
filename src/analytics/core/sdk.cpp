/*
 * Holds the one process-wide analytics instance behind a reader-writer lifetime lock and turns
 * each public call into a checked JSON record. Every operation enters through WithSdk, which holds
 * the lifetime lock shared for its whole body, while Init and Shutdown take it exclusively to
 * create or remove the SdkState. BuildRecord checks the caller's keys and names, merges super
 * properties for track actions, lifts $time and $project out of the properties, stamps identity,
 * library block and a track number, shows the text to the optional listener and pushes it onto the
 * RecordStage. Identity and super properties share one mutex; the random source has its own.
 */
#include "analytics/core/sdk.h"

#include <memory>
#include <mutex>
#include <random>
#include <shared_mutex>

#include "analytics/core/diagnostics.h"
#include "analytics/core/record_stage.h"
#include "platform/calendar.h"

namespace usage_analytics {
namespace {

// Per-instance state, created whole in Init and destroyed in Shutdown, so nothing in it outlives
// the instance.
struct SdkState {
    // Super properties and identity are read by every record build and changed at
    // registration and login, possibly on another thread: they share one lock.
    std::mutex identityMutex;
    PropertiesNode superProperties;
    std::string distinctId;
    // When true, every record built afterwards gets $is_login_id set to true in its properties;
    // SignUp and SetDistinctId change it together with distinctId.
    bool isLoginId = false;

    // BuildRecord pushes onto this stage; FlushAll, StageQueued and QueuedRecords reach it only
    // through the instance.
    std::unique_ptr<RecordStage> stage;

    std::mutex randomMutex;
    // Seeded from the clock in Init and guarded by randomMutex, because record builds may run on
    // several threads at once.
    std::minstd_rand random;
};

// Operations hold the lifetime lock shared; Init and Shutdown hold it exclusively, so the
// instance never disappears under a running operation.
std::shared_mutex g_lifetime;
std::unique_ptr<SdkState> g_sdk;

std::mutex g_listenerMutex;
// Kept apart from the instance, so it can be set before Init and survives Shutdown.
Sdk::RecordListener g_listener;

// The base super properties: Init starts from them and ResetSuperProperties returns to them rather
// than to an empty node.
PropertiesNode FreshSuperProperties() {
    PropertiesNode node;
    node.SetString("$lib", Sdk::kLib);
    node.SetString("$lib_version", Sdk::kLibVersion);
    return node;
}

int NextRandom(SdkState& sdk) {
    std::lock_guard lock(sdk.randomMutex);
    // Masks to the low 31 bits so the draw fits a non-negative int before MakeTrackId folds it
    // into its digit range.
    return static_cast<int>(sdk.random() & 0x7FFFFFFF);
}

// Returns false with an error line and queues nothing when any check fails. action decides the
// shape: "track" adds event, "track_signup" adds event and original_id, and profile actions carry
// neither and get no super properties.
bool BuildRecord(SdkState& sdk, const std::string& action, const std::string& eventName,
                 const PropertiesNode& properties, const std::string& distinctId, const std::string& originalId) {
    for (const auto& [key, value] : properties.Entries()) {
        if (!CheckKeyName("Property Key", key)) return false;
        // $time and $project are lifted out of the properties further down, so their types are
        // checked before anything is built.
        if (key == "$time" && value.kind != ValueKind::DateTime) {
            ReportError("The property '$time' should be DateTime type.");
            return false;
        }
        if (key == "$project" && value.kind != ValueKind::String) {
            ReportError("The property '$project' should be String type.");
            return false;
        }
    }
    // The sign-up event name is fixed by SignUp, so for track_signup only the original ID is
    // checked.
    if (action == "track" && !CheckKeyName("Event Name", eventName)) return false;
    if (action == "track_signup" && !CheckIdentity("Original ID", originalId)) return false;

    PropertiesNode merged;
    bool isLoginId = false;
    {
        std::lock_guard lock(sdk.identityMutex);
        // Matches both "track" and "track_signup"; the caller's properties are merged afterwards,
        // on top of the super properties.
        if (action.find("track") != std::string::npos) merged.Merge(sdk.superProperties);
        isLoginId = sdk.isLoginId;
    }
    merged.Merge(properties);

    int64_t timeMs = 0;
    // An explicit $time becomes the record's time in milliseconds, e.g. seconds 12 and
    // milliseconds 345 give 12345; the key is removed so it does not also appear in properties.
    if (const PropertyValue* t = merged.Find("$time")) {
        timeMs = t->seconds * 1000 + t->milliseconds;
        merged.Remove("$time");
    } else {
        timeMs = platform::UnixTimeMs();
    }
    std::string project;
    // $project moves to the top-level project field, which is written only when the text is
    // nonempty.
    if (const PropertyValue* p = merged.Find("$project")) {
        project = p->text;
        merged.Remove("$project");
    }
    if (isLoginId) merged.SetBool("$is_login_id", true);

    utils::ObjectNode lib;
    lib.SetValue("$lib", PropertyValue::MakeString(Sdk::kLib));
    lib.SetValue("$lib_method", PropertyValue::MakeString("code"));
    lib.SetValue("$lib_version", PropertyValue::MakeString(Sdk::kLibVersion));

    utils::ObjectNode record;
    record.SetValue("type", PropertyValue::MakeString(action));
    record.SetValue("time", PropertyValue::MakeInt(timeMs));
    record.SetValue("distinct_id", PropertyValue::MakeString(distinctId));
    record.SetObject("properties", merged);
    record.SetObject("lib", lib);
    // The track number uses two draws from the instance generator and the current clock, not the
    // record's time, so a record with an explicit $time still gets a fresh number.
    const int r1 = NextRandom(sdk);
    const int r2 = NextRandom(sdk);
    record.SetValue("_track_id", PropertyValue::MakeInt(MakeTrackId(platform::UnixTimeMs(), r1, r2)));
    if (!project.empty()) record.SetValue("project", PropertyValue::MakeString(project));
    if (action == "track" || action == "track_signup") record.SetValue("event", PropertyValue::MakeString(eventName));
    if (action == "track_signup") record.SetValue("original_id", PropertyValue::MakeString(originalId));

    // The listener sees exactly the text that is queued, before the push; it runs with the
    // listener lock held, so listener calls never overlap.
    std::string text = record.ToJson();
    {
        std::lock_guard lock(g_listenerMutex);
        if (g_listener) g_listener(text);
    }
    sdk.stage->Push(std::move(text));
    return true;
}

// Runs an operation with the instance held; false (and nothing done) without one.
template <typename Body>
bool WithSdk(Body body) {
    // The shared lock stays held while body runs, so Shutdown cannot destroy the state in the
    // middle of an operation; the body's result is passed through.
    std::shared_lock lock(g_lifetime);
    if (!g_sdk) return false;
    return body(*g_sdk);
}

// Returns a copy taken under the identity lock, so a concurrent SignUp or SetDistinctId cannot
// change it while it is read.
std::string CurrentDistinctId(SdkState& sdk) {
    std::lock_guard lock(sdk.identityMutex);
    return sdk.distinctId;
}

// Profile records pass an empty event name and original ID, which BuildRecord checks only for
// track actions.
bool Profile(const std::string& action, const PropertiesNode& properties) {
    return WithSdk([&](SdkState& sdk) { return BuildRecord(sdk, action, "", properties, CurrentDistinctId(sdk), ""); });
}

template <typename Setter>
bool ProfileOne(const std::string& action, Setter set) {
    PropertiesNode node;
    set(node);
    return Profile(action, node);
}

}  // namespace

// Accepts 1 to 255 bytes: an empty value and one of 256 bytes or more both report an error and
// return false.
bool CheckIdentity(const std::string& name, const std::string& value) {
    if (value.empty()) {
        ReportError("The " + name + " is empty.");
        return false;
    }
    if (value.size() >= 256) {
        ReportError("The " + name + " is too long, max length is 255.");
        return false;
    }
    return true;
}

// A key must be 1 to 100 bytes, start with an ASCII letter, $ or _, and continue with those or
// digits; e.g. "$time" and "item_2" pass, "2nd" and "a-b" fail.
bool CheckKeyName(const std::string& name, const std::string& value) {
    if (value.empty() || value.size() > 100) {
        ReportError("The " + name + " is empty or too long, max length is 100");
        return false;
    }
    auto letter = [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '$' || c == '_';
    };
    bool ok = letter(static_cast<unsigned char>(value[0]));
    for (size_t i = 1; ok && i < value.size(); ++i) {
        const auto c = static_cast<unsigned char>(value[i]);
        ok = letter(c) || (c >= '0' && c <= '9');
    }
    if (!ok) {
        ReportError("The " + name + " need to be a valid variable name.");
        return false;
    }
    return true;
}

// Each input is folded into its digit range: random1=250 gives 250%99=52, +100=152, %100=52;
// random2=5000 gives 5000%999=5, then 5; nowMs=1234567 gives 4567; result
// 52*10000000+5*10000+4567=520054567. The added 100, 1000 and 10000 keep negative inputs from
// giving negative parts, and every result stays below 1000000000, inside int32.
int32_t MakeTrackId(int64_t nowMs, int random1, int random2) {
    const int a = (random1 % 99 + 100) % 100;
    const int b = (random2 % 999 + 1000) % 1000;
    const int c = static_cast<int>(((nowMs % 10000) + 10000) % 10000);
    return a * 10000000 + b * 10000 + c;
}

// Instance-free variant with its own generator and mutex, seeded on first use; it never touches
// SdkState.random.
int32_t MakeTrackId() {
    static std::mutex mutex;
    static std::minstd_rand random(static_cast<unsigned>(platform::UnixTimeMs()));
    std::lock_guard lock(mutex);
    const int r1 = static_cast<int>(random() & 0x7FFFFFFF);
    const int r2 = static_cast<int>(random() & 0x7FFFFFFF);
    return MakeTrackId(platform::UnixTimeMs(), r1, r2);
}

// The distinct ID is checked before the lock is taken; a second call while an instance exists
// returns true and keeps the existing identity, staging path and URL.
bool Sdk::Init(const std::string& stagingPath, const std::string& collectionUrl, const std::string& distinctId,
               bool isLoginId) {
    if (!CheckIdentity("Distinct ID", distinctId)) return false;
    std::unique_lock lock(g_lifetime);
    if (g_sdk) return true;
    auto sdk = std::make_unique<SdkState>();
    sdk->distinctId = distinctId;
    sdk->isLoginId = isLoginId;
    sdk->stage = std::make_unique<RecordStage>(collectionUrl, stagingPath);
    sdk->superProperties = FreshSuperProperties();
    sdk->random.seed(static_cast<unsigned>(platform::UnixTimeMs()));
    // Published only once fully built, under the exclusive lock, so no operation sees a half-built
    // state.
    g_sdk = std::move(sdk);
    return true;
}

bool Sdk::Exists() {
    std::shared_lock lock(g_lifetime);
    return g_sdk != nullptr;
}

bool Sdk::TrackEvent(const std::string& eventName, const PropertiesNode& properties) {
    return WithSdk(
        [&](SdkState& sdk) { return BuildRecord(sdk, "track", eventName, properties, CurrentDistinctId(sdk), ""); });
}

bool Sdk::TrackEvent() { return TrackEvent(kLaunchEvent, PropertiesNode{}); }

// The record carries loginId as distinct_id and the previous identity as original_id, built with
// the old login flag; the identity then switches to loginId as a login ID even when the record was
// rejected.
bool Sdk::SignUp(const std::string& loginId) {
    return WithSdk([&](SdkState& sdk) {
        const bool built =
            BuildRecord(sdk, "track_signup", "$SignUp", PropertiesNode{}, loginId, CurrentDistinctId(sdk));
        std::lock_guard lock(sdk.identityMutex);
        sdk.distinctId = loginId;
        sdk.isLoginId = true;
        return built;
    });
}

// $ios_install_source is set to an empty text first, and the caller's properties are merged in
// after it.
bool Sdk::TrackActivation(const PropertiesNode& properties) {
    PropertiesNode node;
    node.SetString("$ios_install_source", "");
    node.Merge(properties);
    return WithSdk(
        [&](SdkState& sdk) { return BuildRecord(sdk, "track", kActivationEvent, node, CurrentDistinctId(sdk), ""); });
}

bool Sdk::SetProfile(const PropertiesNode& properties) { return Profile("profile_set", properties); }
bool Sdk::SetProfile(const std::string& key, const std::string& value) {
    return ProfileOne("profile_set", [&](PropertiesNode& n) { n.SetString(key, value); });
}
bool Sdk::SetProfile(const std::string& key, int32_t value) {
    return ProfileOne("profile_set", [&](PropertiesNode& n) { n.SetInt(key, value); });
}
bool Sdk::SetProfile(const std::string& key, double value) {
    return ProfileOne("profile_set", [&](PropertiesNode& n) { n.SetNumber(key, value); });
}
bool Sdk::SetProfileOnce(const PropertiesNode& properties) { return Profile("profile_set_once", properties); }
bool Sdk::SetProfileOnce(const std::string& key, const std::string& value) {
    return ProfileOne("profile_set_once", [&](PropertiesNode& n) { n.SetString(key, value); });
}
bool Sdk::SetProfileOnce(const std::string& key, int32_t value) {
    return ProfileOne("profile_set_once", [&](PropertiesNode& n) { n.SetInt(key, value); });
}
bool Sdk::SetProfileOnce(const std::string& key, double value) {
    return ProfileOne("profile_set_once", [&](PropertiesNode& n) { n.SetNumber(key, value); });
}
bool Sdk::IncrementProfile(const PropertiesNode& properties) { return Profile("profile_increment", properties); }
bool Sdk::IncrementProfile(const std::string& key, int32_t value) {
    return ProfileOne("profile_increment", [&](PropertiesNode& n) { n.SetInt(key, value); });
}
bool Sdk::AppendProfile(const std::string& key, const std::string& value) {
    return ProfileOne("profile_append", [&](PropertiesNode& n) { n.SetList(key, {value}); });
}

// Later track records pick the new keys up; profile records never do.
void Sdk::RegisterSuperProperties(const PropertiesNode& properties) {
    WithSdk([&](SdkState& sdk) {
        std::lock_guard lock(sdk.identityMutex);
        sdk.superProperties.Merge(properties);
        return true;
    });
}

void Sdk::ResetSuperProperties() {
    WithSdk([&](SdkState& sdk) {
        std::lock_guard lock(sdk.identityMutex);
        sdk.superProperties = FreshSuperProperties();
        return true;
    });
}

// Returns a copy; with no instance it is an empty node, not the base properties.
PropertiesNode Sdk::SuperProperties() {
    PropertiesNode out;
    WithSdk([&](SdkState& sdk) {
        std::lock_guard lock(sdk.identityMutex);
        out = sdk.superProperties;
        return true;
    });
    return out;
}

std::string Sdk::DistinctId() {
    std::string out;
    WithSdk([&](SdkState& sdk) {
        out = CurrentDistinctId(sdk);
        return true;
    });
    return out;
}

bool Sdk::IsLoginId() {
    bool out = false;
    WithSdk([&](SdkState& sdk) {
        std::lock_guard lock(sdk.identityMutex);
        out = sdk.isLoginId;
        return true;
    });
    return out;
}

// Changes identity only; unlike SignUp, no record is built.
void Sdk::SetDistinctId(const std::string& distinctId, bool isLoginId) {
    WithSdk([&](SdkState& sdk) {
        std::lock_guard lock(sdk.identityMutex);
        sdk.distinctId = distinctId;
        sdk.isLoginId = isLoginId;
        return true;
    });
}

// False when there is no instance, otherwise the stage's own result.
bool Sdk::FlushAll() {
    return WithSdk([](SdkState& sdk) { return sdk.stage->FlushAll(); });
}

bool Sdk::StageQueued() {
    return WithSdk([](SdkState& sdk) { return sdk.stage->DumpStaged(); });
}

// Detaching under the exclusive lock waits for running operations to finish; the state is
// destroyed after the lock is released, and calls arriving meanwhile find no instance and return
// false.
void Sdk::Shutdown() {
    std::unique_ptr<SdkState> ending;
    {
        std::unique_lock lock(g_lifetime);
        ending = std::move(g_sdk);
    }
    // The stage writes its unsent records to the staging file as it goes.
    ending.reset();
}

// Counts only the queue, not a batch under way or records set aside; 0 with no instance.
size_t Sdk::QueuedRecords() {
    size_t n = 0;
    WithSdk([&](SdkState& sdk) {
        n = sdk.stage->Size();
        return true;
    });
    return n;
}

// Works with or without an instance; it waits while a listener call is in progress, since both
// hold the listener lock.
void Sdk::SetRecordListener(RecordListener listener) {
    std::lock_guard lock(g_listenerMutex);
    g_listener = std::move(listener);
}

}  // namespace usage_analytics
