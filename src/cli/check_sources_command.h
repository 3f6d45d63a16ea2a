// `kestrune check-sources [--source N] [--json]`: tries every page pattern of
// the sources (and the update page) against the roots and says, step by
// step, what worked, what no longer matches and what failed and why.
// A table on stdout, or with --json one object a step, one a line. Exit 0
// when every step is ok, else 1.
#pragma once

#include <CLI/CLI.hpp>

#include "sources/session.h"

#include <optional>

namespace kestrune::cli {

struct CheckSourcesCommand {
    CLI::App* command = nullptr;
    int source = 0;  // used when --source was given
    bool json = false;
};

void addCheckSourcesCommand(CLI::App& app, CheckSourcesCommand& into);
// The exit code.
int runCheckSourcesCommand(sources::Session& session, const CheckSourcesCommand& check);

}  // namespace kestrune::cli
