#include "cli/update_command.h"

#include "app/headless_session.h"
#include "cli/output.h"
#include "update/update_check.h"

namespace kestrune::cli {

void addCheckUpdateCommand(CLI::App& app, CheckUpdateCommand& into) {
    into.command =
        app.add_subcommand("check-update", "Checks the update page for a newer version as the 检查更新 link does");
}

int runCheckUpdateCommand(const CheckUpdateCommand&) {
    app::HeadlessSession session;
    session.desktop.onMessage(printMessage);
    session.desktop.onShellAction(printShellAction);
    const update::UpdateCheckOutcome outcome = update::checkForUpdate(session.desktop);
    return outcome == update::UpdateCheckOutcome::pageNotFetched ? 1 : 0;
}

}  // namespace kestrune::cli
