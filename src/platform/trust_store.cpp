#include "platform/trust_store.h"

#include <dirent.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>

#include "platform/file_system.h"
#include "platform/text.h"

namespace platform {
namespace {

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool ReadableFile(const std::string& path) { return FileExists(path) && ::access(path.c_str(), R_OK) == 0; }

// The entries of a `separator`-separated list for which `keep` holds, in the same form.
template <typename Predicate>
std::string KeepEntries(std::string_view list, char separator, Predicate keep) {
    std::string kept;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(separator, start);
        if (end == std::string_view::npos) end = list.size();
        const std::string entry(list.substr(start, end - start));
        if (!entry.empty() && keep(entry)) {
            if (!kept.empty()) kept += separator;
            kept += entry;
        }
        start = end + 1;
    }
    return kept;
}

// The name OpenSSL looks a certificate up by: eight hexadecimal digits of the subject's hash,
// a dot, and a number that tells certificates with the same hash apart ("5ad8a5d6.0").
bool IsHashName(const char* name) {
    int i = 0;
    for (; i < 8; ++i) {
        if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
    }
    if (name[i++] != '.' || !std::isdigit(static_cast<unsigned char>(name[i]))) return false;
    for (; name[i] != '\0'; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
    }
    return true;
}

// A folder OpenSSL can look certificates up in: one that holds at least one hash name. The
// same folder on some distributions holds only the bundle, which the folder lookup ignores.
bool HoldsHashedCertificates(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return false;
    bool found = false;
    while (const dirent* entry = ::readdir(dir)) {
        if (IsHashName(entry->d_name)) {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

}  // namespace

TrustStore FindTrustStore() {
    TrustStore fromEnvironment;
    if (const std::string file = Variable("SSL_CERT_FILE"); ReadableFile(file)) fromEnvironment.file = file;
    fromEnvironment.folder =
        KeepEntries(Variable("SSL_CERT_DIR"), ':', [](const std::string& folder) { return DirectoryExists(folder); });
    if (fromEnvironment.Found()) return fromEnvironment;

    TrustStore known;
    for (const std::string_view file : kDistributionBundleFiles) {
        if (ReadableFile(std::string(file))) {
            known.file = file;
            break;
        }
    }
    for (const std::string_view folder : kDistributionCertificateFolders) {
        if (HoldsHashedCertificates(std::string(folder))) {
            known.folder = folder;
            break;
        }
    }
    return known;
}

const TrustStore& SystemTrustStore() {
    static const TrustStore store = FindTrustStore();
    return store;
}

std::string SchemesVerifiableWith(const TrustStore& store, std::string_view schemes) {
    if (store.Found()) return std::string(schemes);
    return KeepEntries(schemes, ',', [](const std::string& scheme) { return !EqualsIgnoreCase(scheme, "https"); });
}

}  // namespace platform
