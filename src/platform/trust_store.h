#pragma once
#include <array>
#include <string>
#include <string_view>

namespace platform {

// The certificates this system trusts for TLS, as libcurl takes them: a bundle file of PEM
// certificates, a folder of certificates named by their subject hash (several folders joined
// with ':'), either, both, or nothing at all.
struct TrustStore {
    std::string file;
    std::string folder;

    bool Found() const { return !file.empty() || !folder.empty(); }
};

// The bundle files of the major distributions, looked at in this order.
inline constexpr std::array<std::string_view, 8> kDistributionBundleFiles = {
    "/etc/ssl/certs/ca-certificates.crt",                 // Debian, Ubuntu, Arch, Gentoo, Alpine
    "/etc/pki/tls/certs/ca-bundle.crt",                   // Fedora, RHEL and their rebuilds
    "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",  // the same, where the older name is gone
    "/etc/ssl/ca-bundle.pem",                             // openSUSE, SLES
    "/etc/pki/tls/cacert.pem",                            // OpenELEC, LibreELEC
    "/etc/ssl/cert.pem",                                  // Alpine, Void, the BSD heritage
    "/etc/ca-certificates/extracted/tls-ca-bundle.pem",   // Arch, where the link above is missing
    "/var/lib/ca-certificates/ca-bundle.pem",             // openSUSE, the same
};

// The folders of the same distributions in which certificates sit under their subject hash.
inline constexpr std::array<std::string_view, 3> kDistributionCertificateFolders = {
    "/etc/ssl/certs",                // Debian, Ubuntu, Arch, Gentoo, Alpine, openSUSE
    "/etc/pki/tls/certs",            // Fedora, RHEL, where hashed certificates were added
    "/var/lib/ca-certificates/pem",  // openSUSE, where the link above is missing
};

// Looks for the trust store now. The environment comes first, as OpenSSL's own tools read it:
// SSL_CERT_FILE when it names a readable file, SSL_CERT_DIR (':'-separated, as OpenSSL takes
// it) for those of its folders that exist. What the environment names is the whole answer, so
// that a user who points at a bundle of their own trusts that bundle alone. Otherwise: the
// first readable file of kDistributionBundleFiles and the first folder of
// kDistributionCertificateFolders that holds hash-named certificates.
TrustStore FindTrustStore();

// The store of this process: looked for on the first call (from any thread), and the same
// answer ever after, whatever the environment says by then.
const TrustStore& SystemTrustStore();

// Of `schemes`, libcurl's comma-separated protocol list, those a transfer may use with
// `store`: all of them when the store holds something, all but https when it holds nothing,
// so that a transfer that could not check its server fails instead of going unchecked.
std::string SchemesVerifiableWith(const TrustStore& store, std::string_view schemes);

}  // namespace platform
