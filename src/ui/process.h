// The process-wide state, pending-message pumping and ending the process.
#pragma once

#include <functional>
#include <string>

namespace kestrune::ui {

// The values the process keeps for its whole life besides the controls. They
// are read and written on the window thread (or the one thread of a headless
// command); background tasks do not touch them.
struct ProcessState {
    // Set by the download button; only ever goes from false to true.
    bool downloadStarted = false;
    // The directory the download window uses (GBK).
    std::string downloadDirectory;
    // The download address last put into the download window (GBK).
    std::string downloadAddress;
    // Whether the download window's transfer has ended.
    bool downloadFinished = false;
    // From a press of the download window's 下载 until that press is dealt
    // with (transfer, unpacking): the main window's 下载 then leaves the
    // download window as it is.
    bool downloadRunning = false;
    // The process's one Downloader is owned by src/app (app/application.h),
    // beside this state, once the download subsystem provides it.
};

// ---- pending messages -------------------------------------------------------

// Lets the window handle its pending events. Does something only on the
// thread that installed a pump (the window thread); elsewhere, and when no
// pump is installed, it does nothing.
void pumpPendingMessages();
// Installs pump for the calling thread (the window thread); nullptr removes it.
void installPendingMessagePump(void (*pump)());

// The directory that holds the running program file (GBK), from
// /proc/self/exe; empty when it cannot be read.
std::string executableDirectory();

// The program file `name` installed with the running one, as a path in the
// file system's encoding (UTF-8): beside the running program (the build tree
// keeps every program in one directory), else in installedDirectory, taken
// relative to the running program's directory (the installed layout keeps
// the window program in libexec/kestrune, the others in bin). Empty when
// neither is an executable file.
std::string companionProgram(const std::string& name, const std::string& installedDirectory);

// The program's own settings folder (UTF-8): $XDG_CONFIG_HOME/kestrune when
// that is an absolute path, else $HOME/.config/kestrune; empty when neither
// is set. On Windows %APPDATA%\kestrune (platform::configFolder).
std::string configDirectory();

// Whether Qt has something to open a window on: a platform named in
// QT_QPA_PLATFORM (such as offscreen), an X display or a Wayland one.
bool displayGiven();

// ---- ending the process -----------------------------------------------------

// Registers the clean-up endProcess runs first (replaces an earlier one).
void setExitCleanup(std::function<void()> cleanup);
// Runs the exit clean-up, flushes stdout and stderr, then std::_Exit(code):
// static destructors must not run while worker threads may still be alive.
[[noreturn]] void endProcess(int code);

}  // namespace kestrune::ui
