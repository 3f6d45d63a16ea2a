// What details and resolve share: a result row given as ROW_JSON (an array
// of its 8 cells, a line of `search --all`, or - for a line of stdin) and the
// source it is from (--source, or the line's own first source).
#pragma once

#include <CLI/CLI.hpp>

#include <string>

#include "sources/result_rows.h"
#include "sources/session.h"

namespace kestrune::cli {

struct RowCommand {
    CLI::App* command = nullptr;
    int source = 0;
    std::string row;  // ROW_JSON as given (see readRowArgument)
};

// Adds the subcommand with its --source and ROW_JSON.
void addRowCommand(CLI::App& app, RowCommand& into, const std::string& name, const std::string& description);

// The row and its source; on bad usage, that said and its exit code.
struct ChosenRow {
    sources::ResultRow cells;
    int source = -1;
    int badUsageExit = 0;  // not 0: the command ends with it
};
ChosenRow chosenRow(const sources::Session& session, const RowCommand& given);

}  // namespace kestrune::cli
