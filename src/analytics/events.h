/*
 * Declares the enumerations and plain data structs that describe usage events before they become
 * records, together with the functions giving each enumeration's wire text. The structs only hold
 * values; the text for an enum field comes from the matching ToString, whose tables are ordered by
 * the enum values declared here, so reordering or inserting a value shifts every later text.
 */
#pragma once
#include <cstdint>
#include <memory>
#include <string>

// The event records a caller fills before a tracking call, and the texts their enumerations
// take on the wire. Optional numbers are shared pointers (absent: not set); an empty text
// means "not set" unless the field is required.
namespace morvik::usage {

// Unscoped with explicit values so a kind converts to int directly; each value is the index of its
// text in EventKindText, so the kinds must stay contiguous from 0.
enum EventKind : int {
    kEventActivity = 0,
    kEventLaunch = 1,
    kEventLogin = 2,
    kEventClick = 3,
    kEventView = 4,
    kEventCashier = 5,
    kEventShare = 6,
    kEventTask = 7,
    kEventFile = 8,
    kEventOrder = 9,
    kEventPayment = 10,
    kEventUninstall = 11,
    kEventUpdate = 12,
    kEventCrashed = 13,
    kEventAppOpenNotification = 14,
};
// Must equal the number of EventKind values and the size of EventKindText's table.
constexpr int kEventKindCount = 15;

enum class MvUserType : int {
    Unknown,
    MobilePhone,
    Email,
    Weixin,
    QQ,
    DeviceId,
    Baidu,
    Huawei,
    Apple,
    MorvikUserId,
    Google,
    Facebook
};
// Shared by the share, task, file and payment events as their optional result.
enum class MvResult : int { Success = 0, Cancelled = 1, Fail = 2, Unknown = 3 };
enum class MvClickType : int { Button, Banner, Tutorial, File, Others };
enum class MvIoType : int { Input, Output };
enum class MvCurrency : int { CNY, USD, EUR, HKD, TWD, MOP, SGD, JPY, KRW, INR, GBP };
enum class MvPaidPlatform : int {
    Alipay,
    WeChatPay,
    PayPal,
    Tenpay,
    CIECC,
    GooglePay,
    HuaweiPay,
    AppleIAP,
    Paddle,
    ChinaUnionPay
};
// Starts at 1, which is why its ToString looks codes up from 1; a value-initialised MvIapType is 0
// and has no text.
enum class MvIapType : int { Consumable = 1, NonConsumable = 2, AutoRenewable = 3, NonRenewable = 4 };
enum class MvUpdateOp : int { UpdateCheck, DownloadStart, DownloadEnd, UpgrateStart, UpgrateEnd };
enum class MvUpdateResult : int { Success, Cancelled, Timeout, Fail, Latest, Updateable };
enum class MvEdition : int { China = 0, Overseas = 1 };

// Wire texts; an unknown code throws MvException naming "toString".
std::string ToString(EventKind kind);
// Same table as ToString(EventKind), but for a raw int code.
std::string EventKindText(int code);
std::string ToString(MvUserType value);
std::string ToString(MvResult value);
std::string ToString(MvClickType value);
std::string ToString(MvIoType value);
std::string ToString(MvCurrency value);
std::string ToString(MvPaidPlatform value);
std::string ToString(MvIapType value);
std::string ToString(MvUpdateOp value);
std::string ToString(MvUpdateResult value);
std::string ToString(MvEdition value);

// userType defaults to Unknown, whose wire text is "unknown"; the int64 times and vipEndDate
// default to 0.
struct MvUser {
    std::string userId, userName;
    MvUserType userType = MvUserType::Unknown;
    std::string nickname, portrait, mobilePhone, email, weixin, qq, did;
    int64_t createdTime = 0, lastLoginTime = 0;
    std::string lastIp;
    int vipLevel = 0;
    int64_t vipEndDate = 0;
};

struct MvEventClick {
    std::string aname, name;
    MvClickType clickType = MvClickType::Button;
    std::string title, module, position;
    // tabIndex and bannerIndex stay null when not set, so an index of 0 remains distinguishable
    // from an absent one.
    std::shared_ptr<int> tabIndex;
    std::string tabName;
    std::shared_ptr<int> bannerIndex;
    std::string bannerName;
};

struct MvEventView {
    std::string aname, name, title, position;
};

struct MvEventCashier {
    std::string cashierName, cashierTitle, subitem;
};

struct MvEventShare {
    std::string aname, channel, position, sharedName;
    std::shared_ptr<MvResult> result;
};

struct MvEventTask {
    std::string aname, name, reason;
    std::shared_ptr<float> elapsed;
    std::shared_ptr<MvResult> result;
};

struct MvEventFile {
    std::string aname, name;
    std::shared_ptr<MvIoType> io;
    std::string ext;
    std::shared_ptr<float> size;
    std::shared_ptr<int> duration;
    std::shared_ptr<float> fps, bps;
    std::shared_ptr<int> width, height, depth;
    std::shared_ptr<MvResult> result;
};

// currency is optional here, while MvEventPayment requires it; the amounts are plain floats that
// read 0 when not given.
struct MvEventOrder {
    std::string orderId, subitem, sku, suitId;
    std::shared_ptr<MvCurrency> currency;
    float originalAmount = 0;
    std::string voucherId;
    float paidAmount = 0;
    std::string cashierName, cashierTitle;
    std::shared_ptr<int> campaignCode;
    float curOriginalAmount = 0, curPaidAmount = 0;
};

// paidPlatform defaults to Alipay and currency to CNY, so an unset one reads as those values
// rather than as absent.
struct MvEventPayment {
    std::string orderId, subitem, sku;
    MvCurrency currency = MvCurrency::CNY;
    float originalAmount = 0;
    std::shared_ptr<int> campaignCode;
    std::string voucherId, usedVoucherId;
    float paidAmount = 0;
    std::string suitId, cashierName, cashierTitle;
    MvPaidPlatform paidPlatform = MvPaidPlatform::Alipay;
    std::shared_ptr<MvResult> result;
    std::shared_ptr<MvIapType> iapType;
    float curOriginalAmount = 0, curPaidAmount = 0;
};

// Only op is required; result and elapsed stay null unless set.
struct MvEventUpdate {
    MvUpdateOp op = MvUpdateOp::UpdateCheck;
    std::shared_ptr<MvUpdateResult> result;
    std::shared_ptr<float> elapsed;
};

// All fields are texts, empty when not set.
struct MvAppOpenNotification {
    std::string msgTitle, msgContent, linkUrl, planId, audienceId, planStrategyId, planType, strategyUnitId;
};

}  // namespace morvik::usage
