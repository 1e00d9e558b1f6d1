#include "analytics/core/record_stage.h"

#include <exception>

#include "analytics/core/diagnostics.h"
#include "platform/file_system.h"

namespace usage_analytics {

RecordStage::RecordStage(std::string collectionUrl, std::string stagingPath)
    : collector_(std::move(collectionUrl)), stagingPath_(std::move(stagingPath)) {}

RecordStage::~RecordStage() { DumpStaged(); }

void RecordStage::Push(std::string record) {
    std::lock_guard lock(queueLock_);
    queue_.push_back(std::move(record));
    if (queue_.size() > kCapacity) queue_.pop_front();
}

bool RecordStage::FlushBatch() {
    LoadStaged();
    bool sent = false;
    try {
        std::lock_guard flush(flushLock_);
        std::vector<std::string> batch;
        {
            std::lock_guard lock(queueLock_);
            const size_t n = std::min(queue_.size(), kBatchSize);
            if (n == 0) return true;
            batch.assign(std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.begin() + n));
            queue_.erase(queue_.begin(), queue_.begin() + n);
        }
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
            std::lock_guard lock(queueLock_);
            const size_t room = kCapacity - std::min(kCapacity, queue_.size());
            const size_t keep = std::min(room, batch.size());
            queue_.insert(queue_.begin(), std::make_move_iterator(batch.end() - keep),
                          std::make_move_iterator(batch.end()));
            throw;
        }
        if (!sent) {
            std::lock_guard lock(queueLock_);
            // When room is short the newest records of the batch survive.
            const size_t room = kCapacity - std::min(kCapacity, queue_.size());
            const size_t keep = std::min(room, batch.size());
            queue_.insert(queue_.begin(), std::make_move_iterator(batch.end() - keep),
                          std::make_move_iterator(batch.end()));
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
    // The records are in memory now; the file must not hand them out a second time.
    platform::WriteFileAtomically(stagingPath_, "", 0600);
}

void RecordStage::DumpStaged() {
    std::lock_guard lock(queueLock_);
    LoadStagedLocked();
    std::string text;
    for (const std::string& record : queue_) {
        text += record;
        text += '\n';
    }
    if (!platform::WriteFileAtomically(stagingPath_, text, 0600) && !queue_.empty()) {
        ReportError("Could not keep " + std::to_string(queue_.size()) + " unsent records in " + stagingPath_);
    }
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
