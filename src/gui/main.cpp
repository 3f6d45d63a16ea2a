// kestrune-window: the desktop window, which kestrune starts when it is given
// no command, with the same command line: the global options apply here
// (--demo starts the stand-in sites in this process). Given a command, it
// runs it as kestrune does.
#include "cli/command_line.h"
#include "gui/open_window.h"

int main(int argc, char** argv) {
    return kestrune::cli::runCommandLine(argc, argv, {.open = kestrune::gui::openWindow});
}
