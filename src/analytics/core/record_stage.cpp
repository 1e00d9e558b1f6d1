#include "analytics/core/record_stage.h"

#include <exception>
#include <string_view>

#include "analytics/core/diagnostics.h"
#include "platform/file_system.h"
#include "platform/own_files.h"

namespace usage_analytics {
namespace {

// The staging file's mark before a record that has gone out once without an answer: the
// next run may send it once more, and no more.
constexpr std::string_view kUnansweredMark = "unanswered ";

}  // namespace

RecordStage::RecordStage(std::string collectionUrl, std::string stagingPath)
    : collector_(std::move(collectionUrl)), stagingPath_(std::move(stagingPath)) {}

RecordStage::~RecordStage() { DumpStaged(); }

void RecordStage::Push(std::string record) {
    std::lock_guard lock(queueLock_);
    queue_.push_back(Record{std::move(record)});
    if (queue_.size() > kCapacity) {
        queue_.pop_front();
        if (stagedInQueue_ > 0) --stagedInQueue_;
    }
}

bool RecordStage::FlushBatch() {
    // A crash handler that interrupted this thread's own flush would wait for a lock it
    // holds itself; the records are staged, the next run sends them.
    if (flushing_.load() == std::this_thread::get_id()) return false;
    LoadStaged();
    SendOutcome outcome = SendOutcome::kRefused;
    try {
        std::lock_guard flush(flushLock_);
        flushing_.store(std::this_thread::get_id());
        struct Release {
            std::atomic<std::thread::id>& owner;
            ~Release() { owner.store(std::thread::id()); }
        } release{flushing_};
        std::string text = "[";
        {
            std::lock_guard lock(queueLock_);
            const size_t n = std::min(queue_.size(), kBatchSize);
            if (n == 0) return true;
            sending_.assign(std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.begin() + n));
            queue_.erase(queue_.begin(), queue_.begin() + n);
            stagedInSending_ = std::min(n, stagedInQueue_);
            stagedInQueue_ -= stagedInSending_;
            for (size_t i = 0; i < sending_.size(); ++i) {
                if (i) text += ',';
                text += sending_[i].text;
            }
        }
        text += ']';
        // The batch leaves `sending_` under the queue lock: a dump meanwhile (the staging
        // of the last flush, or of a crash) writes it to the file, and counts it there.
        auto settle = [&](SendOutcome result) {
            std::lock_guard lock(queueLock_);
            std::vector<Record> batch = std::move(sending_);
            sending_.clear();
            const size_t staged = stagedInSending_;
            stagedInSending_ = 0;
            switch (result) {
                case SendOutcome::kDelivered:
                    // Delivered: the file keeps only the rest.
                    if (staged > 0) RewriteStagedLocked();
                    break;
                case SendOutcome::kUnanswered:
                    SetAsideLocked(batch);
                    break;
                case SendOutcome::kRefused:
                    PutBackLocked(batch, staged);
                    break;
            }
        };
        try {
            outcome = SendBatch(collector_, text);
        } catch (...) {
            // Put the batch back before the error is reported, then let it propagate.
            settle(SendOutcome::kRefused);
            throw;
        }
        settle(outcome);
    } catch (const std::exception& e) {
        ReportError(std::string("Exception when flush failed: (") + e.what() + ") ");
        return false;
    } catch (...) {
        return false;
    }
    return outcome == SendOutcome::kDelivered;
}

void RecordStage::PutBackLocked(std::vector<Record>& batch, size_t staged) {
    // When room is short the newest records of the batch survive, and the staged ones among
    // them still count as staged.
    const size_t room = kCapacity - std::min(kCapacity, queue_.size());
    const size_t keep = std::min(room, batch.size());
    queue_.insert(queue_.begin(), std::make_move_iterator(batch.end() - keep), std::make_move_iterator(batch.end()));
    const size_t dropped = batch.size() - keep;
    stagedInQueue_ += staged > dropped ? staged - dropped : 0;
}

void RecordStage::SetAsideLocked(std::vector<Record>& batch) {
    // The collector may hold the batch already: sending it again in this run could only add
    // copies. The next run tries once more those that went out unanswered only once.
    size_t dropped = 0;
    for (Record& record : batch) {
        if (++record.unanswered >= kMostUnanswered) {
            ++dropped;
            continue;
        }
        setAside_.push_back(std::move(record));
        if (setAside_.size() > kCapacity) {
            setAside_.pop_front();
            ++dropped;
        }
    }
    if (dropped > 0) {
        ReportError("Dropped " + std::to_string(dropped) +
                    " records that went out twice without an answer from the collector");
    }
    // Those kept aside are in the file from now on; those dropped leave it.
    RewriteStagedLocked();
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
    std::vector<Record> records;
    size_t start = 0;
    while (start < text->size()) {
        size_t end = text->find('\n', start);
        if (end == std::string::npos) end = text->size();
        Record record{text->substr(start, end - start)};
        start = end + 1;
        if (!record.text.empty() && record.text.back() == '\r') record.text.pop_back();
        if (record.text.starts_with(kUnansweredMark)) {
            record.text.erase(0, kUnansweredMark.size());
            record.unanswered = 1;
        }
        if (!record.text.empty() && record.text.front() == '{' && record.text.back() == '}') {
            records.push_back(std::move(record));
        }
    }
    const size_t room = kCapacity - std::min(kCapacity, queue_.size());
    const size_t keep = std::min(room, records.size());
    queue_.insert(queue_.begin(), std::make_move_iterator(records.end() - keep),
                  std::make_move_iterator(records.end()));
    // The file stays as it is until these records have been sent: this run may fail too.
    stagedInQueue_ = keep;
}

std::string RecordStage::StagedTextLocked() const {
    std::string text;
    auto add = [&](const Record& record) {
        if (record.unanswered > 0) text += kUnansweredMark;
        text += record.text;
        text += '\n';
    };
    for (const Record& record : setAside_) add(record);
    for (size_t i = 0; i < stagedInSending_ && i < sending_.size(); ++i) add(sending_[i]);
    for (size_t i = 0; i < stagedInQueue_ && i < queue_.size(); ++i) add(queue_[i]);
    return text;
}

void RecordStage::RewriteStagedLocked() {
    const std::string text = StagedTextLocked();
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
    const size_t sendingBefore = stagedInSending_;
    const size_t queueBefore = stagedInQueue_;
    stagedInSending_ = sending_.size();
    stagedInQueue_ = queue_.size();
    if (platform::WriteFileAtomically(stagingPath_, StagedTextLocked(), 0600)) return true;
    stagedInSending_ = sendingBefore;
    stagedInQueue_ = queueBefore;
    const size_t unsent = setAside_.size() + sending_.size() + queue_.size();
    if (unsent > 0) {
        ReportError("Could not keep " + std::to_string(unsent) + " unsent records in " + stagingPath_);
    }
    return false;
}

size_t RecordStage::Size() const {
    std::lock_guard lock(queueLock_);
    return queue_.size();
}

std::vector<std::string> RecordStage::Snapshot() const {
    std::lock_guard lock(queueLock_);
    std::vector<std::string> out;
    out.reserve(queue_.size());
    for (const Record& record : queue_) out.push_back(record.text);
    return out;
}

}  // namespace usage_analytics
