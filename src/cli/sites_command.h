// `kestrune sites list | export DIR | set-root NAME URL`: the active
// book-source descriptors — which they are, where each and each of its roots
// comes from —, written out as files to start from, and a real address
// stored as a root in roots.toml (sources/site_settings.h).
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>

#include "sources/session.h"

namespace kestrune::cli {

struct SitesCommand {
    CLI::App* command = nullptr;
    CLI::App* list = nullptr;
    CLI::App* exportTo = nullptr;
    CLI::App* setRoot = nullptr;
    std::string directory;  // export
    std::string name;       // set-root: a source's id or a root's name
    std::string url;        // set-root
};

void addSitesCommand(CLI::App& app, SitesCommand& into);
// settingsFolder: where roots.toml lives (ui::configDirectory; empty when
// there is none). The exit code.
int runSitesCommand(sources::Session& session, const SitesCommand& sites, const std::string& settingsFolder);

}  // namespace kestrune::cli
