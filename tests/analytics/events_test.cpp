// The event catalogue: every check refuses with its message and records nothing, the wire
// texts of kinds and enumerations, the properties each event carries, and the send modes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <functional>

#include "analytics/events.h"
#include "analytics/mv_exception.h"
#include "tracker_fixture.h"

using namespace morvik::usage;
using namespace tracker_test;
using analytics_test::JsonField;
using usage_analytics::PendingCount;
using usage_analytics::Sdk;

namespace {

// One row of the refusal table: the function name and message the thrown MvException must carry,
// and the call that should throw it against the started tracker.
struct RefusalCase {
    const char* function;
    const char* message;
    std::function<void(UsageTrackerImpl&)> call;
};

// Each row must throw, and the exception's message, function and what() must all match the row.
// After all rows, no record may have been built and the pending count must equal its value before
// the loop.
TEST_F(TrackerTest, EveryCheckRefusesWithItsMessageAndRecordsNothing) {
    Start();
    // Builds a valid order, so each order row changes exactly one field and the refusal comes from
    // that field alone; payment and notification below do the same.
    auto order = [] {
        MvEventOrder o;
        o.suitId = "s";
        o.currency = Opt(MvCurrency::USD);
        o.originalAmount = 10;
        o.paidAmount = 8;
        return o;
    };
    auto payment = [] {
        MvEventPayment p;
        p.orderId = "o1";
        p.paidAmount = 1;
        p.originalAmount = 1;
        p.result = Opt(MvResult::Success);
        return p;
    };
    auto notification = [] {
        MvAppOpenNotification n;
        n.planId = "p";
        n.planType = "t";
        n.msgTitle = "m";
        return n;
    };
    // Rows naming "toString" are refused while a field's enumeration value is turned into text, so
    // the exception names that conversion rather than the track method that called it.
    const std::vector<RefusalCase> cases = {
        {"trackClick", "mvEventClick.name is empty", [](auto& t) { t.trackClick({}, {}); }},
        {"toString", "Unknown ClickType [9]!",
         [](auto& t) {
             MvEventClick c;
             c.name = "n";
             // A cast to a value outside the known click types; the message echoes the raw number
             // in brackets.
             c.clickType = MvClickType(9);
             t.trackClick(c, {});
         }},
        {"trackView", "mvEventView.name is empty", [](auto& t) { t.trackView({}, {}); }},
        {"trackCashier", "mvEventCashier.mv_cashier_name is empty", [](auto& t) { t.trackCashier({}, {}); }},
        {"toString", "Unknown task result [7]!",
         [](auto& t) {
             MvEventShare s;
             s.result = Opt(MvResult(7));
             t.trackShare(s, {});
         }},
        {"trackTask", "mvEventTask.name is empty", [](auto& t) { t.trackTask({}, {}); }},
        {"trackFile", "mvEventFile.aname is empty", [](auto& t) { t.trackFile({}, {}); }},
        {"toString", "the io type is invalid",
         [](auto& t) {
             MvEventFile f;
             f.aname = "a";
             f.io = Opt(MvIoType(5));
             t.trackFile(f, {});
         }},
        {"trackOrder", "mvEventOrder.mvSuitId is empty",
         [&](auto& t) {
             auto o = order();
             o.suitId.clear();
             t.trackOrder(o, {});
         }},
        {"trackOrder", "mvEventOrder.mvCurrency is nullptr",
         [&](auto& t) {
             auto o = order();
             o.currency.reset();
             t.trackOrder(o, {});
         }},
        {"trackOrder", "mvEventOrder.originalAmount is less than zero",
         [&](auto& t) {
             // A zero amount is refused here, so the check is not only for negative values.
             auto o = order();
             o.originalAmount = 0;
             t.trackOrder(o, {});
         }},
        {"trackOrder", "mvEventOrder.originalAmount is less than zero",
         [&](auto& t) {
             auto o = order();
             o.paidAmount = 0;
             t.trackOrder(o, {});
         }},
        {"toString", "Unknown currency [11]!",
         [&](auto& t) {
             auto o = order();
             o.currency = Opt(MvCurrency(11));
             t.trackOrder(o, {});
         }},
        {"trackPayment", "mvEventPayment.mvOrderId is empty",
         [&](auto& t) {
             auto p = payment();
             p.orderId.clear();
             t.trackPayment(p, {});
         }},
        {"trackPayment", "paidAmount = -1.000000 is invalid",
         [&](auto& t) {
             // Amounts are printed with six decimals in the message: -1 becomes "-1.000000", and
             // -2.5f in the next row becomes "-2.500000".
             auto p = payment();
             p.paidAmount = -1;
             t.trackPayment(p, {});
         }},
        {"trackPayment", "originalAmount = -2.500000 is invalid",
         [&](auto& t) {
             auto p = payment();
             p.originalAmount = -2.5f;
             t.trackPayment(p, {});
         }},
        {"trackPayment", "mvEventPayment.result is invalid",
         [&](auto& t) {
             // Only a set result of Success passes in the valid payment; Cancelled is refused here
             // and a missing result in the next row, both with the same message.
             auto p = payment();
             p.result = Opt(MvResult::Cancelled);
             t.trackPayment(p, {});
         }},
        {"trackPayment", "mvEventPayment.result is invalid",
         [&](auto& t) {
             auto p = payment();
             p.result.reset();
             t.trackPayment(p, {});
         }},
        {"toString", "Unknown paid platform [10]!",
         [&](auto& t) {
             auto p = payment();
             p.paidPlatform = MvPaidPlatform(10);
             t.trackPayment(p, {});
         }},
        {"toString", "Unknown mvIapType [0]!",
         [&](auto& t) {
             // Zero is not an accepted purchase type, so the conversion refuses it and reports it
             // as [0].
             auto p = payment();
             p.iapType = Opt(MvIapType(0));
             t.trackPayment(p, {});
         }},
        {"trackUpdate", "Unknown MvUpdateOp [7]!",
         [](auto& t) {
             // An unknown update operation is refused by trackUpdate itself, while
             // ToString(MvUpdateOp(5)) in the next test reports "toString".
             MvEventUpdate u;
             u.op = MvUpdateOp(7);
             t.trackUpdate(u, {});
         }},
        {"trackUpdate", "Unknown updateResultInfo info",
         [](auto& t) {
             // An end operation needs both a result and an elapsed time: DownloadEnd with only
             // elapsed is refused here, and UpgrateEnd with only a result in the next row.
             MvEventUpdate u;
             u.op = MvUpdateOp::DownloadEnd;
             u.elapsed = Opt(1.0f);
             t.trackUpdate(u, {});
         }},
        {"trackUpdate", "invalid elapsed info",
         [](auto& t) {
             MvEventUpdate u;
             u.op = MvUpdateOp::UpgrateEnd;
             u.result = Opt(MvUpdateResult::Success);
             t.trackUpdate(u, {});
         }},
        {"toString", "Unknown MvUpdateResult [6]!",
         [](auto& t) {
             MvEventUpdate u;
             u.result = Opt(MvUpdateResult(6));
             t.trackUpdate(u, {});
         }},
        {"trackAppOpenNotification", "&appOpenNotification is nullptr",
         [](auto& t) { t.trackAppOpenNotification(nullptr, {}); }},
        {"trackAppOpenNotification", "planID is emptry",
         [&](auto& t) {
             auto n = notification();
             n.planId.clear();
             t.trackAppOpenNotification(&n, {});
         }},
        {"trackAppOpenNotification", "planType is emptry",
         [&](auto& t) {
             auto n = notification();
             n.planType.clear();
             t.trackAppOpenNotification(&n, {});
         }},
        {"trackAppOpenNotification", "msgTitle is emptry",
         [&](auto& t) {
             auto n = notification();
             n.msgTitle.clear();
             t.trackAppOpenNotification(&n, {});
         }},
        {"toString", "Unknown user type [12]!",
         [](auto& t) {
             // The login check reaches the user type conversion because userId is set.
             MvUser u;
             u.userId = "x";
             u.userType = MvUserType(12);
             t.trackLogin(u, true, "", {});
         }},
    };
    // Records and sends left over from Start() are cleared and settled first, so only the rows'
    // own effects are measured.
    ClearBuilt();
    usage_analytics::WaitForDetachedSends();
    const int pending = PendingCount().load();
    for (const auto& c : cases) {
        try {
            c.call(*tracker_);
            // ADD_FAILURE is non-fatal, so a row that does not throw is reported and the remaining
            // rows still run.
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const MvException& e) {
            EXPECT_EQ(e.message(), c.message);
            EXPECT_EQ(e.function(), c.function) << c.message;
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    // Waits once more, so a send started by any refused call would have shown up in the pending
    // count before it is compared.
    usage_analytics::WaitForDetachedSends();
    EXPECT_TRUE(Built().empty());
    EXPECT_EQ(PendingCount().load(), pending);
}

// Event kinds 1 and 14 have texts while 15 and -1 are refused. The enumeration texts differ in
// case: user type and edition are lower case, the others keep their names' casing.
TEST(EventTexts, KindsAndEnumerationsHaveTheirWireTexts) {
    EXPECT_EQ(EventKindText(1), "PaLaunchPal");
    EXPECT_EQ(EventKindText(14), "AppOpenNotification");
    EXPECT_EQ(ToString(MvUserType::MorvikUserId), "morvikuserid");
    EXPECT_EQ(ToString(MvPaidPlatform::ChinaUnionPay), "ChinaUnionPay");
    EXPECT_EQ(ToString(MvIapType::NonRenewable), "NonRenewable");
    EXPECT_EQ(ToString(MvUpdateOp::UpgrateEnd), "UpgrateEnd");
    EXPECT_EQ(ToString(MvEdition::Overseas), "overseas");
    const std::vector<std::pair<std::function<void()>, const char*>> unknown = {
        {[] { EventKindText(15); }, "Unknown Event [15]!"},
        {[] { EventKindText(-1); }, "Unknown Event [-1]!"},
        {[] { ToString(MvIapType(5)); }, "Unknown mvIapType [5]!"},
        {[] { ToString(MvUpdateOp(5)); }, "Unknown MvUpdateOp [5]!"},
        {[] { ToString(MvEdition(2)); }, "Unknown edition [2]!"},
        {[] { ToString(MvResult(4)); }, "Unknown task result [4]!"},
    };
    // Every unknown value is refused by "toString", with the value in brackets in the message.
    for (const auto& [call, message] : unknown) {
        try {
            call();
            ADD_FAILURE() << message;
        } catch (const MvException& e) {
            EXPECT_EQ(e.message(), message);
            EXPECT_EQ(e.function(), "toString");
        }
    }
}

// Six calls, six records, checked in order: task with an Unknown result, full task, file, default
// update, ending update, crash.
TEST_F(TrackerTest, PropertiesFollowTheFieldsThatAreSet) {
    Start();
    ClearBuilt();
    MvEventTask unknownResult;
    unknownResult.name = "t";
    unknownResult.result = Opt(MvResult::Unknown);
    tracker_->trackTask(unknownResult, {});
    MvEventTask full;
    full.name = "t";
    full.result = Opt(MvResult::Fail);
    full.elapsed = Opt(1.5f);
    full.reason = "why";
    tracker_->trackTask(full, {});
    MvEventFile file;
    file.aname = "a";
    // A size of 0 is set but later found missing from the properties, so a zero size is left out
    // like an unset one.
    file.size = Opt(0.0f);
    file.io = Opt(MvIoType::Output);
    file.width = Opt(640);
    tracker_->trackFile(file, {});
    MvEventUpdate check;
    tracker_->trackUpdate(check, {});
    MvEventUpdate end;
    end.op = MvUpdateOp::UpgrateEnd;
    end.result = Opt(MvUpdateResult::Latest);
    end.elapsed = Opt(2.0f);
    tracker_->trackUpdate(end, {});
    // The context property is set for the crash event on an object of its own; record 5 is then
    // checked not to carry mvc_ab.
    MvContextProperties crashContext;
    crashContext.setProperty({kEventCrashed}, "mvc_ab", "IN");
    tracker_->trackCrash("崩溃");

    const auto b = Built();
    ASSERT_EQ(b.size(), 6u);
    // Searches only the "properties" object, so a key found elsewhere in the record does not hide
    // a missing property.
    const auto props = [&](size_t i) { return JsonField(b[i], "properties"); };
    // A result of Unknown adds no mv_task_result, while Fail in record 1 is written as "Fail".
    EXPECT_EQ(props(0).find("mv_task_result"), std::string::npos);
    EXPECT_EQ(JsonField(b[0], "$is_first_time"), "true");
    EXPECT_EQ(JsonField(b[1], "mv_task_result"), "\"Fail\"");
    EXPECT_EQ(JsonField(b[1], "mv_task_elapsed"), "1.5");
    EXPECT_EQ(JsonField(b[1], "mv_reason"), "\"why\"");
    EXPECT_EQ(JsonField(b[1], "event"), "\"MvEventTask\"");
    EXPECT_EQ(props(2).find("mv_size"), std::string::npos);
    EXPECT_EQ(JsonField(b[2], "mv_io"), "\"Output\"");
    EXPECT_EQ(JsonField(b[2], "mv_aname"), "\"a\"");
    EXPECT_EQ(JsonField(b[2], "mv_width"), "640");
    // A default update writes its result as an empty string and its operation as UpdateCheck, and
    // carries no $is_first_time; the ending update in record 4 carries it as true.
    EXPECT_EQ(JsonField(b[3], "mv_update_result"), "\"\"");
    EXPECT_EQ(JsonField(b[3], "mv_update_op"), "\"UpdateCheck\"");
    EXPECT_EQ(props(3).find("$is_first_time"), std::string::npos);
    EXPECT_EQ(JsonField(b[4], "$is_first_time"), "true");
    // An elapsed time of 2.0f is written as "2", while 1.5 stays "1.5".
    EXPECT_EQ(JsonField(b[4], "mv_elapsed"), "2");
    EXPECT_EQ(JsonField(b[5], "event"), "\"AppCrashed\"");
    EXPECT_EQ(JsonField(b[5], "app_crashed_reason"), "\"崩溃\"");
    EXPECT_EQ(b[5].find("mvc_ab"), std::string::npos);
}

// Each row gives the number of records its call adds to the pending count: click and view add two,
// task and notification one, uninstall none.
TEST_F(TrackerTest, SendModesCountPendingRecords) {
    Start();
    // Lets sends started during Start() finish, so the first row's baseline is stable.
    usage_analytics::WaitForDetachedSends();
    struct Case {
        const char* label;
        std::function<void(UsageTrackerImpl&)> call;
        int added;
    };
    const std::vector<Case> cases = {
        {"click: +1 and one more",
         [](auto& t) {
             MvEventClick c;
             c.name = "b";
             t.trackClick(c, {});
         },
         2},
        {"view: +1 and one more",
         [](auto& t) {
             MvEventView v;
             v.name = "安装中";
             t.trackView(v, {});
         },
         2},
        {"task: later",
         [](auto& t) {
             MvEventTask k;
             k.name = "k";
             t.trackTask(k, {});
         },
         1},
        {"notification: later",
         [](auto& t) {
             MvAppOpenNotification n;
             n.planId = n.planType = n.msgTitle = "x";
             t.trackAppOpenNotification(&n, {});
         },
         1},
        {"uninstall: now (the flush fails, nothing changes)", [](auto& t) { t.trackUninstall("r", {}); }, 0},
    };
    for (const auto& c : cases) {
        // The baseline is taken per row, so each expectation is a difference and does not depend
        // on earlier rows.
        const int before = PendingCount().load();
        c.call(*tracker_);
        // Waits for detached sends, so records that a send takes or adds are counted before the
        // difference is checked.
        usage_analytics::WaitForDetachedSends();
        EXPECT_EQ(PendingCount().load() - before, c.added) << c.label;
    }
}

}  // namespace
