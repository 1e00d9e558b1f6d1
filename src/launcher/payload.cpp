/*
 * Locates and unpacks the installer carried at the end of the launcher's own file. ReadPayload
 * reads the fixed trailer at the file's end into a Payload and rejects any region that reaches
 * past the trailer's start. ReadNotices and Unpack then read their regions by absolute offsets
 * with pread, so the descriptor's file position does not matter to them. Unpack streams the xz
 * data through liblzma into the output descriptor in fixed-size buffers. It succeeds only when the
 * stream ends and the byte count equals the trailer's unpacked size.
 */
#include "launcher/payload.h"

#include <lzma.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace launcher {
namespace {

// Builds the value from the highest byte down, so the bytes 01 02 00 00 00 00 00 00 give 0x0201 =
// 513.
uint64_t LittleEndian64(const unsigned char* bytes) {
    uint64_t value = 0;
    for (int k = 7; k >= 0; --k) value = (value << 8) | bytes[k];
    return value;
}

// Loops because pread may return fewer bytes than asked; end of file (0) or any error other than
// EINTR fails the whole read.
bool ReadAt(int fd, void* buffer, size_t size, uint64_t offset) {
    auto* p = static_cast<char*>(buffer);
    while (size > 0) {
        const ssize_t n = ::pread(fd, p, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool ReadPayload(int fd, Payload& out) {
    const off_t end = ::lseek(fd, 0, SEEK_END);
    if (end < static_cast<off_t>(kTrailerSize)) return false;
    unsigned char trailer[kTrailerSize];
    if (!ReadAt(fd, trailer, sizeof trailer, static_cast<uint64_t>(end) - kTrailerSize)) return false;
    if (std::memcmp(trailer, kTrailerMagic, sizeof kTrailerMagic) != 0) return false;
    // The fields follow the 16 magic bytes: three u64 at 16, 24 and 32, the 64 digits at 40 to
    // 103, and the notices u64s at 104 and 112, ending at kTrailerSize = 120.
    out.offset = LittleEndian64(trailer + 16);
    out.packedSize = LittleEndian64(trailer + 24);
    out.unpackedSize = LittleEndian64(trailer + 32);
    out.digest.assign(reinterpret_cast<const char*>(trailer + 40), 64);
    out.noticesOffset = LittleEndian64(trailer + 104);
    out.noticesSize = LittleEndian64(trailer + 112);
    // Only lower-case hex passes, because the first 32 digits later become a folder name in the
    // cache.
    for (char c : out.digest) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    const uint64_t body = static_cast<uint64_t>(end) - kTrailerSize;
    // Each size is compared with body minus its offset rather than offset plus size, so the check
    // cannot wrap: offset 100 with size 2^64-1 fails instead of overflowing.
    return out.packedSize > 0 && out.offset <= body && out.packedSize <= body - out.offset && out.unpackedSize > 0 &&
           out.noticesOffset <= body && out.noticesSize <= body - out.noticesOffset;
}

std::string ReadNotices(int fd, const Payload& payload) {
    std::string text(payload.noticesSize, '\0');
    return ReadAt(fd, text.data(), text.size(), payload.noticesOffset) ? text : std::string();
}

bool Unpack(int fd, const Payload& payload, int out, std::string& error) {
    lzma_stream stream = LZMA_STREAM_INIT;
    // The memory limit is far above what an xz -9 stream needs (about 65 MiB).
    if (lzma_stream_decoder(&stream, 256u << 20, 0) != LZMA_OK) {
        error = "the decompressor could not start";
        return false;
    }
    std::vector<uint8_t> in(1 << 16), buffer(1 << 18);
    uint64_t position = payload.offset;
    uint64_t remaining = payload.packedSize;
    uint64_t written = 0;
    lzma_ret result = LZMA_OK;
    stream.next_out = buffer.data();
    stream.avail_out = buffer.size();
    // Runs while lzma_code returns LZMA_OK; LZMA_STREAM_END, a decoder error or a failed read or
    // write ends the loop.
    while (result == LZMA_OK) {
        lzma_action action = LZMA_RUN;
        if (stream.avail_in == 0) {
            if (remaining == 0) {
                // Once every packed byte has been handed over, LZMA_FINISH tells the decoder no
                // more input follows, so it reports the end or a truncated stream.
                action = LZMA_FINISH;
            } else {
                // At most 64 KiB per read, less for the last piece of the packed data.
                const size_t chunk = remaining < in.size() ? static_cast<size_t>(remaining) : in.size();
                if (!ReadAt(fd, in.data(), chunk, position)) {
                    error = "the file could not be read";
                    break;
                }
                position += chunk;
                remaining -= chunk;
                stream.next_in = in.data();
                stream.avail_in = chunk;
            }
        }
        result = lzma_code(&stream, action);
        // The output buffer is flushed when full or at the stream's end; a 600 KiB program is
        // written as two full 256 KiB buffers and a final 88 KiB one.
        if (stream.avail_out == 0 || result == LZMA_STREAM_END) {
            const size_t produced = buffer.size() - stream.avail_out;
            if (!WriteAll(out, buffer.data(), produced)) {
                error = std::string("writing failed: ") + std::strerror(errno);
                // Marks the result as failed so the success test after the loop cannot pass.
                result = LZMA_PROG_ERROR;
                break;
            }
            written += produced;
            stream.next_out = buffer.data();
            stream.avail_out = buffer.size();
        }
    }
    lzma_end(&stream);
    // The size test rejects a stream that decodes cleanly but whose length differs from the
    // trailer's count.
    if (result == LZMA_STREAM_END && written == payload.unpackedSize) return true;
    if (error.empty()) error = "the packed installer is damaged";
    return false;
}

}  // namespace launcher
