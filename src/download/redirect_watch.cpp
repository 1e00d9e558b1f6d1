/*
 * Follows a transfer's redirects through the raw headers that Attach routes to Header. Header
 * learns the status, validator, Content-Range total and each Location, and ends the transfer by
 * returning 0, either to refuse a dot-segment Location or to hand a hop that needs another proxy
 * to PerformHopByHop, which performs again from there. Reset must run before each transfer, since
 * every field is per-transfer state.
 */
#include "download/redirect_watch.h"

#include <cctype>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "base/debug_log.h"
#include "download/curl_common.h"
#include "download/md5.h"
#include "platform/proxy_settings.h"

namespace download_detail {

namespace {

bool ProtectedScheme(const std::string& scheme) { return scheme == "https" || scheme == "file"; }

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

std::string ResolveLocation(const std::string& base, const std::string& location) {
    CURLU* parsed = curl_url();
    if (parsed == nullptr) return {};
    std::string resolved;
    char* text = nullptr;
    // Both as they are: the digest is read from what the server sent, not a normalised form.
    if (curl_url_set(parsed, CURLUPART_URL, base.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
        curl_url_set(parsed, CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_URL, &text, 0) == CURLUE_OK) {
        resolved = text;
    }
    // text stays null when a step fails, and curl_free on null does nothing, so cleanup runs on
    // every path.
    curl_free(text);
    curl_url_cleanup(parsed);
    return resolved;
}

CURLcode PerformHopByHop(CURL* handle, RedirectWatch& watch) {
    CURLcode result = curl_easy_perform(handle);
    // Only a write error can mean the header function stopped for a proxy change; an empty hop (a
    // dot-segment refusal, or a write error from the body) ends the loop with that error kept.
    for (int hops = 0; result == CURLE_WRITE_ERROR && hops < kMaxProxyHops; ++hops) {
        const std::string next = watch.TakeProxyHop();
        if (next.empty()) break;
        MV_LOG("the redirect to %s takes another proxy: going on from there", next.c_str());
        // Only the URL and proxy change; the watch is not reset, so the digest and https flags
        // gathered so far carry across hops.
        result = CurlOptions(handle).Set(CURLOPT_URL, next.c_str()).Keep(ApplyProxy(handle, next)).Result();
        if (result == CURLE_OK) result = curl_easy_perform(handle);
    }
    return result;
}

std::string RedirectWatch::TakeProxyHop() {
    std::string hop;
    hop.swap(proxyHop_);
    return hop;
}

void RedirectWatch::Reset(const std::string& startUrl) {
    url_ = startUrl;
    proxy_.reset();
    proxyHop_.clear();
    scheme_ = SchemeOf(startUrl);
    status_ = 0;
    digest_ = Utils::GetMd5FromUrl(startUrl);
    redirected_ = false;
    digestOverHttps_ = true;
    allOverHttps_ = true;
    refused_ = false;
    rangeTotal_ = -1;
    validator_.clear();
    strongTag_ = false;
}

CURLcode RedirectWatch::Attach(CURL* handle) {
    CURLcode result = curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &RedirectWatch::Header);
    if (result == CURLE_OK) result = curl_easy_setopt(handle, CURLOPT_HEADERDATA, this);
    return result;
}

size_t RedirectWatch::Header(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<RedirectWatch*>(user);
    const size_t length = size * count;
    const std::string_view line(data, length);
    // A status line opens a new answer, so the per-answer fields are cleared; the scheme checked
    // is that of the request this answer replies to.
    if (const std::optional<long> status = AnswerStatus(line)) {
        self->status_ = *status;
        if (!ProtectedScheme(self->scheme_)) self->allOverHttps_ = false;
        self->rangeTotal_ = -1;
        self->validator_.clear();
        self->strongTag_ = false;
        return length;
    }
    // A weak tag ("W/...") may not stand for the same bytes, so it is no validator for a range.
    if (const auto tag = HeaderValue(line, "etag:"); tag && !tag->empty() && tag->rfind("W/", 0) != 0) {
        self->validator_ = std::string(*tag);
        self->strongTag_ = true;
        return length;
    }
    if (const auto modified = HeaderValue(line, "last-modified:"); modified && !self->strongTag_) {
        self->validator_ = std::string(*modified);
        return length;
    }
    if (const auto range = HeaderValue(line, "content-range:")) {
        // "bytes FIRST-LAST/TOTAL"; "*" for an unknown total stays -1.
        const size_t slash = range->find('/');
        // Without the digit check, strtoll would turn a "*" total into 0.
        if (slash != std::string_view::npos && slash + 1 < range->size() &&
            std::isdigit(static_cast<unsigned char>((*range)[slash + 1]))) {
            self->rangeTotal_ = std::strtoll(std::string(range->substr(slash + 1)).c_str(), nullptr, 10);
        }
        return length;
    }
    if (self->status_ < 300 || self->status_ > 399) return length;
    const auto value = HeaderValue(line, "location:");
    if (!value) return length;
    const std::string location(*value);
    // Returning 0 makes libcurl end with CURLE_WRITE_ERROR; refused_ lets callers tell this from a
    // proxy hop.
    if (Utils::HasDotSegments(location)) {
        MV_LOG("redirect refused: the address %s has dot segments", location.c_str());
        self->refused_ = true;
        return 0;
    }
    self->redirected_ = true;
    self->digest_ = Utils::GetMd5FromUrl(location);
    // The digest now comes from this Location, so whether it came over https is whether every
    // answer so far did.
    self->digestOverHttps_ = self->allOverHttps_;
    const std::string next = SchemeOf(location);
    if (!next.empty()) self->scheme_ = next;
    const std::string address = ResolveLocation(self->url_, location);
    if (address.empty()) return length;  // libcurl fails it on its own
    // Asked only when a redirect comes: the desktop's answer may take a moment.
    if (!self->proxy_) self->proxy_ = platform::ProxyForUrl(self->url_).proxy;
    self->url_ = address;
    std::string proxy = platform::ProxyForUrl(address).proxy;
    // Same proxy: libcurl follows the redirect itself. Otherwise the transfer stops with the new
    // address kept as proxyHop_, and proxy_ already names the proxy that hop will use.
    if (proxy == *self->proxy_) return length;
    self->proxy_ = std::move(proxy);
    self->proxyHop_ = address;
    return 0;
}

}  // namespace download_detail
