// Opening the desktop window: what the program does when it is given no
// command.
#pragma once

namespace kestrune::gui {

// Creates the QApplication and the main window and runs the window until the
// process ends. argc/argv go to Qt (its own options, such as -platform).
int openWindow(int argc, char** argv);

}  // namespace kestrune::gui
