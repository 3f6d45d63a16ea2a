// Everything a handler of the main window works with, handed to every part of
// the program that reacts to the window's events.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "sources/engine.h"
#include "sources/session.h"
#include "ui/controls.h"
#include "ui/desktop.h"
#include "ui/download_controls.h"
#include "ui/process.h"
#include "ui/tasks.h"

namespace kestrune::app {

// The rows the list holds from a search of every source at once, by row:
// the sources of each and their own cells, and which of them the row's
// details and 下载 use (the first, until the row's menu picks another).
// Read by the detail task too, hence the lock.
struct AllSourcesRows {
    std::mutex mutex;
    std::vector<sources::MergedRow> rows;
    std::vector<std::size_t> chosen;
};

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
    // The list's rows of a search of every source at once, and the time
    // each source is given in one.
    std::shared_ptr<AllSourcesRows> allSources = std::make_shared<AllSourcesRows>();
    std::chrono::milliseconds allSourcesTimeLimit{20000};
};

}  // namespace kestrune::app
