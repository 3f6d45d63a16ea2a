// The site roots: scheme and host (no trailing "/") of every site the program
// asks for pages. The built-in values are fixed when the program is built;
// the values in use are a session's (SiteRoots).
// A root may be given at four levels, and the highest one that gives it wins:
// the command line (--root NAME=URL, --demo), the user's roots.toml, the
// [roots] of an active descriptor, the built-in value. Each value keeps where
// it comes from, for `sites list` to say.
#pragma once

#include <array>
#include <memory>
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

// The roots of a session (sources/session.h): the five, and those the active
// descriptors declare, each with its value at every level that gives one.
// Any thread may read and change them.
class SiteRoots {
public:
    // The five at their built-in values.
    SiteRoots();
    ~SiteRoots();
    SiteRoots(const SiteRoots&) = delete;
    SiteRoots& operator=(const SiteRoots&) = delete;

    // The current value of a root (GBK/ASCII text, no trailing "/"): one of
    // the five, or one an active descriptor declared. Empty text when no
    // root has that name.
    std::string value(std::string_view name) const;
    std::string value(SiteRoot root) const;
    bool has(std::string_view name) const;
    // Where the value value(name) gives comes from.
    RootOrigin origin(std::string_view name) const;

    // Points a root at url as --root does (one trailing "/" dropped).
    void set(SiteRoot root, std::string_view url);
    void set(std::string_view name, std::string_view url);
    // Gives a named root the value url at one level; where: as RootOrigin says.
    void set(std::string_view name, std::string_view url, RootSource source, std::string where);
    // Drops the value a level gives a root (every root's: clear(source)).
    void clear(std::string_view name, RootSource source);
    void clear(RootSource source);
    // Every one of the five back to its built-in value.
    void reset();
    // Makes name a root of its own (no value until one is set); the declared
    // roots are forgotten by forgetDeclared.
    void declare(std::string_view name);
    void forgetDeclared();

private:
    struct Table;
    std::unique_ptr<Table> table_;
};

// Parses "NAME=URL" as --root takes it. nullopt when NAME is not one of
// roots or URL is not a site root (siteRootProblem); *why then says which,
// in a few words.
struct RootOverride {
    std::optional<SiteRoot> root;  // nullopt: a root a descriptor declared
    std::string name;
    std::string url;
};
std::optional<RootOverride> parseRootOverride(std::string_view argument, const SiteRoots& roots,
                                              std::string* why = nullptr);

}  // namespace kestrune::sources
