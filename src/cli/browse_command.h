// `kestrune browse --source N --category K [--page TEXT]`: picks the source
// and the category as a user does (the category's first page is listed),
// then with --page types TEXT into the page box and lists that page. Prints
// "pages: N" (the items of the page box) on stderr and the rows on stdout.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

#include "sources/session.h"

namespace kestrune::cli {

struct BrowseCommand {
    CLI::App* command = nullptr;
    int source = 0;
    int category = 0;
    std::string page;  // used when --page was given
};

void addBrowseCommand(CLI::App& app, BrowseCommand& into);
// The exit code; a category the source does not have is bad usage.
int runBrowseCommand(sources::Session& session, const BrowseCommand& browse);

}  // namespace kestrune::cli
