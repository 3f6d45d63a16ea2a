// `kestrune search [--source N] [--scope S] TEXT`: a keyword search as the
// search button does it. Prints the rows on stdout and "status: TEXT" (the
// window's status line) on stderr.
// `kestrune search --all [--scope S] [--time-limit SECONDS] TEXT`: every
// source side by side (全部书源); one object a line, {"sources": [ID, …],
// "row": [8 cells]}, as the rows merge, and a status line a source.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

#include "sources/session.h"

namespace kestrune::cli {

struct SearchCommand {
    CLI::App* command = nullptr;
    int source = 0;
    int scope = 0;
    bool all = false;
    double timeLimit = 20;  // seconds each source has, with --all
    std::string text;       // UTF-8
};

// --all: the exit code when a source failed or passed its time limit.
inline constexpr int kSourceFailed = 3;

void addSearchCommand(CLI::App& app, SearchCommand& into);
// The exit code.
int runSearchCommand(sources::Session& session, const SearchCommand& search);

}  // namespace kestrune::cli
