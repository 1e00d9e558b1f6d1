/*
 * Implements the tracker behind the usage reports: a file log sink, locale resolution, the tracker
 * itself and a guarding wrapper. UsageTrackerImpl::Init must run before any tracking call. It
 * validates the app names, opens delivery, locates and loads the identity under contextMutex_,
 * starts the Sdk with a staging path, and registers the properties sent with every event. Each
 * tracking call validates its required fields by throwing MvException, builds a PropertiesNode,
 * attaches the caller's context, hands the node to Sdk::TrackEvent and then schedules a send.
 * UsageTrackerWrapper runs each operation through Guard, which swallows every exception.
 */
#include "analytics/usage_tracker.h"

#include <cstdio>

#include "analytics/core/delivery.h"
#include "analytics/core/sdk.h"
#include "analytics/mv_exception.h"
#include "analytics/user_profile.h"
#include "platform/calendar.h"
#include "platform/file_system.h"
#include "platform/own_files.h"
#include "platform/places.h"
#include "platform/quiet_write.h"
#include "platform/screen.h"

namespace morvik::usage {

using usage_analytics::PropertiesNode;
using usage_analytics::Sdk;

namespace {

// Sent unchanged as "$ios_install_source" in every activation event.
constexpr const char* kInstallSource = "android_id=123##imei=1234##mac=123";

// The three send modes of a tracking call.
void SendNow() { usage_analytics::ScheduleSend(true); }
// Raises the process-wide pending counter before a non-urgent send; Init resets that counter to
// zero.
void SendPlusOne() {
    usage_analytics::PendingCount().fetch_add(1);
    usage_analytics::ScheduleSend(false);
}
// Non-urgent like SendPlusOne, but without raising the pending counter.
void SendLater() { usage_analytics::ScheduleSend(false); }

// An empty value means absent: the key is left out rather than sent empty.
void SetIfSet(PropertiesNode& node, const char* key, const std::string& value) {
    if (!value.empty()) node.SetString(key, value);
}

// Only result codes 0 to 2 are written; a null result or any other code leaves the key out.
bool ResultWritten(const std::shared_ptr<MvResult>& result) {
    if (!result) return false;
    const int code = static_cast<int>(*result);
    return code >= 0 && code <= 2;
}

// "%f" always gives six decimals: -1.5 becomes "-1.500000".
std::string FixedSix(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%f", value);
    return buffer;
}

}  // namespace

// ---- log sink ---------------------------------------------------------------------------

void NativeTrackLogger::Open(const std::string& path) {
    // Open does not wait when another call holds the lock; it returns without changing the path.
    // Reopening the current path also returns early.
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock() || path == path_) return;
    // A missing log is created empty with mode 0600, so later appends go to an owner-only file.
    if (!platform::PathExists(path)) platform::WriteFileAtomically(path, "", 0600);
    path_ = path;
}

void NativeTrackLogger::Write(const std::string& line) {
    std::lock_guard lock(mutex_);
    // Before a successful Open, every Write is dropped.
    if (path_.empty()) return;
    // Each line opens, appends and closes the file, so no handle is held between calls.
    if (FILE* f = platform::OpenOwnFileStream(path_, platform::OwnFileOpen::kAppend)) {
        std::fputs(line.c_str(), f);
        std::fclose(f);
    }
}

std::string NativeTrackLogger::Path() const {
    std::lock_guard lock(mutex_);
    return path_;
}

// ---- localisation -----------------------------------------------------------------------

Localisation ResolveLocalisation(const std::string& localeText) {
    Localisation out;
    // Text containing an underscore is used as given: "en_US" gives "en" and "US", and the locale
    // stays "en_US".
    if (localeText.find('_') != std::string::npos) {
        const size_t cut = localeText.find('_');
        out.language = localeText.substr(0, cut);
        out.country = localeText.substr(cut + 1);
        out.locale = localeText;
        return out;
    }
    std::string system;
    // Standard POSIX precedence; the first non-empty variable wins.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (auto value = platform::GetEnv(name); value && !value->empty()) {
            system = *value;
            break;
        }
    }
    // "zh_CN.UTF-8@modifier" -> "zh", "CN"
    system = system.substr(0, system.find_first_of(".@"));
    const size_t cut = system.find('_');
    // Both parts must be non-empty. "C.UTF-8" trims to "C", which has no underscore, so language
    // and country stay empty and the locale becomes "_".
    if (cut != std::string::npos && cut > 0 && cut + 1 < system.size()) {
        out.language = system.substr(0, cut);
        out.country = system.substr(cut + 1);
    }
    out.locale = out.language + "_" + out.country;
    return out;
}

// ---- lifecycle --------------------------------------------------------------------------

UsageTrackerImpl::UsageTrackerImpl(TrackerInitRecord init, std::string modulePath)
    : modulePath_(modulePath.empty() ? platform::ModulePath() : std::move(modulePath)),
      collectionUrl_(std::move(init.collectionUrl)),
      appName_(std::move(init.appName)),
      appVersion_(std::move(init.appVersion)),
      appStore_(std::move(init.appStore)),
      downloadAppId_(std::move(init.downloadAppId)),
      downloadAppVersion_(std::move(init.downloadAppVersion)),
      logFilePath_(std::move(init.logFilePath)),
      edition_(init.edition) {}

void UsageTrackerImpl::Init() {
    trackerLog_ = false;
    // These checks throw before delivery or the Sdk is touched; StartTracker catches the exception
    // and keeps the tracker.
    if (appName_.empty()) MV_THROW("init", "appName is empty");
    if (appVersion_.empty()) MV_THROW("init", "appVersion is empty");
    if (appStore_.empty()) MV_THROW("init", "appStore is empty");
    usage_analytics::PendingCount().store(0);
    // Delivery is opened before Sdk::Init further down.
    usage_analytics::OpenDelivery();

    // Held to the end of Init, across Sdk::Init and registration, so concurrent context readers
    // wait until Init is done.
    std::unique_lock lock(contextMutex_);
    const IdentityLocation where = LocateIdentity(appName_, modulePath_);
    context_.dataDirectory = where.dataDirectory;
    context_.identityFile = where.identityFile;
    // Tells the destructor the identity file is known. A tracker whose Init threw before this line
    // does not save its identity.
    located_ = true;
    // The default is applied before the comparison below, so the stored URL is compared with the
    // URL actually used.
    if (collectionUrl_.empty()) collectionUrl_ = kDefaultCollectionUrl;

    LoadIdentity(context_);
    // A file with no stored URL also lands here. On a first run LoadIdentity mints distinct id A
    // and leaves the primary id empty; here primary becomes a new id B, and the distinct id is
    // replaced by B before saving.
    if (context_.storedUrl != collectionUrl_) {
        // Another collection service knows nothing of the user logged in with the last one.
        context_.userId.clear();
        context_.loggedIn = false;
        if (context_.primaryDistinctId.empty()) context_.primaryDistinctId = NewId();
        context_.distinctId = context_.primaryDistinctId;
        context_.storedUrl = collectionUrl_;
        SaveIdentity(context_);
    }
    // A logged-in flag without a user id is dropped.
    if (context_.userId.empty()) context_.loggedIn = false;

    // Default log name: for app "App", this gives dataDirectory + "App_MVSLog.txt".
    if (logFilePath_.empty()) logFilePath_ = context_.dataDirectory + appName_ + "_" + "MVSLog.txt";
    context_.logFilePath = logFilePath_;
    logger_ = std::make_unique<NativeTrackLogger>();
    logger_->Open(logFilePath_);

    // The Sdk is keyed by the user id when logged in, otherwise by the distinct id.
    const std::string distinctId = context_.loggedIn ? context_.userId : context_.distinctId;
    // The Locked variant is used because contextMutex_ is already held here.
    if (!Sdk::Init(StagingPathLocked(), collectionUrl_, distinctId, context_.loggedIn)) {
        MV_THROW("init", "usage_analytics::Sdk::Init is failed");
    }

    PropertiesNode super;
    super.SetString("mv_app_id", appName_);
    super.SetString("$app_version", appVersion_);
    super.SetString("$app_id", appName_);
    super.SetString("mv_app_store", appStore_);
    super.SetString("mv_edition", ToString(static_cast<MvEdition>(edition_)));
    SetIfSet(super, "mv_dlapp_id", downloadAppId_);
    SetIfSet(super, "mv_dlapp_version", downloadAppVersion_);
    super.SetString("mv_app_platform", "Windows");
    super.SetString("mv_track_type", "Client");
    super.SetString("mv_sdk_version", "3.3.8");
    super.SetString("mv_sdk", "WindowsCPP");
    const OsNames os = OsName();
    super.SetString("$os", os.os);
    super.SetString("$os_version", os.osVersion);
    // LoadIdentity does not set the locale, so unless setLocale ran first, this resolves from the
    // environment. setLocale registers the three keys again later.
    const Localisation l10n = ResolveLocalisation(context_.locale);
    super.SetString("mv_l10n_locale", l10n.locale);
    super.SetString("mv_l10n_language", l10n.language);
    super.SetString("mv_l10n_country", l10n.country);
    const platform::ScreenSize screen = platform::PrimaryScreenSize();
    super.SetInt("$screen_height", screen.height);
    super.SetInt("$screen_width", screen.width);
    // mv_user_id is registered only for a known user; trackLogin registers it on a later sign-up.
    SetIfSet(super, "mv_user_id", context_.userId);
    Sdk::RegisterSuperProperties(super);

    WriteAppInfo(context_, appStore_, appName_, appVersion_);
}

// The identity is saved under the lock first. Delivery is flushed next, and the Sdk is shut down
// only after the flush.
UsageTrackerImpl::~UsageTrackerImpl() {
    {
        std::lock_guard lock(contextMutex_);
        if (located_) SaveIdentity(context_);
    }
    usage_analytics::ShutdownFlush();
    Sdk::Shutdown();
    logger_.reset();
}

// The caller must hold contextMutex_.
std::string UsageTrackerImpl::StagingPathLocked() const { return context_.dataDirectory + appName_ + "_MVStaging.txt"; }

std::string UsageTrackerImpl::StagingPath() const {
    std::lock_guard lock(contextMutex_);
    return StagingPathLocked();
}

std::string UsageTrackerImpl::getPrimaryDistinctId() {
    std::lock_guard lock(contextMutex_);
    return context_.primaryDistinctId;
}

// The lock is released before RegisterLocalisation, which locks again to copy the locale.
void UsageTrackerImpl::setLocale(const std::string& locale) {
    {
        std::lock_guard lock(contextMutex_);
        context_.locale = locale;
    }
    RegisterLocalisation();
}

// The locale is copied under the lock; resolving and registering run without it.
void UsageTrackerImpl::RegisterLocalisation() {
    std::string locale;
    {
        std::lock_guard lock(contextMutex_);
        locale = context_.locale;
    }
    const Localisation l10n = ResolveLocalisation(locale);
    PropertiesNode node;
    node.SetString("mv_l10n_locale", l10n.locale);
    node.SetString("mv_l10n_language", l10n.language);
    node.SetString("mv_l10n_country", l10n.country);
    Sdk::RegisterSuperProperties(node);
}

// ---- the event catalogue ------------------------------------------------------------------

void UsageTrackerImpl::trackActivity(const MvContextProperties& context) {
    PropertiesNode node;
    // Activation is the one event whose own properties win over the caller's.
    context.Attach(kEventActivity, node);
    SetIfSet(node, "mv_app_store", appStore_);
    SetIfSet(node, "mv_app_id", appName_);
    SetIfSet(node, "$app_id", appName_);
    SetIfSet(node, "$app_version", appVersion_);
    node.SetString("$ios_install_source", kInstallSource);
    SetIfSet(node, "$user_agent", UserAgent());
    node.SetBool("$is_first_time", true);
    const OsNames os = OsName();
    node.SetString("$os", os.os);
    node.SetString("$os_version", os.osVersion);
    // The node is handed to TrackActivation rather than TrackEvent, unlike the other operations.
    Sdk::TrackActivation(node);
    FirstVisitUpdate({os.os, os.osVersion, appStore_, appName_, appVersion_}, platform::UnixTimeMs());
    SendNow();
}

void UsageTrackerImpl::trackLaunch(const MvContextProperties& context) {
    PropertiesNode node;
    context.Attach(kEventLaunch, node);
    Sdk::TrackEvent(Sdk::kLaunchEvent, node);
    // Only the user-id check holds the lock; VisitUpdate runs after it is released.
    bool knownUser = false;
    {
        std::lock_guard lock(contextMutex_);
        knownUser = !context_.userId.empty();
    }
    if (knownUser) VisitUpdate(platform::UnixTimeMs());
    SendNow();
}

void UsageTrackerImpl::trackLogin(const MvUser& user, bool success, const std::string& reason,
                                  const MvContextProperties& context) {
    PropertiesNode node;
    SetIfSet(node, "mv_user_id", user.userId);
    SetIfSet(node, "mv_login_id", user.userId);
    node.SetString("mv_type", ToString(user.userType));
    node.SetString("mv_result", success ? "Success" : "Fail");
    SetIfSet(node, "mv_reason", reason);
    // "$is_first_time" is set only for a login that names a user.
    if (!user.userId.empty()) node.SetBool("$is_first_time", true);
    context.Attach(kEventLogin, node);
    Sdk::TrackEvent("MvEventLogin", node);
    // A login without a user id is still tracked, but the identity is unchanged and no send is
    // scheduled.
    if (user.userId.empty()) return;

    {
        std::lock_guard lock(contextMutex_);
        context_.vipLevel = user.vipLevel;
        // Sign-up and the switch of distinct id happen only when no user is logged in yet. A later
        // login while already logged in only updates vipLevel and saves.
        if (!context_.loggedIn || context_.userId.empty()) {
            Sdk::SignUp(user.userId);
            context_.loggedIn = true;
            context_.userId = user.userId;
            context_.distinctId = user.userId;
            Sdk::SetDistinctId(user.userId, true);
            PropertiesNode super;
            super.SetString("mv_user_id", user.userId);
            Sdk::RegisterSuperProperties(super);
        }
        SaveIdentity(context_);
    }
    // The send may take seconds; other threads read the identity meanwhile.
    SendNow();
}

void UsageTrackerImpl::trackClick(const MvEventClick& e, const MvContextProperties& context) {
    // A required field that is missing throws before anything is tracked; the wrapper's Guard
    // catches it.
    if (e.name.empty()) MV_THROW("trackClick", "mvEventClick.name is empty");
    PropertiesNode node;
    node.SetString("mv_name", e.name);
    node.SetString("mv_click_type", ToString(e.clickType));
    SetIfSet(node, "mv_aname", e.aname);
    SetIfSet(node, "mv_title", e.title);
    SetIfSet(node, "mv_position", e.position);
    SetIfSet(node, "mv_module", e.module);
    SetIfSet(node, "mv_tab_name", e.tabName);
    // Optional indexes are written only when present.
    if (e.tabIndex) node.SetInt("mv_tab_index", *e.tabIndex);
    SetIfSet(node, "mv_banner_name", e.bannerName);
    if (e.bannerIndex) node.SetInt("mv_banner_index", *e.bannerIndex);
    node.SetBool("$is_first_time", true);
    context.Attach(kEventClick, node);
    Sdk::TrackEvent("MvEventClick", node);
    SendPlusOne();
}

void UsageTrackerImpl::trackView(const MvEventView& e, const MvContextProperties& context) {
    if (e.name.empty()) MV_THROW("trackView", "mvEventView.name is empty");
    PropertiesNode node;
    node.SetString("mv_name", e.name);
    SetIfSet(node, "mv_aname", e.aname);
    SetIfSet(node, "mv_title", e.title);
    SetIfSet(node, "mv_position", e.position);
    node.SetBool("$is_first_time", true);
    context.Attach(kEventView, node);
    Sdk::TrackEvent("MvEventView", node);
    SendPlusOne();
}

void UsageTrackerImpl::trackCashier(const MvEventCashier& e, const MvContextProperties& context) {
    if (e.cashierName.empty()) MV_THROW("trackCashier", "mvEventCashier.mv_cashier_name is empty");
    PropertiesNode node;
    node.SetString("mv_cashier_name", e.cashierName);
    SetIfSet(node, "mv_cashier_title", e.cashierTitle);
    SetIfSet(node, "mv_subitem", e.subitem);
    node.SetBool("$is_first_time", true);
    context.Attach(kEventCashier, node);
    Sdk::TrackEvent("MvEventCashier", node);
    SendPlusOne();
}

void UsageTrackerImpl::trackShare(const MvEventShare& e, const MvContextProperties& context) {
    PropertiesNode node;
    SetIfSet(node, "mv_aname", e.aname);
    SetIfSet(node, "mv_channel", e.channel);
    SetIfSet(node, "mv_position", e.position);
    SetIfSet(node, "mv_shared_name", e.sharedName);
    if (e.result) node.SetString("mv_result", ToString(*e.result));
    node.SetBool("$is_first_time", true);
    context.Attach(kEventShare, node);
    Sdk::TrackEvent("MvEventShare", node);
    SendPlusOne();
}

void UsageTrackerImpl::trackTask(const MvEventTask& e, const MvContextProperties& context) {
    if (e.name.empty()) MV_THROW("trackTask", "mvEventTask.name is empty");
    PropertiesNode node;
    node.SetString("mv_task_name", e.name);
    if (e.elapsed) node.SetNumber("mv_task_elapsed", *e.elapsed);
    // Shares ResultWritten with trackFile, so only codes 0 to 2 appear.
    if (ResultWritten(e.result)) node.SetString("mv_task_result", ToString(*e.result));
    SetIfSet(node, "mv_aname", e.aname);
    SetIfSet(node, "mv_reason", e.reason);
    node.SetBool("$is_first_time", true);
    context.Attach(kEventTask, node);
    Sdk::TrackEvent("MvEventTask", node);
    // Task events use the non-counting send.
    SendLater();
}

void UsageTrackerImpl::trackFile(const MvEventFile& e, const MvContextProperties& context) {
    if (e.aname.empty()) MV_THROW("trackFile", "mvEventFile.aname is empty");
    PropertiesNode node;
    node.SetString("mv_aname", e.aname);
    if (e.io) node.SetString("mv_io", ToString(*e.io));
    if (ResultWritten(e.result)) node.SetString("mv_result", ToString(*e.result));
    SetIfSet(node, "mv_name", e.name);
    SetIfSet(node, "mv_ext", e.ext);
    // A size is written only when present and above zero.
    if (e.size && *e.size > 0) node.SetNumber("mv_size", *e.size);
    if (e.duration) node.SetInt("mv_duration", *e.duration);
    if (e.fps) node.SetNumber("mv_fps", *e.fps);
    if (e.bps) node.SetNumber("mv_bps", *e.bps);
    if (e.width) node.SetInt("mv_width", *e.width);
    if (e.height) node.SetInt("mv_height", *e.height);
    if (e.depth) node.SetInt("mv_depth", *e.depth);
    node.SetBool("$is_first_time", true);
    context.Attach(kEventFile, node);
    Sdk::TrackEvent("MvEventFile", node);
    SendPlusOne();
}

void UsageTrackerImpl::trackOrder(const MvEventOrder& e, const MvContextProperties& context) {
    if (e.suitId.empty()) MV_THROW("trackOrder", "mvEventOrder.mvSuitId is empty");
    if (!e.currency) MV_THROW("trackOrder", "mvEventOrder.mvCurrency is nullptr");
    // Zero amounts are refused here too, not only negative ones.
    if (e.originalAmount <= 0) MV_THROW("trackOrder", "mvEventOrder.originalAmount is less than zero");
    if (e.paidAmount <= 0) MV_THROW("trackOrder", "mvEventOrder.originalAmount is less than zero");
    PropertiesNode node;
    node.SetString("mv_suit_id", e.suitId);
    node.SetString("mv_currency", ToString(*e.currency));
    node.SetNumber("mv_paid_amount", e.paidAmount);
    node.SetNumber("mv_original_amount", e.originalAmount);
    node.SetBool("$is_first_time", true);
    SetIfSet(node, "mv_order_id", e.orderId);
    SetIfSet(node, "mv_subitem", e.subitem);
    SetIfSet(node, "mv_sku", e.sku);
    if (e.campaignCode) node.SetInt("mv_campaign_code", *e.campaignCode);
    SetIfSet(node, "mv_voucher_id", e.voucherId);
    // Converted amounts are written only when positive.
    if (e.curOriginalAmount > 0) node.SetNumber("mv_cur_original_amount", e.curOriginalAmount);
    if (e.curPaidAmount > 0) node.SetNumber("mv_cur_paid_amount", e.curPaidAmount);
    SetIfSet(node, "mv_cashier_name", e.cashierName);
    SetIfSet(node, "mv_cashier_title", e.cashierTitle);
    context.Attach(kEventOrder, node);
    Sdk::TrackEvent("MvEventOrder", node);
    SendPlusOne();
}

void UsageTrackerImpl::trackPayment(const MvEventPayment& e, const MvContextProperties& context) {
    if (e.orderId.empty()) MV_THROW("trackPayment", "mvEventPayment.mvOrderId is empty");
    // Unlike trackOrder, a zero amount passes; only negatives are refused.
    if (e.paidAmount < 0) MV_THROW("trackPayment", "paidAmount = " + FixedSix(e.paidAmount) + " is invalid");
    if (e.originalAmount < 0)
        MV_THROW("trackPayment", "originalAmount = " + FixedSix(e.originalAmount) + " is invalid");
    // Only Success and Fail are accepted; a missing result is refused as well.
    if (!e.result || (*e.result != MvResult::Success && *e.result != MvResult::Fail)) {
        MV_THROW("trackPayment", "mvEventPayment.result is invalid");
    }
    PropertiesNode node;
    node.SetString("mv_order_id", e.orderId);
    node.SetString("mv_paid_platform", ToString(e.paidPlatform));
    node.SetString("mv_currency", ToString(e.currency));
    node.SetNumber("mv_paid_amount", e.paidAmount);
    node.SetNumber("mv_original_amount", e.originalAmount);
    node.SetString("mv_result", ToString(*e.result));
    node.SetBool("$is_first_time", true);
    SetIfSet(node, "mv_suit_id", e.suitId);
    if (e.iapType) node.SetString("mv_iap_type", ToString(*e.iapType));
    SetIfSet(node, "mv_subitem", e.subitem);
    SetIfSet(node, "mv_sku", e.sku);
    SetIfSet(node, "mv_voucher_id", e.voucherId);
    SetIfSet(node, "mv_used_voucher_id", e.usedVoucherId);
    if (e.campaignCode) node.SetInt("mv_campaign_code", *e.campaignCode);
    if (e.curOriginalAmount > 0) node.SetNumber("mv_cur_original_amount", e.curOriginalAmount);
    if (e.curPaidAmount > 0) node.SetNumber("mv_cur_paid_amount", e.curPaidAmount);
    SetIfSet(node, "mv_cashier_name", e.cashierName);
    SetIfSet(node, "mv_cashier_title", e.cashierTitle);
    context.Attach(kEventPayment, node);
    Sdk::TrackEvent("MvEventPayment", node);
    // PaidUpdate runs for failed payments as well as successful ones.
    PaidUpdate(e.paidAmount, platform::UnixTimeMs());
    // A successful payment sets vipLevel to 1 and saves the identity at once.
    if (*e.result == MvResult::Success) {
        std::lock_guard lock(contextMutex_);
        context_.vipLevel = 1;
        SaveIdentity(context_);
    }
    SendNow();
}

void UsageTrackerImpl::trackUninstall(const std::string& reason, const MvContextProperties& context) {
    PropertiesNode node;
    SetIfSet(node, "mv_uninstall_reason", reason);
    context.Attach(kEventUninstall, node);
    Sdk::TrackEvent("MvEventUninstall", node);
    SendNow();
}

// Takes no caller context and validates nothing; it is sent immediately.
void UsageTrackerImpl::trackCrash(const std::string& reason) {
    PropertiesNode node;
    SetIfSet(node, "app_crashed_reason", reason);
    Sdk::TrackEvent("AppCrashed", node);
    SendNow();
}

void UsageTrackerImpl::trackUpdate(const MvEventUpdate& e, const MvContextProperties& context) {
    const int op = static_cast<int>(e.op);
    // Values outside 0 to 4 throw before the switch, so a cast that is not an enumerator never
    // reaches it.
    if (op < 0 || op > 4) MV_THROW("trackUpdate", "Unknown MvUpdateOp [" + std::to_string(op) + "]!");
    PropertiesNode node;
    node.SetString("mv_update_op", ToString(e.op));
    switch (e.op) {
        case MvUpdateOp::UpdateCheck:
            // A missing result on a check is sent as an empty string rather than left out.
            node.SetString("mv_update_result", e.result ? ToString(*e.result) : "");
            break;
        case MvUpdateOp::DownloadStart:
        case MvUpdateOp::UpgrateStart:
            break;
        case MvUpdateOp::DownloadEnd:
        case MvUpdateOp::UpgrateEnd:
            // Both end operations need a result and an elapsed time; a throw discards the partly
            // built node.
            if (!e.result) MV_THROW("trackUpdate", "Unknown updateResultInfo info");
            node.SetString("mv_update_result", ToString(*e.result));
            if (!e.elapsed) MV_THROW("trackUpdate", "invalid elapsed info");
            // Only UpgrateEnd carries "$is_first_time".
            if (e.op == MvUpdateOp::UpgrateEnd) node.SetBool("$is_first_time", true);
            node.SetNumber("mv_elapsed", *e.elapsed);
            break;
    }
    context.Attach(kEventUpdate, node);
    Sdk::TrackEvent("MvEventUpdate", node);
    SendNow();
}

void UsageTrackerImpl::trackAppOpenNotification(const MvAppOpenNotification* e, const MvContextProperties& context) {
    // The pointer is checked before any field is read.
    if (!e) MV_THROW("trackAppOpenNotification", "&appOpenNotification is nullptr");
    if (e->planId.empty()) MV_THROW("trackAppOpenNotification", "planID is emptry");
    if (e->planType.empty()) MV_THROW("trackAppOpenNotification", "planType is emptry");
    if (e->msgTitle.empty()) MV_THROW("trackAppOpenNotification", "msgTitle is emptry");
    PropertiesNode node;
    node.SetString("$sf_msg_title", e->msgTitle);
    node.SetString("$sf_plan_id", e->planId);
    node.SetString("$sf_plan_type", e->planType);
    node.SetBool("$is_first_time", true);
    SetIfSet(node, "$sf_msg_content", e->msgContent);
    SetIfSet(node, "$sf_link_url", e->linkUrl);
    SetIfSet(node, "$sf_audience_id", e->audienceId);
    SetIfSet(node, "$sf_plan_strategy_id", e->planStrategyId);
    SetIfSet(node, "$sf_strategy_unit_id", e->strategyUnitId);
    context.Attach(kEventAppOpenNotification, node);
    Sdk::TrackEvent("AppOpenNotification", node);
    // Non-urgent and not counted, like trackTask.
    SendLater();
}

// ---- wrapper ----------------------------------------------------------------------------

template <typename Call>
void UsageTrackerWrapper::Guard(const char* word, Call call) {
    // Without an implementation, every guarded call does nothing.
    if (!impl_) return;
    try {
        // Every exception is swallowed. A line such as "Failed to trackClick" goes to standard
        // output only when the implementation has a logger.
        call(*impl_);
    } catch (...) {
        if (impl_->getLogger()) {
            const std::string line = std::string("Failed to ") + word + "\n";
            (void)platform::WriteWithoutBrokenPipeSignal(STDOUT_FILENO, line.data(), line.size());
        }
    }
}

// Every tracking operation goes to the implementation inside Guard, named by its own word.
#define MV_GUARDED_TRACKING_OPERATION(name, parameters, arguments)    \
    void UsageTrackerWrapper::name parameters {                       \
        Guard(#name, [&](UsageTrackerImpl& t) { t.name arguments; }); \
    }
// Expands one guarded definition per list entry; the entry's name serves as both the method called
// and the word in the failure line.
MV_TRACKING_OPERATIONS(MV_GUARDED_TRACKING_OPERATION)
#undef MV_GUARDED_TRACKING_OPERATION

void UsageTrackerWrapper::setLocale(const std::string& locale) {
    // setLocale, getPrimaryDistinctId and getLogger are forwarded without Guard, so an exception
    // from the implementation reaches the caller.
    if (impl_) impl_->setLocale(locale);
}
std::string UsageTrackerWrapper::getPrimaryDistinctId() {
    return impl_ ? impl_->getPrimaryDistinctId() : std::string();
}
TrackLogger* UsageTrackerWrapper::getLogger() { return impl_ ? impl_->getLogger() : nullptr; }

}  // namespace morvik::usage
