#include "download/redirect_watch.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>

#include "base/debug_log.h"
#include "download/md5.h"

namespace download_detail {

namespace {

bool ProtectedScheme(const std::string& scheme) { return scheme == "https" || scheme == "file"; }

std::string Trimmed(const std::string& text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

}  // namespace

std::string SchemeOf(const std::string& url) {
    const size_t colon = url.find("://");
    if (colon == std::string::npos || colon == 0) return {};
    std::string scheme = url.substr(0, colon);
    for (char& c : scheme) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return {};
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return scheme;
}

void RedirectWatch::Reset(const std::string& startUrl) {
    scheme_ = SchemeOf(startUrl);
    status_ = 0;
    digest_ = Utils::GetMd5FromUrl(startUrl);
    redirected_ = false;
    digestOverHttps_ = true;
    allOverHttps_ = true;
    refused_ = false;
    rangeTotal_ = -1;
}

CURLcode RedirectWatch::Attach(CURL* handle) {
    CURLcode result = curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &RedirectWatch::Header);
    if (result == CURLE_OK) result = curl_easy_setopt(handle, CURLOPT_HEADERDATA, this);
    return result;
}

size_t RedirectWatch::Header(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<RedirectWatch*>(user);
    const size_t length = size * count;
    const std::string line(data, length);
    if (line.rfind("HTTP/", 0) == 0) {
        const size_t blank = line.find(' ');
        self->status_ = blank == std::string::npos ? 0 : std::strtol(line.c_str() + blank + 1, nullptr, 10);
        if (!ProtectedScheme(self->scheme_)) self->allOverHttps_ = false;
        self->rangeTotal_ = -1;
        return length;
    }
    static const char kRange[] = "content-range:";
    if (line.size() > sizeof kRange - 1 && strncasecmp(line.c_str(), kRange, sizeof kRange - 1) == 0) {
        // "bytes FIRST-LAST/TOTAL"; "*" for an unknown total stays -1.
        const size_t slash = line.find('/');
        if (slash != std::string::npos && std::isdigit(static_cast<unsigned char>(line[slash + 1]))) {
            self->rangeTotal_ = std::strtoll(line.c_str() + slash + 1, nullptr, 10);
        }
        return length;
    }
    static const char kName[] = "location:";
    if (self->status_ < 300 || self->status_ > 399) return length;
    if (line.size() < sizeof kName - 1 || strncasecmp(line.c_str(), kName, sizeof kName - 1) != 0) return length;
    const std::string location = Trimmed(line.substr(sizeof kName - 1));
    if (Utils::HasDotSegments(location)) {
        MV_LOG("redirect refused: the address %s has dot segments", location.c_str());
        self->refused_ = true;
        return 0;
    }
    self->redirected_ = true;
    self->digest_ = Utils::GetMd5FromUrl(location);
    self->digestOverHttps_ = self->allOverHttps_;
    const std::string next = SchemeOf(location);
    if (!next.empty()) self->scheme_ = next;
    return length;
}

}  // namespace download_detail
