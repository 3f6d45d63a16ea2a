#include "cli/demo_sites.h"

#include <functional>

#include "http/http_request.h"
#include "http/transport.h"
#include "platform/sockets.h"
#include "sites/stand_in_sites.h"
#include "sources/site_settings.h"

namespace kestrune::cli {

namespace {

int demoPort(sources::SiteRoot root) { return sites::kDemoPortBase + static_cast<int>(root); }

std::string demoRoot(sources::SiteRoot root) {
    const int port = demoPort(root);
    return (root == sources::SiteRoot::source2 ? std::string("https://") + platform::loopbackTlsHost() + ":"
                                               : std::string("http://127.0.0.1:")) +
           std::to_string(port);
}

bool someoneListens(int port) { return platform::someoneListens(port); }

// Whether the server on a demo port is a stand-in site: every answer of one
// carries "Server: kestrune-sites". Every stand-in answers plain HTTP but
// source2, which speaks TLS.
bool answersAsStandIn(int port) {
    const bool tls = port == demoPort(sources::SiteRoot::source2);
    http::HttpRequest request;
    request.url =
        (tls ? std::string("https://") + platform::loopbackTlsHost() + ":" : std::string("http://127.0.0.1:")) +
        std::to_string(port) + "/";
    request.timeoutSeconds = 5;
    const http::HttpResult result = http::httpRequest(request);
    return result.responseHeaders.find("\r\nServer: kestrune-sites\r\n") != std::string::npos;
}

// The window tells a stand-in's address from a real site's (演示书源).
void pointRootsAt(sources::Session& session, const std::set<sources::SiteRoot>& given,
                  const std::function<std::string(sources::SiteRoot)>& url) {
    for (sources::SiteRoot root : sources::kAllSiteRoots) {
        session.noteStandInRoot(url(root));
        if (!given.contains(root))
            session.roots().set(sources::siteRootName(root), url(root), sources::RootSource::commandLine, "--demo");
    }
}

}  // namespace

DemoSites::~DemoSites() = default;

std::unique_ptr<DemoSites> DemoSites::start(sources::Session& session, const std::set<sources::SiteRoot>& given,
                                            std::string& error) {
    const std::string certificateDir = sites::demoCertificateDir();

    // Look before binding: a server that set SO_REUSEPORT (cpp-httplib's
    // default) lets a second bind succeed and share its port, so binding
    // alone does not tell a held port. Stand-in sites already
    // serving there (another --demo run, kestrune-sites) share the cached CA
    // and are used as they are; anything else is in the way.
    // Every stand-in's port is looked at: the built-in roots' and the one
    // after them, where the site only a descriptor file names (source3) is
    // served. Stand-ins on the built-in roots' ports are enough to use: an
    // older kestrune-sites serves no source3.
    int listening = 0;
    bool trustingCachedCa = false;
    const int builtinPorts = static_cast<int>(sources::kAllSiteRoots.size());
    for (int port = sites::kDemoPortBase; port < sites::kDemoPortBase + sites::kSiteCount; ++port) {
        if (!someoneListens(port)) continue;
        if (port < sites::kDemoPortBase + builtinPorts) ++listening;
        if (!trustingCachedCa) trustingCachedCa = http::addExtraCaFile(certificateDir + "/ca.pem");
        if (!answersAsStandIn(port)) {
            error = "--demo: port " + std::to_string(port) + " is held by another program";
            return nullptr;
        }
    }
    if (listening == builtinPorts) {
        pointRootsAt(session, given, demoRoot);
        return std::unique_ptr<DemoSites>(new DemoSites);
    }

    sites::Options options;
    options.portBase = sites::kDemoPortBase;
    options.certificateDir = certificateDir;
    options.reuseCertificates = true;
    std::string startError;
    std::unique_ptr<DemoSites> demo(new DemoSites);
    demo->sites_ = sites::StandInSites::start(options, &startError);
    if (!demo->sites_) {
        error = "--demo: " + startError;
        return nullptr;
    }
    sites::StandInSites& started = *demo->sites_;
    http::addExtraCaFile(started.caFile());
    pointRootsAt(session, given,
                 [&started](sources::SiteRoot root) { return started.root(std::string(sources::siteRootName(root))); });
    return demo;
}

}  // namespace kestrune::cli
