#pragma once
#include <curl/curl.h>

#include <cstdint>
#include <optional>
#include <string>

#include "download/downloader.h"

namespace download_detail {

// Follows the redirects of a transfer through its answers' headers, as the servers sent
// them: libcurl resolves "." and ".." in a Location before it reports the address it went
// to, which would let the digest be read from a segment the server never put before the file
// name. Learns the digest the addresses carry (the last Location's, else the start
// address's), whether every answer so far came over https, and whether the Location that
// carried the digest did. A Location with dot segments ends the transfer (the header
// function refuses it, so libcurl fails with CURLE_WRITE_ERROR) and is remembered.
//
// libcurl keeps a transfer's proxy for every hop, while each address has its own (an http
// address through http_proxy may redirect to an https one that goes direct). So a Location
// whose address takes another proxy than the one in use ends the transfer the same way, and
// the watch keeps that address for PerformHopByHop to go on from.
class RedirectWatch {
public:
    RedirectWatch() = default;
    explicit RedirectWatch(const std::string& startUrl) { Reset(startUrl); }

    // Forgets everything and starts again from `startUrl`.
    void Reset(const std::string& startUrl);
    // Sets the handle's header function to Header with this watch as its data.
    CURLcode Attach(CURL* handle);
    static size_t Header(char* data, size_t size, size_t count, void* watch);

    // The transfer was ended for a Location with dot segments.
    bool Refused() const { return refused_; }
    // The digest text of the last Location, or of the start address when there was none.
    const std::string& Digest() const { return digest_; }
    // Whether a redirect was followed.
    bool Redirected() const { return redirected_; }
    // Whether the digest came over https (or from the start address, which is the settings').
    bool DigestOverHttps() const { return digestOverHttps_; }
    // Whether every answer so far came over https (or from a local file).
    bool AllOverHttps() const { return allOverHttps_; }
    // The origin of a package fetched through these answers, whose digest check gave
    // `digestChecked`.
    PackageOrigin OriginWith(bool digestChecked) const { return {allOverHttps_, digestChecked, digestOverHttps_}; }
    // The whole file's length that the last answer's Content-Range gave ("bytes 0-0/N"); -1
    // when it had none.
    int64_t RangeTotal() const { return rangeTotal_; }
    // What names the version of the file in the last answer: its strong entity tag, else its
    // modification time; empty when it gave neither. A resume asks for the rest of that
    // version only ("If-Range"), so that a file is never spliced from two versions.
    const std::string& Validator() const { return validator_; }
    // The absolute address of a redirect that needs another proxy and ended the transfer;
    // taking it clears it. Empty when the transfer did not end so.
    std::string TakeProxyHop();

private:
    // The address and the scheme of the request whose answer comes next, and the proxy it
    // goes through (empty: direct).
    std::string url_;
    std::string scheme_;
    std::optional<std::string> proxy_;
    std::string proxyHop_;
    long status_ = 0;
    std::string digest_;
    bool redirected_ = false;
    bool digestOverHttps_ = true;
    bool allOverHttps_ = true;
    bool refused_ = false;
    int64_t rangeTotal_ = -1;
    std::string validator_;
    bool strongTag_ = false;
};

// The lower-case scheme of an absolute address ("https"), or an empty string for a relative one.
std::string SchemeOf(const std::string& url);

// The address that `location` names when it is read against `base` (a relative Location
// keeps the base's scheme and host); empty when the two make no address.
std::string ResolveLocation(const std::string& base, const std::string& location);

// Performs the transfer set up on `handle`, whose header function passes every line to
// `watch` (reset to the transfer's address): a redirect to an address with another proxy
// goes on from that address through its own proxy, the rest of the handle's options as they
// were. At most kMaxProxyHops such changes; the result is the last perform's.
inline constexpr int kMaxProxyHops = 10;
CURLcode PerformHopByHop(CURL* handle, RedirectWatch& watch);

}  // namespace download_detail
