#include "cli/command_line.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/headless_session.h"
#include "cli/browse_command.h"
#include "cli/check_sources_command.h"
#include "cli/convert_command.h"
#include "cli/demo_sites.h"
#include "cli/details_command.h"
#include "cli/download_commands.h"
#include "cli/output.h"
#include "cli/sites_command.h"
#include "cli/update_command.h"
#include "http/request_failures.h"
#include "http/transport.h"
#include "sources/site_descriptor.h"
#include "sources/site_roots.h"
#include "text/gbk.h"
#include "ui/desktop.h"
#include "ui/process.h"
#include "update/update_check.h"

namespace kestrune::cli {

namespace {

constexpr int kBadUsage = 2;
// search, browse and details ran, but a request of theirs failed.
constexpr int kRequestsFailed = 3;

int badUsage(std::string reason) {
    // One line, whatever the parser wrote.
    for (char& c : reason)
        if (c == '\n' || c == '\r') c = ' ';
    while (!reason.empty() && reason.back() == ' ') reason.pop_back();
    std::cerr << "kestrune: " << reason << '\n';
    return kBadUsage;
}

struct GlobalOptions {
    std::vector<std::string> roots;
    std::string caFile;
    std::string sites;
    bool demo = false;

    std::string sitesDirectory() const { return sites.empty() ? sources::userSitesDirectory() : sites; }
};

// Applies --sites, --root, --ca-file and --demo. Returns an exit code when
// the run must end here (1: the demo ports are held by something else; 2:
// bad usage or a descriptor with a fault). For the window (forWindow), a
// descriptor's fault is kept to be shown once, and the built-ins serve.
std::optional<int> applyGlobalOptions(const GlobalOptions& options, std::unique_ptr<DemoSites>& demo,
                                      bool forWindow) {
    // The user's descriptors first: they may name roots --root then points.
    if (std::optional<std::string> fault = sources::loadUserSites(options.sitesDirectory())) {
        if (!forWindow) return badUsage(*fault);
        sources::keepSitesFault(*fault);
    }
    std::set<sources::SiteRoot> given;
    for (const std::string& argument : options.roots) {
        std::string why;
        const std::optional<sources::RootOverride> root = sources::parseRootOverride(argument, &why);
        if (!root) return badUsage("--root " + argument + ": " + why);
        sources::setNamedSiteRoot(root->name, root->url);
        if (root->root) given.insert(*root->root);
    }
    // The built-in roots still in use are read from the build's settings:
    // a build configured with a root that is none says so before any work.
    if (!options.demo) {
        for (sources::SiteRoot root : sources::kAllSiteRoots) {
            if (given.contains(root)) continue;
            const std::string builtin = sources::builtinSiteRoot(root);
            if (std::optional<std::string> problem = sources::siteRootProblem(builtin))
                return badUsage("the built-in root " + std::string(sources::siteRootName(root)) + " " + builtin +
                                ": " + *problem + " (give --root " + std::string(sources::siteRootName(root)) +
                                "=URL)");
        }
    }
    if (!options.caFile.empty() && !http::addExtraCaFile(options.caFile))
        return badUsage("--ca-file: no certificate could be read from " + options.caFile);
    if (options.demo) {
        std::string error;
        demo = DemoSites::start(given, error);
        if (!demo) {
            std::cerr << "kestrune: " << error << '\n';
            return 1;
        }
    }
    return std::nullopt;
}

int runSearchCommand(int source, int scope, const std::string& utf8Text) {
    app::HeadlessSession session;
    session.desktop.onMessage(printMessage);
    session.search(source, scope, text::gbkFromUtf8(utf8Text));
    for (const sources::ResultRow& row : session.rows()) std::cout << jsonLine(rowJson(row)) << '\n';
    std::cout << std::flush;
    std::cerr << "status: " << terminalText(session.status()) << '\n' << std::flush;
    return 0;
}

}  // namespace

int runCommandLine(int argc, char** argv, WindowStart window) {
    // A write past the file-size limit then fails with EFBIG and is reported
    // like a full disk, keeping the partial file, instead of killing us.
    std::signal(SIGXFSZ, SIG_IGN);
    CLI::App app{"Kestrune: finds and downloads complete novels from three novel-sharing sites.\n"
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

    int source = 0;
    int scope = 0;
    std::string searchText;
    CLI::App* search = app.add_subcommand("search", "Searches a book source by keyword; prints the result rows");
    search->add_option("--source", source, "Book source: 0 知轩藏书, 1 奇书网, 2 久久小说")
        ->check(CLI::NonNegativeNumber);
    search->add_option("--scope", scope, "Search scope: 0 title or author, 1 title, 2 author")
        ->check(CLI::IsMember({0, 1, 2}));
    search->add_option("TEXT", searchText, "The search text")->required();
    BrowseCommand browse;
    addBrowseCommand(app, browse);
    DetailsCommand details;
    addDetailsCommand(app, details);

    int resolveSource = 0;
    std::string rowArgument;
    CLI::App* resolve =
        app.add_subcommand("resolve", "Works out a row's download address as the download button does");
    resolve->add_option("--source", resolveSource, "Book source: 0 知轩藏书, 1 奇书网, 2 久久小说")
        ->check(CLI::NonNegativeNumber)
        ->required();
    resolve->add_option("ROW_JSON", rowArgument, "The row: a JSON array of its 8 cells, or - for a line of stdin")
        ->required();

    std::string downloadDirectory;
    std::string downloadTitle;
    std::string downloadUrl;
    CLI::App* download =
        app.add_subcommand("download", "Downloads an address into a directory as the download window does");
    CLI::Option* directoryOption =
        download->add_option("--dir", downloadDirectory, "The directory (default: $HOME/全本小说下载目录)");
    download->add_option("--title", downloadTitle, "The title, which names the file")->required();
    download->add_option("URL", downloadUrl, "The download address")->required();
    BookOptions downloadBook;
    addBookOptions(*download, downloadBook, false);

    CLI::App* checkUpdate = app.add_subcommand(
        "check-update", "Checks the update page for a newer version as the 检查更新 link does");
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
    if (app.get_subcommands().empty() && window.handOver != nullptr && ui::displayGiven()) return window.handOver(argc, argv);

    std::unique_ptr<DemoSites> demo;
    if (std::optional<int> end = applyGlobalOptions(global, demo, app.get_subcommands().empty())) return *end;

    // A source is an index of the active descriptors, known only now.
    const auto badSource = [](int source) -> std::optional<std::string> {
        if (source >= 0 && source < sources::siteCount()) return std::nullopt;
        return "--source " + std::to_string(source) + ": no such book source (0 to " +
               std::to_string(sources::siteCount() - 1) + ")";
    };
    for (const auto& [command, source] : {std::pair{search, source}, std::pair{resolve, resolveSource},
                                          std::pair{browse.command, browse.source},
                                          std::pair{details.command, details.source}})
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

    if (search->parsed()) return unlessFailed(runSearchCommand(source, scope, searchText));
    if (browse.command->parsed()) {
        if (std::optional<std::string> why = browseUsageError(browse)) return badUsage(*why);
        return unlessFailed(runBrowseCommand(browse));
    }
    if (details.command->parsed()) {
        const std::optional<sources::ResultRow> row = readRowArgument(details.row);
        if (!row) return badUsage("ROW_JSON takes a JSON array of 8 strings, or -");
        return unlessFailed(runDetailsCommand(details.source, *row));
    }
    if (resolve->parsed()) {
        const std::optional<sources::ResultRow> row = readRowArgument(rowArgument);
        if (!row) return badUsage("ROW_JSON takes a JSON array of 8 strings, or -");
        return runResolveCommand(resolveSource, *row);
    }
    if (download->parsed())
        return runDownloadCommand(*directoryOption ? std::optional<std::string>(downloadDirectory) : std::nullopt,
                                  downloadTitle, downloadUrl, downloadBook);

    if (checkUpdate->parsed()) return runCheckUpdateCommand();
    if (checkSources.command->parsed()) return runCheckSourcesCommand(checkSources);
    if (sitesCommand.command->parsed()) return runSitesCommand(sitesCommand, global.sitesDirectory());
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
    return window.open(1, programOnly, noDisplayLine);
}

}  // namespace kestrune::cli
