// What the headless commands share: texts for the terminal (UTF-8, from the
// program's GBK), one JSON value a line, message boxes and shell actions on
// stderr, rows as JSON arrays and back.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "http/request_failures.h"
#include "sources/result_rows.h"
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

}  // namespace kestrune::cli
