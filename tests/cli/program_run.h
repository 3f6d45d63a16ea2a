// Runs a program of the build as a user runs it: a child process with its
// arguments, stdin from /dev/null (or a given text), stdout and stderr
// captured.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kestrune {

struct ProgramRun {
    int exitCode = -1;  // -1: it did not start, or a signal ended it
    std::string out, err;
};

// What the child's environment changes from this process's.
struct EnvironmentChange {
    std::vector<std::string> unset;  // names
    std::vector<std::string> set;    // "NAME=VALUE"
};

// The program beside this test in build/bin.
std::filesystem::path programPath();

ProgramRun runProgram(const std::vector<std::string>& arguments, const EnvironmentChange& environment = {},
                      const std::filesystem::path& program = programPath());
// The same with stdinText as the program's standard input.
ProgramRun runProgram(const std::vector<std::string>& arguments, const std::string& stdinText);

// Held while a test uses the fixed demo ports, so that no two such tests of
// this build's processes overlap (an advisory lock on a file in /tmp).
class DemoPortsLock {
public:
    DemoPortsLock();
    ~DemoPortsLock();
    DemoPortsLock(const DemoPortsLock&) = delete;
    DemoPortsLock& operator=(const DemoPortsLock&) = delete;

private:
    int fd_ = -1;
};

std::vector<std::string> lines(const std::string& text);
std::string slurp(const std::filesystem::path& path);

}  // namespace kestrune
