// `kestrune sites list | export DIR | set-root ID URL`: the active book-source
// descriptors — which they are and where each comes from, written out as
// files to start from, and a real address stored as a source's root in the
// user's own descriptor.
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>

namespace kestrune::cli {

struct SitesCommand {
    CLI::App* command = nullptr;
    CLI::App* list = nullptr;
    CLI::App* exportTo = nullptr;
    CLI::App* setRoot = nullptr;
    std::string directory;  // export
    std::string id;         // set-root
    std::string url;        // set-root
};

void addSitesCommand(CLI::App& app, SitesCommand& into);
// userDirectory: where the user's own descriptors live (--sites or the
// default). The exit code.
int runSitesCommand(const SitesCommand& sites, const std::string& userDirectory);

}  // namespace kestrune::cli
