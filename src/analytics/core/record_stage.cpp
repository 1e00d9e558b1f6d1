#include "analytics/core/record_stage.h"

#include <exception>

#include "analytics/core/diagnostics.h"
#include "platform/file_system.h"
#include "platform/own_files.h"

namespace usage_analytics {

RecordStage::RecordStage(std::string collectionUrl, std::string stagingPath)
    : collector_(std::move(collectionUrl)), stagingPath_(std::move(stagingPath)) {}

RecordStage::~RecordStage() { DumpStaged(); }

void RecordStage::Push(std::string record) {
    std::lock_guard lock(queueLock_);
    queue_.push_back(std::move(record));
    if (queue_.size() > kCapacity) {
        queue_.pop_front();
        if (stagedInQueue_ > 0) --stagedInQueue_;
    }
}

bool RecordStage::FlushBatch() {
    LoadStaged();
    bool sent = false;
    try {
        std::lock_guard flush(flushLock_);
        std::vector<std::string> batch;
        size_t stagedTaken = 0;
        {
            std::lock_guard lock(queueLock_);
            const size_t n = std::min(queue_.size(), kBatchSize);
            if (n == 0) return true;
            batch.assign(std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.begin() + n));
            queue_.erase(queue_.begin(), queue_.begin() + n);
            stagedTaken = std::min(n, stagedInQueue_);
            stagedInQueue_ -= stagedTaken;
        }
        // Puts an unsent batch back at the front; when room is short the newest records of
        // the batch survive, and the staged ones among them still count as staged.
        auto putBack = [&] {
            std::lock_guard lock(queueLock_);
            const size_t room = kCapacity - std::min(kCapacity, queue_.size());
            const size_t keep = std::min(room, batch.size());
            queue_.insert(queue_.begin(), std::make_move_iterator(batch.end() - keep),
                          std::make_move_iterator(batch.end()));
            const size_t dropped = batch.size() - keep;
            stagedInQueue_ += stagedTaken > dropped ? stagedTaken - dropped : 0;
        };
        std::string text = "[";
        for (size_t i = 0; i < batch.size(); ++i) {
            if (i) text += ',';
            text += batch[i];
        }
        text += ']';
        try {
            sent = SendBatch(collector_, text);
        } catch (...) {
            sent = false;
            // Put the batch back before the error is reported, then let it propagate.
            putBack();
            throw;
        }
        if (!sent) {
            putBack();
        } else if (stagedTaken > 0) {
            // Those staged records are delivered: the file keeps only the rest.
            std::lock_guard lock(queueLock_);
            RewriteStagedLocked();
        }
    } catch (const std::exception& e) {
        ReportError(std::string("Exception when flush failed: (") + e.what() + ") ");
        return false;
    } catch (...) {
        return false;
    }
    return sent;
}

bool RecordStage::FlushAll() {
    LoadStaged();
    for (;;) {
        {
            std::lock_guard lock(queueLock_);
            if (queue_.empty()) return true;
        }
        if (!FlushBatch()) return false;
    }
}

void RecordStage::LoadStaged() {
    std::lock_guard lock(queueLock_);
    LoadStagedLocked();
}

void RecordStage::LoadStagedLocked() {
    if (!needLoad_) return;
    needLoad_ = false;
    const auto text = platform::ReadWholeFile(stagingPath_);
    if (!text || text->empty()) return;
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text->size()) {
        size_t end = text->find('\n', start);
        if (end == std::string::npos) end = text->size();
        std::string line = text->substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line.front() == '{' && line.back() == '}') lines.push_back(std::move(line));
        start = end + 1;
    }
    const size_t room = kCapacity - std::min(kCapacity, queue_.size());
    const size_t keep = std::min(room, lines.size());
    queue_.insert(queue_.begin(), std::make_move_iterator(lines.end() - keep), std::make_move_iterator(lines.end()));
    // The file stays as it is until these records have been sent: this run may fail too.
    stagedInQueue_ = keep;
}

void RecordStage::RewriteStagedLocked() {
    std::string text;
    for (size_t i = 0; i < stagedInQueue_ && i < queue_.size(); ++i) {
        text += queue_[i];
        text += '\n';
    }
    // The records left are fewer than the file holds: where no new copy can be written (a full
    // disk), the file is cut down where it is, or the delivered records would go again.
    if (!platform::WriteFileAtomically(stagingPath_, text, 0600) &&
        !platform::RewriteOwnFileInPlace(stagingPath_, text)) {
        ReportError("Could not rewrite the staged records in " + stagingPath_);
    }
}

bool RecordStage::DumpStaged() {
    std::lock_guard lock(queueLock_);
    LoadStagedLocked();
    std::string text;
    for (const std::string& record : queue_) {
        text += record;
        text += '\n';
    }
    if (platform::WriteFileAtomically(stagingPath_, text, 0600)) {
        stagedInQueue_ = queue_.size();  // the whole queue is in the file now
        return true;
    }
    if (!queue_.empty()) {
        ReportError("Could not keep " + std::to_string(queue_.size()) + " unsent records in " + stagingPath_);
    }
    return false;
}

size_t RecordStage::Size() const {
    std::lock_guard lock(queueLock_);
    return queue_.size();
}

std::vector<std::string> RecordStage::Snapshot() const {
    std::lock_guard lock(queueLock_);
    return {queue_.begin(), queue_.end()};
}

}  // namespace usage_analytics
