// `kestrune details --source N ROW_JSON`: the detail view of one result row.
// Prints one object: title, author and introduction as the edit boxes show
// them, and the cover (null when the row has no title).
#pragma once

#include <CLI/CLI.hpp>

#include <string>

#include "cli/row_command.h"
#include "sources/session.h"

namespace kestrune::cli {

struct DetailsCommand : RowCommand {};

void addDetailsCommand(CLI::App& app, DetailsCommand& into);
// The exit code; a ROW_JSON that is not a row is bad usage.
int runDetailsCommand(sources::Session& session, const DetailsCommand& details);

}  // namespace kestrune::cli
