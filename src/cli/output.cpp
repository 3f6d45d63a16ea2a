/*
 * Converts the program's GBK texts to UTF-8 for the terminal, and writes message boxes, shell
 * actions and failures on stderr. Rows become JSON arrays of their cells and are read back the
 * same way. A row argument comes from the command line or from one stdin line and is parsed
 * without exceptions. A merged line of search --all also names a source id, which sourceOfRow
 * matches against the session's active sites.
 */
#include "cli/output.h"

#include <iostream>

#include "text/gbk.h"

namespace kestrune::cli {

std::string terminalText(const std::string& gbk) { return text::utf8FromGbk(gbk); }

std::string jsonLine(const nlohmann::json& value) {
    // Indent -1 gives one compact line and ensure_ascii false leaves UTF-8 unescaped. The replace
    // handler writes U+FFFD for invalid UTF-8 instead of throwing.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void printMessage(const ui::MessageBoxRequest& request) {
    std::cerr << "message: " << terminalText(ui::messageBoxTitle(request)) << ": " << terminalText(request.text) << '\n'
              << std::flush;
}

void printShellAction(const ui::ShellAction& action) {
    std::cerr << "open: " << terminalText(action.target) << '\n' << std::flush;
}

void printFailure(const http::RequestFailure& failure) {
    // The whole line is built first and handed to the stream in one insertion rather than several.
    std::cerr << ("failed: " + terminalText(failure.address) + ": " + failure.reason + "\n") << std::flush;
}

int badUsage(std::string reason) {
    // Newlines become spaces and trailing spaces are dropped, so "no source\n" prints as the
    // single line "kestrune: no source".
    for (char& c : reason)
        if (c == '\n' || c == '\r') c = ' ';
    while (!reason.empty() && reason.back() == ' ') reason.pop_back();
    std::cerr << "kestrune: " << reason << '\n';
    return kBadUsage;
}

nlohmann::json rowJson(const sources::ResultRow& row) {
    nlohmann::json cells = nlohmann::json::array();
    for (const std::string& cell : row) cells.push_back(terminalText(cell));
    return cells;
}

namespace {

std::optional<std::string> argumentText(const std::string& argument) {
    std::string text = argument;
    // Only "-" reads from stdin, one line; end of input gives nullopt. Any other argument is
    // itself the text.
    if (argument == "-" && !std::getline(std::cin, text)) return std::nullopt;
    return text;
}

std::optional<sources::ResultRow> rowOf(const nlohmann::json& value) {
    if (!value.is_array() || value.size() != std::tuple_size_v<sources::ResultRow>) return std::nullopt;
    sources::ResultRow row;
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (!value[i].is_string()) return std::nullopt;
        row[i] = text::gbkFromUtf8(value[i].get<std::string>());
    }
    return row;
}

}  // namespace

std::optional<sources::ResultRow> readRowArgument(const std::string& argument) {
    const std::optional<std::string> text = argumentText(argument);
    if (!text) return std::nullopt;
    // With exceptions off, bad JSON parses to a discarded value, which rowOf refuses because it is
    // not an array.
    return rowOf(nlohmann::json::parse(*text, nullptr, false));
}

std::optional<RowArgument> readRowOrMergedRow(const std::string& argument) {
    const std::optional<std::string> text = argumentText(argument);
    if (!text) return std::nullopt;
    const nlohmann::json value = nlohmann::json::parse(*text, nullptr, false);
    // Anything that is not an object goes to rowOf. An object needs a non-empty "sources" array
    // whose first element is a string, and a "row" that rowOf accepts.
    if (!value.is_object()) {
        std::optional<sources::ResultRow> row = rowOf(value);
        if (!row) return std::nullopt;
        return RowArgument{std::move(*row), std::nullopt};
    }
    const auto sourcesAt = value.find("sources");
    const auto rowAt = value.find("row");
    if (sourcesAt == value.end() || rowAt == value.end() || !sourcesAt->is_array() || sourcesAt->empty() ||
        !sourcesAt->front().is_string())
        return std::nullopt;
    std::optional<sources::ResultRow> row = rowOf(*rowAt);
    if (!row) return std::nullopt;
    return RowArgument{std::move(*row), sourcesAt->front().get<std::string>()};
}

RowSource sourceOfRow(const sources::Session& session, const RowArgument& row, int sourceOption, bool sourceGiven) {
    if (!row.sourceId) {
        if (!sourceGiven) return {-1, "--source is required"};
        return {sourceOption, {}};
    }
    int source = -1;
    // If several active sites share the id, the last index is kept.
    for (int i = 0; i < session.siteCount(); ++i)
        if (session.site(i)->id == *row.sourceId) source = i;
    if (source < 0) return {-1, "the row's source " + *row.sourceId + " is not an active book source"};
    // For example, a row whose source sits at index 1, given with --source 0, is bad usage naming
    // both 0 and 1.
    if (sourceGiven && sourceOption != source)
        return {-1, "--source " + std::to_string(sourceOption) + " is not the row's source " + *row.sourceId + " (" +
                        std::to_string(source) + ")"};
    return {source, {}};
}

}  // namespace kestrune::cli
