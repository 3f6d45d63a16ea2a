/*
 * Registers the browse subcommand and runs it: checks that the source has the category, opens the
 * category to learn its page count, lists page 1 when there is one and then the typed page, and
 * prints the rows of the last listing as JSON lines on stdout.
 */
#include "cli/browse_command.h"

#include <iostream>

#include "cli/output.h"
#include "sources/engine.h"
#include "sources/listing_loop.h"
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

int runBrowseCommand(sources::Session& session, const BrowseCommand& browse) {
    const sources::SiteDescriptor* site = session.site(browse.source);
    if (site == nullptr || !sources::categoryAddress(session, *site, browse.category))
        return badUsage("--category: source " + std::to_string(browse.source) + " has no category " +
                        std::to_string(browse.category));
    // As the category box and the page box would have it: the category's
    // pages, its first page listed, then the page typed.
    const sources::CategoryPages category = sources::openCategory(session, {browse.source, browse.category}, {});
    std::cerr << "pages: " << category.count << '\n' << std::flush;
    std::vector<sources::ResultRow> rows;
    bool cut = false;
    // rows is cleared before each listing, so only the page listed last is printed; cut stays true
    // once any listing cut pages.
    const auto list = [&](const std::string& page) {
        rows.clear();
        const sources::BrowseOutcome listed = sources::browse(
            session, {browse.source, browse.category, page},
            [&rows](const sources::Row& row) {
                rows.push_back(row.cells);
                return true;
            },
            {}, [&rows] { rows.clear(); });
        cut = cut || listed.cutPages > 0;
    };
    // A category with no pages skips the first listing, but a given --page is still tried.
    if (category.count >= 1) list("1");
    // The typed text goes to the source in GBK, converted from the UTF-8 given on the command
    // line.
    if (browse.command->count("--page") > 0) list(text::gbkFromUtf8(browse.page));
    // A listing writes no status, but for a page cut at its most rows.
    if (cut) std::cerr << "status: " << terminalText(sources::rowsCutText()) << '\n' << std::flush;
    // The rows go out only after any status line on stderr.
    for (const sources::ResultRow& row : rows) std::cout << jsonLine(rowJson(row)) << '\n';
    std::cout << std::flush;
    return 0;
}

}  // namespace kestrune::cli
