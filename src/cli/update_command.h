// `kestrune check-update`: the main window's 检查更新 link on the one
// headless session.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace kestrune::cli {

struct CheckUpdateCommand {
    CLI::App* command = nullptr;
};

void addCheckUpdateCommand(CLI::App& app, CheckUpdateCommand& into);
// Runs the update check. Its message box goes to stderr as every command's
// do, answered with its first button, and "open: ADDRESS" follows when the
// page would be opened. 1 only when the update page was not fetched, else 0.
int runCheckUpdateCommand(const CheckUpdateCommand& check, const std::string& updateRoot);

}  // namespace kestrune::cli
