// Delivery: batch encoding, the record stage's queue rules, the collector client against the
// collector fixture, the staging file, and the send policy.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <thread>

#include "analytics/core/collector_client.h"
#include "analytics/core/delivery.h"
#include "analytics/core/diagnostics.h"
#include "analytics/core/record_stage.h"
#include "analytics/core/sdk.h"
#include "platform/file_system.h"
#include "support/wait_until.h"
#include "test_support.h"

using namespace usage_analytics;
using analytics_test::Collector;
using ::testing::ElementsAreArray;
using testsupport::TempDir;

namespace {

std::string Rec(int i) { return "{\"n\":" + std::to_string(i) + "}"; }

std::vector<std::string> Recs(int from, int to) {
    std::vector<std::string> out;
    for (int i = from; i < to; ++i) out.push_back(Rec(i));
    return out;
}

std::string DownUrl() { return "http://127.0.0.1:" + std::to_string(analytics_test::ClosedPort()) + "/sa?project=pc"; }

class DeliveryTest : public ::testing::Test {
protected:
    void SetUp() override { ResetDeliveryState(); }
    void TearDown() override { ResetDeliveryState(); }
};

TEST(EncodeBatch, LibraryEncodingsGiveTheExpectedBytes) {
    EXPECT_EQ(Base64(""), "");
    EXPECT_EQ(Base64("f"), "Zg==");
    EXPECT_EQ(Base64("fo"), "Zm8=");
    EXPECT_EQ(Base64("foobar"), "Zm9vYmFy");
    EXPECT_EQ(Base64(std::string("\xfb\xff\xfe", 3)), "+//+");
    EXPECT_EQ(Base64(std::string(100, 'x')).find('\n'), std::string::npos);
    EXPECT_EQ(PercentEncode("aZ09-._~+/= é"), "aZ09-._~%2B%2F%3D%20%C3%A9");
}

TEST(EncodeBatch, BodyDecodesBackToTheBatchAndIsGzipAtLevel9) {
    const std::string batch = "[" + Rec(1) + "]";
    const auto body = EncodeBatch(batch);
    ASSERT_TRUE(body);
    EXPECT_EQ(body->rfind("data_list=", 0), 0u);
    EXPECT_EQ(body->substr(body->size() - 7), "&gzip=1");
    EXPECT_EQ(analytics_test::DecodeBody(*body), batch);
    const auto gz = GzipLevel9(std::string(5000, 'a'));
    ASSERT_TRUE(gz);
    ASSERT_GT(gz->size(), 10u);
    EXPECT_EQ(static_cast<unsigned char>((*gz)[0]), 0x1f);
    EXPECT_EQ(static_cast<unsigned char>((*gz)[1]), 0x8b);
    EXPECT_EQ(static_cast<unsigned char>((*gz)[8]), 2);  // XFL: maximum compression
    EXPECT_EQ(body->find_first_of("+/="), body->find('=') /* only the one after data_list */);
}

TEST_F(DeliveryTest, QueueKeepsTheNewest1024) {
    RecordStage stage(DownUrl(), "");
    for (int i = 0; i < 1025; ++i) stage.Push(Rec(i));
    const auto queued = stage.Snapshot();
    ASSERT_EQ(queued.size(), 1024u);
    EXPECT_EQ(queued.front(), Rec(1));
    EXPECT_EQ(queued.back(), Rec(1024));
}

TEST_F(DeliveryTest, FlushAllSendsBatchesOf30InQueueOrder) {
    Collector collector;
    RecordStage stage(collector.Url(), "");
    for (const auto& r : Recs(0, 65)) stage.Push(r);
    EXPECT_TRUE(stage.FlushAll());
    EXPECT_EQ(stage.Size(), 0u);
    EXPECT_THAT(collector.Batches(), ElementsAreArray({30, 30, 5}));
    EXPECT_THAT(collector.Records(), ElementsAreArray(Recs(0, 65)));
    EXPECT_TRUE(LastSendOk());
    EXPECT_TRUE(stage.FlushAll());  // an empty queue is a success, and sends nothing
    EXPECT_EQ(collector.Stat("posts"), 3);
    const std::string last = collector.Last();
    EXPECT_NE(last.find("user-agent: MorvikAnalytics CPP SDK 0.9\n"), std::string::npos) << last;
    EXPECT_NE(last.find("content-type: application/x-www-form-urlencoded\n"), std::string::npos) << last;
}

TEST_F(DeliveryTest, RefusedBatchesGoBackToTheFrontAndAreSentOnceLater) {
    Collector collector;
    struct Case {
        const char* mode;
        bool transferError;
    };
    for (const Case c : {Case{"204", false}, Case{"500", false}, Case{"close", true}}) {
        SCOPED_TRACE(c.mode);
        collector.SetMode(c.mode);
        RecordStage stage(collector.Url(), "");
        for (const auto& r : Recs(0, 40)) stage.Push(r);
        SetLastSendOk(true);
        DiagnosticsCapture capture;
        EXPECT_FALSE(stage.FlushAll());
        EXPECT_THAT(stage.Snapshot(), ElementsAreArray(Recs(0, 40)));
        EXPECT_FALSE(LastSendOk());
        EXPECT_TRUE(capture.HasDebugLine("[analytics] MorvikAnalytics SDK send failed"));
        const auto errors = capture.Errors();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].rfind("MorvikAnalytics SDK send failed: ", 0), 0u);
        if (c.transferError) {
            EXPECT_GT(errors[0].size(), std::string("MorvikAnalytics SDK send failed: ").size());
        }
        collector.SetMode("200");
        EXPECT_TRUE(stage.FlushAll());
        EXPECT_TRUE(LastSendOk());
    }
    // Each round's 40 records were accepted exactly once.
    std::vector<std::string> expected;
    for (int round = 0; round < 3; ++round) {
        for (const auto& r : Recs(0, 40)) expected.push_back(r);
    }
    EXPECT_THAT(collector.Records(), ElementsAreArray(expected));
}

TEST_F(DeliveryTest, PutBackKeepsTheNewestOfTheBatchWhenRoomIsShort) {
    Collector collector;
    collector.SetMode("500");
    {
        // 990 behind the batch: all 30 come back.
        RecordStage stage(collector.Url(), "");
        for (const auto& r : Recs(0, 1020)) stage.Push(r);
        EXPECT_FALSE(stage.FlushBatch());
        EXPECT_THAT(stage.Snapshot(), ElementsAreArray(Recs(0, 1020)));
    }
    {
        // 994 behind, and 6 more arrive while the batch is out: 1000 behind, room for 24.
        collector.SetDelay(0.5);
        RecordStage stage(collector.Url(), "");
        for (const auto& r : Recs(0, 1024)) stage.Push(r);
        std::thread flusher([&] { EXPECT_FALSE(stage.FlushBatch()); });
        EXPECT_TRUE(testsupport::WaitUntil([&] { return stage.Size() == 994; }, std::chrono::seconds(10),
                                           std::chrono::milliseconds(2)))
            << "the batch never went out";
        for (const auto& r : Recs(2000, 2006)) stage.Push(r);
        flusher.join();
        std::vector<std::string> expected = Recs(6, 1024);
        for (const auto& r : Recs(2000, 2006)) expected.push_back(r);
        EXPECT_THAT(stage.Snapshot(), ElementsAreArray(expected));
    }
}

TEST_F(DeliveryTest, CertificatesAreCheckedForTheCollector) {
    Collector collector({"--tls"});
    CollectorClient client("https://127.0.0.1:" + std::to_string(collector.Port()) + "/sa?project=pc");
    const CollectorResponse response = client.Post(client.Url(), "data_list=&gzip=1", "", {});
    EXPECT_EQ(response.status, -1);
    EXPECT_FALSE(response.body.empty());
    EXPECT_EQ(collector.Stat("posts"), 0);  // nothing reached the unverified server
}

TEST_F(DeliveryTest, ClientReportsStatusBodyAndHeaders) {
    Collector collector;
    CollectorClient client(collector.Url());
    const auto ok = client.Post(client.Url(), *EncodeBatch("[" + Rec(1) + "]"), "", {});
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, "ok");
    bool sawLength = false;
    for (const auto& [name, value] : ok.headers) sawLength |= (name == "Content-Length" && value == "2");
    EXPECT_TRUE(sawLength);
    const auto bad = client.Post(client.Url(), "garbage", "text/plain", {{"X-Test", "1"}});
    EXPECT_EQ(bad.status, 400);
    EXPECT_NE(collector.Last().find("content-type: text/plain\n"), std::string::npos);
    CollectorClient down(DownUrl());
    const auto refused = down.Post(down.Url(), "x", "", {});
    EXPECT_EQ(refused.status, -1);
    EXPECT_EQ(refused.body, "Couldn't connect to server");
}

// A collector that accepts the batch and then answers without end: the client reads a few KiB,
// ends the transfer, and takes the status it got: the batch was delivered, once.
TEST_F(DeliveryTest, AnAnswerWithoutEndIsCutAndItsStatusCounts) {
    Collector collector;
    collector.SetMode("endless");
    CollectorClient client(collector.Url());
    const auto start = std::chrono::steady_clock::now();
    const auto answer = client.Post(client.Url(), *EncodeBatch("[" + Rec(1) + "]"), "", {});
    EXPECT_EQ(answer.status, 200);
    EXPECT_LE(answer.body.size(), CollectorClient::kMaxAnswerBytes);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500)) << "read until the timeout";
    EXPECT_EQ(collector.Records().size(), 1u);
}

TEST_F(DeliveryTest, StagingFileCarriesUnsentRecordsToTheNextRun) {
    TempDir folder;
    const std::string staging = folder / "Zentravo.downloader_MVStaging.txt";
    {
        RecordStage stage(DownUrl(), staging);
        for (const auto& r : Recs(0, 3)) stage.Push(r);
        EXPECT_FALSE(stage.FlushAll());
    }  // destroyed: unsent records are written out
    EXPECT_EQ(analytics_test::ReadFile(staging), Rec(0) + "\n" + Rec(1) + "\n" + Rec(2) + "\n");

    Collector collector;
    {
        RecordStage stage(collector.Url(), staging);
        stage.Push(Rec(10));
        EXPECT_TRUE(stage.FlushAll());
        EXPECT_EQ(analytics_test::ReadFile(staging), "");  // handed out once only
    }
    EXPECT_THAT(collector.Records(), ElementsAreArray({Rec(0), Rec(1), Rec(2), Rec(10)}));
    EXPECT_EQ(analytics_test::ReadFile(staging), "");
}

// Staged records stay on disk until they have been sent: a second run that fails and dies
// before it can stage anything loses none of them, and a partial success leaves the rest.
TEST_F(DeliveryTest, StagedRecordsStayOnDiskUntilSent) {
    TempDir folder;
    const std::string staging = folder / "Zentravo.downloader_MVStaging.txt";
    std::string text;
    for (const auto& r : Recs(0, 40)) text += r + "\n";
    analytics_test::WriteFile(staging, text);
    {
        // The collector is down, and the stage is never destroyed (nothing is dumped), as a
        // process that dies would leave it. A static pointer keeps it reachable.
        static RecordStage* dying = nullptr;
        dying = new RecordStage(DownUrl(), staging);
        dying->Push(Rec(100));
        EXPECT_FALSE(dying->FlushAll());
        EXPECT_EQ(dying->Size(), 41u);
        EXPECT_EQ(analytics_test::ReadFile(staging), text);
    }
    Collector collector;
    RecordStage stage(collector.Url(), staging);
    stage.Push(Rec(200));
    ASSERT_TRUE(stage.FlushBatch());  // the first 30 staged records
    std::string rest;
    for (const auto& r : Recs(30, 40)) rest += r + "\n";
    EXPECT_EQ(analytics_test::ReadFile(staging), rest);
    ASSERT_TRUE(stage.FlushBatch());  // the last 10 staged ones and the new record
    EXPECT_EQ(analytics_test::ReadFile(staging), "");
    std::vector<std::string> expected = Recs(0, 40);
    expected.push_back(Rec(200));
    EXPECT_THAT(collector.Records(), ElementsAreArray(expected));
}

// On a full disk no new copy of the staging file can be written: the delivered records are
// cut from the file where it stands, so the next run does not send them again. The disk is a
// small tmpfs, filled, in a mount namespace of a child process.
TEST_F(DeliveryTest, AFullDiskStillCutsDeliveredRecordsFromTheStagingFile) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a small file system";
    TempDir folder;
    Collector collector;
    const std::string url = collector.Url();
    const std::string staging = folder / "Zentravo.downloader_MVStaging.txt";
    std::string text, rest;
    for (const auto& r : Recs(0, 40)) text += r + "\n";
    for (const auto& r : Recs(30, 40)) rest += r + "\n";
    const pid_t child = ::fork();
    if (child == 0) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", folder.path().c_str(), "tmpfs", 0, "size=64k") != 0) {
            ::_exit(77);
        }
        analytics_test::WriteFile(staging, text);
        const int filler = ::open((folder / "filler").c_str(), O_WRONLY | O_CREAT, 0600);
        const std::string block(4096, 'x');
        while (::write(filler, block.data(), block.size()) > 0) {}
        ::close(filler);
        if (platform::WriteFileAtomically(folder / "probe", std::string(8192, 'y'), 0600)) ::_exit(3);  // not full
        RecordStage stage(url, staging);
        if (!stage.FlushBatch()) ::_exit(2);
        // _exit: no dump at the end, only the rewrite after the delivery is looked at.
        ::_exit(analytics_test::ReadFile(staging) == rest ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the delivered records stayed in the file; 2: no delivery; 3: not full";
    EXPECT_EQ(collector.Records().size(), 30u);
}

TEST_F(DeliveryTest, LoadStagedKeepsOnlyRecordLinesAndRespectsTheCapacity) {
    TempDir folder;
    const std::string staging = folder / "s.txt";
    std::string text = "not a record\n\n{\"broken\":1\n";
    for (int i = 0; i < 1030; ++i) text += Rec(i) + "\n";
    analytics_test::WriteFile(staging, text);
    RecordStage stage(DownUrl(), staging);
    for (const auto& r : Recs(5000, 5010)) stage.Push(r);
    stage.LoadStaged();
    const auto queued = stage.Snapshot();
    ASSERT_EQ(queued.size(), 1024u);
    EXPECT_EQ(queued.front(), Rec(16));  // the oldest staged lines make room
    EXPECT_EQ(queued[1013], Rec(1029));
    EXPECT_EQ(queued[1014], Rec(5000));
    stage.LoadStaged();  // only once
    EXPECT_EQ(stage.Size(), 1024u);
}

class SendPolicyTest : public DeliveryTest {
protected:
    void StartSdk(const std::string& url) { ASSERT_TRUE(Sdk::Init(folder_ / "staging.txt", url, "device-1", false)); }
    void TearDown() override {
        WaitForDetachedSends();
        Sdk::Shutdown();
        DeliveryTest::TearDown();
    }
    TempDir folder_;
};

TEST_F(SendPolicyTest, ImmediateSendWithNothingPendingSendsNothing) {
    Collector collector;
    StartSdk(collector.Url());
    SetLastSendOk(true);
    Sdk::TrackEvent("E", {});
    ScheduleSend(true);
    EXPECT_EQ(collector.Stat("posts"), 0);
    EXPECT_EQ(Sdk::QueuedRecords(), 1u);
    ScheduleSend(false);  // counts one pending record
    EXPECT_EQ(PendingCount().load(), 1);
    ScheduleSend(true);
    EXPECT_EQ(PendingCount().load(), 0);
    EXPECT_EQ(collector.Records().size(), 1u);
}

TEST_F(SendPolicyTest, AfterAFailedSendTheWorkMovesToADetachedThread) {
    Collector collector;
    // The collector takes a second to answer; a caller that returns well within it did not
    // wait for the send, with room left for a slow thread start on a busy machine.
    collector.SetDelay(1.0);
    StartSdk(collector.Url());
    Sdk::TrackEvent("E", {});
    PendingCount().store(1);
    SetLastSendOk(false);
    DiagnosticsCapture capture;
    const auto start = std::chrono::steady_clock::now();
    ScheduleSend(true);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(700));
    EXPECT_TRUE(capture.HasDebugLine("[Analytics] Sending messages asynchronously"));
    WaitForDetachedSends();
    EXPECT_EQ(collector.Records().size(), 1u);
    EXPECT_TRUE(LastSendOk());
    EXPECT_EQ(PendingCount().load(), 0);
}

// The one test that waits for the 3-second transfer timeout: a collector that never answers
// does not hold the caller. It may have taken the batch it left unanswered, so the batch is
// not sent again in this run; it is staged, and the next run delivers it once.
TEST_F(SendPolicyTest, SilentCollectorTimesOutAndTheNextRunDeliversOnce) {
    Collector collector;
    collector.SetMode("hang");
    StartSdk(collector.Url());
    for (int i = 0; i < 5; ++i) Sdk::TrackEvent("E" + std::to_string(i), {});
    PendingCount().store(5);
    SetLastSendOk(false);
    const auto start = std::chrono::steady_clock::now();
    ScheduleSend(true);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return collector.Stat("posts") >= 1; })) << "nothing was sent";
    collector.SetMode("200");  // the hanging request stays unanswered
    WaitForDetachedSends();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(2900));
    EXPECT_LT(took, std::chrono::milliseconds(8000));
    ShutdownFlush();
    EXPECT_EQ(collector.Stat("posts"), 1) << "sent again in the same run";
    EXPECT_EQ(PendingCount().load(), 0);
    EXPECT_EQ(Sdk::QueuedRecords(), 0u);
    Sdk::Shutdown();

    ResetDeliveryState();
    StartSdk(collector.Url());
    ShutdownFlush();
    EXPECT_EQ(collector.Records().size(), 5u);
}

// The end of a run through a collector (or proxy) that never answers: a send already under
// way on a detached thread and the final flush together take about a second, not the
// transfer timeouts of each attempt; every record is kept in the staging file.
TEST_F(SendPolicyTest, ShutdownFlushThroughASilentCollectorEndsWithinItsTime) {
    Collector collector;
    collector.SetMode("hang");
    StartSdk(collector.Url());
    for (int i = 0; i < 40; ++i) Sdk::TrackEvent("E" + std::to_string(i), {});
    PendingCount().store(40);
    SetLastSendOk(false);
    ScheduleSend(true);  // goes to a detached thread, which hangs on the collector
    ASSERT_TRUE(testsupport::WaitUntil([&] { return collector.Stat("posts") >= 1; })) << "nothing was sent";
    const auto start = std::chrono::steady_clock::now();
    ShutdownFlush();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, kShutdownSendTime + std::chrono::milliseconds(1500));
    EXPECT_EQ(DetachedSendsRunning(), 0);
    EXPECT_TRUE(collector.Records().empty());
    Sdk::Shutdown();
    EXPECT_EQ(analytics_test::SplitLines(analytics_test::ReadFile(folder_ / "staging.txt")).size(), 40u);
}

// A record can be queued with nothing counted for it (an immediate record pushed while another
// step resets the count after its flush); the last flush must not leave it behind.
TEST_F(SendPolicyTest, ShutdownFlushSendsQueuedRecordsThatWereNotCounted) {
    Collector collector;
    StartSdk(collector.Url());
    SetLastSendOk(true);
    Sdk::TrackEvent("E", {});
    ASSERT_EQ(PendingCount().load(), 0);
    ShutdownFlush();
    EXPECT_EQ(collector.Records().size(), 1u);
    EXPECT_EQ(Sdk::QueuedRecords(), 0u);
    OpenDelivery();
}

TEST_F(SendPolicyTest, ShutdownFlushWaitsForDetachedStepsAndSendsTheRest) {
    Collector collector;
    collector.SetDelay(0.2);
    StartSdk(collector.Url());
    SetLastSendOk(false);
    for (int i = 0; i < 3; ++i) {
        Sdk::TrackEvent("E", {});
        ScheduleSend(false);  // detached: counts one pending record each
    }
    ShutdownFlush();
    EXPECT_EQ(DetachedSendsRunning(), 0);
    EXPECT_EQ(PendingCount().load(), 0);
    EXPECT_EQ(collector.Records().size(), 3u);
    OpenDelivery();
}

// A collector that takes each batch but answers only after the client has given up may hold
// every batch the installer tried. Over a run that sends after its records and ends, the next
// run, and one after it with the collector well again, no record reaches it more than twice,
// and every record at least once.
TEST_F(SendPolicyTest, ASlowCollectorGetsNoRecordMoreThanTwice) {
    Collector collector;
    collector.SetMode("slow");
    const auto run = [&](const std::string& name) {
        ResetDeliveryState();
        StartSdk(collector.Url());
        for (int i = 0; i < 3; ++i) Sdk::TrackEvent(name + std::to_string(i), {});
        PendingCount().store(3);
        ScheduleSend(true);  // the last send failed: on a detached thread
        WaitForDetachedSends();
        ShutdownFlush();
        Sdk::Shutdown();
    };
    run("First");
    run("Second");
    collector.SetMode("200");
    run("Third");
    std::map<std::string, int> copies;
    for (const auto& r : collector.Records()) ++copies[analytics_test::JsonField(r, "event")];
    for (const std::string name : {"First", "Second", "Third"}) {
        for (int i = 0; i < 3; ++i) {
            const int n = copies["\"" + name + std::to_string(i) + "\""];
            EXPECT_GE(n, 1) << name << i;
            EXPECT_LE(n, 2) << name << i;
        }
    }
}

}  // namespace
