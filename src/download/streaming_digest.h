#pragma once
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "download/md5.h"
#include "platform/file_reader.h"

namespace download_detail {

// The MD5 digest of a package computed while it arrives, on a thread of its own, so that the
// digest is ready a moment after the last byte instead of a whole read of the file later
// (MD5 is slower than a fast link: reading back 1 GiB costs more than receiving it).
//
// The package is made of parts in order, each a file that its writer fills from the start
// (one part for a single stream, one per range for the segmented download). Writers say how
// many bytes of their part the system holds; the thread reads them back in order, from the
// page cache, as soon as they are there. A part that is cut or started over makes the digest
// unusable (Invalidate): the caller then reads the finished file instead.
class StreamingDigest {
public:
    // A part's length; kUntilFinish for a file whose length is known only when the transfer
    // ends (a transport that asks for no length): it is then what was written.
    static constexpr int64_t kUntilFinish = -1;
    struct Part {
        std::string path;
        int64_t length = 0;
    };

    explicit StreamingDigest(std::vector<Part> parts);
    // Stops the thread and waits for it.
    ~StreamingDigest();
    StreamingDigest(const StreamingDigest&) = delete;
    StreamingDigest& operator=(const StreamingDigest&) = delete;

    // A writer: part `index` now holds `bytes` bytes from its start, written to the system
    // (not waiting in a stream's buffer). Any thread.
    void Written(size_t index, int64_t bytes);
    // What was hashed no longer stands for the package. Any thread.
    void Invalidate();
    // Waits until every byte of every part is hashed, then the digest (32 hexadecimal
    // characters); empty when the digest was made unusable or a part could not be read.
    // Logs how far the digest trailed the download when it was asked.
    std::string Finish();

private:
    void Run();
    // The size of the next block of part `index` from `offset`, waiting for it; 0 at the
    // part's end; -1 once the digest is stopped or unusable.
    long WaitForBytes(size_t index, int64_t offset);

    std::vector<Part> parts_;
    std::vector<std::unique_ptr<platform::FileReader>> readers_;  // opened by the first Written
    std::vector<int64_t> available_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    bool unusable_ = false;
    bool done_ = false;
    int64_t hashed_ = 0;  // of the whole package
    std::string digest_;
    Utils::Md5Stream md5_;
    std::thread thread_;
};

// Whether the finished package at `path` differs from `expected`: judged by the digest taken
// as its bytes came (`streamed`) when there is one, else by reading the file (said in the
// log). A file that cannot be read does not count as differing, as for Utils::FileDiffersFromDigest.
bool PackageDiffersFromDigest(const std::string& streamed, const std::string& path, const std::string& expected);

}  // namespace download_detail
