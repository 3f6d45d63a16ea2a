// The stand-in CA: the server certificate verifies for 127.0.0.1 and
// localhost, and a kept set is reused while a fresh one is new.
#include "sites/certificates.h"
#include "sites_fixture.h"
#include "support/temporary_directory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace kestrune::sites::testing {
namespace {

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(Certificates, TheServerCertificateVerifiesForBothLoopbackNames) {
    const std::string root = sharedSites().root("source2");
    // The port is whatever follows the last ':' of the site's root, so a root ending in ":8443"
    // gives 8443.
    const std::string port = root.substr(root.rfind(':') + 1);
    for (const std::string host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        httplib::SSLClient client(host, std::stoi(port));
        // Only the fixture's CA is trusted, and with verification on, a certificate that does not
        // name the host fails the request.
        client.set_ca_cert_path(sharedSites().caFile().c_str());
        client.enable_server_certificate_verification(true);
        auto r = client.Get("/txt/Young/");
        ASSERT_TRUE(r) << httplib::to_string(r.error());
        EXPECT_EQ(r->status, 200);
    }
    // Without the CA the same server is refused.
    httplib::SSLClient stranger("127.0.0.1", std::stoi(port));
    // With no usable CA, verification cannot succeed, so Get yields an empty result.
    stranger.set_ca_cert_path("/nonexistent.pem");
    stranger.enable_server_certificate_verification(true);
    EXPECT_FALSE(stranger.Get("/txt/Young/"));
}

TEST(Certificates, AKeptSetIsReusedAndAFreshOneIsNew) {
    const kestrune::testing::TemporaryDirectory scratch("kestrune-ca");
    const std::string dir = (scratch.path / "demo").string();
    // With true, a second call on the same folder returns the same CA bytes; with false, the CA is
    // made anew.
    const auto first = prepareCertificates(dir, true);
    ASSERT_TRUE(first);
    const std::string ca = slurp(first->caFile);
    EXPECT_NE(ca.find("BEGIN CERTIFICATE"), std::string::npos);
    // The key file must carry no read permission for others.
    EXPECT_EQ(std::filesystem::status(first->keyFile).permissions() & std::filesystem::perms::others_read,
              std::filesystem::perms::none);
    const auto again = prepareCertificates(dir, true);
    ASSERT_TRUE(again);
    EXPECT_EQ(slurp(again->caFile), ca);
    const auto fresh = prepareCertificates(dir, false);
    ASSERT_TRUE(fresh);
    EXPECT_NE(slurp(fresh->caFile), ca);
}

}  // namespace
}  // namespace kestrune::sites::testing
