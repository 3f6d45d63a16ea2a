#include "cli/update_command.h"

#include "app/headless_session.h"
#include "cli/output.h"
#include "update/update_check.h"

namespace kestrune::cli {

int runCheckUpdateCommand() {
    app::HeadlessSession session;
    session.desktop.onMessage(printMessage);
    session.desktop.onShellAction(printShellAction);
    const update::UpdateCheckOutcome outcome = update::checkForUpdate(session.desktop);
    return outcome == update::UpdateCheckOutcome::pageNotFetched ? 1 : 0;
}

}  // namespace kestrune::cli
