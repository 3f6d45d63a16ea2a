// What one run of the program works with: the active book-source
// descriptors, the site roots, the folder the user's descriptors come from,
// and what the window is to be told once.
// The program makes one at its start and hands it down to whatever asks a
// site for something; nothing of it lives anywhere else.
//
// Any thread may use a session (a background task reads descriptors while
// the 书源设置 dialog changes a root). A descriptor once made active stays
// alive as long as the session: a task that looked one up keeps using it
// while another set replaces it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sources/site_descriptor.h"
#include "sources/site_roots.h"
#include "sources/site_settings.h"

namespace kestrune::sources {

class Session {
public:
    // The built-in descriptors at their built-in roots.
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // ---- descriptors -----------------------------------------------------------

    // The source at index (0, 1, 2, then added ones), or nullptr.
    const SiteDescriptor* site(int source) const;
    int siteCount() const;

    // Reads the .toml files of dir (name order; a missing folder holds none)
    // and makes them active over the built-ins, setting the roots they give.
    // On a fault nothing changes and the one line is returned.
    std::optional<std::string> loadUserSites(const std::string& dir);
    // Back to the built-ins alone, their roots forgotten.
    void useBuiltinSites();
    // The folder the user's descriptors were last read from (loadUserSites),
    // where a change the user makes is stored; before any was read,
    // userSitesDirectory().
    std::string userSitesDirectoryInUse() const;

    // ---- roots -------------------------------------------------------------------

    SiteRoots& roots() { return roots_; }
    const SiteRoots& roots() const { return roots_; }
    // The current value of a site's root, and of its files' root.
    std::string root(const SiteDescriptor& site) const { return roots_.value(site.rootName); }
    std::string fileRoot(const SiteDescriptor& site) const { return roots_.value(site.file.rootName); }

    // Whether url is a stand-in site's address: a built-in root that points
    // at loopback, or one the stand-in sites serve in this run.
    bool isStandInRoot(std::string_view url) const;
    // Records url as the address of a stand-in site serving in this run (--demo).
    void noteStandInRoot(std::string_view url);

    // ---- what the window tells once ----------------------------------------------

    // A fault of the user's descriptors or roots.toml, kept for the window,
    // which shows it once (take gives it once, then nullopt).
    void keepSitesFault(std::string fault);
    std::optional<std::string> takeSitesFault();
    // The moves of this run's start (moveRootsOutOfCopies), for 书源设置.
    void keepMovedRoots(std::vector<MovedRoots> moved);
    std::vector<MovedRoots> takeMovedRoots();

private:
    struct State;
    std::unique_ptr<State> state_;
    SiteRoots roots_;
};

}  // namespace kestrune::sources
