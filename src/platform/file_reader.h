#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// A file open for reading at any offset, from any one thread at a time. It keeps reading the
// file it opened whatever is renamed over or removed from its path afterwards.
class FileReader {
public:
    FileReader() = default;
    ~FileReader();
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    // False when the file cannot be opened (a reader already open stays as it is).
    bool Open(const std::string& path);
    bool IsOpen() const { return fd_ >= 0; }
    // Reads up to `size` bytes at `offset`: the number read, 0 at the end of the file, -1 on
    // an error.
    long ReadAt(int64_t offset, void* buffer, size_t size);

private:
    int fd_ = -1;
};

}  // namespace platform
