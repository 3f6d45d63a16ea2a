// What the download window does: its initial content, the folder chooser,
// the download button (the whole transfer, then unpacking), the speed and
// progress labels on every tick, and closing.
//
// Everything runs on the window thread. During a transfer the progress
// routine handles pending messages, so the window's own events (a tick, the
// close button, the browse button, a second press of the download button,
// which is ignored) run inside the transfer.
#pragma once

#include <cstdint>
#include <string>

#include "download/downloader.h"
#include "ui/desktop.h"
#include "ui/download_controls.h"
#include "ui/process.h"

namespace kestrune::download {

// $HOME/全本小说下载目录 (GBK): the directory the window starts with.
std::string defaultDownloadDirectory();

// Runs the archiver over archive, extracting into directory (both GBK), as a
// child process with an argument vector, and waits for it. The archive is
// deleted only when the archiver succeeded. True on success.
bool unpackArchive(const std::string& archiver, const std::string& archive, const std::string& directory);

class DownloadWindowLogic {
public:
    struct Options {
        // The archiver program (kestrune-unpack beside the program file).
        std::string archiver;
        // The directory the window starts with (GBK); created (one level)
        // when missing.
        std::string defaultDirectory;
    };

    DownloadWindowLogic(ui::Desktop& desktop, ui::ProcessState& state, Downloader& downloader, Options options);

    // The window's event handler (for ui::Desktop::openDownloadWindow).
    ui::DownloadEventHandler handler();
    void handle(ui::DownloadControls& window, ui::DownloadEventKind event);

private:
    void onCreated(ui::DownloadControls& window);
    void onBrowse(ui::DownloadControls& window);
    void onDownload(ui::DownloadControls& window);
    void onTick(ui::DownloadControls& window);
    void onCloseRequested(ui::DownloadControls& window);
    void finish(ui::DownloadControls& window);

    ui::Desktop& desktop_;
    ui::ProcessState& state_;
    Downloader& downloader_;
    Options options_;
    std::int64_t lastTickBytes_ = 0;
    // Between a press of the download button and the window's end.
    bool downloading_ = false;
};

}  // namespace kestrune::download
