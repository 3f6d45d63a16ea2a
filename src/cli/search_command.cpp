#include "cli/search_command.h"

#include <iostream>

#include "app/headless_session.h"
#include "cli/output.h"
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

int runSearchCommand(const SearchCommand& search) {
    app::HeadlessSession session;
    session.desktop.onMessage(printMessage);
    session.search(search.source, search.scope, text::gbkFromUtf8(search.text));
    for (const sources::ResultRow& row : session.rows()) std::cout << jsonLine(rowJson(row)) << '\n';
    std::cout << std::flush;
    std::cerr << "status: " << terminalText(session.status()) << '\n' << std::flush;
    return 0;
}

}  // namespace kestrune::cli
