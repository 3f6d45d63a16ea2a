#include "cli/command_line.h"

#include <CLI/CLI.hpp>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cli/browse_command.h"
#include "cli/check_sources_command.h"
#include "cli/convert_command.h"
#include "cli/demo_sites.h"
#include "cli/details_command.h"
#include "cli/download_commands.h"
#include "cli/output.h"
#include "cli/search_command.h"
#include "cli/sites_command.h"
#include "cli/update_command.h"
#include "http/request_failures.h"
#include "http/transport.h"
#include "platform/system.h"
#include "sources/site_descriptor.h"
#include "sources/site_roots.h"
#include "sources/site_settings.h"
#include "ui/desktop.h"
#include "ui/process.h"
#include "update/update_check.h"

namespace kestrune::cli {

namespace {

// search, browse and details ran, but a request of theirs failed.
constexpr int kRequestsFailed = 3;

struct GlobalOptions {
    std::vector<std::string> roots;
    std::string caFile;
    std::string sites;
    bool demo = false;

    std::string sitesDirectory() const { return sites.empty() ? sources::userSitesDirectory() : sites; }
};

// Applies --sites, --root, --ca-file and --demo. Returns an exit code when
// the run must end here (1: the demo ports are held by something else; 2:
// bad usage, or a descriptor or roots.toml with a fault). For the window
// (forWindow), such a fault is kept to be shown once, and the built-ins (or
// the descriptors' roots) serve.
std::optional<int> applyGlobalOptions(sources::Session& session, const GlobalOptions& options,
                                      std::unique_ptr<DemoSites>& demo, bool forWindow) {
    // A copy of a built-in descriptor that an earlier version wrote only to
    // store an address would hide every later mend of that source: its
    // addresses move to roots.toml and the copy goes, once.
    if (options.sites.empty()) {
        std::vector<sources::MovedRoots> moved =
            sources::moveRootsOutOfCopies(sources::userSitesDirectory(), ui::configDirectory());
        for (const sources::MovedRoots& m : moved) std::cerr << "kestrune: " << m.text() << '\n';
        if (forWindow) session.keepMovedRoots(std::move(moved));
    }
    // The user's descriptors first: they may name roots that roots.toml and
    // --root then point. The settings folder's may be missing (there are
    // none then); a folder named on the command line must be there, or a
    // mistyped name would quietly run with the built-ins.
    std::optional<std::string> descriptorsFault = session.loadUserSites(options.sitesDirectory());
    std::error_code ec;
    if (!descriptorsFault && !options.sites.empty() && !std::filesystem::exists(options.sites, ec))
        descriptorsFault = "--sites " + options.sites + ": no such folder";
    const std::optional<std::string> rootsFault = sources::useRootsFile(session.roots(), ui::configDirectory());
    for (const std::optional<std::string>& fault : {descriptorsFault, rootsFault}) {
        if (!fault) continue;
        if (!forWindow) return badUsage(*fault);
        session.keepSitesFault(*fault);
    }
    std::set<sources::SiteRoot> given;
    for (const std::string& argument : options.roots) {
        std::string why;
        const std::optional<sources::RootOverride> root = sources::parseRootOverride(argument, session.roots(), &why);
        if (!root) return badUsage("--root " + sources::printableAddress(argument) + ": " + why);
        session.roots().set(root->name, root->url);
        if (root->root) given.insert(*root->root);
    }
    // The built-in roots still in use are read from the build's settings:
    // a build configured with a root that is none says so before any work.
    if (!options.demo) {
        for (sources::SiteRoot root : sources::kAllSiteRoots) {
            if (session.roots().origin(sources::siteRootName(root)).source != sources::RootSource::builtin) continue;
            const std::string builtin = sources::builtinSiteRoot(root);
            if (std::optional<std::string> problem = sources::siteRootProblem(builtin))
                return badUsage("the built-in root " + std::string(sources::siteRootName(root)) + " " + builtin + ": " +
                                *problem + " (give --root " + std::string(sources::siteRootName(root)) + "=URL)");
        }
    }
    if (!options.caFile.empty() && !http::addExtraCaFile(options.caFile))
        return badUsage("--ca-file: no certificate could be read from " + options.caFile);
    if (options.demo) {
        std::string error;
        demo = DemoSites::start(session, given, error);
        if (!demo) {
            std::cerr << "kestrune: " << error << '\n';
            return 1;
        }
    }
    return std::nullopt;
}

}  // namespace

int runCommandLine(int argc, char** argv, WindowStart window) {
    // A write past the file-size limit then fails with EFBIG and is reported
    // like a full disk, keeping the partial file, instead of killing us.
    platform::ignoreFileSizeLimit();
    CLI::App app{
        "Kestrune: finds and downloads complete novels from three novel-sharing sites.\n"
        "Without a command the desktop window opens.",
        "kestrune"};
    // The global options may also follow the command.
    app.fallthrough();
    app.require_subcommand(0, 1);

    GlobalOptions global;
    app.add_option("--root", global.roots, "Points a site root elsewhere: NAME=URL (repeatable)")
        ->type_name("NAME=URL")
        ->allow_extra_args(false);
    app.add_option("--ca-file", global.caFile, "Also trusts the certificates of this PEM file")->type_name("PEM");
    app.add_option("--sites", global.sites,
                   "Your own book-source descriptors are in DIR (default: $XDG_CONFIG_HOME/kestrune/sites)")
        ->type_name("DIR");
    app.add_flag("--demo", global.demo, "Serves the stand-in sites on 127.0.0.1:47801-47806 and uses them");
    app.set_version_flag("--version", update::runningVersionText(), "Prints the version and exits");

    // Every command registers the same way: its options in a struct of its
    // own, added by addXCommand, run by runXCommand, which gives the exit code.
    SearchCommand search;
    addSearchCommand(app, search);
    BrowseCommand browse;
    addBrowseCommand(app, browse);
    DetailsCommand details;
    addDetailsCommand(app, details);
    ResolveCommand resolve;
    addResolveCommand(app, resolve);
    DownloadCommand download;
    addDownloadCommand(app, download);
    CheckUpdateCommand checkUpdate;
    addCheckUpdateCommand(app, checkUpdate);
    CheckSourcesCommand checkSources;
    addCheckSourcesCommand(app, checkSources);
    SitesCommand sitesCommand;
    addSitesCommand(app, sitesCommand);
    ConvertCommand convert;
    addConvertCommand(app, convert);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        return badUsage(e.what());
    }

    // Without a command the window opens, in the window program: Qt is never
    // loaded into this one.
    if (app.get_subcommands().empty() && window.handOver != nullptr && ui::displayGiven())
        return window.handOver(argc, argv);

    // What this run works with: the sources, their roots and the rest; the
    // window gets it too.
    sources::Session session;
    std::unique_ptr<DemoSites> demo;
    if (std::optional<int> end = applyGlobalOptions(session, global, demo, app.get_subcommands().empty())) return *end;

    // A source is an index of the active descriptors, known only now.
    const auto badSource = [&session](int source) -> std::optional<std::string> {
        if (source >= 0 && source < session.siteCount()) return std::nullopt;
        return "--source " + std::to_string(source) + ": no such book source (0 to " +
               std::to_string(session.siteCount() - 1) + ")";
    };
    for (const auto& [command, source] :
         {std::pair{search.command, search.source}, std::pair{resolve.command, resolve.source},
          std::pair{browse.command, browse.source}, std::pair{details.command, details.source}})
        if (command->parsed())
            if (std::optional<std::string> why = badSource(source)) return badUsage(*why);
    if (checkSources.command->parsed() && checkSources.command->count("--source") > 0)
        if (std::optional<std::string> why = badSource(checkSources.source)) return badUsage(*why);

    // Every request that fails from here on is said on stderr; a search, a
    // listing or a detail view that had one does not end as if all was well.
    std::atomic<int> failedRequests{0};
    std::optional<http::FailureListener> failurePrinter;
    if (!app.get_subcommands().empty()) {
        failurePrinter.emplace([&](const http::RequestFailure& failure) {
            ++failedRequests;
            printFailure(failure);
        });
    }
    const auto unlessFailed = [&](int code) { return code == 0 && failedRequests > 0 ? kRequestsFailed : code; };

    if (search.command->parsed()) return unlessFailed(runSearchCommand(session, search));
    if (browse.command->parsed()) return unlessFailed(runBrowseCommand(session, browse));
    if (details.command->parsed()) return unlessFailed(runDetailsCommand(session, details));
    if (resolve.command->parsed()) return runResolveCommand(session, resolve);
    if (download.command->parsed()) return runDownloadCommand(session, download);
    if (checkUpdate.command->parsed())
        return runCheckUpdateCommand(checkUpdate, session.roots().value(sources::SiteRoot::update));
    if (checkSources.command->parsed()) return runCheckSourcesCommand(session, checkSources);
    if (sitesCommand.command->parsed()) return runSitesCommand(session, sitesCommand, ui::configDirectory());
    if (convert.command->parsed()) return runConvertCommand(convert);

    if (window.handOver == nullptr && window.open == nullptr)
        return badUsage("this build has no window: give a command (see --help)");
    std::string commands;
    for (const CLI::App* command : app.get_subcommands([](CLI::App*) { return true; }))
        commands += (commands.empty() ? "" : ", ") + command->get_name();
    const std::string noDisplayLine =
        "kestrune: no display to open the window on; the headless commands work without one: " + commands +
        " (see --help)";
    if (window.open == nullptr) {
        std::cerr << noDisplayLine << '\n';
        return 1;
    }
    char* programOnly[] = {argv[0], nullptr};
    return window.open(1, programOnly, noDisplayLine, session);
}

}  // namespace kestrune::cli
