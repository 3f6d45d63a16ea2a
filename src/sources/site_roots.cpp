/*
 * Keeps each site root's value at up to four levels, answers with the highest level that is set,
 * and checks whether an address may serve as a root. A SiteRoots table maps each name to a Levels
 * record whose slots are indexed by RootSource, so builtin is slot 0 and commandLine is slot 3.
 * The constructor fills slot 0 of the five fixed names. set, clear and declare change the other
 * slots or add names, and value and origin read through top. Every access to the table holds its
 * mutex. rootProblem is shared by parseRootOverride and by callers that store an address.
 */
#include "sources/site_roots.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "http/url.h"
#include "sources/builtin_roots.h"
#include "text/gbk.h"

namespace kestrune::sources {

namespace {

// Indexed by the SiteRoot enum's value, so its order must follow the enum's: kNames[2] is the name
// of SiteRoot::source1Download.
constexpr std::array<std::string_view, 5> kNames = {"source0", "source1", "source1-download", "source2", "update"};

std::size_t indexOf(SiteRoot root) { return static_cast<std::size_t>(root); }

std::string withoutTrailingSlash(std::string_view url) {
    if (!url.empty() && url.back() == '/') url.remove_suffix(1);
    return std::string(url);
}

// One slot per RootSource value. top and set index the slots by casting a RootSource, so this
// count must equal the number of RootSource values.
constexpr std::size_t kLevels = 4;

// One root's value at each level that gives one, with where it comes from.
struct Levels {
    // Each slot holds the address and where it came from (the RootOrigin text). An empty slot
    // means that level gives no value.
    std::array<std::optional<std::pair<std::string, std::string>>, kLevels> values;
    bool declared = false;  // not one of the five: forgotten with the descriptors
};

// The highest level's value of name in byName, or nullptr.
using ByName = std::map<std::string, Levels, std::less<>>;
// Scans the slots from commandLine down to builtin and returns the first one set, writing its
// level to *source when asked. An unknown name gives nullptr, and so does a declared root that has
// no value at any level.
const std::pair<std::string, std::string>* top(const ByName& byName, std::string_view name,
                                               RootSource* source = nullptr) {
    const auto it = byName.find(name);
    if (it == byName.end()) return nullptr;
    // The test in level-- > 0 runs before the decrement, so the loop visits 3, 2, 1, 0 and stops
    // without the unsigned index wrapping.
    for (std::size_t level = kLevels; level-- > 0;) {
        if (!it->second.values[level]) continue;
        if (source != nullptr) *source = static_cast<RootSource>(level);
        return &*it->second.values[level];
    }
    return nullptr;
}

}  // namespace

std::string_view siteRootName(SiteRoot root) { return kNames[indexOf(root)]; }

// A linear search over the five. A name a descriptor declared gives nullopt here, even though
// SiteRoots knows it.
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
    // Reached only for a value outside the enum's five. rootProblem refuses the empty text.
    return {};
}

// Checks in a fixed order and reports the first problem: empty, control character, scheme, host,
// port, then the transport's own parse.
std::optional<RootProblem> rootProblem(std::string_view url) {
    const auto problem = [](RootProblemKind kind, std::string text) {
        return std::optional<RootProblem>(RootProblem{kind, std::move(text)});
    };
    if (url.empty()) return problem(RootProblemKind::empty, "no address");
    // The transport would send one as it is, or cut the address there; a
    // stored one would break its file's line.
    for (const char c : url)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return problem(RootProblemKind::controlCharacter, "a control character has no place in an address");
    const std::string scheme = text::toLowerAscii(url.substr(0, 8));
    std::size_t authorityStart = 0;
    if (scheme.starts_with("http://")) {
        authorityStart = 7;
    } else if (scheme.starts_with("https://")) {
        authorityStart = 8;
    } else {
        return problem(RootProblemKind::notHttp, "not an http or https address");
    }
    std::string_view authority = url.substr(authorityStart);
    authority = authority.substr(0, std::min(authority.find_first_of("/?#"), authority.size()));
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);

    // The host, then ":PORT" or nothing. An IPv6 host stands in brackets.
    std::size_t hostEnd = 0;
    // For "[::1]:80", hostEnd lands just past "]", leaving ":80". An unbracketed host ends at its
    // first ":".
    if (authority.starts_with('[')) {
        hostEnd = authority.find(']');
        if (hostEnd == std::string_view::npos)
            return problem(RootProblemKind::unclosedIpv6, "no closing \"]\" after the IPv6 host");
        ++hostEnd;
    } else {
        hostEnd = std::min(authority.find(':'), authority.size());
    }
    if (hostEnd == 0) return problem(RootProblemKind::noHost, "no host");
    const std::string_view rest = authority.substr(hostEnd);
    if (!rest.empty()) {
        // Text after a bracketed host that is not a port, as in "[::1]x", ends here.
        if (rest.front() != ':') return problem(RootProblemKind::badHost, "not a valid host");
        const std::string_view port = rest.substr(1);
        if (port.empty()) return problem(RootProblemKind::noPort, "no port after the \":\"");
        long number = 0;
        // A non-digit sets -1, and the loop stops once the value leaves 0..65535, so it never
        // grows past six digits. "99999" stops at 99999, "8a" at -1, and "0" ends as 0; the check
        // below refuses each of them.
        for (const char c : port) {
            number = c >= '0' && c <= '9' ? number * 10 + (c - '0') : -1;
            if (number < 0 || number > 65535) break;
        }
        if (number < 1 || number > 65535)
            return problem(RootProblemKind::badPort, "port " + std::string(port) + " is not a number from 1 to 65535");
    }
    // What the transport will make of it.
    if (!http::prepareUrl(url)) return problem(RootProblemKind::notValid, "not a valid address");
    return std::nullopt;
}

std::optional<std::string> siteRootProblem(std::string_view url) {
    if (std::optional<RootProblem> problem = rootProblem(url)) return std::move(problem->text);
    return std::nullopt;
}

// Each control byte becomes two lowercase hex digits: a tab gives "\x09" and DEL gives "\x7f".
// Every other byte, non-ASCII ones included, is copied as it is.
std::string printableAddress(std::string_view url) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (const char c : url) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        } else {
            out += c;
        }
    }
    return out;
}

std::optional<RootOverride> parseRootOverride(std::string_view argument, const SiteRoots& roots, std::string* why) {
    const auto refuse = [why](std::string reason) -> std::optional<RootOverride> {
        if (why != nullptr) *why = std::move(reason);
        return std::nullopt;
    };
    const std::size_t eq = argument.find('=');
    const std::string_view name = eq == std::string_view::npos ? std::string_view() : argument.substr(0, eq);
    // nullopt for a name that only a descriptor declared. roots.has below accepts such names too,
    // and the result then carries no SiteRoot.
    const std::optional<SiteRoot> root = siteRootNamed(name);
    if (eq == std::string_view::npos || !roots.has(name))
        return refuse("takes NAME=URL with NAME one of source0, source1, source1-download, source2, update");
    // Checked as given: "http://" must not pass as "http:/" with no host.
    const std::string_view given = argument.substr(eq + 1);
    if (std::optional<std::string> problem = siteRootProblem(given)) return refuse(std::move(*problem));
    return RootOverride{root, std::string(name), withoutTrailingSlash(given)};
}

struct SiteRoots::Table {
    // Mutable so that the const readers can lock it.
    mutable std::mutex mutex;
    ByName byName;  // guarded by mutex
};

// The five get their built-in value at slot 0, with an empty where. Their declared flag stays
// false, so forgetDeclared never erases them and reset can always find each one.
SiteRoots::SiteRoots() : table_(std::make_unique<Table>()) {
    for (SiteRoot r : kAllSiteRoots)
        table_->byName[std::string(kNames[indexOf(r)])].values[0].emplace(builtinSiteRoot(r), std::string());
}

SiteRoots::~SiteRoots() = default;

std::string SiteRoots::value(std::string_view name) const {
    std::lock_guard lock(table_->mutex);
    const auto* value = top(table_->byName, name);
    return value != nullptr ? value->first : std::string();
}

std::string SiteRoots::value(SiteRoot root) const { return value(kNames[indexOf(root)]); }

bool SiteRoots::has(std::string_view name) const {
    std::lock_guard lock(table_->mutex);
    return table_->byName.find(name) != table_->byName.end();
}

RootOrigin SiteRoots::origin(std::string_view name) const {
    std::lock_guard lock(table_->mutex);
    RootSource source = RootSource::builtin;
    const auto* value = top(table_->byName, name, &source);
    return value != nullptr ? RootOrigin{source, value->second} : RootOrigin{};
}

void SiteRoots::set(SiteRoot root, std::string_view url) { set(kNames[indexOf(root)], url); }

void SiteRoots::set(std::string_view name, std::string_view url) { set(name, url, RootSource::commandLine, "--root"); }

// A name not yet in the table is added and marked declared, so setting an unknown name declares
// it, and forgetDeclared erases it later. emplace replaces any value the level already held.
void SiteRoots::set(std::string_view name, std::string_view url, RootSource source, std::string where) {
    std::lock_guard lock(table_->mutex);
    auto it = table_->byName.find(name);
    if (it == table_->byName.end()) {
        it = table_->byName.emplace(std::string(name), Levels{}).first;
        it->second.declared = true;
    }
    it->second.values[static_cast<std::size_t>(source)].emplace(withoutTrailingSlash(url), std::move(where));
}

void SiteRoots::clear(std::string_view name, RootSource source) {
    // The built-in values stay: they are what the others fall back to.
    if (source == RootSource::builtin) return;
    std::lock_guard lock(table_->mutex);
    if (const auto it = table_->byName.find(name); it != table_->byName.end())
        it->second.values[static_cast<std::size_t>(source)].reset();
}

void SiteRoots::clear(RootSource source) {
    if (source == RootSource::builtin) return;
    std::lock_guard lock(table_->mutex);
    for (auto& [name, levels] : table_->byName) levels.values[static_cast<std::size_t>(source)].reset();
}

// Only the five are touched, and only slots 1 to 3; a declared root keeps its values. The find
// always succeeds because the five are never marked declared and so are never erased.
void SiteRoots::reset() {
    std::lock_guard lock(table_->mutex);
    for (SiteRoot root : kAllSiteRoots) {
        Levels& levels = table_->byName.find(kNames[indexOf(root)])->second;
        for (std::size_t level = 1; level < kLevels; ++level) levels.values[level].reset();
    }
}

// A name already present, one of the five included, keeps its entry and its declared flag.
void SiteRoots::declare(std::string_view name) {
    std::lock_guard lock(table_->mutex);
    if (table_->byName.find(name) == table_->byName.end())
        table_->byName.emplace(std::string(name), Levels{}).first->second.declared = true;
}

void SiteRoots::forgetDeclared() {
    std::lock_guard lock(table_->mutex);
    // Erases the whole entry, so any values that roots.toml or the command line gave a declared
    // root go with it.
    std::erase_if(table_->byName, [](const auto& entry) { return entry.second.declared; });
}

}  // namespace kestrune::sources
