// What the headless commands share: texts for the terminal (UTF-8, from the
// program's GBK), one JSON value a line, message boxes and shell actions on
// stderr, rows as JSON arrays and back.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "http/request_failures.h"
#include "sources/result_rows.h"
#include "sources/session.h"
#include "ui/desktop.h"
#include "ui/memory_controls.h"

namespace kestrune::cli {

// UTF-8 for the terminal; a byte sequence that is not GBK shows as "?" and
// can never make the JSON writer throw.
std::string terminalText(const std::string& gbk);
// One compact line, UTF-8 unescaped.
std::string jsonLine(const nlohmann::json& value);
// "message: TITLE: TEXT" on stderr.
void printMessage(const ui::MessageBoxRequest& request);
// "open: ADDRESS" on stderr for an address or folder the window would open;
// nothing is launched.
void printShellAction(const ui::ShellAction& action);

// "failed: ADDRESS: REASON" on stderr, as one write (it may come from a
// worker thread while the command's own thread prints).
void printFailure(const http::RequestFailure& failure);

// A row as a JSON array of its 8 cells, in column order.
nlohmann::json rowJson(const sources::ResultRow& row);
// Bad usage: "kestrune: REASON" on stderr, one line whatever the reason
// holds; returns kBadUsage, the exit code.
inline constexpr int kBadUsage = 2;
int badUsage(std::string reason);

// A ROW_JSON argument: a JSON array of 8 strings, or "-" for one line read
// from stdin. nullopt for anything else (bad usage).
std::optional<sources::ResultRow> readRowArgument(const std::string& argument);

// A row argument of details and resolve: the array, or a line of
// `search --all` ({"sources": [ID, …], "row": [8 cells]}), whose first
// source is the one the row is from.
struct RowArgument {
    sources::ResultRow cells;
    std::optional<std::string> sourceId;  // the object's first source
};
std::optional<RowArgument> readRowOrMergedRow(const std::string& argument);
// The source a row argument is from: the object's first source, else
// --source (given: whether it was). A message for bad usage when neither
// names one, or they differ, or the object's source is not active.
struct RowSource {
    int source = -1;
    std::string badUsage;
};
RowSource sourceOfRow(const sources::Session& session, const RowArgument& row, int sourceOption, bool sourceGiven);
inline constexpr const char* kRowArgumentForm = "ROW_JSON takes a JSON array of 8 strings, or -";

}  // namespace kestrune::cli
