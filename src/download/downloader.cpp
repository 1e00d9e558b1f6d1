/*
 * Names the status codes and builds the downloader that a settings download type selects.
 * DownloaderKindForType picks the kind; each constructor receives the callback by move and copies
 * of the address, destination and tuning.
 */
#include "download/downloader.h"

#include "download/curl_downloader.h"
#include "download/mt_curl_downloader.h"
#include "download/win_downloader.h"

const char* DownloadCodeName(int code) {
    switch (code) {
        case DL_CODE_START:
            return "DL_CODE_START";
        case DL_CODE_PROGRESS:
            return "DL_CODE_PROGRESS";
        case DL_CODE_SUCCESS:
            return "DL_CODE_SUCCESS";
        case DL_CODE_FAIL:
            return "DL_CODE_FAIL";
        case DL_CODE_RETRY:
            return "DL_CODE_RETRY";
        case DL_CODE_MD5_ERROR:
            return "DL_CODE_MD5_ERROR";
        default:
            // Any value outside the six codes, including 0 and negative numbers, gives an empty
            // name.
            return "";
    }
}

std::unique_ptr<CDownloader> CreateDownloader(int downloadType, DownloadCallback callback, const std::string& url,
                                              const std::string& destinationPath, const DownloadTuning& tuning) {
    switch (DownloaderKindForType(downloadType)) {
        case DownloaderKind::UrlMoniker:
            return std::make_unique<CWinDownloader>(std::move(callback), url, destinationPath, tuning);
        case DownloaderKind::Segmented:
            return std::make_unique<CMTCurlDownloader>(std::move(callback), url, destinationPath, tuning);
        // Any kind not listed above falls back to the single stream, just as every unlisted
        // download type does.
        case DownloaderKind::SingleStream:
        default:
            return std::make_unique<CCurlDownloader>(std::move(callback), url, destinationPath, tuning);
    }
}
