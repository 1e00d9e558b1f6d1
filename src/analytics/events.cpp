/*
 * Maps the numeric codes of the event enumerations to the texts sent on the wire. Each ToString
 * casts its enum to int and hands a fixed table to Lookup, which checks the code against the
 * table's range and raises an error through MV_THROW when it falls outside. A table's order must
 * match its enum's values, because the text is found by position.
 */
#include "analytics/events.h"

#include <array>

#include "analytics/mv_exception.h"

namespace morvik::usage {
namespace {

// Valid codes run from first to first+N-1; e.g. for MvIapType first=1 and N=4, so code 3 reads
// index 2, "AutoRenewable", while 0 and 5 are rejected.
template <size_t N>
std::string Lookup(const std::array<const char*, N>& texts, int code, int first, const std::string& error) {
    if (code < first || code >= first + static_cast<int>(N)) MV_THROW("toString", error);
    return texts[static_cast<size_t>(code - first)];
}

// Builds the shared message shape, e.g. head "Unknown currency" with code 11 gives "Unknown
// currency [11]!".
std::string Bracketed(const char* head, int code) { return std::string(head) + " [" + std::to_string(code) + "]!"; }

}  // namespace

// Takes a plain int so codes outside EventKind can be checked too; the 15 entries cover indices 0
// to 14, the same count as kEventKindCount.
std::string EventKindText(int code) {
    static const std::array<const char*, 15> texts = {
        "Activity", "PaLaunchPal", "Login",  "Click",   "View",
        "Cashier",  "Share",       "Task",   "File",    "Order",
        "Payment",  "Uninstall",   "Update", "Crashed", "AppOpenNotification"};
    return Lookup(texts, code, 0, "Unknown Event [" + std::to_string(code) + "]!");
}

std::string ToString(EventKind kind) { return EventKindText(static_cast<int>(kind)); }

std::string ToString(MvUserType value) {
    static const std::array<const char*, 12> texts = {"unknown", "mobilephone",  "email",  "weixin",
                                                      "qq",      "deviceid",     "baidu",  "huawei",
                                                      "apple",   "morvikuserid", "google", "facebook"};
    const int code = static_cast<int>(value);
    return Lookup(texts, code, 0, Bracketed("Unknown user type", code));
}

std::string ToString(MvResult value) {
    static const std::array<const char*, 4> texts = {"Success", "Cancelled", "Fail", "Unknown"};
    const int code = static_cast<int>(value);
    return Lookup(texts, code, 0, Bracketed("Unknown task result", code));
}

std::string ToString(MvClickType value) {
    static const std::array<const char*, 5> texts = {"Button", "Banner", "Tutorial", "File", "Others"};
    const int code = static_cast<int>(value);
    return Lookup(texts, code, 0, Bracketed("Unknown ClickType", code));
}

std::string ToString(MvIoType value) {
    static const std::array<const char*, 2> texts = {"Input", "Output"};
    // Its message carries no code, unlike the other conversions.
    return Lookup(texts, static_cast<int>(value), 0, "the io type is invalid");
}

std::string ToString(MvCurrency value) {
    static const std::array<const char*, 11> texts = {"CNY", "USD", "EUR", "HKD", "TWD", "MOP",
                                                      "SGD", "JPY", "KRW", "INR", "GBP"};
    const int code = static_cast<int>(value);
    return Lookup(texts, code, 0, Bracketed("Unknown currency", code));
}

std::string ToString(MvPaidPlatform value) {
    static const std::array<const char*, 10> texts = {"Alipay",    "WeChatPay", "PayPal",   "Tenpay", "CIECC",
                                                      "GooglePay", "HuaweiPay", "AppleIAP", "Paddle", "ChinaUnionPay"};
    const int code = static_cast<int>(value);
    return Lookup(texts, code, 0, Bracketed("Unknown paid platform", code));
}

// The only table looked up from 1, because MvIapType's values start at 1.
std::string ToString(MvIapType value) {
    static const std::array<const char*, 4> texts = {"Consumable", "NonConsumable", "AutoRenewable", "NonRenewable"};
    const int code = static_cast<int>(value);
    return Lookup(texts, code, 1, Bracketed("Unknown mvIapType", code));
}

std::string ToString(MvUpdateOp value) {
    static const std::array<const char*, 5> texts = {"UpdateCheck", "DownloadStart", "DownloadEnd", "UpgrateStart",
                                                     "UpgrateEnd"};
    const int code = static_cast<int>(value);
    return Lookup(texts, code, 0, Bracketed("Unknown MvUpdateOp", code));
}

std::string ToString(MvUpdateResult value) {
    static const std::array<const char*, 6> texts = {"Success", "Cancelled", "Timeout", "Fail", "Latest", "Updateable"};
    const int code = static_cast<int>(value);
    return Lookup(texts, code, 0, Bracketed("Unknown MvUpdateResult", code));
}

std::string ToString(MvEdition value) {
    static const std::array<const char*, 2> texts = {"china", "overseas"};
    const int code = static_cast<int>(value);
    return Lookup(texts, code, 0, Bracketed("Unknown edition", code));
}

}  // namespace morvik::usage
