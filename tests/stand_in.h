// The stand-in sites for a test: started on ports the OS chooses, with the
// program pointed at them, or named on a child program's command line.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "http/transport.h"
#include "sites/stand_in_sites.h"
#include "sources/site_roots.h"
#include "support/test_session.h"

namespace kestrune::testing {

// Points every built-in site root of session (the test program's unless
// given) at sites and trusts their CA. (The stand-in no built-in source
// knows, source3, has a root only where its descriptor file is read.)
inline void pointRootsAt(const sites::StandInSites& sites, sources::Session& session = testSession()) {
    for (const auto& [name, url] : sites.roots())
        if (const auto root = sources::siteRootNamed(name)) session.roots().set(*root, url);
    http::addExtraCaFile(sites.caFile());
}

// Starts the stand-in sites; a failure ends the test program (nothing after
// it could run).
inline std::unique_ptr<sites::StandInSites> startStandInSites(const sites::Options& options = {}) {
    std::string error;
    auto started = sites::StandInSites::start(options, &error);
    if (!started) {
        ADD_FAILURE() << "stand-in sites did not start: " << error;
        std::abort();
    }
    return started;
}

// The stand-in sites on the fixed demo ports with the demo certificates, as
// `kestrune --demo` and `kestrune-sites` serve them; null, with the reason in
// error, when they cannot start there (a port is taken).
inline std::unique_ptr<sites::StandInSites> startOnDemoPorts(std::string* error) {
    sites::Options options;
    options.portBase = sites::kDemoPortBase;
    options.certificateDir = sites::demoCertificateDir();
    options.reuseCertificates = true;
    return sites::StandInSites::start(options, error);
}

// Whether a suite's stand-in sites take over the test session's site roots.
enum class Roots { kept, pointed };

// A fixture whose tests share one start of the stand-in sites, stopped when
// the suite ends; with Roots::pointed every site root of the test session
// points at them and their CA is trusted.
template <Roots roots>
class StandInSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sites_ = startStandInSites();
        if constexpr (roots == Roots::pointed) pointRootsAt(*sites_);
    }
    static void TearDownTestSuite() { sites_.reset(); }

    static inline std::unique_ptr<sites::StandInSites> sites_;
};

// --root NAME=URL for every built-in site root (with a trailing "/", which
// the program drops) and --ca-file: the same for a child program.
inline std::vector<std::string> rootOptions(const sites::StandInSites& sites) {
    std::vector<std::string> out;
    for (const auto& [name, url] : sites.roots()) {
        if (!sources::siteRootNamed(name)) continue;
        out.push_back("--root");
        out.push_back(name + "=" + url + "/");
    }
    out.push_back("--ca-file");
    out.push_back(sites.caFile());
    return out;
}

}  // namespace kestrune::testing
