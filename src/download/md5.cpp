/*
 * Reads the expected MD5 digest from a download address and computes file digests through
 * OpenSSL's EVP interface. HasDotSegments rejects addresses whose "." or ".." segments would move
 * the digest segment. Md5Stream owns one EVP context; Update feeds it until a step fails and
 * Finish ends it. GetFileMd5 streams a file through it, and FileDiffersFromDigest compares that
 * result with an expected digest.
 */
#include "download/md5.h"

#include <openssl/evp.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace Utils {

namespace {

// The address without its query and fragment.
std::string PathPart(const std::string& url) { return url.substr(0, url.find_first_of("?#")); }

// "%2e" and "%2E" stand for "." in a path segment.
std::string DecodeDots(const std::string& segment) {
    std::string decoded;
    for (size_t i = 0; i < segment.size(); ++i) {
        // Needs two characters after '%', so a trailing "%2" is copied unchanged; "%2e%2E" becomes
        // "..".
        if (segment[i] == '%' && i + 2 < segment.size() && segment[i + 1] == '2' &&
            (segment[i + 2] == 'e' || segment[i + 2] == 'E')) {
            decoded += '.';
            i += 2;
        } else {
            decoded += segment[i];
        }
    }
    return decoded;
}

}  // namespace

bool HasDotSegments(const std::string& url) {
    std::string path = PathPart(url);
    // Past "scheme://authority" when there is one; the authority is no path segment.
    const size_t scheme = path.find("://");
    if (scheme != std::string::npos) {
        const size_t slash = path.find('/', scheme + 3);
        // With no slash after the authority the path is empty, and the loop sees one empty
        // segment.
        path = slash == std::string::npos ? std::string() : path.substr(slash);
    }
    size_t begin = 0;
    // "<=" also examines the segment after the last "/": "/a/%2E%2e/b" yields "", "a", "..", and
    // returns true.
    while (begin <= path.size()) {
        size_t end = path.find('/', begin);
        if (end == std::string::npos) end = path.size();
        const std::string segment = DecodeDots(path.substr(begin, end - begin));
        if (segment == "." || segment == "..") return true;
        begin = end + 1;
    }
    return false;
}

std::string GetMd5FromUrl(const std::string& address) {
    const std::string url = PathPart(address);
    if (url.empty()) return {};
    const size_t last = url.rfind('/');
    if (last == std::string::npos) return {};
    const std::string head = url.substr(0, last);
    const size_t previous = head.rfind('/');
    if (previous == std::string::npos) return {};
    return head.substr(previous + 1);
}

Md5Stream::Md5Stream() : context_(EVP_MD_CTX_new()), ok_(false) {
    // If allocation or initialisation fails, ok_ stays false and every later call reports failure.
    ok_ = context_ != nullptr && EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(context_), EVP_md5(), nullptr) == 1;
}

Md5Stream::~Md5Stream() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_)); }

bool Md5Stream::Update(const void* data, size_t size) {
    if (ok_ && size > 0) ok_ = EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context_), data, size) == 1;
    return ok_;
}

std::string Md5Stream::Finish() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // Any failure, or a digest length other than 16 bytes, leaves the stream unusable.
    if (!ok_ || EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(context_), digest, &length) != 1 || length != 16) {
        ok_ = false;
        return {};
    }
    // Finish may succeed only once; a second call returns an empty string.
    ok_ = false;
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(kMd5HexChars);
    for (unsigned int i = 0; i < length; ++i) {
        // High nibble first: byte 0xA5 becomes "a5".
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 0x0F];
    }
    return text;
}

std::string GetFileMd5(const std::string& path) {
    if (path.empty()) return {};
    try {
        std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
        if (!file) return {};
        Md5Stream md5;
        // A large block reads the file in far fewer calls; the digest is the same.
        std::vector<unsigned char> block(1 << 20);
        for (;;) {
            const size_t got = std::fread(block.data(), 1, block.size(), file.get());
            // A zero read means either end of file or an error; ferror below tells the two apart.
            if (got == 0) break;
            if (!md5.Update(block.data(), got)) return {};
        }
        if (std::ferror(file.get())) return {};
        return md5.Finish();
    } catch (...) {
        return {};
    }
}

bool FileDiffersFromDigest(const std::string& path, const std::string& expected) {
    const std::string actual = GetFileMd5(path);
    // An unreadable file yields an empty string, which is not digest length, so the result is
    // false.
    return IsMd5Digest(actual) && actual != expected;
}

}  // namespace Utils
