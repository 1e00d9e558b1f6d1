#pragma once
#include <string>

namespace Utils {

// The expected digest carried by a download address: the path segment directly before the
// file name ("http://h/x/<digest>/setup.exe" -> "<digest>"). Empty when the address has fewer
// than two "/". Only a result of exactly 32 characters counts as a digest.
std::string GetMd5FromUrl(const std::string& url);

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
