// kestrune-sites: the stand-in book-source sites as a server of their own.
//
//   kestrune-sites [--port-base P]
//
// Prints one NAME=URL line per site and ca-file=PATH, then serves until
// SIGINT or SIGTERM. On the demo ports (the default) the CA is kept in the
// demo cache so `kestrune --demo` and every later run trust the same one.
#include "sites/stand_in_sites.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <pthread.h>

namespace {

int usage(const char* reason) {
    std::fprintf(stderr, "kestrune-sites: %s\nusage: kestrune-sites [--port-base P]\n", reason);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace kestrune::sites;
    int portBase = kDemoPortBase;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::printf("usage: kestrune-sites [--port-base P]\n");
            return 0;
        }
        std::string value;
        if (arg == "--port-base" && i + 1 < argc)
            value = argv[++i];
        else if (arg.rfind("--port-base=", 0) == 0)
            value = arg.substr(12);
        else
            return usage(("unknown argument: " + arg).c_str());
        char* end = nullptr;
        const long p = std::strtol(value.c_str(), &end, 10);
        if (value.empty() || *end || p < 1 || p > 65535 - 4) return usage("bad port base");
        portBase = static_cast<int>(p);
    }

    // The servers' threads inherit this mask, so the signals reach sigwait.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    Options options;
    options.portBase = portBase;
    if (portBase == kDemoPortBase) {
        options.certificateDir = demoCertificateDir();
        options.reuseCertificates = true;
    }
    std::string error;
    auto sites = StandInSites::start(options, &error);
    if (!sites) {
        std::fprintf(stderr, "kestrune-sites: %s\n", error.c_str());
        return 1;
    }
    for (const std::string& name : StandInSites::names())
        std::printf("%s=%s\n", name.c_str(), sites->root(name).c_str());
    std::printf("ca-file=%s\n", sites->caFile().c_str());
    std::fflush(stdout);

    int received = 0;
    sigwait(&signals, &received);
    sites->stop();
    return 0;
}
