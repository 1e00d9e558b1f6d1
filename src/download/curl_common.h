#pragma once
#include <curl/curl.h>

#include <string>

#include "download/download_tuning.h"

namespace download_detail {

// libcurl's receive buffer for package transfers: larger blocks mean fewer write calls.
inline constexpr long kReceiveBufferBytes = 512 * 1024;

// Options every transfer of the downloaders carries: no signals (transfers run on worker
// threads), only web and local-file addresses, redirects only to web addresses, and TLS peer
// and host verification on, against the tuning's CA bundle when one is given. Returns the
// bitwise OR of the option results.
int ApplyCommonOptions(CURL* handle, const DownloadTuning& tuning);

// Sends the transfer to `url` through the proxy that the environment or the desktop names for
// that address, or straight to the server when none does. libcurl's own reading of the proxy
// variables is overridden either way (an empty proxy for direct, an empty exception list),
// so that it cannot decide otherwise. Returns the bitwise OR of the option results.
int ApplyProxy(CURL* handle, const std::string& url);

// Whether the performed transfer ended because its proxy wants credentials or refused the
// ones given: a 407 (only proxies send it), or a 401 to a tunnel's CONNECT or after the proxy
// asked for credentials in this transfer (some proxies answer wrong credentials with 401).
// Credentials do not appear while the run lasts, so such a failure is not worth another
// attempt. Writes the reason to the diagnostic log when it is so.
bool ProxyRefusedAuthentication(CURL* handle);

// A write function that accepts and discards every block.
size_t DiscardBody(char* data, size_t size, size_t count, void* user);

// Reads a string information field; empty when it cannot be read.
std::string InfoString(CURL* handle, CURLINFO info);

}  // namespace download_detail
