#include "cli/sites_command.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "sources/site_descriptor.h"
#include "sources/site_settings.h"
#include "text/gbk.h"

namespace kestrune::cli {

namespace {

namespace fs = std::filesystem;

int fail(const std::string& reason, int code) {
    std::cerr << "kestrune: " << reason << '\n';
    return code;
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
        if (!sources::writeDescriptorFile(path.string(), s.sourceText))
            return fail(path.string() + ": cannot be written", 1);
    }
    return 0;
}

int setRoot(const std::string& id, const std::string& url, const std::string& userDirectory) {
    const std::optional<sources::RootStoreFault> fault = sources::storeSiteRoot(id, {}, url, userDirectory);
    if (!fault) return 0;
    // What is wrong with the command line says which command; a file names itself.
    const bool aboutUsage = fault->refusal != sources::RootRefusal::notWritten;
    return fail((aboutUsage ? "sites set-root: " : "") + fault->reason, fault->exitCode());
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
