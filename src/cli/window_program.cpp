#include "cli/window_program.h"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "platform/system.h"
#include "ui/process.h"

namespace kestrune::cli {

namespace {

constexpr const char* kWindowProgram = "kestrune-window";
// Where the window program is installed, from the directory of kestrune:
// CMake works it out from the install directories (../libexec/kestrune).
constexpr const char* kInstalledWindowDirectory = KESTRUNE_WINDOW_DIRECTORY_FROM_BIN;

}  // namespace

int handOverToWindowProgram(int argc, char** argv) {
    const std::string program = ui::companionProgram(kWindowProgram, kInstalledWindowDirectory);
    if (program.empty()) {
        std::cerr << "kestrune: the window program " << kWindowProgram << " is missing (looked beside kestrune and in "
                  << kInstalledWindowDirectory << " from there); the headless commands work without it (see --help)\n";
        return 1;
    }
    // The window program sees argv[0] as it was typed: Qt names the window's
    // application after it, as before.
    platform::handOver(program, std::vector<std::string>(argv, argv + argc));
    const int error = errno;
    std::cerr << "kestrune: cannot start the window program " << program << ": " << std::strerror(error) << '\n';
    return 1;
}

}  // namespace kestrune::cli
