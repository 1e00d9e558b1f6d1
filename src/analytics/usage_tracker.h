#pragma once
#include <memory>
#include <mutex>
#include <string>

#include "analytics/context_properties.h"
#include "analytics/events.h"
#include "analytics/identity.h"
#include "analytics/tracking_operations.h"

namespace morvik::usage {

constexpr const char* kDefaultCollectionUrl = "https://collect.morvik.example/sa?project=pc";

struct TrackerInitRecord {
    std::string appName;
    std::string appVersion;
    std::string appStore;
    std::string downloadAppId;
    std::string downloadAppVersion;
    std::string logFilePath;
    int edition = 0;  // 0 china, 1 overseas
    std::string collectionUrl;
};

// Where the tracker may write its own event lines.
class TrackLogger {
public:
    virtual ~TrackLogger() = default;
    virtual void Open(const std::string& path) = 0;
    virtual void Write(const std::string& line) = 0;
};

// A log file: opening the path already open does nothing; opening another one (skipped
// while another thread holds the sink) creates it empty when missing.
class NativeTrackLogger : public TrackLogger {
public:
    void Open(const std::string& path) override;
    void Write(const std::string& line) override;
    std::string Path() const;

private:
    mutable std::mutex mutex_;
    std::string path_;
};

// The tracker interface of the installer's usage reports.
class UsageTracker {
public:
    virtual ~UsageTracker() = default;
    // trackActivity ... trackAppOpenNotification, in slot order (analytics/tracking_operations.h).
    MV_TRACKING_OPERATIONS(MV_DECLARE_TRACKING_OPERATION)
    virtual void setLocale(const std::string& locale) = 0;
    virtual std::string getPrimaryDistinctId() = 0;
    virtual TrackLogger* getLogger() = 0;
};

// The tracker proper: initialisation (identity, record core, super properties), one
// operation per event kind, and a final flush when it is destroyed.
class UsageTrackerImpl : public UsageTracker {
public:
    // modulePath: the installer executable, whose folder may hold "Set.ini".
    explicit UsageTrackerImpl(TrackerInitRecord init, std::string modulePath = {});
    ~UsageTrackerImpl() override;

    // Throws MvException naming "init" when the record is incomplete or the core cannot start.
    void Init();

    MV_TRACKING_OPERATIONS(MV_OVERRIDE_TRACKING_OPERATION)
    void setLocale(const std::string& locale) override;
    std::string getPrimaryDistinctId() override;
    TrackLogger* getLogger() override { return logger_.get(); }

    // What initialisation decided (for the installer's tests and diagnostics).
    const std::string& CollectionUrl() const { return collectionUrl_; }
    std::string StagingPath() const;

private:
    void RegisterLocalisation();
    std::string StagingPathLocked() const;

    std::string modulePath_;
    std::string collectionUrl_;
    std::string appName_, appVersion_, appStore_, downloadAppId_, downloadAppVersion_;
    std::string logFilePath_;
    std::unique_ptr<NativeTrackLogger> logger_;
    bool trackerLog_ = false;
    int edition_ = 0;

    mutable std::mutex contextMutex_;
    TrackerContext context_;
    bool located_ = false;
};

// Shields callers from tracker errors: every tracking operation runs inside a catch-all,
// and a failure becomes the line "Failed to track<Kind>" on the standard output stream.
class UsageTrackerWrapper : public UsageTracker {
public:
    explicit UsageTrackerWrapper(std::unique_ptr<UsageTrackerImpl> impl) : impl_(std::move(impl)) {}

    MV_TRACKING_OPERATIONS(MV_OVERRIDE_TRACKING_OPERATION)
    void setLocale(const std::string& locale) override;
    std::string getPrimaryDistinctId() override;
    TrackLogger* getLogger() override;

    UsageTrackerImpl* Impl() const { return impl_.get(); }

private:
    template <typename Call>
    void Guard(const char* word, Call call);

    std::unique_ptr<UsageTrackerImpl> impl_;
};

// Language and country of a locale text "ll_CC" (set by setLocale) or, when none is set,
// of the user's locale settings (LC_ALL, LC_MESSAGES, LANG).
struct Localisation {
    std::string locale, language, country;
};
Localisation ResolveLocalisation(const std::string& localeText);

}  // namespace morvik::usage
