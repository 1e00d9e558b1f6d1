/*
 * Opens program files by descriptor without following a link and checks that what was opened is a
 * regular file whose owner IsTrustedOwner accepts. The checked descriptor is then either kept in a
 * ProgramFile or copied byte for byte into a newly created target. A ProgramFile owns at most one
 * descriptor: Open closes any earlier one, and a move hands it over and leaves the source at -1,
 * so only one destructor closes it. MakeExecutableForOwnerOnly acts on that descriptor, so it
 * needs a successful Open first.
 */
#include "platform/program_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "platform/folder_trust.h"

namespace platform {
namespace {

// Stores the reason only when the caller gave a place for it, and returns false so a failure path
// ends in one statement.
bool Fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

std::string Reason(const std::string& what, const std::string& path) {
    // Reads errno when called, so it has to be built before another system call such as close can
    // change it.
    return what + " " + path + ": " + std::strerror(errno);
}

// Opens a file to read without following a link and checks what was opened.
int OpenTrustedRegular(const std::string& path, struct stat& st, std::string* error) {
    // O_NOFOLLOW makes open fail when the last component is a symbolic link; the checks below run
    // on the descriptor, so they describe the file that is later read, whatever the path names
    // afterwards.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        Fail(error, Reason("open", path));
        return -1;
    }
    std::string why;
    if (::fstat(fd, &st) != 0) {
        why = Reason("fstat", path);
    } else if (!S_ISREG(st.st_mode)) {
        why = path + " is not a regular file";
    } else if (!IsTrustedOwner(st.st_uid)) {
        why = path + " belongs to user " + std::to_string(st.st_uid);
    }
    // After a failed check the descriptor is closed here, so a caller receives either -1 or a
    // checked descriptor that it must close.
    if (why.empty()) return fd;
    ::close(fd);
    Fail(error, why);
    return -1;
}

}  // namespace

ProgramFile::~ProgramFile() { Close(); }

ProgramFile::ProgramFile(ProgramFile&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) {
    other.fd_ = -1;
}

ProgramFile& ProgramFile::operator=(ProgramFile&& other) noexcept {
    if (this != &other) {
        // Without the self-check, Close would shut the very descriptor that is copied back next.
        Close();
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        other.fd_ = -1;
    }
    return *this;
}

void ProgramFile::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool ProgramFile::Open(const std::string& path, std::string* error) {
    Close();
    struct stat st {};
    // On failure fd_ is -1 and IsOpen is false, while path_ keeps its earlier value.
    fd_ = OpenTrustedRegular(path, st, error);
    if (fd_ < 0) return false;
    path_ = path;
    return true;
}

bool ProgramFile::MakeExecutableForOwnerOnly(std::string* error) {
    if (fd_ < 0) return Fail(error, "no program file is open");
    // fchmod changes the opened file even if the path was replaced after Open; path_ only names it
    // in the message.
    if (::fchmod(fd_, 0700) != 0) return Fail(error, Reason("chmod", path_));
    return true;
}

bool CopyProgramPrivately(const std::string& source, const std::string& target, std::string* error) {
    struct stat st {};
    const int in = OpenTrustedRegular(source, st, error);
    if (in < 0) return false;
    // A copy left by an earlier run is replaced; unlink removes a link, never what it names.
    if (::unlink(target.c_str()) != 0 && errno != ENOENT) {
        ::close(in);
        return Fail(error, Reason("unlink", target));
    }
    // Only the owner's bits of the source survive: a source of 0755 gives 0700, one of 0644 gives
    // 0600.
    const mode_t mode = st.st_mode & 0700;
    // O_EXCL with the unlink above makes creation fail rather than write into a file that appeared
    // at the name in between.
    const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (out < 0) {
        ::close(in);
        return Fail(error, Reason("create", target));
    }
    std::string why;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = Reason("read", source);
            break;
        }
        if (n == 0) break;
        // write may take fewer bytes than asked, so the loop advances by what was taken; a return
        // of 0 counts as failure so the loop cannot spin.
        for (ssize_t done = 0; done < n && why.empty();) {
            const ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) why = Reason("write", target);
            if (w > 0) done += w;
        }
        if (!why.empty()) break;
    }
    // The mode is set again: the umask may have taken bits from the one given at creation.
    if (why.empty() && ::fchmod(out, mode) != 0) why = Reason("chmod", target);
    ::close(in);
    // A failed close can report a lost write, so it counts as an error when nothing failed
    // earlier.
    if (::close(out) != 0 && why.empty()) why = Reason("close", target);
    if (why.empty()) return true;
    ::unlink(target.c_str());
    return Fail(error, why);
}

}  // namespace platform
