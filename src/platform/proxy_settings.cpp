/*
 * Decides which proxy a URL goes through. DecideProxy splits the URL and lets a matching no_proxy
 * entry force a direct connection. It then takes http_proxy, https_proxy or all_proxy from the
 * lookup, and asks the desktop callback only when none of the three is set. Hosts pass through
 * CanonicalHost and IpBytes so that names, IPv4 and IPv6 addresses are each compared in one form,
 * and EntryMatches tests one no_proxy entry at a time. DesktopProxyFor asks GLib's default
 * GProxyResolver with a cancellable that a watchdog thread cancels after kDesktopAnswerLimit.
 * ProxyForUrl binds the rules to the process environment and to DesktopProxyFor.
 */
#include "platform/proxy_settings.h"

#include <arpa/inet.h>
#include <gio/gio.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace platform {
namespace {

// A PAC script may have to be fetched before the desktop can answer; a transfer does not
// wait longer than this for it.
constexpr auto kDesktopAnswerLimit = std::chrono::seconds(10);

// Lowers ASCII letters only, whatever the locale; other bytes, UTF-8 sequences included, pass
// unchanged.
std::string Lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return out;
}

std::string_view TrimBlanks(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(" \t\r\n");
    // " a b\n" gives "a b"; a text of blanks only gives an empty view.
    return text.substr(first, last - first + 1);
}

// A port number of 1..65535, or -1.
int ParsePort(std::string_view text) {
    // More than five digits is rejected before the loop, so the int cannot overflow; "00080" gives
    // 80, while "0" and "65536" give -1.
    if (text.empty() || text.size() > 5) return -1;
    int port = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return -1;
        port = port * 10 + (c - '0');
    }
    return port >= 1 && port <= 65535 ? port : -1;
}

// A host as it is compared: lower case, without the brackets of an IPv6 address and
// without the trailing dot of a fully qualified name.
std::string CanonicalHost(std::string_view host) {
    // "[::1]" gives "::1" and "Example.COM." gives "example.com"; every trailing dot is removed.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    while (!host.empty() && host.back() == '.') host.remove_suffix(1);
    return Lower(host);
}

struct UrlParts {
    std::string scheme;
    std::string host;
    int port = -1;
};

std::optional<UrlParts> SplitUrl(std::string_view url) {
    const size_t separator = url.find("://");
    // A separator at position 0, as in "://host", leaves no scheme and is rejected.
    if (separator == std::string_view::npos || separator == 0) return std::nullopt;
    UrlParts parts;
    parts.scheme = Lower(url.substr(0, separator));
    std::string_view authority = url.substr(separator + 3);
    // Path, query and fragment are cut off, then user information up to the last '@':
    // "a@b@host:8080" leaves "host:8080".
    authority = authority.substr(0, authority.find_first_of("/?#"));
    const size_t at = authority.rfind('@');
    if (at != std::string_view::npos) authority = authority.substr(at + 1);
    std::string_view host = authority;
    std::string_view port;
    // A bracketed host keeps its brackets here so that the colons of an IPv6 address are not taken
    // for the port; CanonicalHost removes them, and text after ']' other than ":port" is ignored.
    if (!authority.empty() && authority.front() == '[') {
        const size_t close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = authority.substr(0, close + 1);
        if (close + 1 < authority.size() && authority[close + 1] == ':') port = authority.substr(close + 2);
    } else if (const size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    parts.host = CanonicalHost(host);
    if (parts.host.empty()) return std::nullopt;
    parts.port = port.empty() ? -1 : ParsePort(port);
    if (parts.port == -1) parts.port = parts.scheme == "https" ? 443 : parts.scheme == "http" ? 80 : -1;
    return parts;
}

// An IP address in network order: 4 bytes for IPv4, 16 for IPv6; empty when the text is
// not an address.
std::string IpBytes(const std::string& text) {
    unsigned char buffer[16];
    if (inet_pton(AF_INET, text.c_str(), buffer) == 1) return std::string(reinterpret_cast<char*>(buffer), 4);
    if (inet_pton(AF_INET6, text.c_str(), buffer) == 1) return std::string(reinterpret_cast<char*>(buffer), 16);
    return {};
}

bool InNetwork(const std::string& hostBytes, const std::string& network) {
    const size_t slash = network.find('/');
    const std::string base = IpBytes(network.substr(0, slash));
    const std::string_view prefixText = std::string_view(network).substr(slash + 1);
    // Host and network must be of one family (both 4 or both 16 bytes), with a prefix of at most
    // three digits.
    if (base.empty() || hostBytes.size() != base.size() || prefixText.empty() || prefixText.size() > 3) return false;
    int prefix = 0;
    for (char c : prefixText) {
        if (c < '0' || c > '9') return false;
        prefix = prefix * 10 + (c - '0');
    }
    if (prefix > static_cast<int>(base.size() * 8)) return false;
    for (int bit = 0; bit < prefix; ++bit) {
        const int mask = 0x80 >> (bit % 8);
        if ((hostBytes[bit / 8] & mask) != (base[bit / 8] & mask)) return false;
    }
    return true;
}

bool EntryMatches(std::string_view rawEntry, const std::string& host, const std::string& hostBytes, int port) {
    std::string entry = Lower(rawEntry);
    if (entry == "*") return true;
    std::string name = entry;
    int entryPort = -1;
    // entry is never empty here, because NoProxyMatches skips empty entries; front() relies on
    // that.
    if (entry.front() == '[') {
        const size_t close = entry.find(']');
        if (close == std::string::npos) return false;
        name = entry.substr(1, close - 1);
        if (close + 1 < entry.size()) {
            if (entry[close + 1] != ':') return false;
            entryPort = ParsePort(std::string_view(entry).substr(close + 2));
            if (entryPort == -1) return false;
        }
    } else if (std::count(entry.begin(), entry.end(), ':') == 1) {
        const size_t colon = entry.find(':');
        name = entry.substr(0, colon);
        entryPort = ParsePort(std::string_view(entry).substr(colon + 1));
        if (entryPort == -1) return false;
    }
    if (entryPort != -1 && entryPort != port) return false;
    // A network entry matches only an address, never a host name.
    if (name.find('/') != std::string::npos) return !hostBytes.empty() && InNetwork(hostBytes, name);
    const std::string entryBytes = IpBytes(name);
    if (!entryBytes.empty() || !hostBytes.empty()) return !entryBytes.empty() && entryBytes == hostBytes;
    // "*.example.com", ".example.com" and "example.com" all reduce to "example.com".
    if (name.rfind("*.", 0) == 0) {
        name.erase(0, 2);
    } else if (name.front() == '.') {
        name.erase(0, 1);
    }
    while (!name.empty() && name.back() == '.') name.pop_back();
    if (name.empty()) return false;
    if (host == name) return true;
    return host.size() > name.size() && host.compare(host.size() - name.size(), name.size(), name) == 0 &&
           host[host.size() - name.size() - 1] == '.';
}

std::optional<std::string> ProcessVariable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

bool InDesktopSession() {
    for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION"}) {
        const char* value = std::getenv(name);
        // A variable set to an empty string does not count as a desktop session.
        if (value != nullptr && *value != '\0') return true;
    }
    return false;
}

// The scheme of a proxy address in lower case, and where the rest begins ("://" included);
// an empty scheme when there is none.
std::pair<std::string, size_t> ProxyScheme(std::string_view proxy) {
    const size_t separator = proxy.find("://");
    if (separator == std::string_view::npos) return {std::string(), 0};
    return {Lower(proxy.substr(0, separator)), separator};
}

// The span of the user information of a proxy address (before the last '@' of its
// authority), or nothing.
std::optional<std::pair<size_t, size_t>> UserInfoSpan(std::string_view proxy) {
    const size_t separator = proxy.find("://");
    // Without a scheme the authority starts at 0, so "user:pw@proxy:3128" still has user
    // information.
    const size_t start = separator == std::string_view::npos ? 0 : separator + 3;
    const size_t end = std::min(proxy.size(), proxy.find_first_of("/?#", start));
    const size_t at = proxy.substr(0, end).rfind('@');
    if (at == std::string_view::npos || at < start) return std::nullopt;
    // The pair is the start of the authority and the position of the '@', so the user information
    // is [first, second).
    return std::make_pair(start, at);
}

}  // namespace

std::optional<std::string> ProxyVariable(const VariableLookup& variables, const char* lowerName) {
    // A value of blanks only is passed over, and the upper-case spelling is tried next.
    if (auto value = variables(lowerName); value && !TrimBlanks(*value).empty()) return value;
    const std::string upper = [&] {
        std::string name(lowerName);
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); });
        return name;
    }();
    if (auto value = variables(upper.c_str()); value && !TrimBlanks(*value).empty()) return value;
    return std::nullopt;
}

bool NoProxyMatches(std::string_view noProxy, std::string_view host, int port) {
    const std::string canonical = CanonicalHost(host);
    const std::string hostBytes = IpBytes(canonical);
    size_t position = 0;
    while (position < noProxy.size()) {
        // Commas, spaces, tabs and line breaks all separate entries, and runs of them give empty
        // entries that are skipped: "localhost, .corp" gives "localhost" and ".corp".
        const size_t end = std::min(noProxy.size(), noProxy.find_first_of(", \t\r\n", position));
        const std::string_view entry = noProxy.substr(position, end - position);
        // end is at most the size, so after the last entry position passes the size and the loop
        // ends.
        position = end + 1;
        if (!entry.empty() && EntryMatches(entry, canonical, hostBytes, port)) return true;
    }
    return false;
}

std::string NormalizeProxyAddress(std::string_view value) {
    const std::string_view trimmed = TrimBlanks(value);
    if (trimmed.empty()) return {};
    auto [scheme, separator] = ProxyScheme(trimmed);
    if (scheme.empty()) return "http://" + std::string(trimmed);
    // libcurl would take an unknown scheme for an HTTP proxy; "socks" means any version.
    if (scheme == "socks") scheme = "socks5h";
    return scheme + std::string(trimmed.substr(separator));
}

std::string UsableDesktopProxy(const std::vector<std::string>& answers) {
    for (const std::string& answer : answers) {
        const auto [scheme, separator] = ProxyScheme(answer);
        if (scheme == "direct") return {};
        if (scheme == "http" || scheme == "https" || scheme == "socks" || scheme == "socks4" || scheme == "socks4a" ||
            scheme == "socks5" || scheme == "socks5h") {
            return NormalizeProxyAddress(answer);
        }
    }
    return {};
}

std::string RedactProxyCredentials(std::string_view proxy) {
    const auto span = UserInfoSpan(proxy);
    if (!span) return std::string(proxy);
    const std::string_view userInfo = proxy.substr(span->first, span->second - span->first);
    const size_t colon = userInfo.find(':');
    if (colon == std::string_view::npos) return std::string(proxy);
    return std::string(proxy.substr(0, span->first + colon + 1)) + "***" + std::string(proxy.substr(span->second));
}

// Any '@' in the authority counts, even with an empty user name.
bool ProxyHasCredentials(std::string_view proxy) { return UserInfoSpan(proxy).has_value(); }

ProxyDecision DecideProxy(const VariableLookup& variables, const std::string& url, const DesktopLookup& desktop) {
    const auto parts = SplitUrl(url);
    // A URL that does not parse, or one of any other scheme, gets Source::None with an empty
    // proxy.
    if (!parts || (parts->scheme != "http" && parts->scheme != "https")) return {};
    // no_proxy is checked first and returns before the desktop is asked, so it overrides the
    // desktop's answer too.
    if (const auto noProxy = ProxyVariable(variables, "no_proxy");
        noProxy && NoProxyMatches(*noProxy, parts->host, parts->port)) {
        return {std::string(), ProxyDecision::Source::Environment};
    }
    const auto http = ProxyVariable(variables, "http_proxy");
    const auto https = ProxyVariable(variables, "https_proxy");
    const auto all = ProxyVariable(variables, "all_proxy");
    // Once any of the three is set, the desktop is never asked: with only http_proxy set, an https
    // URL goes direct with Source::Environment.
    if (http || https || all) {
        const auto& own = parts->scheme == "https" ? https : http;
        const auto& chosen = own ? own : all;
        return {chosen ? NormalizeProxyAddress(*chosen) : std::string(), ProxyDecision::Source::Environment};
    }
    if (desktop) {
        // An empty answer still counts as the desktop deciding on direct; only nothing from the
        // callback leaves Source::None.
        if (auto answer = desktop(url)) return {std::move(*answer), ProxyDecision::Source::Desktop};
    }
    return {};
}

std::optional<std::string> DesktopProxyFor(const std::string& url) {
    if (!InDesktopSession()) return std::nullopt;
    GProxyResolver* resolver = g_proxy_resolver_get_default();
    if (resolver == nullptr) return std::nullopt;
    GCancellable* cancellable = g_cancellable_new();
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    // The resolver may fetch and run a PAC script; past the limit the lookup is cancelled
    // and the address goes direct rather than holding the transfer up.
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        // The wait ends as soon as done is set; only when the limit passes without an answer is
        // the lookup cancelled.
        if (!answered.wait_for(lock, kDesktopAnswerLimit, [&] { return done; })) g_cancellable_cancel(cancellable);
    });
    GError* error = nullptr;
    gchar** list = g_proxy_resolver_lookup(resolver, url.c_str(), cancellable, &error);
    {
        std::lock_guard lock(mutex);
        // Setting done under the mutex keeps the watchdog's predicate from missing it between its
        // check and its wait.
        done = true;
    }
    answered.notify_all();
    watchdog.join();
    g_object_unref(cancellable);
    // A failed or cancelled lookup gives nothing, which DecideProxy turns into Source::None.
    if (list == nullptr) {
        if (error != nullptr) g_error_free(error);
        return std::nullopt;
    }
    std::vector<std::string> answers;
    // The list ends with a null pointer; each string is copied before g_strfreev frees them all.
    for (gchar** item = list; *item != nullptr; ++item) answers.emplace_back(*item);
    g_strfreev(list);
    return UsableDesktopProxy(answers);
}

ProxyDecision ProxyForUrl(const std::string& url) { return DecideProxy(&ProcessVariable, url, &DesktopProxyFor); }

}  // namespace platform
