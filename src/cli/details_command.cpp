/*
 * Runs the `details` command. It takes the chosen row, asks the row's source for the book's
 * details and cover, and prints one JSON object whose keys follow the order of the detail view.
 * Every string passes through terminalText first.
 */
#include "cli/details_command.h"

#include <iostream>
#include <optional>

#include "cli/output.h"
#include "picture/picture.h"
#include "sources/engine.h"
#include "sources/listing_cleanup.h"

namespace kestrune::cli {

void addDetailsCommand(CLI::App& app, DetailsCommand& into) {
    addRowCommand(app, into, "details", "Shows a result row's book: title, author, introduction, cover");
}

int runDetailsCommand(sources::Session& session, const DetailsCommand& details) {
    const ChosenRow row = chosenRow(session, details);
    if (row.badUsageExit != 0) return row.badUsageExit;
    const sources::ResultRow& cells = row.cells;
    // The detail address is the row's cells 6 and 7 joined end to end. The returned cover supplies
    // the picture's address, bytes and placeholder flag.
    const sources::BookCover cover = sources::details(session, {row.source, cells[6] + cells[7]}, {});
    // The keys in the order the edit boxes and the picture are described; a
    // row without a title shows nothing.
    const bool shown = !cells[1].empty();
    nlohmann::ordered_json out;
    out["title"] = terminalText(shown ? cells[1] : std::string());
    out["author"] = terminalText(shown ? cells[2] : std::string());
    out["introduction"] = terminalText(shown ? cleanListingText(cells[0]) : std::string());
    if (shown) {
        // The picture is decoded only to learn its size. Bytes that do not decode give a width and
        // height of 0.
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
    // The replace handler turns invalid UTF-8 into replacement characters instead of throwing.
    // ordered_json keeps the keys in the order they were inserted.
    std::cout << out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n' << std::flush;
    return 0;
}

}  // namespace kestrune::cli
