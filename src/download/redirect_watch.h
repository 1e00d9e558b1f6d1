#pragma once
#include <curl/curl.h>

#include <cstdint>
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

private:
    // The scheme of the request whose answer comes next.
    std::string scheme_;
    long status_ = 0;
    std::string digest_;
    bool redirected_ = false;
    bool digestOverHttps_ = true;
    bool allOverHttps_ = true;
    bool refused_ = false;
    int64_t rangeTotal_ = -1;
};

// The lower-case scheme of an absolute address ("https"), or an empty string for a relative one.
std::string SchemeOf(const std::string& url);

}  // namespace download_detail
