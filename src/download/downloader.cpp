#include "download/downloader.h"

const char* DownloadCodeName(int code) {
    switch (code) {
        case DL_CODE_START: return "DL_CODE_START";
        case DL_CODE_PROGRESS: return "DL_CODE_PROGRESS";
        case DL_CODE_SUCCESS: return "DL_CODE_SUCCESS";
        case DL_CODE_FAIL: return "DL_CODE_FAIL";
        case DL_CODE_RETRY: return "DL_CODE_RETRY";
        case DL_CODE_MD5_ERROR: return "DL_CODE_MD5_ERROR";
        default: return "";
    }
}
