// The trust store of TLS: what the environment names, when it counts, the distributions'
// places otherwise, found once per process; and https left out when nothing was found.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/trust_store.h"
#include "support/certificates.h"
#include "support/temp_dir.h"

namespace {

using platform::TrustStore;
using testsupport::ScopedEnv;
using testsupport::TempDir;

// What each variable is set to; "{name}" stands for a place of the fixture.
struct FinderCase {
    const char* what;
    std::optional<std::string> certFile;
    std::optional<std::string> certDir;
    // The expected answer, or both null: the answer with neither variable set.
    const char* file;
    const char* folder;
};

class TrustStoreFinderTest : public ::testing::Test {
protected:
    // "{bundle}": a readable bundle; "{hashed}": a folder of hash-named certificates;
    // "{plain}": a folder without any; "{missing}": nothing there.
    std::string Expand(std::string text) const {
        const std::pair<std::string, std::string> places[] = {
            {"{bundle}", certificate.cert}, {"{hashed}", hashed}, {"{plain}", plain}, {"{missing}", dir / "gone"}};
        for (const auto& [name, path] : places) {
            for (size_t at; (at = text.find(name)) != std::string::npos;) text.replace(at, name.size(), path);
        }
        return text;
    }
    static TrustStore FindWith(const std::optional<std::string>& file, const std::optional<std::string>& folder) {
        ScopedEnv env{{"SSL_CERT_FILE", file}, {"SSL_CERT_DIR", folder}};
        return platform::FindTrustStore();
    }

    static std::string MakeFolder(const std::string& path) {
        std::filesystem::create_directory(path);
        return path;
    }

    TempDir dir;
    testsupport::Certificate certificate = testsupport::MakeSelfSignedCertificate(dir);
    std::string hashed = testsupport::MakeHashedFolder(dir, "hashed", certificate.cert);
    std::string plain = MakeFolder(dir / "plain");
};

TEST_F(TrustStoreFinderTest, WithoutTheVariablesTheDistributionsPlacesAreUsed) {
    const TrustStore store = FindWith(std::nullopt, std::nullopt);
    ASSERT_TRUE(store.Found()) << "this system has a bundle in a known place (package ca-certificates)";
    const auto& files = platform::kDistributionBundleFiles;
    const auto& folders = platform::kDistributionCertificateFolders;
    EXPECT_NE(std::find(files.begin(), files.end(), store.file), files.end()) << store.file;
    if (!store.folder.empty()) {
        EXPECT_NE(std::find(folders.begin(), folders.end(), store.folder), folders.end()) << store.folder;
    }
    // Set to nothing is the same as unset.
    const TrustStore empty = FindWith("", "");
    EXPECT_EQ(empty.file, store.file);
    EXPECT_EQ(empty.folder, store.folder);
}

TEST_F(TrustStoreFinderTest, TheEnvironmentCountsWhenWhatItNamesIsThere) {
    const TrustStore neither = FindWith(std::nullopt, std::nullopt);
    const FinderCase cases[] = {
        {"a readable bundle alone", "{bundle}", std::nullopt, "{bundle}", ""},
        {"a bundle and a folder", "{bundle}", "{hashed}", "{bundle}", "{hashed}"},
        {"a hashed folder alone", std::nullopt, "{hashed}", "", "{hashed}"},
        {"a named folder counts without hashed names", std::nullopt, "{plain}", "", "{plain}"},
        {"the missing folders of a list are left out", std::nullopt, "{missing}:{hashed}::{plain}", "",
         "{hashed}:{plain}"},
        {"a bundle beside a missing folder", "{bundle}", "{missing}", "{bundle}", ""},
        {"a folder beside a missing bundle", "{missing}", "{hashed}", "", "{hashed}"},
        {"a missing bundle is as unset", "{missing}", std::nullopt, nullptr, nullptr},
        {"a folder named as the bundle is as unset", "{plain}", std::nullopt, nullptr, nullptr},
        {"a missing folder is as unset", std::nullopt, "{missing}", nullptr, nullptr},
        {"a bundle named as the folder is as unset", std::nullopt, "{bundle}", nullptr, nullptr},
    };
    for (const FinderCase& c : cases) {
        SCOPED_TRACE(c.what);
        const auto expand = [this](const std::optional<std::string>& v) {
            return v ? std::optional<std::string>(Expand(*v)) : std::nullopt;
        };
        const TrustStore found = FindWith(expand(c.certFile), expand(c.certDir));
        if (c.file == nullptr) {
            EXPECT_EQ(found.file, neither.file);
            EXPECT_EQ(found.folder, neither.folder);
        } else {
            // What the environment names is the whole answer: no place of the distribution
            // is added to it.
            EXPECT_EQ(found.file, Expand(c.file));
            EXPECT_EQ(found.folder, Expand(c.folder));
        }
    }
}

// The first call finds the store, from whichever thread comes first; every later call gets
// that same answer, whatever the environment says by then.
TEST_F(TrustStoreFinderTest, TheProcessStoreIsFoundOnce) {
    std::vector<const TrustStore*> seen(8, nullptr);
    {
        ScopedEnv env{{"SSL_CERT_FILE", certificate.cert}, {"SSL_CERT_DIR", std::nullopt}};
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (auto& slot : seen) {
            threads.emplace_back([&go, &slot] {
                while (!go.load()) std::this_thread::yield();
                slot = &platform::SystemTrustStore();
            });
        }
        go = true;
        for (auto& t : threads) t.join();
    }
    for (const TrustStore* store : seen) EXPECT_EQ(store, seen.front());
    const TrustStore first = *seen.front();
    ScopedEnv changed{{"SSL_CERT_FILE", std::nullopt}, {"SSL_CERT_DIR", hashed}};
    ASSERT_EQ(platform::FindTrustStore().folder, hashed);
    EXPECT_EQ(platform::SystemTrustStore().file, first.file);
    EXPECT_EQ(platform::SystemTrustStore().folder, first.folder);
}

TEST(TrustStoreSchemesTest, HttpsIsLeftOutOnlyWithoutAStore) {
    const struct {
        TrustStore store;
        const char* schemes;
        const char* want;
    } cases[] = {
        {{"/bundle.pem", ""}, "http,https,file", "http,https,file"},
        {{"", "/certs"}, "http,https", "http,https"},
        {{"/bundle.pem", "/certs"}, "https", "https"},
        {{}, "http,https,file", "http,file"},
        {{}, "http,https", "http"},
        {{}, "HTTPS,http", "http"},
        {{}, "https,http,https", "http"},
        {{}, "http,file", "http,file"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::SchemesVerifiableWith(c.store, c.schemes), c.want)
            << c.schemes << " with file \"" << c.store.file << "\", folder \"" << c.store.folder << "\"";
    }
}

}  // namespace
