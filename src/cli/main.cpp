// kestrune: with a command, the headless front end; without one, the desktop
// window (QApplication is constructed only then), when the build has one.
#include "cli/command_line.h"

#if KESTRUNE_WITH_WINDOW
#include "gui/open_window.h"
#endif

int main(int argc, char** argv) {
#if KESTRUNE_WITH_WINDOW
    return kestrune::cli::runCommandLine(argc, argv, kestrune::gui::openWindow);
#else
    return kestrune::cli::runCommandLine(argc, argv, nullptr);
#endif
}
