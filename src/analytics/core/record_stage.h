#pragma once
#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "analytics/core/collector_client.h"

namespace usage_analytics {

// The bounded queue of serialised records between the record builder and the collector.
// Records leave in batches of at most 30, oldest first. Lock order: the flush lock (held
// across a whole batch, so two flushes never interleave), then the queue lock.
//
// A batch sent without an answer in time may have been taken: it is not sent again in this
// run but kept aside, in the staging file, for the next run. A record goes out unanswered at
// most twice; after the second time it is dropped, so no collector, however slow, gets more
// than two copies of it.
class RecordStage {
public:
    static constexpr size_t kCapacity = 1024;
    static constexpr size_t kBatchSize = 30;
    static constexpr int kMostUnanswered = 2;

    // stagingPath names the file that keeps unsent records from one run to the next.
    RecordStage(std::string collectionUrl, std::string stagingPath);
    // Writes what is still unsent to the staging file.
    ~RecordStage();
    RecordStage(const RecordStage&) = delete;
    RecordStage& operator=(const RecordStage&) = delete;

    // Appends at the back; beyond the capacity the oldest record is dropped.
    void Push(std::string record);
    // Sends at most one batch; a refused batch goes back to the front as far as room allows,
    // an unanswered one is kept aside for the next run. False, with nothing sent, when the
    // calling thread is itself in the middle of a flush (a crash handler that interrupted it).
    bool FlushBatch();
    // Sends batch after batch until the queue is empty (true) or one fails (false).
    bool FlushAll();
    // The first call moves the staged records of an earlier run to the front of the queue;
    // later calls do nothing. The file keeps them until a batch carrying them has been sent
    // (it is then rewritten with those still unsent), so a run that fails again, even one
    // that dies before it can stage anything, loses none of them.
    void LoadStaged();
    // Replaces the staging file's content with every unsent record, one per line: those kept
    // aside, the batch under way if there is one, and the queue. From then on the file holds
    // them until each is delivered. False when the file could not be written.
    bool DumpStaged();

    // The queued records (not those under way or kept aside).
    size_t Size() const;
    std::vector<std::string> Snapshot() const;
    const std::string& StagingPath() const { return stagingPath_; }

private:
    struct Record {
        std::string text;
        int unanswered = 0;  // times it went out without an answer in time
    };

    void LoadStagedLocked();  // with the queue lock held
    // The staging file's content for the records in it; queue lock held.
    std::string StagedTextLocked() const;
    // Rewrites the staging file with the records still in it; queue lock held.
    void RewriteStagedLocked();
    // Puts a refused batch back at the front; the first `staged` of it are in the file.
    void PutBackLocked(std::vector<Record>& batch, size_t staged);
    // Keeps an unanswered batch aside for the next run, or drops it once it has gone out
    // unanswered kMostUnanswered times.
    void SetAsideLocked(std::vector<Record>& batch);

    CollectorClient collector_;
    std::string stagingPath_;
    std::deque<Record> queue_;
    // How many records at the front of the queue came from the staging file and are still
    // in it.
    size_t stagedInQueue_ = 0;
    // The batch under way, and how many of its first records are in the staging file.
    std::vector<Record> sending_;
    size_t stagedInSending_ = 0;
    // Records that went out unanswered in this run; all of them are in the staging file.
    std::deque<Record> setAside_;
    bool needLoad_ = true;
    mutable std::mutex queueLock_;
    std::mutex flushLock_;
    // The thread holding the flush lock, if any.
    std::atomic<std::thread::id> flushing_{};
};

}  // namespace usage_analytics
