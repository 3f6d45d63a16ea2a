// Runs the real kestrune program (beside the test in build/bin) as a child,
// as a user would, and collects what it printed.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kestrune::testing {

struct ProgramRun {
    int exitCode = -1;
    std::string out, err;
};

std::filesystem::path programPath();
// stdinText goes to the program's standard input (empty: nothing, at once
// the end of input).
ProgramRun runProgram(const std::vector<std::string>& arguments, const std::string& stdinText = {});
std::vector<std::string> lines(const std::string& text);

}  // namespace kestrune::testing
