#pragma once
#include <curl/curl.h>

#include <string>

#include "download/download_tuning.h"

namespace download_detail {

// Options every transfer of the downloaders carries: no signals (transfers run on worker
// threads), only web and local-file addresses, redirects only to web addresses, and TLS peer
// and host verification on, against the tuning's CA bundle when one is given. Returns the
// bitwise OR of the option results.
int ApplyCommonOptions(CURL* handle, const DownloadTuning& tuning);

// A write function that accepts and discards every block.
size_t DiscardBody(char* data, size_t size, size_t count, void* user);

// Reads a string information field; empty when it cannot be read.
std::string InfoString(CURL* handle, CURLINFO info);

}  // namespace download_detail
