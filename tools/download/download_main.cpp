// zentravo-download: runs one downloader on an address and a destination and prints its
// reports, for benchmarks and manual runs. Not part of the installer.
//
//   zentravo-download [--type N] [--ca FILE] [--quiet] URL DESTINATION
//   zentravo-download --md5 FILE
//
// --type picks the downloader as the installer's download type does (1 single stream,
// 2 URL moniker, 3 segmented); --ca trusts the certificates of FILE instead of the system's;
// --quiet leaves out the progress reports. Like the installer, the program calls Start again
// when the downloader asks for its retry. Exit status 0 when the download succeeded.
#include <curl/curl.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "download/curl_downloader.h"
#include "download/md5.h"
#include "download/mt_curl_downloader.h"
#include "download/win_downloader.h"
#include "platform/quiet_write.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: zentravo-download [--type N] [--ca FILE] [--quiet] URL DESTINATION\n"
                 "       zentravo-download --md5 FILE\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // A reader of the reports that goes away must not end the download half way.
    platform::IgnoreBrokenPipeSignal();
    int type = 1;
    bool quiet = false;
    DownloadTuning tuning;
    std::string url, destination;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--md5" && i + 1 < argc) {
            const std::string digest = Utils::GetFileMd5(argv[i + 1]);
            if (digest.empty()) return 1;
            std::printf("%s  %s\n", digest.c_str(), argv[i + 1]);
            return 0;
        } else if (arg == "--type" && i + 1 < argc) {
            type = std::atoi(argv[++i]);
        } else if (arg == "--ca" && i + 1 < argc) {
            tuning.caFile = argv[++i];
        } else if (arg == "--quiet") {
            quiet = true;
        } else if (url.empty()) {
            url = arg;
        } else if (destination.empty()) {
            destination = arg;
        } else {
            return Usage();
        }
    }
    if (url.empty() || destination.empty()) return Usage();
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return 1;

    std::mutex mutex;
    std::condition_variable finished;
    int outcome = 0;  // the final code
    CDownloader* self = nullptr;
    DownloadCallback report = [&](int code, double value, const std::string& text) {
        if (!quiet || code != DL_CODE_PROGRESS) {
            std::printf("%d %s %f %s\n", code, DownloadCodeName(code), value, text.c_str());
            std::fflush(stdout);
        }
        if (code == DL_CODE_RETRY) {
            self->Start();  // the owner's answer to a retry request
        } else if (code == DL_CODE_SUCCESS || code == DL_CODE_FAIL) {
            std::lock_guard lock(mutex);
            outcome = code;
            finished.notify_all();
        }
    };
    std::unique_ptr<CDownloader> downloader;
    switch (DownloaderKindForType(type)) {
        case DownloaderKind::UrlMoniker:
            downloader = std::make_unique<CWinDownloader>(report, url, destination, tuning);
            break;
        case DownloaderKind::Segmented:
            downloader = std::make_unique<CMTCurlDownloader>(report, url, destination, tuning);
            break;
        default:
            downloader = std::make_unique<CCurlDownloader>(report, url, destination, tuning);
            break;
    }
    self = downloader.get();
    downloader->Start();
    {
        std::unique_lock lock(mutex);
        finished.wait(lock, [&] { return outcome != 0; });
    }
    downloader.reset();
    curl_global_cleanup();
    return outcome == DL_CODE_SUCCESS ? 0 : 1;
}
