#include "download/md5.h"

#include <openssl/evp.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace Utils {

std::string GetMd5FromUrl(const std::string& url) {
    if (url.empty()) return {};
    const size_t last = url.rfind('/');
    if (last == std::string::npos) return {};
    const std::string head = url.substr(0, last);
    const size_t previous = head.rfind('/');
    if (previous == std::string::npos) return {};
    return head.substr(previous + 1);
}

std::string GetFileMd5(const std::string& path) {
    if (path.empty()) return {};
    try {
        std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
        if (!file) return {};
        std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1) return {};
        // A large block reads the file in far fewer calls; the digest is the same.
        std::vector<unsigned char> block(1 << 20);
        for (;;) {
            const size_t got = std::fread(block.data(), 1, block.size(), file.get());
            if (got == 0) break;
            if (EVP_DigestUpdate(context.get(), block.data(), got) != 1) return {};
        }
        if (std::ferror(file.get())) return {};
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1 || length != 16) return {};
        static const char kHex[] = "0123456789abcdef";
        std::string text;
        text.reserve(kMd5HexChars);
        for (unsigned int i = 0; i < length; ++i) {
            text += kHex[digest[i] >> 4];
            text += kHex[digest[i] & 0x0F];
        }
        return text;
    } catch (...) {
        return {};
    }
}

bool FileDiffersFromDigest(const std::string& path, const std::string& expected) {
    const std::string actual = GetFileMd5(path);
    return IsMd5Digest(actual) && actual != expected;
}

}  // namespace Utils
