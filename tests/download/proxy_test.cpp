// The downloaders through a real proxy (tinyproxy on loopback). The download service is
// addressed by a host name that only the proxy can resolve, so a transfer that bypasses
// the proxy fails instead of passing unnoticed.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "download/downloader.h"
#include "download_test_support.h"
#include "support/prerequisite.h"
#include "support/proxy_environment.h"
#include "support/tiny_proxy.h"

namespace {

using dltest::MiB;
using testsupport::ScopedEnv;
using testsupport::TinyProxy;

constexpr const char* kServiceHost = "zentravo-dl.proxy-only.test";
constexpr const char* kUser = "user";
constexpr const char* kPassword = "p.ss-w_rd";
// The same credentials with characters percent-encoded, as a proxy address may carry them.
constexpr const char* kEncodedCredentials = "us%65r:p%2Ess%2Dw%5Frd";

const char* TypeName(int type) {
    switch (DownloaderKindForType(type)) {
        case DownloaderKind::SingleStream:
            return "SingleStream";
        case DownloaderKind::Segmented:
            return "Segmented";
        case DownloaderKind::UrlMoniker:
            return "UrlMoniker";
    }
    return "";
}

// A certificate for the service's proxy-only name, for downloads through a tunnel (and for
// 127.0.0.1, where the tests' control requests go).
dltest::Certificate MakeCertificateFor(const testsupport::TempDir& dir, const std::string& host) {
    dltest::Certificate c{dir / "cert.pem", dir / "key.pem"};
    const std::string command =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 -subj /CN=" + host +
        " -addext subjectAltName=DNS:" + host + ",IP:127.0.0.1 -keyout '" + c.key + "' -out '" + c.cert +
        "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl could not make a certificate");
    return c;
}

class ProxiedDownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ZENTRAVO_REQUIRE_PREREQUISITE(TinyProxy::Available(),
                                      "tinyproxy and a private mount namespace (root) are needed");
    }

    // The package, 21 MiB for the segmented downloader so that it uses both ranges.
    std::string Package(int type) {
        const int64_t size = DownloaderKindForType(type) == DownloaderKind::Segmented ? 21 * MiB : 3 * MiB + 17;
        dltest::WriteRandomFile(root / "setup.bin", size, static_cast<uint32_t>(type));
        return dltest::Md5sum(root / "setup.bin");
    }

    dltest::DownloadService& Service(bool tls) {
        if (!tls) {
            if (!plain_) plain_ = std::make_unique<dltest::DownloadService>(root.path());
            return *plain_;
        }
        if (!secure_) {
            certificate_ = MakeCertificateFor(certificateDir_, kServiceHost);
            secure_ = std::make_unique<dltest::DownloadService>(root.path(), &certificate_);
        }
        return *secure_;
    }

    std::string ServiceUrl(bool tls, const std::string& host = kServiceHost) {
        return std::string(tls ? "https://" : "http://") + host + ":" + std::to_string(Service(tls).port()) +
               "/dl/setup.bin";
    }

    // One download of the type with these variables in the environment; they are gone again
    // when it returns, so that the services' own control requests go direct. The downloader
    // has ended every thread it started by then.
    std::vector<dltest::Reported> Download(int type, const std::string& url, const ScopedEnv::Values& variables) {
        DownloadTuning tuning = dltest::FastTuning(pauses);
        if (secure_) tuning.caFile = certificate_.cert;
        const ScopedEnv environment(variables);
        auto downloader = CreateDownloader(type, recorder.Callback(), url, out / "setup.exe", tuning);
        started_ = std::chrono::steady_clock::now();
        downloader->Start();
        EXPECT_TRUE(recorder.WaitForFinal(1, std::chrono::seconds(60))) << "no final report";
        downloader.reset();
        return recorder.Without(DL_CODE_PROGRESS);
    }

    std::chrono::milliseconds SinceStart(const dltest::Reported& report) const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(report.at - started_);
    }

    testsupport::NoProxySettings clean_;
    testsupport::TempDir root;
    testsupport::TempDir out;
    dltest::Recorder recorder;
    dltest::PauseRecorder pauses;

private:
    testsupport::TempDir certificateDir_;
    dltest::Certificate certificate_;
    std::unique_ptr<dltest::DownloadService> plain_;
    std::unique_ptr<dltest::DownloadService> secure_;
    std::chrono::steady_clock::time_point started_;
};

// --- Each download type, plain and through a tunnel, with and without credentials -------

struct PassCase {
    int type;
    bool tls;
    bool credentials;
};

class ProxiedDownloadPassTest : public ProxiedDownloadTest, public ::testing::WithParamInterface<PassCase> {};

TEST_P(ProxiedDownloadPassTest, EveryRequestGoesThroughTheProxy) {
    const PassCase c = GetParam();
    const std::string digest = Package(c.type);
    TinyProxy proxy({c.credentials ? kUser : "", c.credentials ? kPassword : "", {kServiceHost}});
    const std::string address = proxy.Address(c.credentials ? kEncodedCredentials : "");
    const auto reports = Download(c.type, ServiceUrl(c.tls), {{c.tls ? "https_proxy" : "http_proxy", address}});

    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().code, DL_CODE_SUCCESS) << reports.back().value << " " << reports.back().text;
    EXPECT_EQ(dltest::Md5sum(out / "setup.exe"), digest);
    // The name resolves for the proxy alone; still, every request the service saw must be
    // one the proxy forwarded.
    const size_t served = Service(c.tls).Log().size();
    EXPECT_GT(served, 0u);
    if (c.tls) {
        EXPECT_GE(proxy.RequestsFor(kServiceHost), 1);  // the tunnels carry the requests
    } else {
        EXPECT_GE(static_cast<size_t>(proxy.RequestsFor(kServiceHost)), served);
    }
}

INSTANTIATE_TEST_SUITE_P(TypesAndTunnels, ProxiedDownloadPassTest,
                         ::testing::Values(PassCase{1, false, false}, PassCase{3, false, false},
                                           PassCase{2, false, false}, PassCase{1, true, false},
                                           PassCase{3, true, false}, PassCase{2, true, false}, PassCase{1, false, true},
                                           PassCase{3, false, true}, PassCase{2, false, true}, PassCase{1, true, true},
                                           PassCase{3, true, true}, PassCase{2, true, true}),
                         [](const auto& info) {
                             return std::string(TypeName(info.param.type)) + (info.param.tls ? "Tunnel" : "Plain") +
                                    (info.param.credentials ? "WithCredentials" : "");
                         });

// --- A proxy that wants credentials ends the run at once -----------------------------------

struct RefusalCase {
    int type;
    bool tls;
    const char* userInfo;  // what the proxy address carries: nothing, or wrong credentials
};

class ProxiedDownloadRefusalTest : public ProxiedDownloadTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ProxiedDownloadRefusalTest, FailsOnceWithTheProxyReasonAndNoRetry) {
    const RefusalCase c = GetParam();
    Package(c.type);
    TinyProxy proxy({kUser, kPassword, {kServiceHost}});
    const auto reports =
        Download(c.type, ServiceUrl(c.tls), {{c.tls ? "https_proxy" : "http_proxy", proxy.Address(c.userInfo)}});

    const bool moniker = DownloaderKindForType(c.type) == DownloaderKind::UrlMoniker;
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].code, DL_CODE_START);
    EXPECT_EQ(reports[1].code, DL_CODE_FAIL);
    EXPECT_EQ(reports[1].value, 407.0);
    EXPECT_EQ(reports[1].text, moniker ? kProxyAuthTextUrlMoniker : kProxyAuthTextLibCurl);
    EXPECT_LT(SinceStart(reports[1]), std::chrono::seconds(5));
    // Not one pause between attempts, nothing reached the service, and the proxy was asked
    // once (twice where libcurl first asks which scheme it wants).
    EXPECT_TRUE(pauses.Pauses().empty());
    EXPECT_TRUE(Service(c.tls).Log().empty());
    EXPECT_GE(proxy.RequestsFor(kServiceHost), 1);
    EXPECT_LE(proxy.RequestsFor(kServiceHost), 2);
    EXPECT_FALSE(dltest::Exists(out / "setup.exe"));
}

INSTANTIATE_TEST_SUITE_P(MissingAndWrongCredentials, ProxiedDownloadRefusalTest,
                         ::testing::Values(RefusalCase{1, false, ""}, RefusalCase{3, false, ""},
                                           RefusalCase{2, false, ""}, RefusalCase{1, true, ""},
                                           RefusalCase{3, true, ""}, RefusalCase{2, true, ""},
                                           RefusalCase{1, false, "user:wrong"}, RefusalCase{3, false, "user:wrong"},
                                           RefusalCase{2, false, "user:wrong"}, RefusalCase{1, true, "user:wrong"},
                                           RefusalCase{3, true, "user:wrong"}, RefusalCase{2, true, "user:wrong"}),
                         [](const auto& info) {
                             return std::string(TypeName(info.param.type)) + (info.param.tls ? "Tunnel" : "Plain") +
                                    (*info.param.userInfo ? "WrongCredentials" : "NoCredentials");
                         });

// --- Which variable counts ----------------------------------------------------------------

// The words PROXY and NOWHERE in a value stand for the open proxy's address and for an
// address where nothing listens.
struct VariablesCase {
    const char* name;
    std::vector<std::pair<const char*, std::string>> variables;
};

class ProxiedDownloadVariablesTest : public ProxiedDownloadTest,
                                     public ::testing::WithParamInterface<std::tuple<int, VariablesCase>> {};

// Each row fails unless the variables are read as it says: the service's name resolves only
// through the open proxy, and the other address leads nowhere. libcurl on its own would
// ignore HTTP_PROXY, and take no_proxy-less ALL_PROXY only in some versions.
TEST_P(ProxiedDownloadVariablesTest, SpellingsAndPrecedence) {
    const auto& [type, row] = GetParam();
    Package(type);
    TinyProxy proxy({"", "", {kServiceHost}});
    const std::string nowhere = "http://127.0.0.1:" + std::to_string(TinyProxy::FreePort());
    ScopedEnv::Values variables;
    for (const auto& [name, value] : row.variables) {
        const std::string text = value;
        variables.emplace_back(name, text == "PROXY" ? proxy.Address() : text == "NOWHERE" ? nowhere : text);
    }
    const auto reports = Download(type, ServiceUrl(false), variables);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().code, DL_CODE_SUCCESS) << reports.back().value << " " << reports.back().text;
    EXPECT_GE(static_cast<size_t>(proxy.RequestsFor(kServiceHost)), Service(false).Log().size());
}

INSTANTIATE_TEST_SUITE_P(
    TypesAndRows, ProxiedDownloadVariablesTest,
    ::testing::Combine(
        ::testing::Values(1, 3, 2),
        ::testing::Values(VariablesCase{"UpperCaseOnly", {{"HTTP_PROXY", "PROXY"}}},
                          VariablesCase{"LowerCaseWins", {{"http_proxy", "PROXY"}, {"HTTP_PROXY", "NOWHERE"}}},
                          VariablesCase{"EmptyLowerCaseCountsAsUnset", {{"http_proxy", ""}, {"HTTP_PROXY", "PROXY"}}},
                          VariablesCase{"AllProxy", {{"all_proxy", "PROXY"}}},
                          VariablesCase{"UpperCaseAllProxy", {{"ALL_PROXY", "PROXY"}}},
                          VariablesCase{"OwnSchemeBeforeAllProxy", {{"http_proxy", "PROXY"}, {"all_proxy", "NOWHERE"}}},
                          VariablesCase{"NoProxyForOtherHosts",
                                        {{"http_proxy", "PROXY"}, {"no_proxy", "127.0.0.1,.example"}}})),
    [](const auto& info) { return std::string(TypeName(std::get<0>(info.param))) + std::get<1>(info.param).name; });

// --- no_proxy goes around the proxy ----------------------------------------------------------

struct BypassCase {
    int type;
    const char* variable;  // no_proxy or NO_PROXY
    const char* value;     // SERVICE stands for the service's 127.0.0.1:<port>, OTHER-PORT for
                           // the next port on the same address
    bool bypass;
};

class ProxiedDownloadBypassTest : public ProxiedDownloadTest, public ::testing::WithParamInterface<BypassCase> {};

// The proxy wants credentials that the address does not carry: any transfer that goes
// through it fails with 407, so success shows that the proxy was left out.
TEST_P(ProxiedDownloadBypassTest, NamedAddressesGoDirect) {
    const BypassCase c = GetParam();
    const std::string digest = Package(c.type);
    TinyProxy proxy({kUser, kPassword, {}});
    std::string value = c.value;
    const std::string service = "127.0.0.1:" + std::to_string(Service(false).port());
    if (const size_t at = value.find("SERVICE"); at != std::string::npos) value.replace(at, 7, service);
    if (value == "OTHER-PORT") value = "127.0.0.1:" + std::to_string(Service(false).port() + 1);
    const auto reports =
        Download(c.type, ServiceUrl(false, "127.0.0.1"), {{"http_proxy", proxy.Address()}, {c.variable, value}});
    ASSERT_FALSE(reports.empty());
    if (c.bypass) {
        EXPECT_EQ(reports.back().code, DL_CODE_SUCCESS) << reports.back().value << " " << reports.back().text;
        EXPECT_EQ(dltest::Md5sum(out / "setup.exe"), digest);
        EXPECT_EQ(proxy.RequestsFor("127.0.0.1"), 0);
    } else {
        EXPECT_EQ(reports.back().code, DL_CODE_FAIL);
        EXPECT_EQ(reports.back().value, 407.0);
        EXPECT_GE(proxy.RequestsFor("127.0.0.1"), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ProxiedDownloadBypassTest,
    ::testing::Values(BypassCase{1, "no_proxy", "127.0.0.1", true}, BypassCase{3, "no_proxy", "127.0.0.1", true},
                      BypassCase{2, "no_proxy", "127.0.0.1", true}, BypassCase{1, "NO_PROXY", "*", true},
                      BypassCase{1, "no_proxy", "localhost, SERVICE", true},
                      BypassCase{3, "no_proxy", "localhost, SERVICE", true},
                      BypassCase{2, "no_proxy", "localhost, SERVICE", true},
                      BypassCase{1, "no_proxy", "OTHER-PORT", false}, BypassCase{1, "no_proxy", "127.0.0.0/8", true}),
    [](const auto& info) {
        std::string name = std::string(TypeName(info.param.type)) + info.param.variable + "_" + info.param.value;
        for (char& ch : name) {
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return name;
    });

// --- Each hop of a redirect takes its own proxy ------------------------------------------------

struct HopCase {
    int type;
    bool fromTls;  // the address is https (direct) and redirects to http; else the other way
};

class ProxiedDownloadHopTest : public ProxiedDownloadTest, public ::testing::WithParamInterface<HopCase> {};

// Only http_proxy is set, and the proxy makes no tunnels: an http address (through the
// proxy, the only way to its name) redirecting to an https one must go direct for that hop,
// and an https address (direct) redirecting to that http name must go through the proxy.
// Keeping the first address's proxy fails either way.
TEST_P(ProxiedDownloadHopTest, EachHopTakesItsOwnProxy) {
    const HopCase c = GetParam();
    const std::string digest = Package(c.type);
    TinyProxy proxy({"", "", {kServiceHost}, /*tunnels=*/false});
    const std::string secureTarget =
        "https://127.0.0.1:" + std::to_string(Service(true).port()) + "/" + digest + "/setup.bin";
    const std::string plainTarget = "http://" + std::string(kServiceHost) + ":" +
                                    std::to_string(Service(false).port()) + "/" + digest + "/setup.bin";
    const std::string start = c.fromTls ? "https://127.0.0.1:" + std::to_string(Service(true).port()) + "/hop/setup.bin"
                                        : "http://" + std::string(kServiceHost) + ":" +
                                              std::to_string(Service(false).port()) + "/hop/setup.bin";
    Service(c.fromTls).SetFaults(R"([{"path": "/hop/", "location": ")" + (c.fromTls ? plainTarget : secureTarget) +
                                 R"("}])");
    const auto reports = Download(c.type, start, {{"http_proxy", proxy.Address()}});

    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().code, DL_CODE_SUCCESS) << reports.back().value << " " << reports.back().text;
    EXPECT_EQ(dltest::Md5sum(out / "setup.exe"), digest);
    EXPECT_FALSE(Service(true).Log().empty());
    EXPECT_FALSE(Service(false).Log().empty());
    EXPECT_GE(proxy.RequestsFor(kServiceHost), 1);
    EXPECT_EQ(proxy.RequestsFor("127.0.0.1"), 0) << "an https hop went to the proxy";
}

INSTANTIATE_TEST_SUITE_P(TypesAndDirections, ProxiedDownloadHopTest,
                         ::testing::Values(HopCase{1, false}, HopCase{3, false}, HopCase{2, false}, HopCase{1, true},
                                           HopCase{3, true}, HopCase{2, true}),
                         [](const auto& info) {
                             return std::string(TypeName(info.param.type)) +
                                    (info.param.fromTls ? "HttpsToHttp" : "HttpToHttps");
                         });

// --- The desktop's settings, when the environment names no proxy ---------------------------

class DesktopProxiedDownloadTest : public ProxiedDownloadTest, public ::testing::WithParamInterface<int> {};

// GIO's GNOME resolver over an in-memory settings store, with the proxy's credentials in the
// desktop's own keys: GIO hands them over percent-encoded in the proxy address.
TEST_P(DesktopProxiedDownloadTest, ManualProxyWithCredentials) {
    const int type = GetParam();
    const std::string digest = Package(type);
    TinyProxy proxy({kUser, kPassword, {kServiceHost}});
    const ScopedEnv desktop{{"XDG_CURRENT_DESKTOP", "GNOME"}, {"GSETTINGS_BACKEND", "memory"}};
    GSettings* settings = g_settings_new("org.gnome.system.proxy");
    GSettings* http = g_settings_new("org.gnome.system.proxy.http");
    g_settings_set_string(settings, "mode", "manual");
    g_settings_set_string(http, "host", "127.0.0.1");
    g_settings_set_int(http, "port", proxy.Port());
    g_settings_set_boolean(http, "use-authentication", TRUE);
    g_settings_set_string(http, "authentication-user", kUser);
    g_settings_set_string(http, "authentication-password", kPassword);
    const auto reports = Download(type, ServiceUrl(false), {});
    g_object_unref(http);
    g_object_unref(settings);

    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().code, DL_CODE_SUCCESS) << reports.back().value << " " << reports.back().text;
    EXPECT_EQ(dltest::Md5sum(out / "setup.exe"), digest);
    EXPECT_GE(static_cast<size_t>(proxy.RequestsFor(kServiceHost)), Service(false).Log().size());
}

INSTANTIATE_TEST_SUITE_P(Types, DesktopProxiedDownloadTest, ::testing::Values(1, 3, 2),
                         [](const auto& info) { return std::string(TypeName(info.param)); });

}  // namespace
