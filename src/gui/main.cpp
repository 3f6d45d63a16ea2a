// kestrune: with a command, the headless front end; without one, the desktop
// window (QApplication is constructed only then).
#include "cli/command_line.h"
#include "gui/open_window.h"

int main(int argc, char** argv) { return kestrune::cli::runCommandLine(argc, argv, kestrune::gui::openWindow); }
