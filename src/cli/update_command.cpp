/*
 * Registers check-update and runs the update check on an in-memory desktop whose message boxes and
 * shell actions print on stderr; the exit code is 1 only when the update page was not fetched.
 */
#include "cli/update_command.h"

#include "cli/output.h"
#include "ui/memory_controls.h"
#include "update/update_check.h"

namespace kestrune::cli {

void addCheckUpdateCommand(CLI::App& app, CheckUpdateCommand& into) {
    into.command =
        app.add_subcommand("check-update", "Checks the update page for a newer version as the 检查更新 link does");
}

int runCheckUpdateCommand(const CheckUpdateCommand&, const std::string& updateRoot) {
    ui::MemoryDesktop desktop;
    desktop.onMessage(printMessage);
    desktop.onShellAction(printShellAction);
    const update::UpdateCheckOutcome outcome = update::checkForUpdate(desktop, updateRoot);
    return outcome == update::UpdateCheckOutcome::pageNotFetched ? 1 : 0;
}

}  // namespace kestrune::cli
