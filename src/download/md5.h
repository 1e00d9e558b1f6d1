#pragma once
#include <string>

namespace Utils {

// The expected digest carried by a download address: the path segment directly before the
// file name ("http://h/x/<digest>/setup.exe" -> "<digest>"). Empty when the address has fewer
// than two "/". Only a result of exactly 32 characters counts as a digest.
std::string GetMd5FromUrl(const std::string& url);

// The MD5 digest of a file as 32 lower-case hexadecimal characters; empty when the path is
// empty or the file cannot be read.
std::string GetFileMd5(const std::string& path);

}  // namespace Utils
