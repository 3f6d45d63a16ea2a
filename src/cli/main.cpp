// kestrune: with a command, the headless front end; without one, the desktop
// window, in the window program (kestrune-window) this process becomes, so
// that no command ever loads Qt.
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/window_program.h"
#include "platform/system.h"

int main(int argc, char** argv) {
    kestrune::platform::prepareStandardStreams();
    // The arguments as UTF-8 on every system (Windows hands argv over in its
    // ANSI code page, where a Chinese keyword would become "?").
    std::vector<std::string> args = kestrune::platform::utf8Arguments(argc, argv);
    std::vector<char*> utf8Argv;
    for (std::string& a : args) utf8Argv.push_back(a.data());
    utf8Argv.push_back(nullptr);
    const int count = static_cast<int>(args.size());
#if KESTRUNE_WITH_WINDOW
    return kestrune::cli::runCommandLine(count, utf8Argv.data(), {.handOver = kestrune::cli::handOverToWindowProgram});
#else
    return kestrune::cli::runCommandLine(count, utf8Argv.data(), {});
#endif
}
