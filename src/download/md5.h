#pragma once
#include <cstddef>
#include <string>

namespace Utils {

// An MD5 computation fed block by block.
class Md5Stream {
public:
    Md5Stream();
    ~Md5Stream();
    Md5Stream(const Md5Stream&) = delete;
    Md5Stream& operator=(const Md5Stream&) = delete;

    // False once any step has failed.
    bool Update(const void* data, size_t size);
    // The digest as 32 lower-case hexadecimal characters, empty when a step failed. Ends the
    // computation.
    std::string Finish();

private:
    void* context_;  // the cryptographic library's context
    bool ok_;
};

// The expected digest carried by a download address: the path segment directly before the
// file name ("http://h/x/<digest>/setup.exe" -> "<digest>"). Only the path counts: a query or
// fragment ("?sig=ab/cd", "#x/y") is cut off first, since whoever signs or caches an address
// may put any "/" there. Empty when the rest has fewer than two "/". Only a result of exactly
// 32 characters counts as a digest. Read it from the address as it was sent: a transfer
// library that resolves "." and ".." first would take another segment for the digest.
std::string GetMd5FromUrl(const std::string& url);

// True when the path of an address (as sent: absolute, or relative as a Location may be)
// has a "." or ".." segment, also percent-encoded. Such an address names another place than
// it reads, so its digest cannot be trusted.
bool HasDotSegments(const std::string& url);

// The length of an MD5 digest written in hexadecimal.
inline constexpr size_t kMd5HexChars = 32;

// True when the text has the length of a digest.
inline bool IsMd5Digest(const std::string& text) { return text.size() == kMd5HexChars; }

// The MD5 digest of a file as 32 lower-case hexadecimal characters; empty when the path is
// empty or the file cannot be read.
std::string GetFileMd5(const std::string& path);

// True when the file's digest could be computed and is not `expected`. A file that cannot
// be read does not count as differing: nothing can be said about it.
bool FileDiffersFromDigest(const std::string& path, const std::string& expected);

}  // namespace Utils
