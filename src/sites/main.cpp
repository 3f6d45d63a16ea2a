// kestrune-sites: the stand-in book-source sites as a server of their own.
//
//   kestrune-sites [--port-base P] [--update-versions V1,V2,...] [--changed-layout PARTS]
//
// Prints one NAME=URL line per site and ca-file=PATH, then serves until
// SIGINT or SIGTERM. --update-versions sets the versions the update page
// publishes (default 1.2,1.25; an empty list publishes none). On the demo ports (the default) the CA is kept in the
// demo cache so `kestrune --demo` and every later run trust the same one.
// --changed-layout serves the named parts of the markup as after a redesign
// ("all", or a comma-separated list such as source0.cover,source2.rar-link;
// --help lists them), so `kestrune check-sources` has something to find.
#include "platform/system.h"
#include "sites/stand_in_sites.h"
#include "text/gbk.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr const char* kUsage =
    "kestrune-sites [--port-base P] [--update-versions V1,V2,...] [--changed-layout all|PART,PART,...]";

// "a,b" -> {"a", "b"}; "" -> none.
std::vector<std::string> commaList(const std::string& text) {
    std::vector<std::string> out;
    if (text.empty()) return out;
    std::size_t start = 0;
    for (std::size_t comma; (comma = text.find(',', start)) != std::string::npos; start = comma + 1)
        out.push_back(text.substr(start, comma - start));
    out.push_back(text.substr(start));
    return out;
}

// "1.2,1.3" -> {"1.2", "1.3"} (GBK); "" -> none.
std::vector<std::string> versionList(const std::string& utf8) {
    std::vector<std::string> out;
    for (const std::string& version : commaList(utf8)) out.push_back(kestrune::text::gbkFromUtf8(version));
    return out;
}

int usage(const char* reason) {
    std::fprintf(stderr, "kestrune-sites: %s\nusage: %s\n", reason, kUsage);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace kestrune::sites;
    int portBase = kDemoPortBase;
    std::optional<std::vector<std::string>> updateVersions;
    std::set<std::string> changedParts;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::printf(
                "Usage: %s\n"
                "Serves the stand-in book-source sites on 127.0.0.1, prints one NAME=URL line a\n"
                "site and ca-file=PATH, then serves until stopped (SIGINT or SIGTERM).\n"
                "\n"
                "Options:\n"
                "  --port-base P            the first site's port, the others after it (default\n"
                "                           %d: the demo ports, whose certificates are kept in\n"
                "                           $XDG_CACHE_HOME/kestrune/demo for kestrune --demo)\n"
                "  --update-versions V1,... the versions the update page lists (default 1.2,1.25;\n"
                "                           an empty list: none)\n"
                "  --changed-layout PARTS   serves these parts of the markup as after a redesign:\n"
                "                           all, or a comma-separated list of the parts below\n"
                "  -h, --help               prints this and exits\n"
                "\n"
                "Layout parts:",
                kUsage, kDemoPortBase);
            // One line a site: the parts share their site's prefix.
            std::string site;
            for (const std::string& part : StandInSites::layoutParts()) {
                const std::string prefix = part.substr(0, part.find('.'));
                std::printf("%s %s", prefix == site ? "" : "\n ", part.c_str());
                site = prefix;
            }
            std::printf("\n");
            return 0;
        }
        if (arg == "--update-versions" && i + 1 < argc) {
            updateVersions = versionList(argv[++i]);
            continue;
        }
        if (arg.rfind("--update-versions=", 0) == 0) {
            updateVersions = versionList(arg.substr(18));
            continue;
        }
        if (arg == "--changed-layout" || arg.rfind("--changed-layout=", 0) == 0) {
            if (arg == "--changed-layout" && i + 1 >= argc) return usage("--changed-layout takes all or PART,...");
            const std::string list = arg == "--changed-layout" ? argv[++i] : arg.substr(17);
            changedParts.clear();
            for (const std::string& part : commaList(list)) {
                if (part == "all") {
                    changedParts.insert(StandInSites::layoutParts().begin(), StandInSites::layoutParts().end());
                } else {
                    changedParts.insert(part);
                }
            }
            continue;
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
        if (value.empty() || *end || p < 1 || p > 65535 - (kSiteCount - 1)) return usage("bad port base");
        portBase = static_cast<int>(p);
    }

    // Before the servers' threads start: they must not take the signals.
    kestrune::platform::prepareForStopRequest();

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
    if (updateVersions) sites->setUpdateVersions(*updateVersions);
    if (!sites->setChangedLayoutParts(changedParts)) return usage("--changed-layout: unknown part (see --help)");
    for (const std::string& name : StandInSites::names())
        std::printf("%s=%s\n", name.c_str(), sites->root(name).c_str());
    std::printf("ca-file=%s\n", sites->caFile().c_str());
    std::fflush(stdout);

    kestrune::platform::waitForStopRequest();
    sites->stop();
    return 0;
}
