/*
 * Computes an MD5 over a sequence of part files while writers are still filling them. Writers
 * report through Written how many bytes each part holds. A thread started by the constructor waits
 * in WaitForBytes, reads each part in order in blocks of at most 1 MiB, and feeds them to md5_. A
 * shrinking part, a failed open or read, or Invalidate makes the digest unusable and ends the
 * thread. Finish fixes the open-ended lengths, checks that every part was fully written and waits
 * for the thread's result.
 */
#include "download/streaming_digest.h"

#include <algorithm>

#include "base/debug_log.h"

namespace download_detail {
namespace {

// This is the most that one read takes, and also the lag past which Finish logs that the digest
// trails the download.
constexpr size_t kBlockBytes = 1 << 20;

}  // namespace

StreamingDigest::StreamingDigest(std::vector<Part> parts)
    : parts_(std::move(parts)), readers_(parts_.size()), available_(parts_.size(), 0) {
    for (auto& reader : readers_) reader = std::make_unique<platform::FileReader>();
    thread_ = std::thread([this] { Run(); });
}

StreamingDigest::~StreamingDigest() {
    {
        std::lock_guard lock(mutex_);
        // The flag is set under the mutex before the notify, so the thread cannot miss its wake-up
        // between checking its predicate and starting to wait.
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void StreamingDigest::Written(size_t index, int64_t bytes) {
    {
        std::lock_guard lock(mutex_);
        if (index >= parts_.size() || unusable_) return;
        // Opened by the writer, while the file surely has its name: the finished file may be
        // renamed before the thread gets to it.
        if (!readers_[index]->IsOpen() && bytes > 0 && !readers_[index]->Open(parts_[index].path)) {
            MV_LOG("the digest cannot read %s; the file is read when it is finished", parts_[index].path.c_str());
            unusable_ = true;
        }
        // For example, a part reported at 4096 bytes and then at 1000 has been written over from
        // its start, so bytes already hashed no longer match it.
        if (bytes < available_[index]) unusable_ = true;  // cut: what was hashed is gone
        const int64_t length = parts_[index].length;
        // A known length caps the count: a part of length 500 reported at 800 counts as 500, so
        // bytes past the part's end are never hashed.
        available_[index] = length == kUntilFinish ? bytes : std::min(bytes, length);
    }
    changed_.notify_all();
}

void StreamingDigest::Invalidate() {
    {
        std::lock_guard lock(mutex_);
        unusable_ = true;
    }
    changed_.notify_all();
}

long StreamingDigest::WaitForBytes(size_t index, int64_t offset) {
    std::unique_lock lock(mutex_);
    // A part of known length ends at that length. An open-ended part ends only once Finish has
    // fixed its length.
    auto atEnd = [&] { return parts_[index].length != kUntilFinish && offset >= parts_[index].length; };
    changed_.wait(lock, [&] { return stopping_ || unusable_ || available_[index] > offset || atEnd(); });
    if (stopping_ || unusable_) return -1;
    // This is reached only through atEnd with nothing past offset, and the 0 ends the part.
    if (available_[index] <= offset) return 0;
    // For example, with 3 MiB available this gives 1 MiB from offset 0 and 0.5 MiB from offset 2.5
    // MiB.
    return static_cast<long>(std::min<int64_t>(available_[index] - offset, kBlockBytes));
}

void StreamingDigest::Run() {
    std::vector<unsigned char> block(kBlockBytes);
    bool failed = false;
    for (size_t index = 0; index < parts_.size() && !failed; ++index) {
        for (int64_t offset = 0; !failed;) {
            const long wanted = WaitForBytes(index, offset);
            // On -1 the thread leaves without setting done_; Finish's wait also ends on unusable_
            // or stopping_.
            if (wanted < 0) return;
            if (wanted == 0) break;
            // A reader, once open, stays as it is.
            const long got = readers_[index]->ReadAt(offset, block.data(), static_cast<size_t>(wanted));
            // A failed read or update sets failed, which skips the remaining parts and makes the
            // digest unusable.
            if (got <= 0 || !md5_.Update(block.data(), static_cast<size_t>(got))) {
                failed = true;
                break;
            }
            offset += got;
            std::lock_guard lock(mutex_);
            // hashed_ is read by Finish under the same mutex.
            hashed_ += got;
        }
    }
    std::string digest = failed ? std::string() : md5_.Finish();
    {
        std::lock_guard lock(mutex_);
        if (failed) unusable_ = true;
        digest_ = std::move(digest);
        done_ = true;
    }
    changed_.notify_all();
}

std::string StreamingDigest::Finish() {
    std::unique_lock lock(mutex_);
    // A part of a length known only now ends with what was written.
    for (size_t index = 0; index < parts_.size(); ++index) {
        // This is done under the lock and followed by a notify, so a thread waiting at the end of
        // such a part sees atEnd become true.
        if (parts_[index].length == kUntilFinish) parts_[index].length = available_[index];
    }
    changed_.notify_all();
    int64_t total = 0;
    for (const Part& part : parts_) total += part.length;
    // Asked for before every byte was written: it cannot be the whole package's.
    for (size_t index = 0; index < parts_.size(); ++index) {
        if (available_[index] < parts_[index].length) unusable_ = true;
    }
    if (unusable_) return {};
    // behind is used only for the log.
    const int64_t behind = total - hashed_;
    if (behind > static_cast<int64_t>(kBlockBytes)) {
        MV_LOG("the digest trails the download by %lld bytes: the rest is read back now",
               static_cast<long long>(behind));
    }
    changed_.wait(lock, [&] { return done_ || unusable_ || stopping_; });
    return unusable_ ? std::string() : digest_;
}

bool PackageDiffersFromDigest(const std::string& streamed, const std::string& path, const std::string& expected) {
    // A streamed value that is not a well-formed digest, such as the empty result of an unusable
    // StreamingDigest, falls back to reading the file.
    if (Utils::IsMd5Digest(streamed)) return streamed != expected;
    MV_LOG("no digest of the bytes as they came: the package is read back");
    return Utils::FileDiffersFromDigest(path, expected);
}

}  // namespace download_detail
