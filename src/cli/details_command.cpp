#include "cli/details_command.h"

#include <iostream>
#include <optional>

#include "app/headless_session.h"
#include "cli/output.h"

namespace kestrune::cli {

void addDetailsCommand(CLI::App& app, DetailsCommand& into) {
    into.command = app.add_subcommand("details", "Shows a result row's book: title, author, introduction, cover");
    into.command->add_option("--source", into.source, "Book source: 0 知轩藏书, 1 奇书网, 2 久久小说")
        ->required()
        ->check(CLI::NonNegativeNumber);
    into.command->add_option("ROW_JSON", into.row, "The row: a JSON array of its 8 cells, or - for a line of stdin")
        ->required();
}

int runDetailsCommand(const DetailsCommand& details) {
    const std::optional<sources::ResultRow> row = readRowArgument(details.row);
    if (!row) return badUsage("ROW_JSON takes a JSON array of 8 strings, or -");
    app::HeadlessSession session;
    session.desktop.onMessage(printMessage);
    const sources::BookDetails shown = session.details(details.source, *row);

    // The keys in the order the edit boxes and the picture are described.
    nlohmann::ordered_json out;
    out["title"] = terminalText(session.controls.编辑框_小说书名().text());
    out["author"] = terminalText(session.controls.编辑框_作者().text());
    out["introduction"] = terminalText(session.controls.编辑框_简介().text());
    if (shown.shown) {
        const std::optional<std::pair<int, int>> size = session.controls.pictureSize();
        nlohmann::ordered_json cover;
        cover["address"] = terminalText(shown.coverAddress);
        cover["placeholder"] = shown.placeholder;
        cover["bytes"] = session.controls.图片框1().pictureBytes().size();
        cover["width"] = size ? size->first : 0;
        cover["height"] = size ? size->second : 0;
        out["cover"] = std::move(cover);
    } else {
        out["cover"] = nullptr;
    }
    std::cout << out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n' << std::flush;
    return 0;
}

}  // namespace kestrune::cli
