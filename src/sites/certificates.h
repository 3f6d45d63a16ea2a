// The certificate authority and the server certificate of the stand-in
// 久久小说 site (HTTPS): EC P-256 keys, the server certificate naming
// 127.0.0.1 and localhost, signed by the CA. The caller hands the CA file to
// the program as an extra trusted certificate.
#pragma once

#include <optional>
#include <string>

namespace kestrune::sites {

struct CertificateFiles {
    std::string caFile;    // ca.pem
    std::string certFile;  // server.pem
    std::string keyFile;   // server-key.pem (mode 0600)
};

// Writes a new CA and server certificate into dir (created, mode 0700, when
// missing). With reuse, files already there that load and have not expired
// are kept, so runs that share dir trust the same CA. nullopt (and error set)
// on failure.
std::optional<CertificateFiles> prepareCertificates(const std::string& dir, bool reuse, std::string* error = nullptr);

}  // namespace kestrune::sites
