#include "cli/browse_command.h"

#include <iostream>

#include "app/headless_session.h"
#include "cli/output.h"
#include "sources/category_browse.h"
#include "text/gbk.h"

namespace kestrune::cli {

void addBrowseCommand(CLI::App& app, BrowseCommand& into) {
    into.command = app.add_subcommand("browse", "Lists a category of a book source; prints the rows");
    into.command->add_option("--source", into.source, "Book source: 0 知轩藏书, 1 奇书网, 2 久久小说")
        ->required()
        ->check(CLI::NonNegativeNumber);
    into.command->add_option("--category", into.category, "Category, counted from 0 in the category box")->required();
    into.command->add_option("--page", into.page, "Then lists this page, the text taken as typed")->type_name("TEXT");
}

int runBrowseCommand(const BrowseCommand& browse) {
    if (!sources::categoryAddress(browse.source, browse.category))
        return badUsage("--category: source " + std::to_string(browse.source) + " has no category " +
                        std::to_string(browse.category));
    app::HeadlessSession session;
    session.desktop.onMessage(printMessage);
    session.browse(browse.source, browse.category);
    std::cerr << "pages: " << session.pageItems().size() << '\n' << std::flush;
    if (browse.command->count("--page") > 0) {
        session.typePageText(text::gbkFromUtf8(browse.page));
        session.loadTypedPage();
        session.waitForAll();
    }
    // A listing writes no status, but for a page cut at its most rows.
    if (!session.status().empty()) std::cerr << "status: " << terminalText(session.status()) << '\n' << std::flush;
    for (const sources::ResultRow& row : session.rows()) std::cout << jsonLine(rowJson(row)) << '\n';
    std::cout << std::flush;
    return 0;
}

}  // namespace kestrune::cli
