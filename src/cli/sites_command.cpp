#include "cli/sites_command.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "sources/site_descriptor.h"
#include "sources/site_roots.h"
#include "text/gbk.h"

namespace kestrune::cli {

namespace {

namespace fs = std::filesystem;

int fail(const std::string& reason, int code) {
    std::cerr << "kestrune: " << reason << '\n';
    return code;
}

// Writes text to path through a file beside it, so a reader never sees half.
bool writeWhole(const fs::path& path, const std::string& text) {
    const fs::path temporary = path.string() + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) return false;
    }
    std::error_code ec;
    fs::rename(temporary, path, ec);
    if (ec) fs::remove(temporary, ec);
    return !ec;
}

const sources::SiteDescriptor* siteWithId(const std::string& id) {
    for (int i = 0; i < sources::siteCount(); ++i)
        if (sources::site(i)->id == id) return sources::site(i);
    return nullptr;
}

int list() {
    for (int i = 0; i < sources::siteCount(); ++i) {
        const sources::SiteDescriptor& s = *sources::site(i);
        std::cout << i << ' ' << s.id << ' ' << text::utf8FromGbk(s.name) << ' ' << s.origin << '\n';
    }
    std::cout << std::flush;
    return 0;
}

int exportTo(const std::string& directory) {
    std::error_code ec;
    fs::create_directories(directory, ec);
    if (ec) return fail(directory + ": " + ec.message(), 1);
    for (int i = 0; i < sources::siteCount(); ++i) {
        const sources::SiteDescriptor& s = *sources::site(i);
        const fs::path path = fs::path(directory) / (s.id + ".toml");
        // A file of other content there is somebody's work: it stays.
        if (fs::exists(path, ec)) {
            std::ifstream in(path, std::ios::binary);
            std::ostringstream held;
            held << in.rdbuf();
            if (held.str() == s.sourceText) continue;
            return fail(path.string() + " exists with other content; not overwritten", 1);
        }
        if (!writeWhole(path, s.sourceText)) return fail(path.string() + ": cannot be written", 1);
    }
    return 0;
}

// The descriptor text with `name = 'url'` under [roots].
std::string withRoot(const std::string& text, const std::string& name, const std::string& url) {
    const std::string line = name + " = '" + url + "'";
    std::istringstream in(text);
    std::string out;
    std::string current;
    bool inRoots = false;
    bool written = false;
    const auto endRoots = [&] {
        if (inRoots && !written) {
            out += line + "\n";
            written = true;
        }
    };
    while (std::getline(in, current)) {
        const std::size_t start = current.find_first_not_of(" \t");
        const std::string trimmed = start == std::string::npos ? std::string() : current.substr(start);
        if (trimmed.starts_with("[")) {
            endRoots();
            inRoots = trimmed.starts_with("[roots]");
        } else if (inRoots && (trimmed.starts_with(name + " ") || trimmed.starts_with(name + "="))) {
            if (!written) out += line + "\n";
            written = true;
            continue;
        }
        out += current + "\n";
    }
    endRoots();
    if (!written) {
        // A table of its own, placed before the first table: the top-level
        // keys all come before it.
        const std::size_t firstTable = out.find("\n[");
        const std::string table = "\n[roots]\n" + line + "\n";
        if (firstTable == std::string::npos) return out + table;
        out.insert(firstTable + 1, table.substr(1) + "\n");
    }
    return out;
}

int setRoot(const std::string& id, const std::string& url, const std::string& userDirectory) {
    const sources::SiteDescriptor* site = siteWithId(id);
    if (site == nullptr) return fail("sites set-root: no book source has the id " + id, 2);
    if (std::optional<std::string> problem = sources::siteRootProblem(url))
        return fail("sites set-root: " + url + ": " + *problem, 2);
    if (url.find_first_of("'\r\n") != std::string::npos)
        return fail("sites set-root: " + url + ": a quote or line break has no place in an address", 2);

    if (site->builtin && userDirectory.empty())
        return fail("sites set-root: no folder for your own descriptors (neither XDG_CONFIG_HOME nor HOME is set)", 1);
    // The user's own file of this source, else a new one from the built-in.
    const fs::path path = site->builtin ? fs::path(userDirectory) / (id + ".toml") : fs::path(site->origin);
    std::error_code ec;
    if (site->builtin && fs::exists(path, ec))
        return fail(path.string() + " exists but is not the active descriptor of " + id + "; not overwritten", 1);
    const std::string text = withRoot(site->sourceText, site->rootName, url);
    std::string error;
    if (!sources::parseSiteDescriptor(text, path.string(), &error)) return fail(error, 1);
    fs::create_directories(path.parent_path(), ec);
    if (ec) return fail(path.parent_path().string() + ": " + ec.message(), 1);
    if (!writeWhole(path, text)) return fail(path.string() + ": cannot be written", 1);
    return 0;
}

}  // namespace

void addSitesCommand(CLI::App& app, SitesCommand& into) {
    into.command = app.add_subcommand("sites", "The book-source descriptors: list, export, set-root");
    into.command->require_subcommand(1, 1);
    into.list = into.command->add_subcommand("list", "One line a book source: index, id, name, where it comes from");
    into.exportTo =
        into.command->add_subcommand("export", "Writes the active descriptors as ID.toml files to start from");
    into.exportTo->add_option("DIR", into.directory, "The folder (made when missing)")->required();
    into.setRoot = into.command->add_subcommand(
        "set-root", "Stores URL as the root of book source ID in your own descriptor of it");
    into.setRoot->add_option("ID", into.id, "The book source's id (see sites list)")->required();
    into.setRoot->add_option("URL", into.url, "http or https, with a host")->required();
}

int runSitesCommand(const SitesCommand& sites, const std::string& userDirectory) {
    if (sites.list->parsed()) return list();
    if (sites.exportTo->parsed()) return exportTo(sites.directory);
    return setRoot(sites.id, sites.url, userDirectory);
}

}  // namespace kestrune::cli
