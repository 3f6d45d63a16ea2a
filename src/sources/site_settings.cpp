/*
 * Reads and writes roots.toml, the user's file of site addresses, and moves addresses out of old
 * descriptor copies into that file. readRootsFile parses the file line by line into StoredRoot
 * entries with their line numbers, stopping at the first bad line, and useRootsFile loads the
 * result into the rootsFile level of a SiteRoots. storeSiteRoot and moveRootsOutOfCopies change
 * the file only while holding the settings folder's lock. They reread the file under that lock and
 * rewrite it through withStoredRoot, which keeps every other line as it stands. storeSiteRoot only
 * writes the file; useStoredSiteRoot is the step that puts the value into use.
 */
#include "sources/site_settings.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "files/replace_file.h"
#include "sources/session.h"
#include "sources/site_descriptor.h"
#include "sources/site_roots.h"
#include "text/gbk.h"

namespace kestrune::sources {

namespace fs = std::filesystem;

// ---- roots.toml ------------------------------------------------------------------

namespace {

// The carriage return counts as a blank, so lines from a file with CRLF endings trim the same as
// LF ones.
constexpr std::string_view kBlanks = " \t\r";

std::string_view trimmed(std::string_view s) {
    const std::size_t start = s.find_first_not_of(kBlanks);
    if (start == std::string_view::npos) return {};
    return s.substr(start, s.find_last_not_of(kBlanks) - start + 1);
}

// The characters of a TOML bare key. A dotted or quoted key does not count as an entry here.
bool inBareKey(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// The lines of a text, without their "\n".
std::vector<std::string_view> linesOf(std::string_view text) {
    // Splits on "\n" only. "a\nb" and "a\nb\n" both give two lines, an empty text gives none, and
    // a "\r" stays at the end of its line.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        lines.push_back(text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return lines;
}

// One NAME = "URL" (or 'URL') line, a "#" comment after it allowed; nullopt
// for anything else.
std::optional<std::pair<std::string, std::string>> entryOf(std::string_view line) {
    // Expects a line that is already trimmed: a leading blank would end the key at once.
    std::size_t keyEnd = 0;
    while (keyEnd < line.size() && inBareKey(line[keyEnd])) ++keyEnd;
    if (keyEnd == 0) return std::nullopt;
    std::string_view rest = trimmed(line.substr(keyEnd));
    if (!rest.starts_with('=')) return std::nullopt;
    rest = trimmed(rest.substr(1));
    if (rest.empty() || (rest.front() != '"' && rest.front() != '\'')) return std::nullopt;
    // The value ends at the next quote of the same kind. Nothing is unescaped, so a backslash is
    // kept as written, and a value holding its own quote cannot be read.
    const std::size_t close = rest.find(rest.front(), 1);
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view after = trimmed(rest.substr(close + 1));
    if (!after.empty() && !after.starts_with('#')) return std::nullopt;
    return std::pair{std::string(line.substr(0, keyEnd)), std::string(rest.substr(1, close - 1))};
}

// Always uses double quotes and escapes nothing. storedRootProblem keeps quotes and backslashes
// out of a stored address, so the line reads back through entryOf.
std::string storedLine(const std::string& name, const std::string& url) { return name + " = \"" + url + "\""; }

// The file's text with rootName = url: its line replaced where it has one,
// else added at the end. Every other line stays as the user left it.
std::string withStoredRoot(const RootsFile& file, const std::string& rootName, const std::string& url) {
    long replaced = 0;
    for (const StoredRoot& root : file.roots)
        if (root.name == rootName) replaced = root.line;
    if (replaced == 0) {
        std::string text = file.text;
        // An absent or empty file starts with two comment lines. A last line without "\n" gets one
        // first, so the new entry begins a line of its own.
        if (text.empty()) {
            text =
                "# Site addresses used instead of the built-in ones, one NAME = \"URL\" a line\n"
                "# (written by kestrune sites set-root and 书源设置).\n";
        } else if (!text.ends_with('\n')) {
            text += '\n';
        }
        return text + storedLine(rootName, url) + "\n";
    }
    std::string text;
    long number = 0;
    for (const std::string_view line : linesOf(file.text)) {
        text += ++number == replaced ? storedLine(rootName, url) : std::string(line);
        text += '\n';
    }
    return text;
}

// Read straight after the failing call, before another call can change errno.
std::error_code lastError() { return {errno, std::generic_category()}; }

}  // namespace

std::string rootsFilePath(const std::string& settingsFolder) { return settingsFolder + "/roots.toml"; }

std::string RootsFileFault::text() const {
    const std::string where = path + ":" + std::to_string(line) + ": ";
    switch (kind) {
        case Kind::notAnEntry: return where + "roots: not a line NAME = \"URL\"";
        case Kind::givenTwice: return where + name + ": given on an earlier line too";
        case Kind::badAddress:
            return where + name + ": \"" + printableAddress(url) + "\": " + (problem ? problem->text : std::string());
        case Kind::unreadable: return where + "file: cannot be read (" + error.message() + ")";
    }
    return where;
}

// A missing file is no fault: it gives no roots and an empty text. The first bad line ends the
// reading with a fault and clears the roots, so a file with a fault gives none of its values, not
// some of them.
RootsFile readRootsFile(const std::string& path) {
    RootsFile file;
    const auto fault = [&](RootsFileFault::Kind kind, long line, std::string name) {
        file.fault = RootsFileFault{kind, path, line, std::move(name), {}, std::nullopt, {}};
        file.roots.clear();
        return file;
    };
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (status.type() == fs::file_type::not_found) return file;
    // A folder or any other non-regular file at the path counts as unreadable. When status gave no
    // error, invalid_argument is used as the reason.
    if (ec || status.type() != fs::file_type::regular) {
        RootsFile unreadable = fault(RootsFileFault::Kind::unreadable, 1, {});
        unreadable.fault->error = ec ? ec : std::make_error_code(std::errc::invalid_argument);
        return unreadable;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        const std::error_code error = lastError();
        RootsFile unreadable = fault(RootsFileFault::Kind::unreadable, 1, {});
        unreadable.fault->error = error ? error : std::make_error_code(std::errc::io_error);
        return unreadable;
    }
    std::ostringstream text;
    text << in.rdbuf();
    file.text = text.str();
    // Line numbers count every line, blank and comment lines included, so they match what an
    // editor shows and what withStoredRoot replaces.
    long number = 0;
    for (const std::string_view raw : linesOf(file.text)) {
        ++number;
        const std::string_view line = trimmed(raw);
        if (line.empty() || line.starts_with('#')) continue;
        std::optional<std::pair<std::string, std::string>> entry = entryOf(line);
        if (!entry) return fault(RootsFileFault::Kind::notAnEntry, number, {});
        for (const StoredRoot& earlier : file.roots)
            if (earlier.name == entry->first) return fault(RootsFileFault::Kind::givenTwice, number, entry->first);
        // The check is storedRootProblem, not rootProblem, so an address that storedLine could not
        // write back is refused when reading too.
        if (std::optional<RootProblem> problem = storedRootProblem(entry->second)) {
            RootsFile bad = fault(RootsFileFault::Kind::badAddress, number, entry->first);
            bad.fault->url = std::move(entry->second);
            bad.fault->problem = std::move(problem);
            return bad;
        }
        file.roots.push_back({std::move(entry->first), std::move(entry->second), number});
    }
    return file;
}

std::optional<std::string> useRootsFile(SiteRoots& roots, const std::string& settingsFolder) {
    // With no settings folder there is no file to read, and nothing changes.
    if (settingsFolder.empty()) return std::nullopt;
    const std::string path = rootsFilePath(settingsFolder);
    const RootsFile file = readRootsFile(path);
    // A faulty file leaves the rootsFile level as it was, because the clear below is never
    // reached.
    if (file.fault) return file.fault->text();
    // Cleared first, so a name taken out of the file since the last read stops applying.
    roots.clear(RootSource::rootsFile);
    // A name no active source knows stays in the file: the descriptor that
    // declares it may be back.
    for (const StoredRoot& root : file.roots)
        if (roots.has(root.name)) roots.set(root.name, root.url, RootSource::rootsFile, path);
    return std::nullopt;
}

// ---- storing an address ----------------------------------------------------------

std::optional<RootProblem> storedRootProblem(std::string_view url) {
    // Checked before rootProblem, so an address with a quote in it is refused as quoteOrBackslash
    // whatever else is wrong with it.
    if (url.find_first_of("'\"\\") != std::string_view::npos)
        return RootProblem{RootProblemKind::quoteOrBackslash, "a quote or backslash has no place in an address"};
    return rootProblem(url);
}

// A site's id is looked for first and gives that site's root name. Only after that is name taken
// as a root itself, so an id equal to a root name resolves through its site.
std::optional<std::string> rootForSetting(const Session& session, const std::string& name) {
    for (int i = 0; i < session.siteCount(); ++i)
        if (session.site(i)->id == name) return session.site(i)->rootName;
    if (session.roots().has(name)) return name;
    return std::nullopt;
}

std::optional<RootStoreFault> storeSiteRoot(const SiteRoots& roots, const std::string& rootName, const std::string& url,
                                            const std::string& settingsFolder) {
    const auto refuse = [](RootRefusal refusal, std::string reason) {
        return std::optional<RootStoreFault>(RootStoreFault{refusal, std::move(reason), {}, {}, {}, {}});
    };
    // Checked in this order: the root's name, then the address, then the folder. The disk is
    // touched only after all three pass.
    if (!roots.has(rootName))
        return refuse(RootRefusal::unknownRoot, "no book source and no root is called " + rootName);
    if (std::optional<RootProblem> problem = storedRootProblem(url)) {
        std::optional<RootStoreFault> fault =
            refuse(RootRefusal::badAddress, printableAddress(url) + ": " + problem->text);
        fault->problem = std::move(problem);
        return fault;
    }
    if (settingsFolder.empty())
        return refuse(RootRefusal::noFolder, "no folder for your settings (neither XDG_CONFIG_HOME nor HOME is set)");
    const auto notWritten = [&](const std::string& path, std::error_code error) {
        std::optional<RootStoreFault> fault = refuse(RootRefusal::notWritten, path + ": " + error.message());
        fault->path = path;
        fault->error = error;
        return fault;
    };

    std::error_code ec;
    fs::create_directories(settingsFolder, ec);
    if (ec) return notWritten(settingsFolder, ec);
    // Another writer at once waits here, then reads what this one wrote.
    const std::optional<files::FolderLock> lock = files::FolderLock::acquire(settingsFolder, &ec);
    if (!lock) return notWritten(settingsFolder + "/" + std::string(files::kLockFileName), ec);
    const std::string path = rootsFilePath(settingsFolder);
    // Read under the lock, so an entry another writer added in the meantime is kept. A file with a
    // fault is refused rather than overwritten.
    const RootsFile file = readRootsFile(path);
    if (file.fault) {
        std::optional<RootStoreFault> fault = refuse(RootRefusal::badRootsFile, file.fault->text());
        fault->rootsFileFault = file.fault;
        return fault;
    }
    // Only the file changes here; useStoredSiteRoot puts the new value into a SiteRoots.
    if (const std::error_code error = files::replaceFile(path, withStoredRoot(file, rootName, url)))
        return notWritten(path, error);
    return std::nullopt;
}

void useStoredSiteRoot(SiteRoots& roots, const std::string& rootName, const std::string& url,
                       const std::string& settingsFolder) {
    // The command-line value is dropped so that the stored one, at the rootsFile level, is the one
    // in use. A descriptor's value and the built-in value lie below it.
    roots.clear(rootName, RootSource::commandLine);
    roots.set(rootName, url, RootSource::rootsFile, rootsFilePath(settingsFolder));
}

// ---- copies made the old way -----------------------------------------------------

namespace {

// The lines that carry something (blank ones left out, trailing blanks cut).
// With hadRoots, the [roots] table's header and entries are left out too
// (*hadRoots says whether there was one); a comment in it is kept, as the
// user's own.
std::vector<std::string_view> contentLines(std::string_view text, bool* hadRoots = nullptr) {
    std::vector<std::string_view> out;
    bool inRoots = false;
    for (const std::string_view raw : linesOf(text)) {
        // A line starting with "[" begins a table. Only "[roots]" itself is dropped, and any other
        // header ends the roots table and is kept. Leading blanks stay on each kept line, so
        // indentation counts when two texts are compared.
        const std::string_view line = trimmed(raw);
        if (line.starts_with('[')) {
            inRoots = hadRoots != nullptr && line == "[roots]";
            if (inRoots) {
                *hadRoots = true;
                continue;
            }
        }
        // Inside [roots], a NAME = "URL" line is dropped, but a comment or any other line is kept.
        if (line.empty() || (inRoots && entryOf(line))) continue;
        out.push_back(raw.substr(0, raw.find_last_not_of(kBlanks) + 1));
    }
    return out;
}

std::optional<std::string> readSmallFile(const fs::path& path) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    // A copy of a built-in is a few KiB.
    if (ec || size > (1u << 20)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A copy made the old way: its roots (as it gives them), else nothing.
struct OldCopy {
    fs::path path;
    std::string text;
    std::string id;
    std::vector<std::pair<std::string, std::string>> roots;
};

// A file is a copy only if it has a [roots] table, and its text matches a built-in line for line
// once that table is taken out. It also needs at least one root, and every root must be storable
// in roots.toml. The built-in's text is compared with all of its lines kept.
std::optional<OldCopy> oldCopy(const fs::path& path) {
    std::optional<std::string> text = readSmallFile(path);
    if (!text) return std::nullopt;
    bool hadRoots = false;
    const std::vector<std::string_view> lines = contentLines(*text, &hadRoots);
    if (!hadRoots) return std::nullopt;
    for (const BuiltinSiteFile& builtin : builtinSiteFiles()) {
        if (contentLines(builtin.text) != lines) continue;
        std::string error;
        // Parsed only against the first built-in whose text matches. A parse that fails there
        // gives nullopt without trying the others.
        std::optional<SiteDescriptor> d = parseSiteDescriptor(*text, path.string(), &error, PatternCheck::skip);
        if (!d || d->roots.empty()) return std::nullopt;
        for (const auto& [name, url] : d->roots)
            if (storedRootProblem(url)) return std::nullopt;
        return OldCopy{path, std::move(*text), d->id, std::move(d->roots)};
    }
    return std::nullopt;
}

}  // namespace

std::string MovedRoots::text() const {
    std::string list;
    // The names are joined with ", ", as in "source0, source2".
    for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
    return copy + " differed from the built-in " + id + " only in its site addresses: " + list + " moved to " +
           rootsFile + ", the copy removed (the built-in's patterns apply again)";
}

std::vector<MovedRoots> moveRootsOutOfCopies(const std::string& sitesFolder, const std::string& settingsFolder) {
    std::vector<MovedRoots> done;
    // If either folder is empty, there is nothing to do.
    if (sitesFolder.empty() || settingsFolder.empty()) return done;
    // Looked for without the lock (every run does this): almost always there
    // is none.
    std::vector<fs::path> candidates;
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(sitesFolder, ec)) {
        // A link is the user's arrangement: left alone.
        if (entry.path().extension() != ".toml" || !entry.is_regular_file(ec) || entry.is_symlink(ec)) continue;
        if (oldCopy(entry.path())) candidates.push_back(entry.path());
    }
    if (candidates.empty()) return done;
    // Sorted so that the copies are handled in a fixed order.
    std::sort(candidates.begin(), candidates.end());

    fs::create_directories(settingsFolder, ec);
    if (ec) return done;
    const std::optional<files::FolderLock> lock = files::FolderLock::acquire(settingsFolder);
    // Without the lock, nothing is moved and nothing is reported.
    if (!lock) return done;
    const std::string path = rootsFilePath(settingsFolder);
    for (const fs::path& candidate : candidates) {
        // Read again under the lock: another run may have moved it already.
        const std::optional<OldCopy> copy = oldCopy(candidate);
        if (!copy) continue;
        // roots.toml is read again for each copy, so it holds what earlier copies added. A fault
        // in it stops the move and leaves this copy and every later one in place.
        RootsFile file = readRootsFile(path);
        if (file.fault) return done;
        MovedRoots moved{candidate.string(), copy->id, {}, path};
        const std::string before = file.text;
        std::string text = file.text;
        for (const auto& [name, url] : copy->roots) {
            moved.names.push_back(name);
            bool held = false;
            // A name already in roots.toml is still listed in names, though its line stays
            // unchanged.
            for (const StoredRoot& root : file.roots) held = held || root.name == name;
            // roots.toml's own value was the one in use: it stays.
            if (held) continue;
            text = withStoredRoot(file, name, url);
            file.text = text;
            file.roots.push_back({name, url, 0});
        }
        // A copy whose roots are all held already needs no write. A failed write stops everything
        // before the copy is removed.
        if (text != before && files::replaceFile(path, text)) return done;
        // A copy that could not be removed is left in place and not reported, although its roots
        // are already in roots.toml.
        if (!fs::remove(candidate, ec) || ec) continue;
        done.push_back(std::move(moved));
    }
    return done;
}

}  // namespace kestrune::sources
