#include "cli/details_command.h"

#include <iostream>
#include <optional>

#include "cli/output.h"
#include "picture/picture.h"
#include "sources/engine.h"
#include "sources/listing_cleanup.h"

namespace kestrune::cli {

void addDetailsCommand(CLI::App& app, DetailsCommand& into) {
    into.command = app.add_subcommand("details", "Shows a result row's book: title, author, introduction, cover");
    into.command
        ->add_option("--source", into.source,
                     "Book source: 0 知轩藏书, 1 奇书网, 2 久久小说 (a row of search --all names its own)")
        ->check(CLI::NonNegativeNumber);
    into.command
        ->add_option("ROW_JSON", into.row,
                     "The row: a JSON array of its 8 cells, a line of search --all, or - for a line of stdin")
        ->required();
}

int runDetailsCommand(sources::Session& session, const DetailsCommand& details) {
    const std::optional<RowArgument> row = readRowOrMergedRow(details.row);
    if (!row) return badUsage(kRowArgumentForm);
    const RowSource source = sourceOfRow(session, *row, details.source, details.command->count("--source") > 0);
    if (source.source < 0) return badUsage(source.badUsage);
    const sources::ResultRow& cells = row->cells;
    const sources::BookCover cover = sources::details(session, {source.source, cells[6] + cells[7]}, {});
    // The keys in the order the edit boxes and the picture are described; a
    // row without a title shows nothing.
    const bool shown = !cells[1].empty();
    nlohmann::ordered_json out;
    out["title"] = terminalText(shown ? cells[1] : std::string());
    out["author"] = terminalText(shown ? cells[2] : std::string());
    out["introduction"] = terminalText(shown ? cleanListingText(cells[0]) : std::string());
    if (shown) {
        const std::optional<picture::DecodedPicture> size = picture::decodePicture(cover.bytes);
        nlohmann::ordered_json picture;
        picture["address"] = terminalText(cover.address);
        picture["placeholder"] = cover.placeholder;
        picture["bytes"] = cover.bytes.size();
        picture["width"] = size ? size->width : 0;
        picture["height"] = size ? size->height : 0;
        out["cover"] = std::move(picture);
    } else {
        out["cover"] = nullptr;
    }
    std::cout << out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n' << std::flush;
    return 0;
}

}  // namespace kestrune::cli
