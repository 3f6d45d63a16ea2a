// kestrune and its window program: no command ever loads Qt into kestrune;
// without a command (and with a display) it becomes kestrune-window with the
// same command line, and says so in one line when that program is missing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "program_run.h"
#include "stand_in.h"
#include "support/temporary_directory.h"

namespace kestrune {
namespace {

namespace fs = std::filesystem;

class WindowProgram : public testing::StandInSuite<testing::Roots::kept> {
protected:
    void SetUp() override { ASSERT_TRUE(fs::exists(programPath())) << programPath() << " is not built"; }

    std::vector<std::string> withRoots(std::vector<std::string> arguments) const {
        const std::vector<std::string> roots = testing::rootOptions(*sites_);
        arguments.insert(arguments.end(), roots.begin(), roots.end());
        return arguments;
    }
};

// The dynamic loader's own account (LD_DEBUG=files) of every library it loads:
// kestrune's NEEDED entries, theirs in turn, and anything opened later. No Qt
// library is among them, whatever the command; the trace names libcurl as
// needed by kestrune, so it was on.
TEST_F(WindowProgram, NoCommandLoadsQt) {
    const std::vector<std::vector<std::string>> commands = {
        {"--version"},          {"--help"}, withRoots({"search", "--source", "1", "玲珑"}),
        {"--root", "nonsense"}, {},  // no command and no display: the line that says so
    };
    const EnvironmentChange traced{{"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}, {"LD_DEBUG=files"}};
    for (const std::vector<std::string>& arguments : commands) {
        SCOPED_TRACE(arguments.empty() ? "(no command)" : arguments[0]);
        const ProgramRun run = runProgram(arguments, traced);
        EXPECT_NE(run.exitCode, -1);
        EXPECT_NE(run.err.find("libcurl.so.4 [0];  needed by " + programPath().string()), std::string::npos)
            << run.err.substr(0, 2000);
        const std::size_t qt = run.err.find("libQt");
        EXPECT_EQ(qt, std::string::npos) << run.err.substr(qt < 300 ? 0 : qt - 300, 600);
    }
}

#if KESTRUNE_WITH_WINDOW
// Without a command the window opens (offscreen) through the window program,
// with the options given: the roots of the stand-in sites are taken, a wrong
// one is the window program's bad usage as it was kestrune's. The window
// program finds the archiver beside kestrune.
TEST_F(WindowProgram, WithoutACommandTheWindowOpens) {
    const EnvironmentChange offscreen{{"DISPLAY", "WAYLAND_DISPLAY"},
                                      {"QT_QPA_PLATFORM=offscreen", "KESTRUNE_STARTUP_PROBE=1"}};
    const ProgramRun shown = runProgram(withRoots({}), offscreen);
    EXPECT_EQ(shown.exitCode, 0) << shown.err;
    const std::vector<std::string> said = lines(shown.err);
    EXPECT_NE(std::find(said.begin(), said.end(), "window shown"), said.end()) << shown.err;
    const std::string archiver = "archiver: " + (programPath().parent_path() / "kestrune-unpack").string();
    EXPECT_NE(std::find(said.begin(), said.end(), archiver), said.end()) << shown.err;

    const ProgramRun wrong = runProgram({"--root", "nonsense"}, offscreen);
    EXPECT_EQ(wrong.exitCode, 2);
    const std::vector<std::string> errors = lines(wrong.err);
    ASSERT_EQ(errors.size(), 1u) << wrong.err;
    EXPECT_TRUE(errors[0].starts_with("kestrune: --root nonsense: ")) << errors[0];
}

// Qt's own texts (standard buttons, the folder chooser) are Chinese in the
// window whatever the locale it starts under: the window program names the
// text of Qt's standard OK button as it was translated at start.
TEST_F(WindowProgram, QtTextsAreChineseUnderAnyLocale) {
    for (const char* language : {"LANG=C.UTF-8", "LANG=zh_CN.UTF-8", "LANG=en_US.UTF-8"}) {
        SCOPED_TRACE(language);
        const EnvironmentChange environment{{"DISPLAY", "WAYLAND_DISPLAY", "LC_ALL", "LC_MESSAGES", "LANGUAGE"},
                                            {"QT_QPA_PLATFORM=offscreen", "KESTRUNE_STARTUP_PROBE=1", language}};
        const ProgramRun shown = runProgram(withRoots({}), environment);
        EXPECT_EQ(shown.exitCode, 0) << shown.err;
        const std::vector<std::string> said = lines(shown.err);
        EXPECT_NE(std::find(said.begin(), said.end(), "ok button: 确定"), said.end()) << shown.err;
    }
}

// kestrune copied without its window program: the commands work, no command
// says in one line what is missing (exit 1), never crashes or hangs.
TEST_F(WindowProgram, AMissingWindowProgramIsSaid) {
    const testing::TemporaryDirectory scratch("kestrune-alone");
    const fs::path alone = scratch.path;
    fs::copy_file(programPath(), alone / "kestrune", fs::copy_options::overwrite_existing);

    const ProgramRun version = runProgram({"--version"}, {}, alone / "kestrune");
    EXPECT_EQ(version.exitCode, 0) << version.err;
    EXPECT_EQ(version.out, "1.25\n");

    const ProgramRun window =
        runProgram({}, {{"DISPLAY", "WAYLAND_DISPLAY"}, {"QT_QPA_PLATFORM=offscreen"}}, alone / "kestrune");
    EXPECT_EQ(window.exitCode, 1);
    EXPECT_EQ(window.out, "");
    const std::vector<std::string> errors = lines(window.err);
    ASSERT_EQ(errors.size(), 1u) << window.err;
    EXPECT_TRUE(errors[0].starts_with("kestrune: the window program kestrune-window is missing")) << errors[0];
}
#endif

}  // namespace
}  // namespace kestrune
