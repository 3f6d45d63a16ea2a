#include "cli/output.h"

#include <iostream>

#include "text/gbk.h"

namespace kestrune::cli {

std::string terminalText(const std::string& gbk) { return text::utf8FromGbk(gbk); }

std::string jsonLine(const nlohmann::json& value) {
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
    std::cerr << ("failed: " + terminalText(failure.address) + ": " + failure.reason + "\n") << std::flush;
}

int badUsage(std::string reason) {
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

std::optional<sources::ResultRow> readRowArgument(const std::string& argument) {
    std::string text = argument;
    if (argument == "-" && !std::getline(std::cin, text)) return std::nullopt;
    const nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
    if (!value.is_array() || value.size() != std::tuple_size_v<sources::ResultRow>) return std::nullopt;
    sources::ResultRow row;
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (!value[i].is_string()) return std::nullopt;
        row[i] = text::gbkFromUtf8(value[i].get<std::string>());
    }
    return row;
}

}  // namespace kestrune::cli
