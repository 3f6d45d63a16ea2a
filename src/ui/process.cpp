/*
 * Holds process-wide hooks: a message pump tied to the thread that installed it, and one exit
 * clean-up that endProcess runs before std::_Exit. It also finds the program's directory and
 * companion programs, and checks whether a display is named in the environment.
 */
#include "ui/process.h"

#include "platform/files.h"
#include "platform/system.h"
#include "text/gbk.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace kestrune::ui {

namespace {

std::atomic<void (*)()> installedPump{nullptr};
std::atomic<std::thread::id> pumpThread;

std::mutex cleanupMutex;
std::function<void()>& exitCleanup() {
    static auto* cleanup = new std::function<void()>();  // never destroyed: used during _Exit
    return *cleanup;
}

}  // namespace

void pumpPendingMessages() {
    void (*pump)() = installedPump.load(std::memory_order_acquire);
    if (pump != nullptr && std::this_thread::get_id() == pumpThread.load(std::memory_order_acquire)) pump();
}

void installPendingMessagePump(void (*pump)()) {
    // The pump is cleared first, then the thread is set, then the new pump is stored. A reader
    // that loads the new pump therefore also sees the new thread id, never the old one.
    installedPump.store(nullptr, std::memory_order_release);
    pumpThread.store(std::this_thread::get_id(), std::memory_order_release);
    installedPump.store(pump, std::memory_order_release);
}

std::string executableDirectory() {
    const std::string program = platform::executablePath();
    if (program.empty()) return {};
    // The parent path is converted to UTF-8 and then to GBK, the encoding the rest of the UI works
    // in.
    return text::gbkFromUtf8(platform::utf8FromPath(platform::pathFromUtf8(program).parent_path()));
}

std::string companionProgram(const std::string& name, const std::string& installedDirectory) {
    const std::string program = platform::executablePath();
    if (program.empty()) return {};
    const std::filesystem::path here = platform::pathFromUtf8(program).parent_path();
    const std::filesystem::path file = platform::pathFromUtf8(platform::programFileName(name));
    // The first runnable candidate wins: beside the running program, then under
    // installedDirectory. lexically_normal collapses parts such as ".." in that second path.
    for (const std::filesystem::path& candidate :
         {here / file, (here / platform::pathFromUtf8(installedDirectory) / file).lexically_normal()}) {
        const std::string path = platform::utf8FromPath(candidate);
        if (platform::isRunnableFile(path)) return path;
    }
    return {};
}

std::string configDirectory() { return platform::configFolder(); }

bool displayGiven() {
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const std::optional<std::string> value = platform::environment(name);
        // A variable that is set but empty does not count as a display.
        if (value && !value->empty()) return true;
    }
    return false;
}

void setExitCleanup(std::function<void()> cleanup) {
    std::lock_guard lock(cleanupMutex);
    exitCleanup() = std::move(cleanup);
}

void endProcess(int code) {
    std::function<void()> cleanup;
    {
        std::lock_guard lock(cleanupMutex);
        // Exchanging for nullptr means a second endProcess, even one made from inside the
        // clean-up, runs no clean-up. Running the clean-up outside the lock lets it call
        // setExitCleanup without deadlock.
        cleanup = std::exchange(exitCleanup(), nullptr);
    }
    if (cleanup) cleanup();
    std::cout.flush();
    std::cerr.flush();
    // std::_Exit does not flush C streams, so every open one is flushed here first.
    std::fflush(nullptr);
    std::_Exit(code);
}

}  // namespace kestrune::ui
