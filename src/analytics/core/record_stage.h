#pragma once
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "analytics/core/collector_client.h"

namespace usage_analytics {

// The bounded queue of serialised records between the record builder and the collector.
// Records leave in batches of at most 30, oldest first. Lock order: the flush lock (held
// across a whole batch, so two flushes never interleave), then the queue lock.
class RecordStage {
public:
    static constexpr size_t kCapacity = 1024;
    static constexpr size_t kBatchSize = 30;

    // stagingPath names the file that keeps unsent records from one run to the next.
    RecordStage(std::string collectionUrl, std::string stagingPath);
    // Writes what is still queued to the staging file.
    ~RecordStage();
    RecordStage(const RecordStage&) = delete;
    RecordStage& operator=(const RecordStage&) = delete;

    // Appends at the back; beyond the capacity the oldest record is dropped.
    void Push(std::string record);
    // Sends at most one batch; an unsent batch goes back to the front as far as room allows.
    bool FlushBatch();
    // Sends batch after batch until the queue is empty (true) or one fails (false).
    bool FlushAll();
    // The first call moves the staged records of an earlier run to the front of the queue;
    // later calls do nothing. The file keeps them until a batch carrying them has been sent
    // (it is then rewritten with those still unsent), so a run that fails again, even one
    // that dies before it can stage anything, loses none of them.
    void LoadStaged();
    // Replaces the staging file's content with every queued record, one per line; false
    // when the file could not be written.
    bool DumpStaged();

    size_t Size() const;
    std::vector<std::string> Snapshot() const;
    const std::string& StagingPath() const { return stagingPath_; }

private:
    void LoadStagedLocked();  // with the queue lock held
    // Rewrites the staging file with the staged records still queued; queue lock held.
    void RewriteStagedLocked();

    CollectorClient collector_;
    std::string stagingPath_;
    std::deque<std::string> queue_;
    // How many records at the front of the queue came from the staging file and are still
    // in it.
    size_t stagedInQueue_ = 0;
    bool needLoad_ = true;
    mutable std::mutex queueLock_;
    std::mutex flushLock_;
};

}  // namespace usage_analytics
