// The program's command line: global options (--root NAME=URL, --ca-file PEM,
// --demo), then either a headless command or, without one, the desktop window.
//
// A command prints its output as compact JSON lines on stdout (UTF-8) and its
// status and message boxes on stderr. Bad usage is one line "kestrune: REASON"
// on stderr and exit code 2; --help prints the usage and exits 0.
#pragma once

#include <string>

#include "sources/session.h"

namespace kestrune::cli {

// Opens the desktop window in this process, in session, and runs it until
// the process ends; gets the program name only (argc 1), so Qt sees none of
// our options. Without a display it prints noDisplayLine (one line) and
// returns 1.
using WindowOpener = int (*)(int argc, char** argv, const std::string& noDisplayLine, sources::Session& session);
// Replaces this process with the window program, handing it the whole command
// line unchanged; returns (an exit code) only when it could not start it.
using WindowHandOver = int (*)(int argc, char** argv);

// What the program does when it is given no command. Neither set (a build
// without the window): no command is bad usage.
struct WindowStart {
    // kestrune: when there is a display, hands over to the window program as
    // soon as the command line parsed, before any global option is applied
    // (the window program applies them itself: --demo starts the stand-in
    // sites there). Without a display it goes on as the window program would:
    // the global options, then noDisplayLine and exit code 1.
    WindowHandOver handOver = nullptr;
    // The window program: opens the window once the global options are applied.
    WindowOpener open = nullptr;
};

// Parses argv, applies the global options and runs the command, or starts
// the window when there is none. Returns the process's exit code.
int runCommandLine(int argc, char** argv, WindowStart window);

}  // namespace kestrune::cli
