/*
 * Implements platform/system.h for POSIX: places from /proc and environment variables, children
 * started by posix_spawn with their output captured through two pipes, a stop request taken by
 * sigwait, a per-thread UTF-8 locale, clocks and per-thread releases. runAndCapture drains both
 * pipes to their end before waiting, so a child never stalls on a full pipe. prepareForStopRequest
 * has to run before other threads start, so SIGINT and SIGTERM stay blocked everywhere and reach
 * only sigwait.
 */
#include "platform/system.h"

#include <fcntl.h>
#include <locale.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

extern char** environ;

namespace kestrune::platform {

namespace {

// Reads what a child writes to its two pipes until both end; each is kept
// up to a cap (the rest is read and dropped, so the child never blocks).
void readBoth(int out, int err, ChildOutcome& outcome, std::size_t outCap, std::size_t errCap) {
    // Polling both lets whichever pipe has data be drained; reading one at a time could leave the
    // child blocked writing the other.
    pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
    std::string* texts[2] = {&outcome.out, &outcome.err};
    const std::size_t caps[2] = {outCap, errCap};
    char buffer[65536];
    int open = 2;
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            // 0 is end of file and any other error ends that pipe too: fd -1 makes poll ignore it,
            // and open counts the pipes left.
            if (n <= 0) {
                fds[i].fd = -1;
                --open;
                continue;
            }
            // What is left under the cap, never negative: cap 10 with 8 kept and 100 read appends
            // 2 bytes and drops 98.
            const std::size_t room = caps[i] - std::min(caps[i], texts[i]->size());
            texts[i]->append(buffer, std::min(room, static_cast<std::size_t>(n)));
        }
    }
}

std::vector<char*> argvOf(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

}  // namespace

std::string executablePath() {
    std::error_code error;
    // On error the empty string tells that the path cannot be known.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : program.string();
}

std::string programFileName(std::string_view name) { return std::string(name); }

bool isRunnableFile(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

std::string configFolder() {
    const std::optional<std::string> config = environment("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored, falling back to ~/.config.
    if (config && config->starts_with('/')) return *config + "/kestrune";
    const std::optional<std::string> home = environment("HOME");
    if (home && !home->empty()) return *home + "/.config/kestrune";
    return {};
}

std::string defaultDownloadFolder() {
    const std::optional<std::string> home = environment("HOME");
    return (home && !home->empty() ? *home : std::string(".")) + "/全本小说下载目录";
}

ChildOutcome runAndCapture(const std::string& program, const std::vector<std::string>& arguments, std::size_t outCap,
                           std::size_t errCap) {
    ChildOutcome outcome;
    int out[2] = {-1, -1}, err[2] = {-1, -1};
    // Every pipe end is close-on-exec; the dup2 actions give the child copies on 1 and 2 that lose
    // the flag, so only those reach it.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        outcome.startProblem = std::generic_category().message(errno);
        for (const int fd : {out[0], out[1], err[0], err[1]})
            if (fd >= 0) ::close(fd);
        return outcome;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    std::vector<char*> argv = argvOf(program, arguments);
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    if (spawned == 0) readBoth(out[0], err[0], outcome, outCap, errCap);
    ::close(out[0]);
    ::close(err[0]);
    if (spawned != 0) {
        outcome.startProblem = std::generic_category().message(spawned);
        return outcome;
    }
    outcome.started = true;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            outcome.waitProblem = std::generic_category().message(errno);
            return outcome;
        }
    }
    if (WIFSIGNALED(status)) {
        outcome.signalled = true;
        outcome.signal = WTERMSIG(status);
    } else {
        // Any status that is neither an exit nor a signal is reported as exit code 1.
        outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    }
    return outcome;
}

int handOver(const std::string& program, const std::vector<std::string>& arguments) {
    if (arguments.empty()) return -1;
    // argv[0] as it was typed, not the program's path.
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    // execv returns only when it failed, with errno set.
    return -1;
}

void ignoreFileSizeLimit() { std::signal(SIGXFSZ, SIG_IGN); }

std::optional<std::string> makeTemporaryFolder(std::string_view prefix) {
    std::error_code error;
    std::string pattern = (std::filesystem::temp_directory_path(error) / (std::string(prefix) + "XXXXXX")).string();
    // mkdtemp rewrites the six X's in place and makes the folder with mode 0700.
    if (error || ::mkdtemp(pattern.data()) == nullptr) return std::nullopt;
    return pattern;
}

void keepFolderPrivate(const std::string& path) { ::chmod(path.c_str(), 0700); }

void keepFilePrivate(const std::string& path) { ::chmod(path.c_str(), 0600); }

void ignoreBrokenPipes() {
    struct sigaction current {};
    // Only the default action is replaced, so an earlier handler or ignore setting is kept.
    if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) std::signal(SIGPIPE, SIG_IGN);
}

namespace {

sigset_t stopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

}  // namespace

void prepareForStopRequest() {
    // Threads started later inherit the mask, so the signals reach sigwait.
    const sigset_t signals = stopSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

int waitForStopRequest() {
    const sigset_t signals = stopSignals();
    int received = 0;
    // sigwait takes a blocked pending signal without any handler running, returning its number in
    // received.
    sigwait(&signals, &received);
    return received;
}

std::shared_ptr<void> useUtf8LocaleOnThisThread() {
    const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (!utf8) return nullptr;
    const locale_t previous = uselocale(utf8);
    // The deleter restores the previous locale before freeing the new one, so the value has to be
    // let go on the thread that made it.
    return std::shared_ptr<void>(utf8, [previous](void* made) {
        uselocale(previous);
        freelocale(static_cast<locale_t>(made));
    });
}

std::vector<std::string> utf8Arguments(int argc, char** argv) { return {argv, argv + argc}; }

void prepareStandardStreams() {}

std::int64_t uptimeMilliseconds() {
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    // tv_sec 12 and tv_nsec 345678901 give 12345 ms; CLOCK_BOOTTIME keeps counting through
    // suspend.
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::tm localTime(std::time_t when) {
    std::tm fields{};
    localtime_r(&when, &fields);
    return fields;
}

std::tm utcTime(std::time_t when) {
    std::tm fields{};
    gmtime_r(&when, &fields);
    return fields;
}

// timegm reads the fields as UTC, the inverse of gmtime_r.
std::time_t timeFromUtc(std::tm fields) { return timegm(&fields); }

void atThreadExit(void (*release)(void*), void* data) {
    struct Releases {
        std::vector<std::pair<void (*)(void*), void*>> items;
        ~Releases() {
            for (auto it = items.rbegin(); it != items.rend(); ++it) it->first(it->second);
        }
    };
    // One list per thread; its destructor runs the releases last given first when the thread ends.
    thread_local Releases releases;
    releases.items.emplace_back(release, data);
}

}  // namespace kestrune::platform
