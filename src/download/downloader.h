#pragma once
#include <functional>
#include <memory>
#include <string>

#include "download/download_tuning.h"

// The contract shared by the package downloaders: one status callback through which a
// downloader reports start, progress, success, failure and its one retry request to its
// owner, the status codes, and the choice of downloader by the settings' download type.

// Status codes sent through DownloadCallback.
enum DownloadCode : int {
    DL_CODE_START = 1001,      // value 1.0, empty text: the worker has started
    DL_CODE_PROGRESS = 1002,   // value = fraction done (0.0 .. 1.0), empty text
    DL_CODE_SUCCESS = 1003,    // value 0.0, text "LibCurl" or "URLDownloadToFile": file complete
    DL_CODE_FAIL = 1004,       // value = failing code (1.0 for an empty destination path; 407 with a
                               // kProxyAuthText* when the proxy wants credentials): final
    DL_CODE_RETRY = 1005,      // value = failing code, 0.0 after a digest mismatch: call Start again
    DL_CODE_MD5_ERROR = 1006,  // value 0.0, one of the kMd5Text* texts; always followed by 1003/1004/1005
};

// The values of DL_CODE_START, and of the DL_CODE_FAIL that ends a run without a destination.
inline constexpr double kStartValue = 1.0;
inline constexpr double kNoDestinationValue = 1.0;

// The name of a status code ("DL_CODE_START", ...), or an empty string for any other code.
const char* DownloadCodeName(int code);

// Texts that travel with the codes.
inline constexpr const char* kTransportLibCurl = "LibCurl";
inline constexpr const char* kTransportUrlMoniker = "URLDownloadToFile";
inline constexpr const char* kMd5TextCurlMismatch = "curl文件md5校验失败";
inline constexpr const char* kMd5TextCurlMissing = "curl获取url-md5失败";
inline constexpr const char* kMd5TextMtCurlMismatch = "mtcurl文件md5校验失败";
inline constexpr const char* kMd5TextMtCurlMissing = "mtcurl获取url-md5失败";
inline constexpr const char* kMd5TextUrlMonikerMismatch = "URLDownloadToFile文件md5校验失败";
// A proxy that wants credentials (HTTP 407), or refused the ones in its address, ends the run
// at once with this value and text: no attempt of the same run could get past it.
inline constexpr int kProxyAuthenticationStatus = 407;
inline constexpr const char* kProxyAuthTextLibCurl =
    "LibCurl:代理服务器要求身份验证(407)，代理地址中的用户名或密码缺失或错误";
inline constexpr const char* kProxyAuthTextUrlMoniker =
    "URLDownloadToFile:代理服务器要求身份验证(407)，代理地址中的用户名或密码缺失或错误";

// Where a downloaded package's bytes and digest came from, as a run that reported
// DL_CODE_SUCCESS found it: what decides whether anyone on the network path could have chosen
// the file.
struct PackageOrigin {
    bool allOverHttps = false;     // every answer on the way came over https (or from a local file)
    bool digestChecked = false;    // the file matched the MD5 digest its address carried
    bool digestOverHttps = false;  // that digest came from the start address or in an https answer
};

// Whether a package of this origin may run: everything came over https, or the file matched
// a digest that no plain-http answer chose. Plain http alone lets anyone on the path pick
// the program (with a digest of their own, or none).
inline bool MayRunPackage(const PackageOrigin& origin) {
    return origin.allOverHttps || (origin.digestChecked && origin.digestOverHttps);
}

// (code, value, text). The text is borrowed for the duration of the call. Calls come from the
// downloader's worker threads, never from the thread that called Start; a callback may call
// Start on the same downloader (the owner does so for DL_CODE_RETRY).
using DownloadCallback = std::function<void(int code, double value, const std::string& text)>;

// A downloader: constructed with (callback, URL, destination path); nothing is transferred
// before Start. Every run ends with exactly one of DL_CODE_SUCCESS, DL_CODE_FAIL or
// DL_CODE_RETRY; DL_CODE_RETRY is sent at most once per object. Destroying a downloader ends
// its transfers and waits for every thread it started.
class CDownloader {
public:
    virtual ~CDownloader() = default;
    // Begins (or begins again, after DL_CODE_RETRY) the download on a worker thread and
    // returns at once.
    virtual void Start() = 0;
    // From now on, destroying the downloader leaves the part files of an unfinished download
    // (with the record of their address) for a later run to resume, as an interrupted
    // process would: the run is ending, not giving the download up. Any thread.
    virtual void KeepPartFilesForResume() {}
    // Where the package of the last run came from; read from the status callback of its
    // DL_CODE_SUCCESS (the worker sets it before it reports). A downloader that cannot tell
    // says nothing came over https and nothing was checked.
    virtual PackageOrigin Origin() const { return {}; }
};

// Download types of the settings record: 2 selects the URL-moniker downloader, 3 the
// segmented downloader, every other value the single-stream downloader.
enum class DownloaderKind { SingleStream, UrlMoniker, Segmented };

inline DownloaderKind DownloaderKindForType(int downloadType) {
    switch (downloadType) {
        case 2:
            return DownloaderKind::UrlMoniker;
        case 3:
            return DownloaderKind::Segmented;
        default:
            return DownloaderKind::SingleStream;
    }
}

// Makes the downloader that the download type selects (CCurlDownloader, CWinDownloader or
// CMTCurlDownloader). URL and path are UTF-8.
std::unique_ptr<CDownloader> CreateDownloader(int downloadType, DownloadCallback callback, const std::string& url,
                                              const std::string& destinationPath, const DownloadTuning& tuning = {});
