/*
 * Maps each supported user-property name to a profile mode and routes every write through that
 * mode to the matching Sdk profile call. Each ProfileUserProperty function first looks the name up
 * and throws for names outside the table. It then picks SetProfileOnce, IncrementProfile,
 * SetProfile or AppendProfile, or throws when the value's type cannot take that mode. The visit
 * and payment updates are fixed sequences of these calls, each followed by adding a fixed number
 * to usage_analytics::PendingCount().
 */
#include "analytics/user_profile.h"

#include <unordered_map>

#include "analytics/context_properties.h"
#include "analytics/core/delivery.h"
#include "analytics/core/sdk.h"
#include "analytics/mv_exception.h"

namespace morvik::usage {
namespace {

using usage_analytics::PropertiesNode;
using usage_analytics::Sdk;

// The lambda builds the table on the first call only, and C++ guarantees that concurrent first
// calls initialise the static once; later calls only read it. Names are matched exactly, case
// included.
const std::unordered_map<std::string, ProfileMode>& Table() {
    static const std::unordered_map<std::string, ProfileMode> table = [] {
        std::unordered_map<std::string, ProfileMode> t;
        for (const char* name :
             {"$first_visit_time", "mv_first_visit_date", "$ios_install_source", "mv_first_paid_date"}) {
            t[name] = ProfileMode::SetOnce;
        }
        for (const char* name : {"mv_visit_count", "mv_paid_count", "mv_consumption"}) t[name] = ProfileMode::Increment;
        for (const char* name : {"mv_label",
                                 "mv_os",
                                 "mv_os_version",
                                 "mv_manufacturer",
                                 "mv_model",
                                 "mv_app_store",
                                 "mv_app_platform",
                                 "mv_last_app_id",
                                 "mv_last_app_version",
                                 "mv_carrier",
                                 "mv_last_visit_date",
                                 "aurora_pushid",
                                 "mv_user_id",
                                 "mv_user_name",
                                 "mv_user_type",
                                 "mv_user_nickname",
                                 "mv_user_portrait",
                                 "mv_user_mobilephone",
                                 "mv_user_email",
                                 "mv_user_weixin",
                                 "mv_user_qq",
                                 "mv_user_did",
                                 "mv_user_created",
                                 "mv_user_last_login",
                                 "mv_user_last_ip",
                                 "mv_user_vip_level",
                                 "mv_user_vip_enddate",
                                 "idfa",
                                 "imei",
                                 "android_id",
                                 "oaid",
                                 "mv_ip",
                                 "mv_country_code",
                                 "mv_country",
                                 "mv_province",
                                 "mv_city",
                                 "mv_last_paid_date"}) {
            t[name] = ProfileMode::Set;
        }
        return t;
    }();
    return table;
}

// Declared noreturn, so the switch cases that call it need no break. The tail starts with the
// closing bracket, so name "mv_os" gives "user property [mv_os] is ...".
[[noreturn]] void Refuse(const char* function, const std::string& name, const char* tail) {
    MV_THROW(function, "user property [" + name + tail);
}

// Every public profile call passes through here first, so an unknown name throws before any Sdk
// call is made.
ProfileMode ModeOrThrow(const char* function, const std::string& name) {
    const ProfileMode mode = UserPropertyMode(name);
    if (mode == ProfileMode::None) MV_THROW(function, "Not supported user property [" + name + "]!");
    return mode;
}

}  // namespace

ProfileMode UserPropertyMode(const std::string& name) {
    const auto it = Table().find(name);
    return it == Table().end() ? ProfileMode::None : it->second;
}

void ProfileUserPropertyString(const std::string& name, const std::string& value) {
    const char* fn = "ProfileUserPropertyString";
    // String values may be written once, overwritten or appended, but not accumulated; None has
    // already been rejected by ModeOrThrow.
    switch (ModeOrThrow(fn, name)) {
        case ProfileMode::SetOnce:
            Sdk::SetProfileOnce(name, value);
            break;
        case ProfileMode::Increment:
            Refuse(fn, name, "] is string type value, it cannot be accumulated!");
        case ProfileMode::Set:
            Sdk::SetProfile(name, value);
            break;
        case ProfileMode::Append:
            Sdk::AppendProfile(name, value);
            break;
        case ProfileMode::None:
            break;
    }
}

void ProfileUserPropertyNumber(const std::string& name, int value) {
    const char* fn = "ProfileUserPropertyNumber";
    // Integers are passed as int32_t and may be written once, accumulated or overwritten, but not
    // appended.
    switch (ModeOrThrow(fn, name)) {
        case ProfileMode::SetOnce:
            Sdk::SetProfileOnce(name, static_cast<int32_t>(value));
            break;
        case ProfileMode::Increment:
            Sdk::IncrementProfile(name, static_cast<int32_t>(value));
            break;
        case ProfileMode::Set:
            Sdk::SetProfile(name, static_cast<int32_t>(value));
            break;
        case ProfileMode::Append:
            Refuse(fn, name, "] is number value, it cannot be append to list!");
        case ProfileMode::None:
            break;
    }
}

void ProfileUserPropertyNumber(const std::string& name, double value) {
    const char* fn = "ProfileUserPropertyNumber";
    switch (ModeOrThrow(fn, name)) {
        case ProfileMode::SetOnce:
            Sdk::SetProfileOnce(name, value);
            break;
        // Unlike the int overload, a double is accumulated by wrapping it in a one-entry
        // PropertiesNode and passing that node to IncrementProfile.
        case ProfileMode::Increment: {
            PropertiesNode node;
            node.SetNumber(name, value);
            Sdk::IncrementProfile(node);
            break;
        }
        case ProfileMode::Set:
            Sdk::SetProfile(name, value);
            break;
        case ProfileMode::Append:
            Refuse(fn, name, "] is number value, it cannot be append to list!");
        case ProfileMode::None:
            break;
    }
}

void ProfileUserPropertyDateTime(const std::string& name, int64_t value) {
    const char* fn = "ProfileUserPropertyDateTime";
    const ProfileMode mode = ModeOrThrow(fn, name);
    // Timestamps may only be written once or overwritten. The mode checks run before the node is
    // built, so a refused name writes nothing.
    if (mode == ProfileMode::Increment) Refuse(fn, name, "] is boolean value, it cannot be accumulative!");
    if (mode == ProfileMode::Append) Refuse(fn, name, "] is boolean value, it cannot be append to list!");
    PropertiesNode node;
    // 1700000000123 is above the threshold and splits into 1700000000 s and 123 ms; 1700000000
    // stays whole seconds with 0 ms.
    if (value > kMillisecondsThreshold) node.SetDateTime(name, value / 1000, static_cast<int>(value % 1000));
    else node.SetDateTime(name, value, 0);
    if (mode == ProfileMode::SetOnce) Sdk::SetProfileOnce(node);
    else Sdk::SetProfile(node);
}

// Every call goes through the mode table, so the first-visit names and the install source take the
// write-once path and the other properties are overwritten.
void FirstVisitUpdate(const ProfileFacts& facts, int64_t nowMs) {
    ProfileUserPropertyDateTime("$first_visit_time", nowMs);
    ProfileUserPropertyDateTime("mv_first_visit_date", nowMs);
    ProfileUserPropertyDateTime("mv_last_visit_date", nowMs);
    ProfileUserPropertyString("mv_os", facts.os);
    ProfileUserPropertyString("mv_os_version", facts.osVersion);
    ProfileUserPropertyString("mv_app_store", facts.appStore);
    ProfileUserPropertyString("mv_app_platform", "Windows");
    ProfileUserPropertyString("mv_last_app_id", facts.appName);
    ProfileUserPropertyString("mv_last_app_version", facts.appVersion);
    ProfileUserPropertyString("$ios_install_source", "android_id=123##imei=1234##mac=123");
    usage_analytics::PendingCount().fetch_add(9);
}

// The first-visit names still go through the write-once path; only mv_last_visit_date is
// overwritten.
void VisitUpdate(int64_t nowMs) {
    ProfileUserPropertyDateTime("$first_visit_time", nowMs);
    ProfileUserPropertyDateTime("mv_first_visit_date", nowMs);
    ProfileUserPropertyDateTime("mv_last_visit_date", nowMs);
    usage_analytics::PendingCount().fetch_add(4);
}

// Adds 1 to mv_paid_count through the int overload and the amount to mv_consumption through the
// double overload, then writes the first payment time once and overwrites the last one.
void PaidUpdate(double paidAmount, int64_t nowMs) {
    ProfileUserPropertyNumber("mv_paid_count", 1);
    ProfileUserPropertyNumber("mv_consumption", paidAmount);
    ProfileUserPropertyDateTime("mv_first_paid_date", nowMs);
    ProfileUserPropertyDateTime("mv_last_paid_date", nowMs);
    usage_analytics::PendingCount().fetch_add(4);
}

}  // namespace morvik::usage
