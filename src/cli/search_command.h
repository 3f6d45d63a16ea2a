// `kestrune search [--source N] [--scope S] TEXT`: a keyword search as the
// search button does it. Prints the rows on stdout and "status: TEXT" (the
// window's status line) on stderr.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

#include "sources/session.h"

namespace kestrune::cli {

struct SearchCommand {
    CLI::App* command = nullptr;
    int source = 0;
    int scope = 0;
    std::string text;  // UTF-8
};

void addSearchCommand(CLI::App& app, SearchCommand& into);
// The exit code.
int runSearchCommand(sources::Session& session, const SearchCommand& search);

}  // namespace kestrune::cli
