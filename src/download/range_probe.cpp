#include "download/range_probe.h"

#include "base/debug_log.h"

namespace download_detail {
namespace {

// Takes the one byte asked for; more means the server sends the whole file, which the probe
// does not want: ending the transfer there keeps the probe's cost at one block.
size_t TakeFirstByte(char*, size_t size, size_t count, void* taken) {
    auto* total = static_cast<size_t*>(taken);
    *total += size * count;
    return *total <= 1 ? size * count : 0;
}

}  // namespace

ProbeAnswer ProbeWithRangedGet(CURL* handle, const DownloadTuning& tuning, const std::string& url, RedirectWatch& watch,
                               const ProgressHook& progress) {
    watch.Reset(url);
    size_t taken = 0;
    ProbeAnswer answer;
    answer.result = CurlOptions(handle)
                        .Keep(ApplyProbeOptions(handle, tuning, url, progress))
                        .Set(CURLOPT_NOBODY, 0L)
                        .Set(CURLOPT_HTTPGET, 1L)
                        .Set(CURLOPT_RANGE, "0-0")
                        .Set(CURLOPT_WRITEFUNCTION, &TakeFirstByte)
                        .Set(CURLOPT_WRITEDATA, &taken)
                        .Set(CURLOPT_FOLLOWLOCATION, 1L)
                        .Keep(watch.Attach(handle))
                        .Result();
    if (answer.result != CURLE_OK) return answer;
    answer.result = PerformHopByHop(handle, watch);
    // The end of a whole-file answer after its first bytes is the probe's own doing.
    if (answer.result == CURLE_WRITE_ERROR && taken > 1 && !watch.Refused()) answer.result = CURLE_OK;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &answer.status);
    if (answer.result != CURLE_OK) return answer;
    answer.effectiveUrl = InfoString(handle, CURLINFO_EFFECTIVE_URL);
    if (answer.status == 206) {
        answer.length = watch.RangeTotal();
    } else if (answer.status == 200) {
        curl_off_t announced = -1;
        if (curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK) {
            answer.length = static_cast<int64_t>(announced);
        }
    }
    MV_LOG("the length probed with a ranged GET: %lld (HTTP %ld)", static_cast<long long>(answer.length),
           answer.status);
    // The handle goes back to the caller as a HEAD-less GET; it is not reused for a HEAD.
    curl_easy_setopt(handle, CURLOPT_RANGE, nullptr);
    return answer;
}

}  // namespace download_detail
