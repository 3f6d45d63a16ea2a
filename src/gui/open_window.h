// Opening the desktop window: what the program does when it is given no
// command.
#pragma once

#include <string>

namespace kestrune::gui {

// Creates the QApplication and the main window and runs the window until the
// process ends. argc/argv go to Qt (its own options, such as -platform).
//
// Without a display (no QT_QPA_PLATFORM, DISPLAY or WAYLAND_DISPLAY), or when
// Qt cannot start on the one it was given, it prints noDisplayLine on stderr
// and returns 1 (or ends the process with 1): it never aborts.
int openWindow(int argc, char** argv, const std::string& noDisplayLine);

}  // namespace kestrune::gui
