// Opening the desktop window: what the program does when it is given no
// command.
#pragma once

#include <string>

#include "sources/session.h"

namespace kestrune::gui {

// Creates the QApplication and the main window and runs the window until the
// process ends. argc/argv go to Qt (its own options, such as -platform).
//
// Without a display (no QT_QPA_PLATFORM, DISPLAY or WAYLAND_DISPLAY), or when
// Qt cannot start on the one it was given, it prints noDisplayLine on stderr
// and returns 1 (or ends the process with 1): it never aborts.
// The window works in session.
int openWindow(int argc, char** argv, const std::string& noDisplayLine, sources::Session& session);

}  // namespace kestrune::gui
