#pragma once
#include <cstdlib>
#include <set>
#include <string>

#include "platform/trust_store.h"

namespace testsupport {

// A shell command prefix that runs a program on this system as if it had no trust store: in
// a user and mount namespace of its own, where an empty file system covers the folder of
// every distribution bundle file and every distribution certificate folder. Everything else,
// the tests' own files and the loopback network included, stays as it is. Empty when this
// system allows no such namespace (a container whose seccomp profile forbids it).
inline std::string WithoutTrustStorePrefix() {
    static const bool available = std::system("unshare --user --map-root-user --mount true >/dev/null 2>&1") == 0;
    if (!available) return {};
    std::set<std::string> hidden;
    for (const std::string_view file : platform::kDistributionBundleFiles) {
        hidden.insert(std::string(file.substr(0, file.rfind('/'))));
    }
    for (const std::string_view folder : platform::kDistributionCertificateFolders) hidden.emplace(folder);
    // A folder mounted over hides the folders below it, which are then left alone.
    std::string script = "for p in";
    for (const std::string& folder : hidden) script += " " + folder;
    script += "; do if [ -d \"$p\" ]; then mount -t tmpfs tmpfs \"$p\" || exit 97; fi; done; exec \"$@\"";
    return "unshare --user --map-root-user --mount sh -c '" + script + "' without-trust-store ";
}

}  // namespace testsupport
