// The session a test program works in. The program makes one session at its
// start and hands it down; the tests of one test program share this one in
// the same way: pointRootsAt points its roots, and the windows and the
// in-memory window of the tests work in it unless they are given another.
//
// The shorthands below read and change it under the names the tests use for
// the roots and the sources they run against. They are the tests' own: the
// program keeps no such state outside a session.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sources/engine.h"
#include "sources/session.h"
#include "sources/site_flows.h"

namespace kestrune::testing {

inline sources::Session& testSession() {
    static sources::Session session;
    return session;
}

}  // namespace kestrune::testing

namespace kestrune::sources {

inline std::string siteRoot(SiteRoot root) { return testing::testSession().roots().value(root); }
inline std::string namedSiteRoot(std::string_view name) { return testing::testSession().roots().value(name); }
inline void setSiteRoot(SiteRoot root, std::string_view url) { testing::testSession().roots().set(root, url); }
inline void setNamedSiteRoot(std::string_view name, std::string_view url) {
    testing::testSession().roots().set(name, url);
}
inline void resetSiteRoots() { testing::testSession().roots().reset(); }
inline const SiteDescriptor* site(int source) { return testing::testSession().site(source); }
inline int siteCount() { return testing::testSession().siteCount(); }
inline std::optional<std::string> loadUserSites(const std::string& dir) {
    return testing::testSession().loadUserSites(dir);
}
inline void useBuiltinSites() { testing::testSession().useBuiltinSites(); }
inline void keepMovedRoots(std::vector<MovedRoots> moved) { testing::testSession().keepMovedRoots(std::move(moved)); }
inline std::vector<MovedRoots> takeMovedRoots() { return testing::testSession().takeMovedRoots(); }
inline bool isStandInRoot(std::string_view url) { return testing::testSession().isStandInRoot(url); }

// By the index of a source of the test session (nothing for one it lacks).
inline std::optional<std::string> categoryAddress(int source, int category) {
    const SiteDescriptor* s = site(source);
    return s != nullptr ? categoryAddress(testing::testSession(), *s, category) : std::nullopt;
}
inline std::string listingPageAddress(int source, const std::string& categoryAddress, const std::string& pageText) {
    const SiteDescriptor* s = site(source);
    return s != nullptr ? listingPageAddress(*s, categoryAddress, pageText) : std::string();
}
inline long long categoryPageCount(int source, const std::string& page) {
    const SiteDescriptor* s = site(source);
    return s != nullptr ? categoryPageCount(*s, page, testing::testSession().root(*s)) : 0;
}
inline std::optional<std::string> findCoverAddress(int source, const std::string& page) {
    const SiteDescriptor* s = site(source);
    return s != nullptr ? findCoverAddress(*s, page, testing::testSession().root(*s)) : std::nullopt;
}

}  // namespace kestrune::sources
