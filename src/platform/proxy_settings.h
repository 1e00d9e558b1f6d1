#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Which proxy a transfer to one address goes through, as the user has set it up: the proxy
// variables of the environment first, then the desktop's proxy settings.
//
// The environment counts as soon as one of http_proxy, https_proxy or all_proxy is set (in
// either spelling; the lower-case one wins when both are set, an empty value counts as
// unset): an http address then takes http_proxy, an https address https_proxy, either of
// them all_proxy when its own is missing, and goes direct when neither is set. Otherwise,
// in a desktop session, the desktop's settings decide (manual, automatic with a PAC
// address, or none), asked for each address. no_proxy names addresses that always go
// direct, whichever of the two names a proxy. Addresses other than http and https (local
// files) never go through a proxy.
namespace platform {

struct ProxyDecision {
    enum class Source {
        None,         // nothing names a proxy: direct
        Environment,  // the proxy variables decided (a proxy, or direct through no_proxy)
        Desktop,      // the desktop's settings decided
    };
    // The proxy in libcurl's form, "scheme://[user:password@]host:port", with credentials
    // percent-encoded as they were given; empty: straight to the server.
    std::string proxy;
    Source source = Source::None;
};

// Reads one environment variable; nothing when it is not set.
using VariableLookup = std::function<std::optional<std::string>(const char* name)>;
// Asks the desktop for the proxy of one address: its answer in libcurl's form (empty for
// direct), or nothing when no desktop settings are to be had.
using DesktopLookup = std::function<std::optional<std::string>(const std::string& url)>;

// The proxy for `url` from the process environment and, in a desktop session, the desktop's
// settings. Any thread; asking the desktop takes at most a few seconds, after which the
// address goes direct.
ProxyDecision ProxyForUrl(const std::string& url);

// The desktop's answer alone: nothing outside a desktop session (neither XDG_CURRENT_DESKTOP
// nor DESKTOP_SESSION set) or when the desktop cannot answer.
std::optional<std::string> DesktopProxyFor(const std::string& url);

// The rules of ProxyForUrl over given variables and a given desktop.
ProxyDecision DecideProxy(const VariableLookup& variables, const std::string& url, const DesktopLookup& desktop);

// The value of a proxy variable given by its lower-case name: that spelling when set and
// not empty, else the upper-case one when set and not empty.
std::optional<std::string> ProxyVariable(const VariableLookup& variables, const char* lowerName);

// Whether a no_proxy list names the host and port. Entries are separated by commas or
// blanks: "*" names every host; "example.com", ".example.com" and "*.example.com" each name
// example.com and every name below it; an IP address names itself, "10.0.0.0/8" or
// "fd00::/8" a network; "host:port" (IPv6: "[::1]:port") only that port. Letters compare
// without case, a trailing dot of a name is ignored.
bool NoProxyMatches(std::string_view noProxy, std::string_view host, int port);

// A proxy variable's value in libcurl's form: blanks trimmed, "http://" added when no
// scheme is given, "socks://" (any SOCKS version) taken as SOCKS 5 with names resolved by
// the proxy. Empty stays empty.
std::string NormalizeProxyAddress(std::string_view value);

// The first answer of the desktop's resolver that a transfer can use, in libcurl's form:
// empty for "direct://"; http, https and SOCKS proxies as they are ("socks://" normalised);
// answers of any other kind are skipped, and when none is left the address goes direct.
std::string UsableDesktopProxy(const std::vector<std::string>& answers);

// The proxy address with its password replaced by "***", for diagnostic lines.
std::string RedactProxyCredentials(std::string_view proxy);

// Whether the proxy address carries a user name (and so credentials for the proxy).
bool ProxyHasCredentials(std::string_view proxy);

}  // namespace platform
