// The site roots: scheme and host (no trailing "/") of every site the program
// asks for pages. The built-in values are fixed when the program is built.
// A root may be given at four levels, and the highest one that gives it wins:
// the command line (--root NAME=URL, --demo), the user's roots.toml, the
// [roots] of an active descriptor, the built-in value. Each value keeps where
// it comes from, for `sites list` to say.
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

// Where a root's value comes from, lowest first.
enum class RootSource { builtin, descriptor, rootsFile, commandLine };
struct RootOrigin {
    RootSource source = RootSource::builtin;
    // A descriptor's or roots.toml's path; "--root" or "--demo"; empty for a
    // built-in value (and for a root no level gives a value).
    std::string where;
};

// The current value of a root (GBK/ASCII text, no trailing "/").
std::string siteRoot(SiteRoot root);
// Points a root at url as --root does; one trailing "/" is dropped.
void setSiteRoot(SiteRoot root, std::string_view url);
// Every one of the five back to its built-in value.
void resetSiteRoots();
std::string builtinSiteRoot(SiteRoot root);

// Why url cannot be a site root: the kind, for a reader's words (the window
// says it in Chinese), and the text the commands print ("not an http or https
// address", "no host", "port 99999 is not a number from 1 to 65535", ...).
enum class RootProblemKind {
    empty,
    notHttp,
    noHost,
    unclosedIpv6,
    badHost,
    noPort,
    badPort,
    controlCharacter,
    quoteOrBackslash,  // only where an address is stored (site_settings.h)
    notValid,
};
struct RootProblem {
    RootProblemKind kind;
    std::string text;
};
// nullopt when url is a site root: http or https, a host, a port from 1 to
// 65535 when it names one, no control character. A path after the host is
// allowed.
std::optional<RootProblem> rootProblem(std::string_view url);
// The same, its text only.
std::optional<std::string> siteRootProblem(std::string_view url);
// url as an error line may show it: each control character as \xHH, so that
// the line stays one line.
std::string printableAddress(std::string_view url);

// A root by name: one of the five, or one an active descriptor declared
// (declareSiteRoot). Empty text when no root has that name.
std::string namedSiteRoot(std::string_view name);
bool isSiteRootName(std::string_view name);
// Where the value namedSiteRoot(name) gives comes from.
RootOrigin siteRootOrigin(std::string_view name);
// Points a named root at url as --root does (one trailing "/" dropped).
void setNamedSiteRoot(std::string_view name, std::string_view url);
// Gives a named root the value url at one level; where: as RootOrigin says.
void setNamedSiteRoot(std::string_view name, std::string_view url, RootSource source, std::string where);
// Drops the value a level gives a root (every root's: clearSiteRoots).
void clearNamedSiteRoot(std::string_view name, RootSource source);
void clearSiteRoots(RootSource source);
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
