// Everything a handler of the main window works with, handed to every part of
// the program that reacts to the window's events.
#pragma once

#include "ui/controls.h"
#include "ui/desktop.h"
#include "ui/download_controls.h"
#include "ui/process.h"
#include "ui/tasks.h"

namespace kestrune::ui {

struct AppContext {
    MainControls& controls;
    Desktop& desktop;
    ProcessState& state;
    TaskLanes& tasks;
    // Where the events of a download window the main window opens go.
    DownloadEventHandler downloadWindowEvents;
    // Whether the status box says why a search or a category brought
    // nothing when its site could not be reached (the window does). The
    // headless commands keep their status line as it always was: their
    // "failed:" lines and exit code say it there.
    bool explainFailuresInStatus = false;
};

}  // namespace kestrune::ui
