// A run on a system without trusted certificates says so once on its diagnostic channel; a
// run that found them says nothing of the kind.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "support/temp_dir.h"
#include "support/without_trust_store.h"

namespace {

using testsupport::ScopedEnv;
using testsupport::TempDir;

constexpr int kExitNoDisplay = 2;
constexpr const char* kNotice = "no trusted certificates found";

// Runs the installer after `prefix` and returns its exit code and standard error.
std::pair<int, std::string> RunInstaller(const std::string& prefix) {
    const std::string command = prefix + "'" + INSTALLER_PATH + "' 2>&1 >/dev/null </dev/null";
    std::string text;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return {-1, text};
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    const int status = ::pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

int Occurrences(const std::string& text, const std::string& what) {
    int count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

TEST(TrustStoreNotice, SaidOnceWhenTheSystemHasNoTrustedCertificates) {
    const std::string withoutStore = testsupport::WithoutTrustStorePrefix();
    if (withoutStore.empty()) GTEST_SKIP() << "this system allows no user and mount namespace";
    // A run of its own that ends at the missing display, its state in a folder of the test.
    TempDir state;
    ScopedEnv env{{"ZENTRAVO_INSTANCE_SCOPE", "trust-notice-" + std::to_string(::getpid())},
                  {"XDG_RUNTIME_DIR", state.path()},
                  {"XDG_DATA_HOME", state / "data"},
                  {"XDG_CONFIG_HOME", state / "config"},
                  {"XDG_CACHE_HOME", state / "cache"},
                  {"APPDATA", std::nullopt},
                  {"DISPLAY", std::nullopt},
                  {"WAYLAND_DISPLAY", std::nullopt},
                  {"SSL_CERT_FILE", std::nullopt},
                  {"SSL_CERT_DIR", std::nullopt}};

    const auto [codeWithout, without] = RunInstaller(withoutStore);
    EXPECT_EQ(codeWithout, kExitNoDisplay) << without;
    EXPECT_EQ(Occurrences(without, kNotice), 1) << without;

    const auto [codeWith, with] = RunInstaller("");
    EXPECT_EQ(codeWith, kExitNoDisplay) << with;
    EXPECT_EQ(Occurrences(with, kNotice), 0) << with;
}

}  // namespace
