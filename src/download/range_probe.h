#pragma once
#include <curl/curl.h>

#include <cstdint>
#include <string>

#include "download/curl_common.h"
#include "download/redirect_watch.h"

namespace download_detail {

// What a probe learned: the address the answers ended at, and the file's length (-1 when
// none was given).
struct ProbeAnswer {
    CURLcode result = CURLE_OK;
    long status = 0;
    std::string effectiveUrl;
    int64_t length = -1;
};

// Whether a HEAD answer leaves the length to a ranged GET: the server refused the method
// (405, as addresses signed for GET alone do, or 501) or gave no length.
inline bool HeadLeavesLengthUnknown(long status, int64_t length) {
    return status == 405 || status == 501 || (status >= 200 && status <= 299 && length < 0);
}

// Asks for the first byte only (GET with "Range: bytes=0-0"), following redirects, where a
// HEAD could not tell the length. The length comes from the answer's Content-Range, or from
// the length of a whole-file answer (a server that ignores ranges), whose body is not taken:
// the transfer is ended after its first bytes. `watch` sees the redirects as a HEAD probe's
// would (it is reset to `url` first). The handle is the caller's.
ProbeAnswer ProbeWithRangedGet(CURL* handle, const DownloadTuning& tuning, const std::string& url, RedirectWatch& watch,
                               const ProgressHook& progress);

}  // namespace download_detail
