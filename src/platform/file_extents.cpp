/*
 * Measures files and appends one file's content to another, copying only the data runs of a sparse
 * source. AppendFileContent walks the source with SEEK_DATA and SEEK_HOLE. It hands each run to
 * CopyRange at the same relative offset past the target's old end, and then sets the target's
 * length so that the holes read as zeros. CopyRange uses copy_file_range and falls back to pread
 * and pwrite through a 1 MiB buffer once the kernel call fails. Fd closes each descriptor on every
 * return path.
 */
#include "platform/file_extents.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <vector>

#include "platform/own_files.h"

namespace platform {

int64_t FileSize64(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

namespace {

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Copies [offset, offset + length) of `in` to `out` at `outOffset`.
bool CopyRange(int in, int out, off_t offset, off_t outOffset, off_t length) {
    bool kernelCopy = true;
    while (length > 0) {
        if (kernelCopy) {
            // Local copies are passed so the kernel advances them and not the file offsets; the
            // loop moves offset and outOffset itself by n.
            loff_t inPos = offset, outPos = outOffset;
            ssize_t n = ::copy_file_range(in, &inPos, out, &outPos, static_cast<size_t>(length), 0);
            if (n > 0) {
                offset += n;
                outOffset += n;
                length -= n;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            // A zero return with bytes still due means the source is shorter than its length said.
            if (n == 0) return false;  // source ended early
            // Not possible between these files (another file system, an old kernel): copy
            // through user space instead.
            kernelCopy = false;
        }
        // The fallback resumes where the kernel copy stopped, so bytes already copied are not
        // copied again, and kernelCopy stays false from then on.
        std::vector<char> buffer(1 << 20);
        while (length > 0) {
            const size_t want = static_cast<size_t>(std::min<off_t>(length, static_cast<off_t>(buffer.size())));
            ssize_t got = ::pread(in, buffer.data(), want, offset);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            ssize_t done = 0;
            // pwrite may write fewer bytes than asked, so the chunk is finished before the offsets
            // move.
            while (done < got) {
                ssize_t w = ::pwrite(out, buffer.data() + done, static_cast<size_t>(got - done), outOffset + done);
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) return false;
                done += w;
            }
            offset += got;
            outOffset += got;
            length -= got;
        }
    }
    return true;
}

}  // namespace

bool AppendFileContent(const std::string& targetPath, const std::string& sourcePath) {
    Fd in(::open(sourcePath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (in.get() < 0) return false;
    Fd out(OpenOwnFile(targetPath, OwnFileOpen::kUpdate));
    if (out.get() < 0) return false;
    struct stat src {
    }, dst{};
    if (::fstat(in.get(), &src) != 0 || ::fstat(out.get(), &dst) != 0) return false;
    // A source offset maps to base plus that offset: a run at 4096 in a target that was 10,000
    // bytes lands at 14,096.
    const off_t base = dst.st_size;
    const off_t size = src.st_size;
    bool ok = true;
    off_t position = 0;
    while (ok && position < size) {
        off_t data = ::lseek(in.get(), position, SEEK_DATA);
        if (data < 0) {
            // Any other error, such as a file system without hole seeking, copies from position to
            // the end as one run.
            if (errno == ENXIO) break;  // only a hole remains
            data = position;            // no hole support: copy everything
        }
        off_t hole = ::lseek(in.get(), data, SEEK_HOLE);
        // A failed SEEK_HOLE, or one past the stat size, ends the run at that size, so no more
        // than size bytes are copied.
        if (hole < 0 || hole > size) hole = size;
        ok = CopyRange(in.get(), out.get(), data, base + data, hole - data);
        position = hole;
    }
    // Trailing holes and holes between extents: extend the target to its full new size.
    if (ok) ok = ::ftruncate(out.get(), base + size) == 0;
    // Truncating back to base drops a partial append; its own failure is ignored because the
    // result is already false.
    if (!ok) (void)::ftruncate(out.get(), base);
    return ok;
}

}  // namespace platform
