// kestrune: with a command, the headless front end; without one, the desktop
// window, in the window program (kestrune-window) this process becomes, so
// that no command ever loads Qt.
#include "cli/command_line.h"
#include "cli/window_program.h"

int main(int argc, char** argv) {
#if KESTRUNE_WITH_WINDOW
    return kestrune::cli::runCommandLine(argc, argv, {.handOver = kestrune::cli::handOverToWindowProgram});
#else
    return kestrune::cli::runCommandLine(argc, argv, {});
#endif
}
