// The process's shell around the main window: the process-wide state, the
// background task lanes and the exit clean-up, the pending-message pump, and
// the routing of the window's events. The window (Qt) or a headless session
// supplies the controls and the desktop.
#pragma once

#include <memory>

#include "app/app_context.h"
#include "download/download_window.h"
#include "download/downloader.h"
#include "sources/session.h"

namespace kestrune::app {

struct ApplicationOptions {
    // The session the window works in (the program's, made from its command
    // line); nullptr: one of its own, with the built-in sources and roots.
    sources::Session* session = nullptr;
    // Whether selecting a row loads the book's details. The headless listing
    // commands turn it off: the details are a command of their own.
    bool rowEventLoadsDetails = true;
    // What handling pending messages runs on the thread that builds the
    // application (the window's event loop); nullptr: nothing.
    void (*pendingMessagePump)() = nullptr;
    // The download window's archiver; empty: kestrune-unpack beside the
    // program file.
    std::string archiver;
    // See ui::AppContext::explainFailuresInStatus; the window's way.
    bool explainFailuresInStatus = true;
    // Whether the download window's transfer handles pending messages while
    // it waits for the network (Downloader::setPumpWhileWaiting), so a press
    // of the main window's 下载 meanwhile finds the transfer running; the
    // window's way. Off, as in the headless commands, events run after each
    // chunk only.
    bool pumpWhileDownloading = true;
};

class Application {
public:
    // Registers the exit clean-up, installs the pump and routes the
    // controls' events here.
    Application(ui::MainControls& controls, ui::Desktop& desktop, ApplicationOptions options = {});
    // Waits for the background tasks still running (they use this object).
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    AppContext& context() { return context_; }
    sources::Session& session() { return context_.session; }
    ui::ProcessState& state() { return state_; }
    ui::TaskLanes& tasks() { return tasks_; }
    download::Downloader& downloader() { return downloader_; }
    download::DownloadWindowLogic& downloadWindow() { return downloadWindow_; }

    // What ending the process runs first: stops the Downloader (closing its
    // file) and frees the process-wide texts.
    void exitCleanup();

private:
    void route(const ui::MainEvent& event);

    ApplicationOptions options_;
    // The session when none was given.
    std::unique_ptr<sources::Session> ownSession_;
    ui::ProcessState state_;
    ui::TaskLanes tasks_;
    // The process's one Downloader, there before the window is created.
    download::Downloader downloader_;
    download::DownloadWindowLogic downloadWindow_;
    AppContext context_;
};

}  // namespace kestrune::app
