// The program's command line: global options (--root NAME=URL, --ca-file PEM,
// --demo), then either a headless command or, without one, the desktop window.
//
// A command prints its output as compact JSON lines on stdout (UTF-8) and its
// status and message boxes on stderr. Bad usage is one line "kestrune: REASON"
// on stderr and exit code 2; --help prints the usage and exits 0.
#pragma once

#include <string>

namespace kestrune::cli {

// Opens the desktop window and runs it until the process ends; gets the
// program name only (argc 1), so Qt sees none of our options. Without a
// display it prints noDisplayLine (one line) and returns 1.
using WindowOpener = int (*)(int argc, char** argv, const std::string& noDisplayLine);

// Parses argv, applies the global options and runs the command, or hands over
// to openWindow when there is none (a build without the window passes
// nullptr: no command is then bad usage). Returns the process's exit code.
int runCommandLine(int argc, char** argv, WindowOpener openWindow);

}  // namespace kestrune::cli
