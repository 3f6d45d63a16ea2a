#include "ui/process.h"

#include "text/gbk.h"

#include <unistd.h>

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
    installedPump.store(nullptr, std::memory_order_release);
    pumpThread.store(std::this_thread::get_id(), std::memory_order_release);
    installedPump.store(pump, std::memory_order_release);
}

std::string executableDirectory() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return text::gbkFromUtf8(program.parent_path().string());
}

std::string companionProgram(const std::string& name, const std::string& installedDirectory) {
    std::error_code error;
    const std::filesystem::path here = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
    if (error) return {};
    for (const std::filesystem::path& candidate :
         {here / name, (here / installedDirectory / name).lexically_normal()}) {
        if (std::filesystem::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
    }
    return {};
}

std::string configDirectory() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/') return std::string(config) + "/kestrune";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') return std::string(home) + "/.config/kestrune";
    return {};
}

bool displayGiven() {
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return true;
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
        cleanup = std::exchange(exitCleanup(), nullptr);
    }
    if (cleanup) cleanup();
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(code);
}

}  // namespace kestrune::ui
