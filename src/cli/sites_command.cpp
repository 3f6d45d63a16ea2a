/*
 * Carries out the sites subcommand's three actions on the session's active descriptors and roots.
 * list prints one line for each source with its roots' values and origins, then the roots no
 * source named. export writes each descriptor's source text to ID.toml and never replaces a file
 * with different content. set-root resolves a source id or root name to a root and stores the URL
 * through storeSiteRoot. Exactly one action is required, and the run dispatches on whichever was
 * parsed.
 */
#include "cli/sites_command.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>

#include "files/replace_file.h"
#include "sources/site_descriptor.h"
#include "sources/site_roots.h"
#include "sources/site_settings.h"
#include "text/gbk.h"

namespace kestrune::cli {

namespace {

namespace fs = std::filesystem;

int fail(const std::string& reason, int code) {
    std::cerr << "kestrune: " << reason << '\n';
    return code;
}

// "NAME=URL (FROM)": the value in use and where it comes from.
std::string rootAndOrigin(const sources::SiteRoots& roots, const std::string& name) {
    const sources::RootOrigin origin = roots.origin(name);
    // A root whose value is built in prints "built-in"; any other prints the origin's where.
    const std::string from = origin.source == sources::RootSource::builtin ? "built-in" : origin.where;
    return name + "=" + roots.value(name) + " (" + from + ")";
}

// One line a source: index, id, name, where its descriptor comes from, then
// after "; " each of its roots with where its value comes from. Then a line
// for each of the five roots no source uses (the update page's).
int list(const sources::Session& session) {
    const sources::SiteRoots& roots = session.roots();
    std::set<std::string> shown;
    for (int i = 0; i < session.siteCount(); ++i) {
        const sources::SiteDescriptor& s = *session.site(i);
        std::cout << i << ' ' << s.id << ' ' << text::utf8FromGbk(s.name) << ' ' << s.origin << "; "
                  << rootAndOrigin(roots, s.rootName);
        // A source whose file root is its own root lists that root only once.
        if (s.file.rootName != s.rootName) std::cout << ", " << rootAndOrigin(roots, s.file.rootName);
        std::cout << '\n';
        shown.insert(s.rootName);
        shown.insert(s.file.rootName);
    }
    // shown holds every root already printed, so these trailing lines cover only the roots no
    // source uses.
    for (sources::SiteRoot root : sources::kAllSiteRoots) {
        const std::string name(sources::siteRootName(root));
        if (!shown.contains(name)) std::cout << rootAndOrigin(roots, name) << '\n';
    }
    std::cout << std::flush;
    return 0;
}

int exportTo(const sources::Session& session, const std::string& directory) {
    std::error_code ec;
    // The error_code overload reports failure in ec instead of throwing, and a folder that already
    // exists is not a failure.
    fs::create_directories(directory, ec);
    if (ec) return fail(directory + ": " + ec.message(), 1);
    for (int i = 0; i < session.siteCount(); ++i) {
        const sources::SiteDescriptor& s = *session.site(i);
        const fs::path path = fs::path(directory) / (s.id + ".toml");
        // A file of other content there is somebody's work: it stays.
        if (fs::exists(path, ec)) {
            std::ifstream in(path, std::ios::binary);
            std::ostringstream held;
            held << in.rdbuf();
            // Identical content counts as already exported, so exporting twice into one folder
            // still returns 0.
            if (held.str() == s.sourceText) continue;
            return fail(path.string() + " exists with other content; not overwritten", 1);
        }
        // The returned error_code is true only when writing failed; the first failure stops the
        // export with exit 1.
        if (const std::error_code error = files::replaceFile(path.string(), s.sourceText))
            return fail(path.string() + ": cannot be written (" + error.message() + ")", 1);
    }
    return 0;
}

int setRoot(const sources::Session& session, const std::string& name, const std::string& url,
            const std::string& settingsFolder) {
    const std::optional<std::string> root = sources::rootForSetting(session, name);
    if (!root)
        return fail("sites set-root: no book source and no root is called " + sources::printableAddress(name), 2);
    const std::optional<sources::RootStoreFault> fault =
        sources::storeSiteRoot(session.roots(), *root, url, settingsFolder);
    if (!fault) return 0;
    // What is wrong with the command line says which command; a file names itself.
    const bool aboutUsage = fault->refusal == sources::RootRefusal::unknownRoot ||
                            fault->refusal == sources::RootRefusal::badAddress ||
                            fault->refusal == sources::RootRefusal::noFolder;
    // Usage faults carry the command's name in front; file faults print their reason alone. Either
    // way the fault supplies its own exit code.
    return fail((aboutUsage ? "sites set-root: " : "") + fault->reason, fault->exitCode());
}

}  // namespace

void addSitesCommand(CLI::App& app, SitesCommand& into) {
    into.command =
        app.add_subcommand("sites", "The book-source descriptors and site addresses: list, export, set-root");
    // Exactly one of list, export and set-root must follow sites.
    into.command->require_subcommand(1, 1);
    into.list = into.command->add_subcommand(
        "list", "One line a book source: index, id, name, where it and each of its roots come from");
    into.exportTo =
        into.command->add_subcommand("export", "Writes the active descriptors as ID.toml files to start from");
    into.exportTo->add_option("DIR", into.directory, "The folder (made when missing)")->required();
    into.setRoot =
        into.command->add_subcommand("set-root", "Stores URL as a site address in roots.toml of your settings folder");
    into.setRoot
        ->add_option("NAME", into.name,
                     "A book source's id (its site; see sites list) or a root's name (source1-download, update)")
        ->required();
    into.setRoot->add_option("URL", into.url, "http or https, with a host")->required();
}

int runSitesCommand(sources::Session& session, const SitesCommand& sites, const std::string& settingsFolder) {
    if (sites.list->parsed()) return list(session);
    if (sites.exportTo->parsed()) return exportTo(session, sites.directory);
    // When neither list nor export was parsed, the required subcommand must have been set-root.
    return setRoot(session, sites.name, sites.url, settingsFolder);
}

}  // namespace kestrune::cli
