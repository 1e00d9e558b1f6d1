#pragma once
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "support/temp_dir.h"

namespace testsupport {

// A self-signed certificate for 127.0.0.1 (its name and its address) and its key, made with
// the openssl command-line tool. As its own issuer it is also the CA bundle that trusts it.
struct Certificate {
    std::string cert;
    std::string key;
};

inline Certificate MakeSelfSignedCertificate(const TempDir& dir) {
    Certificate c{dir / "cert.pem", dir / "key.pem"};
    const std::string command =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 -subj /CN=127.0.0.1 "
        "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
        c.key + "' -out '" + c.cert + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl could not make a certificate");
    return c;
}

// A folder `dir`/`name` that holds the certificates of `bundle` as the systems' certificate
// folders do: under the hash of their subject (openssl rehash), where a TLS library looks a
// certificate's issuer up by name.
inline std::string MakeHashedFolder(const TempDir& dir, const std::string& name, const std::string& bundle) {
    const std::string folder = dir / name;
    const std::string command = "mkdir '" + folder + "' && cp '" + bundle + "' '" + folder +
                                "/trusted.pem' && openssl rehash '" + folder + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl could not hash " + folder);
    return folder;
}

}  // namespace testsupport
