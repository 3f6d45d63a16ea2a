/*
 * Registers the search subcommand and runs it in one of two ways. With --all, every source is
 * searched under a per-source time limit; the merged rows print as JSON objects naming their
 * sources' ids once all have answered, followed by a status line for each source. Otherwise one
 * source is searched, its rows are collected through a callback and printed as JSON arrays, and
 * the window's done status goes to stderr. Both ways first convert the UTF-8 text to GBK.
 */
#include "cli/search_command.h"

#include <chrono>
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
    CLI::Option* all =
        into.command->add_flag("--all", into.all, "Every book source side by side (全部书源); one object a line");
    into.command->add_option("--time-limit", into.timeLimit, "With --all: seconds each source has (default 20)")
        ->check(CLI::Range(0.001, 3600.0))
        ->needs(all);
    all->excludes("--source");
    into.command->add_option("TEXT", into.text, "The search text")->required();
}

namespace {

// Every source at once. The rows are printed once every source has
// answered, merged (a row printed early could not name the sources that
// come later); the status is the window's head line, then a line a source.
int runAllSourcesSearch(sources::Session& session, const SearchCommand& search, const std::string& text) {
    const long long start = app::searchTicks();
    if (text.empty()) {
        printMessage(app::emptySearchTextMessage());
        std::cerr << "status: " << terminalText(app::searchingStatus()) << '\n' << std::flush;
        // Empty text shows the window's empty-text message and its searching status, and ends with
        // 0 without searching any source.
        return 0;
    }
    // Example: --time-limit 0.5 gives 500 ms; the Range check keeps the smallest limit at 1 ms.
    const auto limit = std::chrono::milliseconds(static_cast<long long>(search.timeLimit * 1000.0));
    const sources::AllSourcesOutcome outcome =
        sources::searchAll(session, {search.scope, text, limit}, {}, sources::Caller{});
    const double seconds = static_cast<double>(app::searchTicks() - start) / 1000.0;
    for (const sources::MergedRow& row : outcome.rows) {
        // ordered_json keeps "sources" ahead of "row" in every printed line, in insertion order.
        nlohmann::ordered_json line;
        line["sources"] = nlohmann::json::array();
        for (const int source : row.sources) line["sources"].push_back(session.site(source)->id);
        line["row"] = rowJson(row.cells);
        std::cout << line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
    }
    std::cout << std::flush;
    const app::AllSourcesStatus status = app::allSourcesStatus(session, seconds, outcome, limit);
    std::cerr << "status: " << terminalText(status.head) << '\n';
    for (const std::string& piece : status.sources) std::cerr << "status: " << terminalText(piece) << '\n';
    std::cerr << std::flush;
    using Ending = sources::SourceResult::Ending;
    for (const sources::SourceResult& result : outcome.sources)
        if (result.ending == Ending::failed || result.ending == Ending::timedOut) return kSourceFailed;
    return 0;
}

}  // namespace

int runSearchCommand(sources::Session& session, const SearchCommand& search) {
    const std::string text = text::gbkFromUtf8(search.text);
    if (search.all) return runAllSourcesSearch(session, search, text);
    const long long start = app::searchTicks();
    std::vector<sources::ResultRow> rows;
    std::string status = app::searchingStatus();
    if (text.empty()) {
        printMessage(app::emptySearchTextMessage());
    } else {
        sources::Caller caller;
        // Message boxes raised while the search runs are printed on stderr as they come.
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
        // Failures and cut pages only feed the status counts; this path returns 0 whatever they
        // are.
        status = app::searchDoneStatus(seconds, found, static_cast<int>(rows.size()),
                                       static_cast<int>(outcome.failures.size()), outcome.cutPages);
    }
    // Rows are printed only after the search has returned, in the order the callback received
    // them.
    for (const sources::ResultRow& row : rows) std::cout << jsonLine(rowJson(row)) << '\n';
    std::cout << std::flush;
    std::cerr << "status: " << terminalText(status) << '\n' << std::flush;
    return 0;
}

}  // namespace kestrune::cli
