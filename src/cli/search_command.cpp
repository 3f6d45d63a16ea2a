#include "cli/search_command.h"

#include <iostream>

#include "app/presenter.h"
#include "cli/output.h"
#include "sources/engine.h"
#include "text/gbk.h"

namespace kestrune::cli {

void addSearchCommand(CLI::App& app, SearchCommand& into) {
    into.command = app.add_subcommand("search", "Searches a book source by keyword; prints the result rows");
    into.command->add_option("--source", into.source, "Book source: 0 知轩藏书, 1 奇书网, 2 久久小说")
        ->check(CLI::NonNegativeNumber);
    into.command->add_option("--scope", into.scope, "Search scope: 0 title or author, 1 title, 2 author")
        ->check(CLI::IsMember({0, 1, 2}));
    into.command->add_option("TEXT", into.text, "The search text")->required();
}

int runSearchCommand(sources::Session& session, const SearchCommand& search) {
    const std::string text = text::gbkFromUtf8(search.text);
    const long long start = app::searchTicks();
    std::vector<sources::ResultRow> rows;
    std::string status = app::searchingStatus();
    if (text.empty()) {
        printMessage(app::emptySearchTextMessage());
    } else {
        sources::Caller caller;
        caller.message = printMessage;
        const sources::SearchOutcome outcome = sources::search(
            session, {search.source, search.scope, text},
            [&rows](const sources::Row& row) {
                rows.push_back(row.cells);
                return true;
            },
            caller);
        const double seconds = static_cast<double>(app::searchTicks() - start) / 1000.0;
        const bool found = !rows.empty() && !rows.front()[1].empty();
        status = app::searchDoneStatus(seconds, found, static_cast<int>(rows.size()),
                                       static_cast<int>(outcome.failures.size()), outcome.cutPages);
    }
    for (const sources::ResultRow& row : rows) std::cout << jsonLine(rowJson(row)) << '\n';
    std::cout << std::flush;
    std::cerr << "status: " << terminalText(status) << '\n' << std::flush;
    return 0;
}

}  // namespace kestrune::cli
