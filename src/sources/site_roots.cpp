#include "sources/site_roots.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "http/url.h"
#include "sources/builtin_roots.h"
#include "text/gbk.h"

namespace kestrune::sources {

namespace {

constexpr std::array<std::string_view, 5> kNames = {"source0", "source1", "source1-download", "source2", "update"};

std::size_t indexOf(SiteRoot root) { return static_cast<std::size_t>(root); }

std::string withoutTrailingSlash(std::string_view url) {
    if (!url.empty() && url.back() == '/') url.remove_suffix(1);
    return std::string(url);
}

struct Roots {
    std::mutex mutex;
    std::array<std::string, 5> values;
    std::map<std::string, std::string, std::less<>> declared;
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

std::optional<std::string> siteRootProblem(std::string_view url) {
    if (url.empty()) return "no address";
    const std::string scheme = text::toLowerAscii(url.substr(0, 8));
    std::size_t authorityStart = 0;
    if (scheme.starts_with("http://")) {
        authorityStart = 7;
    } else if (scheme.starts_with("https://")) {
        authorityStart = 8;
    } else {
        return "not an http or https address";
    }
    std::string_view authority = url.substr(authorityStart);
    authority = authority.substr(0, std::min(authority.find_first_of("/?#"), authority.size()));
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);

    // The host, then ":PORT" or nothing. An IPv6 host stands in brackets.
    std::size_t hostEnd = 0;
    if (authority.starts_with('[')) {
        hostEnd = authority.find(']');
        if (hostEnd == std::string_view::npos) return "no closing \"]\" after the IPv6 host";
        ++hostEnd;
    } else {
        hostEnd = std::min(authority.find(':'), authority.size());
    }
    if (hostEnd == 0) return "no host";
    const std::string_view rest = authority.substr(hostEnd);
    if (!rest.empty()) {
        if (rest.front() != ':') return "not a valid host";
        const std::string_view port = rest.substr(1);
        if (port.empty()) return "no port after the \":\"";
        long number = 0;
        for (const char c : port) {
            number = c >= '0' && c <= '9' ? number * 10 + (c - '0') : -1;
            if (number < 0 || number > 65535) break;
        }
        if (number < 1 || number > 65535) return "port " + std::string(port) + " is not a number from 1 to 65535";
    }
    // What the transport will make of it.
    if (!http::prepareUrl(url)) return "not a valid address";
    return std::nullopt;
}

std::optional<RootOverride> parseRootOverride(std::string_view argument, std::string* why) {
    const auto refuse = [why](std::string reason) -> std::optional<RootOverride> {
        if (why != nullptr) *why = std::move(reason);
        return std::nullopt;
    };
    const std::size_t eq = argument.find('=');
    const std::string_view name = eq == std::string_view::npos ? std::string_view() : argument.substr(0, eq);
    const std::optional<SiteRoot> root = siteRootNamed(name);
    if (eq == std::string_view::npos || !isSiteRootName(name))
        return refuse("takes NAME=URL with NAME one of source0, source1, source1-download, source2, update");
    // Checked as given: "http://" must not pass as "http:/" with no host.
    const std::string_view given = argument.substr(eq + 1);
    if (std::optional<std::string> problem = siteRootProblem(given)) return refuse(std::move(*problem));
    return RootOverride{root, std::string(name), withoutTrailingSlash(given)};
}

std::string namedSiteRoot(std::string_view name) {
    if (const std::optional<SiteRoot> root = siteRootNamed(name)) return siteRoot(*root);
    Roots& r = roots();
    std::lock_guard lock(r.mutex);
    const auto it = r.declared.find(name);
    return it == r.declared.end() ? std::string() : it->second;
}

bool isSiteRootName(std::string_view name) {
    if (siteRootNamed(name)) return true;
    Roots& r = roots();
    std::lock_guard lock(r.mutex);
    return r.declared.find(name) != r.declared.end();
}

void setNamedSiteRoot(std::string_view name, std::string_view url) {
    if (const std::optional<SiteRoot> root = siteRootNamed(name)) return setSiteRoot(*root, url);
    Roots& r = roots();
    std::lock_guard lock(r.mutex);
    r.declared[std::string(name)] = withoutTrailingSlash(url);
}

void declareSiteRoot(std::string_view name) {
    if (siteRootNamed(name)) return;
    Roots& r = roots();
    std::lock_guard lock(r.mutex);
    r.declared.try_emplace(std::string(name));
}

void forgetDeclaredSiteRoots() {
    Roots& r = roots();
    std::lock_guard lock(r.mutex);
    r.declared.clear();
}

}  // namespace kestrune::sources
