// The process's shell around the main window: the process-wide state, the
// background task lanes and the exit clean-up, and the routing of the
// window's events. The window (Qt) or a headless command supplies the
// controls and the desktop.
#pragma once

#include "ui/app_context.h"

namespace kestrune::app {

class Application {
public:
    // Registers the exit clean-up and routes the controls' events here.
    Application(ui::MainControls& controls, ui::Desktop& desktop);
    // Waits for the background tasks still running (they use this object).
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    ui::AppContext& context() { return context_; }
    ui::ProcessState& state() { return state_; }
    ui::TaskLanes& tasks() { return tasks_; }

    // What ending the process runs first: frees the process-wide texts (and,
    // once there is one, the Downloader).
    void exitCleanup();

private:
    ui::ProcessState state_;
    ui::TaskLanes tasks_;
    // The process's one Downloader belongs here, constructed before the
    // window is created and destroyed by exitCleanup().
    ui::AppContext context_;
};

}  // namespace kestrune::app
