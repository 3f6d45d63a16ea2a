/*
 * Registers a subcommand with --source and a required ROW_JSON. After parsing, it turns their
 * values into the row's cells and its source index. Bad usage is printed through badUsage, and its
 * exit code is returned for the command to end with.
 */
#include "cli/row_command.h"

#include <optional>

#include "cli/output.h"

namespace kestrune::cli {

void addRowCommand(CLI::App& app, RowCommand& into, const std::string& name, const std::string& description) {
    into.command = app.add_subcommand(name, description);
    into.command
        ->add_option("--source", into.source,
                     "Book source: 0 知轩藏书, 1 奇书网, 2 久久小说 (a row of search --all names its own)")
        ->check(CLI::NonNegativeNumber);
    into.command
        ->add_option("ROW_JSON", into.row,
                     "The row: a JSON array of its 8 cells, a line of search --all, or - for a line of stdin")
        ->required();
}

ChosenRow chosenRow(const sources::Session& session, const RowCommand& given) {
    ChosenRow chosen;
    const std::optional<RowArgument> row = readRowOrMergedRow(given.row);
    if (!row) {
        chosen.badUsageExit = badUsage(kRowArgumentForm);
        return chosen;
    }
    // count tells whether --source was actually typed, since its stored default 0 is also a valid
    // source.
    const RowSource source = sourceOfRow(session, *row, given.source, given.command->count("--source") > 0);
    if (source.source < 0) {
        chosen.badUsageExit = badUsage(source.badUsage);
        return chosen;
    }
    chosen.cells = row->cells;
    chosen.source = source.source;
    return chosen;
}

}  // namespace kestrune::cli
