// What the program asks of the desktop besides the controls: modal message
// boxes, the shell (open a folder, open an address, the program's directory)
// and ending the process. The window implements it with Qt; the headless
// commands and the tests use MemoryDesktop (memory_controls.h).
#pragma once

#include <string>

#include "ui/download_controls.h"

namespace kestrune::ui {

enum class MessageButtons { ok, okCancel, yesNo };
enum class MessageIcon { none, information, question, error };
// What the user answered. A box closed without a button answers cancel
// (OK/Cancel, OK) or no (Yes/No).
enum class MessageAnswer { ok, cancel, yes, no };

struct MessageBoxRequest {
    std::string text;   // GBK
    std::string title;  // GBK; empty shows as "信息：" (see messageBoxTitle)
    MessageButtons buttons = MessageButtons::ok;
    MessageIcon icon = MessageIcon::none;
};

// The title a box shows: its own, or "信息：" when it has none.
std::string messageBoxTitle(const MessageBoxRequest& request);
// The first button of a box: what the headless commands answer.
MessageAnswer firstButton(MessageButtons buttons);

class Desktop {
public:
    virtual ~Desktop() = default;
    // A modal message box; returns when it is answered. While it is open the
    // window thread keeps serving events and background tasks' control calls.
    virtual MessageAnswer showMessage(const MessageBoxRequest& request) = 0;
    // Opens a folder in the file manager. Failure is silent.
    virtual void exploreFolder(const std::string& folder) = 0;
    // Opens an address in the web browser. Failure is silent.
    virtual void openUrl(const std::string& address) = 0;
    // The directory that holds the program file (GBK).
    virtual std::string programDirectory() = 0;
    // Ends the process with code: the exit clean-up, flush, std::_Exit (see
    // process.h). The in-memory desktop records the code and returns, so
    // callers return straight after calling it.
    virtual void endProcess(int code) = 0;

    // ---- the download window ------------------------------------------------------

    // Opens a new download window (not modal) whose events go to handler,
    // raises its created event and returns it. A window still open is
    // destroyed first.
    virtual DownloadControls& openDownloadWindow(DownloadEventHandler handler) = 0;
    // The download window now open; nullptr when none.
    virtual DownloadControls* downloadWindow() = 0;
    // Brings the download window now open to the front (nothing when none).
    virtual void raiseDownloadWindow() = 0;
    // The desktop's folder chooser with title, opened at startFolder (or,
    // when that does not exist, at its nearest existing parent); the chosen
    // folder (GBK), or empty text when it was cancelled.
    virtual std::string chooseFolder(const std::string& title, const std::string& startFolder) = 0;
    // Leaves the windows as they are for milliseconds, handling no event (a
    // final caption on show). Headless, it returns at once.
    virtual void holdDisplay(int milliseconds) = 0;
};

// Shortcut for the common case.
inline MessageAnswer showMessage(Desktop& desktop, const std::string& text, const std::string& title = {},
                                 MessageButtons buttons = MessageButtons::ok, MessageIcon icon = MessageIcon::none) {
    return desktop.showMessage({text, title, buttons, icon});
}

}  // namespace kestrune::ui
