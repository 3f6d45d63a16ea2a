#include "sources/site_roots.h"

#include <mutex>

#include "sources/builtin_roots.h"

namespace kestrune::sources {

namespace {

constexpr std::array<std::string_view, 5> kNames = {"source0", "source1", "source1-download",
                                                    "source2", "update"};

std::size_t indexOf(SiteRoot root) { return static_cast<std::size_t>(root); }

std::string withoutTrailingSlash(std::string_view url) {
    if (!url.empty() && url.back() == '/') url.remove_suffix(1);
    return std::string(url);
}

struct Roots {
    std::mutex mutex;
    std::array<std::string, 5> values;
    Roots() { reset(); }
    void reset() {
        for (SiteRoot r : kAllSiteRoots) values[indexOf(r)] = builtinSiteRoot(r);
    }
};

Roots& roots() {
    static Roots instance;
    return instance;
}

}  // namespace

std::string_view siteRootName(SiteRoot root) { return kNames[indexOf(root)]; }

std::optional<SiteRoot> siteRootNamed(std::string_view name) {
    for (SiteRoot r : kAllSiteRoots)
        if (kNames[indexOf(r)] == name) return r;
    return std::nullopt;
}

std::string builtinSiteRoot(SiteRoot root) {
    switch (root) {
        case SiteRoot::source0: return withoutTrailingSlash(builtin::rootSource0);
        case SiteRoot::source1: return withoutTrailingSlash(builtin::rootSource1);
        case SiteRoot::source1Download: return withoutTrailingSlash(builtin::rootSource1Download);
        case SiteRoot::source2: return withoutTrailingSlash(builtin::rootSource2);
        case SiteRoot::update: return withoutTrailingSlash(builtin::rootUpdate);
    }
    return {};
}

std::string siteRoot(SiteRoot root) {
    Roots& r = roots();
    std::lock_guard lock(r.mutex);
    return r.values[indexOf(root)];
}

void setSiteRoot(SiteRoot root, std::string_view url) {
    Roots& r = roots();
    std::lock_guard lock(r.mutex);
    r.values[indexOf(root)] = withoutTrailingSlash(url);
}

void resetSiteRoots() {
    Roots& r = roots();
    std::lock_guard lock(r.mutex);
    r.reset();
}

std::optional<RootOverride> parseRootOverride(std::string_view argument) {
    const std::size_t eq = argument.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    const std::optional<SiteRoot> root = siteRootNamed(argument.substr(0, eq));
    if (!root) return std::nullopt;
    std::string url = withoutTrailingSlash(argument.substr(eq + 1));
    if (url.empty()) return std::nullopt;
    return RootOverride{*root, std::move(url)};
}

}  // namespace kestrune::sources
