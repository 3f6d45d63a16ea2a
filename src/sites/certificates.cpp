#include "sites/certificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "platform/files.h"
#include "platform/system.h"

namespace kestrune::sites {
namespace {

// One deleter type serves all three unique_ptr aliases, choosing the matching release call by
// overload.
struct Free {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(X509* p) const { X509_free(p); }
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using Key = std::unique_ptr<EVP_PKEY, Free>;
using Cert = std::unique_ptr<X509, Free>;
using File = std::unique_ptr<std::FILE, Free>;

Key newKey() { return Key(EVP_EC_gen("P-256")); }

// The context names both issuer and subject so that "hash" and "keyid:always" can be computed from
// their keys. The subject's public key must therefore be set before any extension is added.
bool addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) return false;
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

// With a null issuer the certificate is self-signed: its issuer name is its own subject and it is
// signed with key.
Cert makeCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, bool authority) {
    Cert cert(X509_new());
    if (!cert) return nullptr;
    // Version value 2 means an X.509 v3 certificate, which extensions require.
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // Clearing the top bit keeps the 128-bit serial a positive ASN.1 integer.
    serial[0] &= 0x7F;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    // Starting validity a day back keeps the certificate accepted by a clock that runs slightly
    // behind.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -24L * 3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3650L * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Kestrune stand-in sites"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509* signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    // The CA gets a subject key identifier here, which the server certificate's authority key
    // identifier later copies through keyid:always.
    bool ok = addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    if (authority) {
        ok = ok && addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE") &&
             addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        ok = ok && addExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always") &&
             addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE") &&
             addExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature") &&
             addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth") &&
             addExtension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    }
    // A failed extension or signature yields nullptr; cert is freed by its deleter.
    if (!ok || !X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256())) return nullptr;
    return cert;
}

bool writeCert(const std::string& path, X509* cert) {
    File f(std::fopen(path.c_str(), "wb"));
    return f && PEM_write_X509(f.get(), cert) == 1;
}

bool writeKey(const std::string& path, EVP_PKEY* key) {
    File f(std::fopen(path.c_str(), "wb"));
    if (!f) return false;
    // Runs after the file exists but before the key is written into it.
    platform::keepFilePrivate(path);
    return PEM_write_PrivateKey(f.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
}

// The kept files are usable: both certificates load, the key loads, and the
// server certificate is signed by the CA and valid for a while yet.
bool usable(const CertificateFiles& files) {
    File caf(std::fopen(files.caFile.c_str(), "rb"));
    File cf(std::fopen(files.certFile.c_str(), "rb"));
    File kf(std::fopen(files.keyFile.c_str(), "rb"));
    if (!caf || !cf || !kf) return false;
    Cert ca(PEM_read_X509(caf.get(), nullptr, nullptr, nullptr));
    Cert cert(PEM_read_X509(cf.get(), nullptr, nullptr, nullptr));
    Key key(PEM_read_PrivateKey(kf.get(), nullptr, nullptr, nullptr));
    if (!ca || !cert || !key) return false;
    EVP_PKEY* caKey = X509_get0_pubkey(ca.get());
    // Checks that the server certificate's signature verifies against the CA's public key.
    if (!caKey || X509_verify(cert.get(), caKey) != 1) return false;
    if (X509_check_private_key(cert.get(), key.get()) != 1) return false;
    // Both certificates must stay valid for at least seven more days, or a fresh set is made.
    time_t soon = time(nullptr) + 7L * 24 * 3600;
    return X509_cmp_time(X509_get0_notAfter(cert.get()), &soon) > 0 &&
           X509_cmp_time(X509_get0_notAfter(ca.get()), &soon) > 0;
}

}  // namespace

std::optional<CertificateFiles> prepareCertificates(const std::string& dir, bool reuse, std::string* error) {
    auto fail = [&](const char* what) -> std::optional<CertificateFiles> {
        if (error) *error = std::string(what) + " (" + dir + ")";
        return std::nullopt;
    };
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return fail("cannot create the certificate directory");
    platform::keepFolderPrivate(dir);
    CertificateFiles files{dir + "/ca.pem", dir + "/server.pem", dir + "/server-key.pem"};
    // Two demo runs starting at once must not each write half a set: the
    // second waits, then finds the first one's files usable.
    const int lockFd =
        platform::openFile(dir + "/.lock", platform::forReading | platform::forWriting | platform::createIfMissing);
    // Every failure returns through fail, which sets error (when given) to the message plus the
    // directory.
    if (lockFd < 0) return fail("cannot open the certificate lock");
    platform::lockExclusive(lockFd);
    struct Unlock {
        int fd;
        // Closes the lock file on every return, including the early reuse return.
        ~Unlock() { platform::closeFile(fd); }
    } unlock{lockFd};
    // Without reuse, or when any file is missing, unreadable, mismatched or expiring, every file
    // is rewritten.
    if (reuse && usable(files)) return files;

    Key caKey = newKey();
    Key serverKey = newKey();
    if (!caKey || !serverKey) return fail("cannot make an EC key");
    Cert ca = makeCertificate(caKey.get(), "Kestrune stand-in CA", nullptr, nullptr, true);
    if (!ca) return fail("cannot make the CA certificate");
    Cert server = makeCertificate(serverKey.get(), "127.0.0.1", ca.get(), caKey.get(), false);
    if (!server) return fail("cannot make the server certificate");
    // The key first: a reader that finds a new certificate finds its key too.
    if (!writeKey(files.keyFile, serverKey.get()) || !writeCert(files.certFile, server.get()) ||
        !writeCert(files.caFile, ca.get()))
        return fail("cannot write the certificate files");
    return files;
}

}  // namespace kestrune::sites
