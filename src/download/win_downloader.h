#pragma once
#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "download/download_tuning.h"
#include "download/downloader.h"
#include "utils/thread.h"

// The URL-moniker downloader. The system's URL moniker service does not exist here, so the
// transfer goes through libcurl with the same observable behaviour: the address is
// percent-encoded by the moniker rule, the whole file is fetched in up to three attempts
// 1000 ms apart, progress follows every notification that knows the total, and there is no
// length probe and no resumption. An answer is taken up to the tuning's ceiling at most. The
// file is checked against the digest its address carries, as the other downloaders do: a
// mismatch (DL_CODE_MD5_ERROR) fetches the file once more within the same run before the run
// fails. Failures carry an HRESULT as the moniker service would report it.
class CWinDownloader : public CDownloader {
public:
    static constexpr int kAttempts = 3;
    static constexpr int kAttemptPauseMs = 1000;

    // The moniker rule: a "file:///" address stays as it is; any other address is
    // percent-encoded byte by byte: 0x21..0x7E stay, a space becomes "+", every other byte
    // becomes "%" and two capital hexadecimal digits.
    static std::string EncodeUrl(const std::string& url);
    // The HRESULT that the moniker service gives for a failed transfer.
    static int32_t HResultFor(int curlCode, long httpStatus);

    CWinDownloader(DownloadCallback callback, std::string url, std::string destinationPath, DownloadTuning tuning = {});
    // Aborts a running transfer at its next progress notification and waits for the worker.
    ~CWinDownloader() override;

    // Resumes the worker that the constructor created suspended; later calls do nothing more.
    void Start() override;
    PackageOrigin Origin() const override { return origin_; }

private:
    // Stands in for the binding status callback: holds its own copy of the status callback
    // (empty until Start) and the abort flag that the destructor sets.
    struct BindCallback {
        DownloadCallback callback;
        std::atomic<bool> abort{false};
        // OnProgress: false (E_ABORT) when aborted; a zero maximum sends nothing.
        bool OnProgress(uint64_t progress, uint64_t progressMax);
    };
    // libcurl calls its transfer function many times per block; a notification goes on when
    // the count has moved and kNotifyIntervalMs have passed, or the transfer is complete.
    static constexpr int kNotifyIntervalMs = 100;
    uint64_t lastNotified_ = 0;
    std::chrono::steady_clock::time_point lastNotifiedAt_{};

    void Run();
    // One URLDownloadToFile-like transfer; returns an HRESULT (0 = S_OK). Learns the digest
    // of the address as the servers sent it.
    int32_t DownloadToFile(const std::string& url);
    // The attempts of one fetch: an HRESULT as DownloadToFile's.
    int32_t Fetch(const std::string& url);
    static int TransferInfo(void* self, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t);

    BindCallback bind_;
    DownloadCallback callback_;
    std::string destinationPath_;
    std::string url_;
    DownloadTuning tuning_;
    download_detail::StoppablePause pause_;
    bool started_ = false;          // Start has run once (touched by the owner's thread only)
    bool proxyRefused_ = false;     // the proxy wants credentials: no further attempt (worker only)
    bool redirectRefused_ = false;  // a Location with dot segments: no further attempt (worker only)
    std::string expectedDigest_;    // of the last transfer's addresses (worker only)
    std::string streamedDigest_;    // of the last transfer's bytes as they came; empty: none (worker only)
    PackageOrigin fetchOrigin_;     // the last transfer's answers (worker only)
    PackageOrigin origin_;          // set by the worker before it reports success
    Utils::Thread worker_;
};
