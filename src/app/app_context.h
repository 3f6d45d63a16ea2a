// Everything a handler of the main window works with, handed to every part of
// the program that reacts to the window's events.
#pragma once

#include "sources/session.h"
#include "ui/controls.h"
#include "ui/desktop.h"
#include "ui/download_controls.h"
#include "ui/process.h"
#include "ui/tasks.h"

namespace kestrune::app {

struct AppContext {
    ui::MainControls& controls;
    ui::Desktop& desktop;
    ui::ProcessState& state;
    ui::TaskLanes& tasks;
    // The book sources, their roots and what else the run works with.
    sources::Session& session;
    // Where the events of a download window the main window opens go.
    ui::DownloadEventHandler downloadWindowEvents;
    // Whether the status box says why a search or a category brought
    // nothing when its site could not be reached (the window does). The
    // headless commands keep their status line as it always was: their
    // "failed:" lines and exit code say it there.
    bool explainFailuresInStatus = false;
    // Whether pending messages are handled while a request waits for the
    // network, as the window thread does.
    bool pumpWhileWaiting = false;
};

}  // namespace kestrune::app
