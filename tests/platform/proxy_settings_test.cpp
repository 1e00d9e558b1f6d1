// The proxy of one address: the rules over the environment's variables and the desktop's
// answer, and the desktop's settings read through GIO.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/proxy_settings.h"
#include "support/proxy_environment.h"

namespace {

using platform::ProxyDecision;
using Source = platform::ProxyDecision::Source;
using testsupport::ScopedEnv;

struct NoProxyCase {
    const char* noProxy;
    const char* host;
    int port;
    bool matches;
};

TEST(NoProxyMatches, NamesSuffixesAddressesNetworksAndPorts) {
    const NoProxyCase cases[] = {
        {"*", "anything.example", 80, true},
        {"foo.example, *", "bar.example", 80, true},
        {"", "example.com", 80, false},
        {"example.com", "example.com", 80, true},
        {"example.com", "www.example.com", 443, true},
        {"example.com", "notexample.com", 80, false},
        {"example.com", "example.com.evil", 80, false},
        {".example.com", "example.com", 80, true},
        {".example.com", "a.b.example.com", 80, true},
        {"*.example.com", "www.example.com", 80, true},
        {"Example.COM.", "WWW.example.com.", 80, true},
        {"example.com:8080", "example.com", 8080, true},
        {"example.com:8080", "example.com", 80, false},
        {"foo.example bar.example", "bar.example", 80, true},
        {"foo.example,\tbar.example", "bar.example", 80, true},
        {"127.0.0.1", "127.0.0.1", 80, true},
        {"127.0.0.1", "127.0.0.10", 80, false},
        {"0.0.1", "127.0.0.1", 80, false},
        {"127.0.0.1:9000", "127.0.0.1", 9000, true},
        {"127.0.0.1:9000", "127.0.0.1", 9001, false},
        {"10.0.0.0/8", "10.20.30.40", 80, true},
        {"10.0.0.0/8", "11.0.0.1", 80, false},
        {"192.168.1.0/24", "192.168.1.255", 80, true},
        {"192.168.1.0/24", "192.168.2.1", 80, false},
        {"10.0.0.0/8", "ten.example", 80, false},
        {"::1", "[::1]", 80, true},
        {"[::1]:8080", "::1", 8080, true},
        {"[::1]:8080", "::1", 8081, false},
        {"fd00::/8", "fd12::1", 80, true},
        {"fd00::/8", "fe80::1", 80, false},
        {"1.2.3.4", "example.com", 80, false},
        {"example.com", "1.2.3.4", 80, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::NoProxyMatches(c.noProxy, c.host, c.port), c.matches)
            << "no_proxy=\"" << c.noProxy << "\" host=" << c.host << " port=" << c.port;
    }
}

struct DecisionCase {
    std::map<std::string, std::string> variables;
    const char* url;
    std::string proxy;
    Source source;
};

// The desktop's answer stands for whatever the desktop's settings say; it shows when the
// environment leaves the decision to it.
constexpr const char* kDesktopProxy = "http://desktop.example:8080";

TEST(DecideProxy, EnvironmentFirstThenDesktopPerAddress) {
    const std::vector<DecisionCase> cases = {
        {{}, "http://h.example/x", kDesktopProxy, Source::Desktop},
        {{{"http_proxy", "p.example:3128"}}, "http://h.example/x", "http://p.example:3128", Source::Environment},
        {{{"HTTP_PROXY", "http://P.example:1"}}, "http://h.example/x", "http://P.example:1", Source::Environment},
        {{{"http_proxy", "http://lower:1"}, {"HTTP_PROXY", "http://upper:2"}},
         "http://h/",
         "http://lower:1",
         Source::Environment},
        {{{"http_proxy", ""}, {"HTTP_PROXY", "http://upper:2"}}, "http://h/", "http://upper:2", Source::Environment},
        {{{"https_proxy", "http://lower:1"}, {"HTTPS_PROXY", "http://upper:2"}},
         "https://h/",
         "http://lower:1",
         Source::Environment},
        // Once the environment names a proxy, it decides for every address, also "direct".
        {{{"https_proxy", "http://s:1"}}, "https://h/", "http://s:1", Source::Environment},
        {{{"https_proxy", "http://s:1"}}, "http://h/", "", Source::Environment},
        {{{"http_proxy", "http://p:1"}}, "https://h/", "", Source::Environment},
        {{{"ALL_PROXY", "socks5://a:1080"}}, "http://h/", "socks5://a:1080", Source::Environment},
        {{{"all_proxy", "socks5://a:1080"}}, "https://h/", "socks5://a:1080", Source::Environment},
        {{{"http_proxy", "http://h1:1"}, {"all_proxy", "http://a:2"}}, "http://h/", "http://h1:1", Source::Environment},
        {{{"http_proxy", "http://h1:1"}, {"all_proxy", "http://a:2"}}, "https://h/", "http://a:2", Source::Environment},
        {{{"http_proxy", "socks://s:1080"}}, "http://h/", "socks5h://s:1080", Source::Environment},
        {{{"http_proxy", " http://u:p%40ss@p:1 "}}, "http://h/", "http://u:p%40ss@p:1", Source::Environment},
        // no_proxy, in either spelling, against the address's host and port, for either source.
        {{{"http_proxy", "http://p:1"}, {"no_proxy", "h.example"}}, "http://h.example/x", "", Source::Environment},
        {{{"http_proxy", "http://p:1"}, {"NO_PROXY", "h.example"}}, "http://h.example/x", "", Source::Environment},
        {{{"http_proxy", "http://p:1"}, {"no_proxy", "h:8080"}}, "http://user:pw@h:8080/x", "", Source::Environment},
        {{{"http_proxy", "http://p:1"}, {"no_proxy", "h:8080"}}, "http://h:9090/x", "http://p:1", Source::Environment},
        {{{"http_proxy", "http://p:1"}, {"no_proxy", "h:80"}}, "http://h/x", "", Source::Environment},
        {{{"https_proxy", "http://p:1"}, {"no_proxy", "h:443"}}, "https://h/x", "", Source::Environment},
        {{{"http_proxy", "http://p:1"}, {"no_proxy", "[::1]"}}, "http://[::1]:8080/x", "", Source::Environment},
        {{{"no_proxy", "h.example"}}, "http://h.example/x", "", Source::Environment},
        {{{"no_proxy", "other.example"}}, "http://h.example/x", kDesktopProxy, Source::Desktop},
        // Local files never go through a proxy.
        {{{"http_proxy", "http://p:1"}, {"all_proxy", "http://a:2"}}, "file:///tmp/setup.bin", "", Source::None},
        {{}, "file:///tmp/setup.bin", "", Source::None},
    };
    for (const auto& c : cases) {
        const platform::VariableLookup variables = [&](const char* name) -> std::optional<std::string> {
            const auto found = c.variables.find(name);
            if (found == c.variables.end()) return std::nullopt;
            return found->second;
        };
        const ProxyDecision decision = platform::DecideProxy(
            variables, c.url, [](const std::string&) { return std::optional<std::string>(kDesktopProxy); });
        std::string described;
        for (const auto& [name, value] : c.variables) described += name + "=\"" + value + "\" ";
        EXPECT_EQ(decision.proxy, c.proxy) << described << c.url;
        EXPECT_EQ(decision.source, c.source) << described << c.url;
    }
}

TEST(DecideProxy, WithoutADesktopAnswerTheAddressGoesDirect) {
    const platform::VariableLookup none = [](const char*) { return std::optional<std::string>(); };
    const auto silent = [](const std::string&) { return std::optional<std::string>(); };
    const ProxyDecision decision = platform::DecideProxy(none, "http://h.example/x", silent);
    EXPECT_EQ(decision.proxy, "");
    EXPECT_EQ(decision.source, Source::None);
}

TEST(UsableDesktopProxy, FirstAnswerATransferCanUse) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"direct://"}, ""},
        {{"http://p:1", "direct://"}, "http://p:1"},
        {{"HTTP://P:1"}, "http://P:1"},
        {{"https://p:1"}, "https://p:1"},
        {{"socks://s:1080", "direct://"}, "socks5h://s:1080"},
        {{"socks4a://s:1080"}, "socks4a://s:1080"},
        {{"use-proxy:", "http://p:1"}, "http://p:1"},
        {{"ftp://f:21", "direct://"}, ""},
        {{"ftp://f:21"}, ""},
        {{}, ""},
    };
    for (const auto& [answers, expected] : cases) {
        std::string described;
        for (const auto& a : answers) described += a + " ";
        EXPECT_EQ(platform::UsableDesktopProxy(answers), expected) << described;
    }
}

TEST(RedactProxyCredentials, OnlyThePasswordIsHidden) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://user:secret@p:1", "http://user:***@p:1"},
        {"http://us%40er:p%40ss@p:1/", "http://us%40er:***@p:1/"},
        {"http://u:p@ss@p:1", "http://u:***@p:1"},
        {"http://user@p:1", "http://user@p:1"},
        {"http://p:1", "http://p:1"},
        {"user:secret@p:1", "user:***@p:1"},
    };
    for (const auto& [proxy, shown] : cases) EXPECT_EQ(platform::RedactProxyCredentials(proxy), shown) << proxy;
    EXPECT_TRUE(platform::ProxyHasCredentials("http://user:secret@p:1"));
    EXPECT_FALSE(platform::ProxyHasCredentials("http://p:1/a@b"));
}

// GIO's GNOME resolver over an in-memory settings store: the desktop's settings as a GNOME
// session would have them. Each case writes the keys it needs before the first lookup.
class DesktopProxyTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_settings_set_string(proxy_, "mode", "manual");
        g_settings_set_string(http_, "host", "proxy.example");
        g_settings_set_int(http_, "port", 3128);
        g_settings_set_string(https_, "host", "secure-proxy.example");
        g_settings_set_int(https_, "port", 3129);
        const char* ignored[] = {"localhost", "*.internal", "10.0.0.0/8", nullptr};
        g_settings_set_strv(proxy_, "ignore-hosts", ignored);
    }
    void TearDown() override {
        g_object_unref(socks_);
        g_object_unref(https_);
        g_object_unref(http_);
        g_object_unref(proxy_);
    }

    testsupport::NoProxySettings clean_;
    ScopedEnv desktop_{{"XDG_CURRENT_DESKTOP", "GNOME"}, {"GSETTINGS_BACKEND", "memory"}};
    GSettings* proxy_ = g_settings_new("org.gnome.system.proxy");
    GSettings* http_ = g_settings_new("org.gnome.system.proxy.http");
    GSettings* https_ = g_settings_new("org.gnome.system.proxy.https");
    GSettings* socks_ = g_settings_new("org.gnome.system.proxy.socks");
};

TEST_F(DesktopProxyTest, ManualSettingsPerAddressWithCredentials) {
    g_settings_set_boolean(http_, "use-authentication", TRUE);
    g_settings_set_string(http_, "authentication-user", "us er");
    g_settings_set_string(http_, "authentication-password", "p@ss:w");
    const std::pair<const char*, const char*> cases[] = {
        {"http://download.example/x", "http://us%20er:p%40ss%3Aw@proxy.example:3128"},
        {"https://download.example/x", "http://secure-proxy.example:3129"},
        {"http://a.internal/x", ""},
        {"http://10.1.2.3/x", ""},
        {"http://localhost:8080/x", ""},
    };
    for (const auto& [url, expected] : cases) {
        const ProxyDecision decision = platform::ProxyForUrl(url);
        EXPECT_EQ(decision.proxy, expected) << url;
        EXPECT_EQ(decision.source, Source::Desktop) << url;
    }
}

TEST_F(DesktopProxyTest, SocksOnlySettingsGiveASocksProxy) {
    g_settings_set_string(http_, "host", "");
    g_settings_set_string(https_, "host", "");
    g_settings_set_string(socks_, "host", "socks.example");
    g_settings_set_int(socks_, "port", 1080);
    // GIO lists the SOCKS versions, newest first.
    EXPECT_EQ(platform::ProxyForUrl("http://download.example/x").proxy, "socks5://socks.example:1080");
}

TEST_F(DesktopProxyTest, ModeNoneGoesDirect) {
    g_settings_set_string(proxy_, "mode", "none");
    const ProxyDecision decision = platform::ProxyForUrl("http://download.example/x");
    EXPECT_EQ(decision.proxy, "");
    EXPECT_EQ(decision.source, Source::Desktop);
}

TEST_F(DesktopProxyTest, EnvironmentAndNoProxyComeBeforeTheDesktop) {
    {
        ScopedEnv environment(ScopedEnv::Values{{"http_proxy", "http://env.example:1"}});
        const ProxyDecision decision = platform::ProxyForUrl("http://download.example/x");
        EXPECT_EQ(decision.proxy, "http://env.example:1");
        EXPECT_EQ(decision.source, Source::Environment);
    }
    {
        ScopedEnv environment(ScopedEnv::Values{{"no_proxy", ".example"}});
        const ProxyDecision decision = platform::ProxyForUrl("http://download.example/x");
        EXPECT_EQ(decision.proxy, "");
        EXPECT_EQ(decision.source, Source::Environment);
    }
}

TEST_F(DesktopProxyTest, OutsideADesktopSessionTheDesktopIsNotAsked) {
    ScopedEnv noSession{{"XDG_CURRENT_DESKTOP", std::nullopt}, {"DESKTOP_SESSION", std::nullopt}};
    EXPECT_EQ(platform::DesktopProxyFor("http://download.example/x"), std::nullopt);
    const ProxyDecision decision = platform::ProxyForUrl("http://download.example/x");
    EXPECT_EQ(decision.proxy, "");
    EXPECT_EQ(decision.source, Source::None);
}

}  // namespace
