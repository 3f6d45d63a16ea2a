/*
 * Runs a built program as a child process and captures what it prints. The child is started with
 * posix_spawn, with stdin opened on a written file or /dev/null, and stdout and stderr opened on
 * files in a scratch directory. Those files are read back after the child exits. The child's
 * environment is this process's, minus the names in EnvironmentChange, plus its set entries.
 * DemoPortsLock holds an exclusive flock on a fixed /tmp file from construction until destruction.
 */
#include "program_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <optional>
#include <sstream>

#include "support/temporary_directory.h"

extern char** environ;

namespace kestrune {

namespace fs = std::filesystem;

namespace {

// Drops each inherited entry whose name is in unset or is set again, then appends set. For
// example, with PATH=/a inherited and set {"PATH=/b"}, the child sees only PATH=/b, at the end.
std::vector<std::string> childEnvironment(const EnvironmentChange& change) {
    std::vector<std::string> out;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        const auto replaced = [&](const std::string& n) { return n == name; };
        const auto setHere = [&](const std::string& s) { return s.substr(0, s.find('=')) == name; };
        if (std::none_of(change.unset.begin(), change.unset.end(), replaced) &&
            std::none_of(change.set.begin(), change.set.end(), setHere))
            out.push_back(entry);
    }
    out.insert(out.end(), change.set.begin(), change.set.end());
    return out;
}

}  // namespace

// Reading /proc/self/exe makes this Linux-only; the program is looked for beside the running test
// binary.
fs::path programPath() { return fs::read_symlink("/proc/self/exe").parent_path() / "kestrune"; }

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    // A trailing newline adds no empty line: "a\nb\n" gives {"a","b"}.
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing or unreadable file gives an empty string.
    return {std::istreambuf_iterator<char>(in), {}};
}

namespace {

// stdinText: nullopt reads /dev/null.
ProgramRun run(const std::vector<std::string>& arguments, const EnvironmentChange& environment, const fs::path& program,
               const std::optional<std::string>& stdinText) {
    const testing::TemporaryDirectory scratch("kestrune-cli-test");
    const fs::path& dir = scratch.path;
    const std::string inFile = (dir / "in").string(), outFile = (dir / "out").string(),
                      errFile = (dir / "err").string();
    // The temporary stream closes at the end of this statement, so the text is complete before the
    // spawn.
    if (stdinText) std::ofstream(inFile, std::ios::binary) << *stdinText;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, stdinText ? inFile.c_str() : "/dev/null", O_RDONLY, 0);
    // Using files rather than pipes means the child can never block on a full pipe while this
    // process waits.
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::string path = program.string();
    // These pointers borrow from path and arguments, which outlive posix_spawn.
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> env = childEnvironment(environment);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    ProgramRun result;
    pid_t pid = 0;
    // If the spawn fails, exitCode keeps its default of -1.
    if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    result.out = slurp(outFile);
    result.err = slurp(errFile);
    return result;
}

}  // namespace

ProgramRun runProgram(const std::vector<std::string>& arguments, const EnvironmentChange& environment,
                      const fs::path& program) {
    return run(arguments, environment, program, std::nullopt);
}

ProgramRun runProgram(const std::vector<std::string>& arguments, const std::string& stdinText) {
    return run(arguments, {}, programPath(), stdinText);
}

DemoPortsLock::DemoPortsLock() : fd_(::open("/tmp/kestrune-demo-ports.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
    if (fd_ >= 0) {
        // A signal interrupting the blocking wait retries it. O_CLOEXEC keeps spawned children
        // from inheriting the descriptor, so only close() in the destructor releases the lock.
        while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
}

DemoPortsLock::~DemoPortsLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace kestrune
