// --demo: the stand-in sites on their fixed loopback ports, so the program can
// be tried without the real sites.
#pragma once

#include <memory>
#include <set>
#include <string>

#include "sources/session.h"

namespace kestrune::sites {
class StandInSites;
}

namespace kestrune::cli {

class DemoSites {
public:
    // Serves the stand-in sites on 127.0.0.1, ports 47801-47806, and points
    // every root of session not in `given` at them; their CA is trusted. A port where a
    // stand-in site already answers (another --demo run, kestrune-sites) is
    // used as it is. nullptr, with error set to one line, when a port is held
    // by anything else.
    static std::unique_ptr<DemoSites> start(sources::Session& session, const std::set<sources::SiteRoot>& given,
                                            std::string& error);
    ~DemoSites();

private:
    DemoSites() = default;
    std::unique_ptr<sites::StandInSites> sites_;
};

}  // namespace kestrune::cli
