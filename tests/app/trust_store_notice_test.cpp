// A run on a system without trusted certificates says so once on its diagnostic channel; a
// run that found them says nothing of the kind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "support/command_output.h"
#include "support/temp_dir.h"
#include "support/without_trust_store.h"

namespace {

using testsupport::ScopedEnv;
using testsupport::TempDir;

constexpr int kExitNoDisplay = 2;
constexpr const char* kNotice = "no trusted certificates found";

// Runs the installer after `prefix`; its output is the installer's standard error.
testsupport::CommandOutput RunInstaller(const std::string& prefix) {
    return testsupport::RunCommand(prefix + "'" + INSTALLER_PATH + "' 2>&1 >/dev/null </dev/null");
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
    ScopedEnv env{
        {"XDG_RUNTIME_DIR", state.path()},   {"XDG_DATA_HOME", state / "data"}, {"XDG_CONFIG_HOME", state / "config"},
        {"XDG_CACHE_HOME", state / "cache"}, {"APPDATA", std::nullopt},         {"DISPLAY", std::nullopt},
        {"WAYLAND_DISPLAY", std::nullopt},   {"SSL_CERT_FILE", std::nullopt},   {"SSL_CERT_DIR", std::nullopt}};

    const testsupport::CommandOutput without = RunInstaller(withoutStore);
    EXPECT_EQ(without.exitCode, kExitNoDisplay) << without.output;
    EXPECT_EQ(Occurrences(without.output, kNotice), 1) << without.output;

    const testsupport::CommandOutput with = RunInstaller("");
    EXPECT_EQ(with.exitCode, kExitNoDisplay) << with.output;
    EXPECT_EQ(Occurrences(with.output, kNotice), 0) << with.output;
}

}  // namespace
