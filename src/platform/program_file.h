#pragma once
#include <string>

namespace platform {

// A program file held open from the moment it is checked until it runs: a child started
// from the descriptor runs exactly these bytes, whatever is renamed over the path meanwhile.
class ProgramFile {
public:
    ProgramFile() = default;
    ~ProgramFile();
    ProgramFile(ProgramFile&& other) noexcept;
    ProgramFile& operator=(ProgramFile&& other) noexcept;
    ProgramFile(const ProgramFile&) = delete;
    ProgramFile& operator=(const ProgramFile&) = delete;

    // Opens a regular file that belongs to this user or root, without following a link.
    // False, with the reason in `error`, otherwise.
    bool Open(const std::string& path, std::string* error);
    // Only the owner may read and run it from now on; set through the descriptor.
    bool MakeExecutableForOwnerOnly(std::string* error);

    bool IsOpen() const { return fd_ >= 0; }
    int Descriptor() const { return fd_; }
    const std::string& Path() const { return path_; }
    void Close();

private:
    int fd_ = -1;
    std::string path_;
};

// Copies `source` (a regular file of this user or root, opened without following a link)
// into `target`, made anew (an earlier file of that name is removed first, a link is never
// followed), with the source's permission bits for its owner only. False, with the reason.
bool CopyProgramPrivately(const std::string& source, const std::string& target, std::string* error);

}  // namespace platform
