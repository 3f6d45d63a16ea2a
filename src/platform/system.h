// The rest of what the program asks of the operating system: its own place,
// the user's folders, child processes, the console and the clock. A POSIX
// body (posix/system.cpp) and a Windows body (windows/system.cpp), chosen
// by the build. Text is UTF-8 in and out on both systems.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::platform {

// ---- places ----

// The running program's own file; empty when it cannot be told.
std::string executablePath();
// A program's file name: name itself, or name + ".exe" on Windows.
std::string programFileName(std::string_view name);
// Whether path is a program that can be started (a regular file that may be
// run; on Windows any regular file).
bool isRunnableFile(const std::string& path);
// An environment variable, UTF-8 (read as UTF-16 on Windows).
std::optional<std::string> environment(const char* name);
// The folder of settings and user descriptors: $XDG_CONFIG_HOME/kestrune or
// ~/.config/kestrune; %APPDATA%\kestrune on Windows. Empty when unknown.
std::string configFolder();
// The folder a download goes to unless another is chosen.
std::string defaultDownloadFolder();

// ---- threads ----

// Runs release(data) when the calling thread ends (the last one given
// first). For per-thread state that owns something: MinGW's emulated
// thread-local storage may free a thread's thread_local objects before their
// destructors run, so on Windows such state lives on the heap and is released
// from a fiber-local storage callback instead; elsewhere by a thread_local
// destructor, as the language runs it (for the main thread: at exit).
void atThreadExit(void (*release)(void*), void* data);

// ---- child processes ----

struct ChildOutcome {
    bool started = false;
    std::string startProblem;  // why it could not start
    std::string waitProblem;   // started, but its end could not be learnt
    bool signalled = false;    // ended by a signal (POSIX only)
    int signal = 0;
    int exitCode = 0;
    std::string out, err;  // what it wrote, each up to its cap
};
// Runs program with arguments (no shell, no command interpreter: each
// argument reaches the child as it is), reads what it writes to stdout and
// stderr (up to the caps; the rest is read and dropped, so it never blocks)
// and waits for it to end.
ChildOutcome runAndCapture(const std::string& program, const std::vector<std::string>& arguments, std::size_t outCap,
                           std::size_t errCap);
// Becomes program (execv), or on Windows starts it, waits for it and ends
// with its exit code. Returns only when it could not be started (errno).
int handOver(const std::string& program, const std::vector<std::string>& arguments);

// A new folder of its own under the system's temporary folder, named
// prefix + six random characters; nullopt when none could be made.
std::optional<std::string> makeTemporaryFolder(std::string_view prefix);
// Only the user may enter the folder (chmod 0700); on Windows the rights it
// inherited from the user's own folders stay.
void keepFolderPrivate(const std::string& path);
// Only the user may read or write the file (chmod 0600); the same on Windows.
void keepFilePrivate(const std::string& path);

// A peer that hangs up no longer ends the process with SIGPIPE (only the
// default action is replaced, never a handler). Nothing to do on Windows.
void ignoreBrokenPipes();
// Blocks SIGINT and SIGTERM in this thread and the threads it starts, so
// that waitForStopRequest receives them; on Windows it readies the console's
// Ctrl+C and close events.
void prepareForStopRequest();
// Waits for SIGINT or SIGTERM (Ctrl+C, Ctrl+Break or the console closing on
// Windows); the signal's number.
int waitForStopRequest();

// A write past the file-size limit then fails (EFBIG) instead of ending the
// process. Nothing to do on Windows.
void ignoreFileSizeLimit();

// Until the value returned is let go, this thread's C library converts text
// as UTF-8 whatever the process locale is (what libarchive uses for names).
// Nothing to do on Windows, where libarchive converts through UTF-16.
std::shared_ptr<void> useUtf8LocaleOnThisThread();

// ---- console ----

// The command line as UTF-8 (on Windows read as UTF-16 from the system, not
// through the ANSI code page that argv went through).
std::vector<std::string> utf8Arguments(int argc, char** argv);
// Standard streams pass bytes as they are (no "\n" to "\r\n" on Windows) and
// a console shows UTF-8.
void prepareStandardStreams();

// ---- time ----

// Milliseconds since some fixed moment, counting time asleep.
std::int64_t uptimeMilliseconds();
std::tm localTime(std::time_t when);
std::tm utcTime(std::time_t when);
// The inverse of utcTime.
std::time_t timeFromUtc(std::tm fields);

}  // namespace kestrune::platform
