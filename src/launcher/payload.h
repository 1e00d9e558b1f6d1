#pragma once
#include <cstdint>
#include <string>

// The payload is the installer program, xz-compressed (with a SHA-256 check of its content),
// appended to this launcher with the licence notices of everything the file carries (plain
// text), followed by a fixed trailer that says where they are:
//
//   [launcher][payload][notices][trailer]
//   trailer: 16 bytes "ZENTRAVO-PAYLOAD", then little-endian u64 offset, u64 packed size,
//            u64 unpacked size, the 64 hex digits of the program's SHA-256, u64 notices
//            offset and u64 notices size
namespace launcher {

inline constexpr char kTrailerMagic[16] = {'Z', 'E', 'N', 'T', 'R', 'A', 'V', 'O',
                                           '-', 'P', 'A', 'Y', 'L', 'O', 'A', 'D'};
inline constexpr size_t kTrailerSize = 16 + 3 * 8 + 64 + 2 * 8;

struct Payload {
    uint64_t offset = 0;
    uint64_t packedSize = 0;
    uint64_t unpackedSize = 0;
    std::string digest;  // 64 lower-case hex digits
    uint64_t noticesOffset = 0;
    uint64_t noticesSize = 0;
};

// Reads the trailer of the open file `fd`; false when there is none or it is inconsistent.
bool ReadPayload(int fd, Payload& out);

// The notices text; empty when it cannot be read.
std::string ReadNotices(int fd, const Payload& payload);

// Decompresses the payload of `fd` into the open, empty file `out`. The decoder checks the
// content's SHA-256 as it goes; false (with `error` set) on any damage, short read or write.
bool Unpack(int fd, const Payload& payload, int out, std::string& error);

}  // namespace launcher
