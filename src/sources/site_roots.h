// The site roots: scheme and host (no trailing "/") of every site the program
// asks for pages. The built-in values are fixed when the program is built;
// the command line may point any of them elsewhere before work starts
// (--root NAME=URL, --demo).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune::sources {

enum class SiteRoot { source0, source1, source1Download, source2, update };

// The five roots in their fixed order (the --demo ports follow it).
inline constexpr std::array<SiteRoot, 5> kAllSiteRoots = {
    SiteRoot::source0, SiteRoot::source1, SiteRoot::source1Download, SiteRoot::source2, SiteRoot::update};

// "source0", "source1", "source1-download", "source2", "update".
std::string_view siteRootName(SiteRoot root);
std::optional<SiteRoot> siteRootNamed(std::string_view name);

// The current value of a root (GBK/ASCII text, no trailing "/").
std::string siteRoot(SiteRoot root);
// Points a root at url; one trailing "/" is dropped.
void setSiteRoot(SiteRoot root, std::string_view url);
// Every root back to its built-in value.
void resetSiteRoots();
std::string builtinSiteRoot(SiteRoot root);

// What keeps url from being a site root, in a few words ("not an http or
// https address", "no host", "port 99999 is not a number from 1 to 65535",
// ...); nullopt when it is one: http or https, a host, and a port from 1 to
// 65535 when it names one. A path after the host is allowed.
std::optional<std::string> siteRootProblem(std::string_view url);

// A root by name: one of the five, or one an active descriptor declared
// (declareSiteRoot). Empty text when no root has that name.
std::string namedSiteRoot(std::string_view name);
bool isSiteRootName(std::string_view name);
// Points a named root at url (one trailing "/" dropped).
void setNamedSiteRoot(std::string_view name, std::string_view url);
// Makes name a root of its own (no value until one is set); the declared
// roots are forgotten by forgetDeclaredSiteRoots.
void declareSiteRoot(std::string_view name);
void forgetDeclaredSiteRoots();

// Parses "NAME=URL" as --root takes it. nullopt when NAME is not a root or
// URL is not a site root (siteRootProblem); *why then says which, in a few
// words.
struct RootOverride {
    std::optional<SiteRoot> root;  // nullopt: a root a descriptor declared
    std::string name;
    std::string url;
};
std::optional<RootOverride> parseRootOverride(std::string_view argument, std::string* why = nullptr);

}  // namespace kestrune::sources
