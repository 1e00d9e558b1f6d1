#include "download/streaming_digest.h"

#include <algorithm>

#include "base/debug_log.h"

namespace download_detail {
namespace {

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
        if (bytes < available_[index]) unusable_ = true;  // cut: what was hashed is gone
        available_[index] = std::min(bytes, parts_[index].length);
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

size_t StreamingDigest::WaitForBytes(size_t index, int64_t offset) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopping_ || unusable_ || available_[index] > offset; });
    if (stopping_ || unusable_) return 0;
    return static_cast<size_t>(std::min<int64_t>(available_[index] - offset, kBlockBytes));
}

void StreamingDigest::Run() {
    std::vector<unsigned char> block(kBlockBytes);
    bool failed = false;
    for (size_t index = 0; index < parts_.size() && !failed; ++index) {
        for (int64_t offset = 0; offset < parts_[index].length && !failed;) {
            const size_t wanted = WaitForBytes(index, offset);
            if (wanted == 0) return;
            // The reader is only replaced under the lock by nobody: once open it stays.
            const long got = readers_[index]->ReadAt(offset, block.data(), wanted);
            if (got <= 0 || !md5_.Update(block.data(), static_cast<size_t>(got))) {
                failed = true;
                break;
            }
            offset += got;
            std::lock_guard lock(mutex_);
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
    int64_t total = 0;
    for (const Part& part : parts_) total += part.length;
    std::unique_lock lock(mutex_);
    // Asked for before every byte was written: it cannot be the whole package's.
    for (size_t index = 0; index < parts_.size(); ++index) {
        if (available_[index] < parts_[index].length) unusable_ = true;
    }
    if (unusable_) return {};
    const int64_t behind = total - hashed_;
    if (behind > static_cast<int64_t>(kBlockBytes)) {
        MV_LOG("the digest trails the download by %lld bytes: the rest is read back now",
               static_cast<long long>(behind));
    }
    changed_.wait(lock, [&] { return done_ || unusable_ || stopping_; });
    return unusable_ ? std::string() : digest_;
}

}  // namespace download_detail
