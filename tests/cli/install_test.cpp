// The program installed into a prefix of its own, then used from there as a
// new user would: the window, search, the download address, the download
// unpacked by the installed kestrune-unpack beside the installed kestrune.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "program_run.h"
#include "sites/catalogue.h"
#include "sites/stand_in_sites.h"
#include "stand_in.h"
#include "support/temporary_directory.h"
#include "text/gbk.h"

namespace kestrune {
namespace {

namespace fs = std::filesystem;

TEST(Install, TheInstalledProgramSearchesDownloadsAndUnpacks) {
    const testing::TemporaryDirectory work("kestrune-install-test");
    const fs::path prefix = work.path / "prefix";
    const ProgramRun install =
        runProgram({"--install", KESTRUNE_BINARY_DIR, "--prefix", prefix.string()}, {}, KESTRUNE_CMAKE_COMMAND);
    ASSERT_EQ(install.exitCode, 0) << install.out << install.err;

    const fs::path bin = prefix / "bin";
    for (const std::string program : {"kestrune", "kestrune-unpack", "kestrune-sites"}) {
        SCOPED_TRACE(program);
        EXPECT_TRUE(fs::is_regular_file(bin / program));
        EXPECT_NE(fs::status(bin / program).permissions() & fs::perms::owner_exec, fs::perms::none);
        // Its manual page: the template's head, then the
        // program's own --help.
        const ProgramRun page =
            runProgram({"-c", "gzip -dc \"$1\"", "sh", (prefix / "share/man/man1" / (program + ".1.gz")).string()}, {},
                       "/bin/sh");
        EXPECT_EQ(page.exitCode, 0) << page.err;
        EXPECT_TRUE(page.out.starts_with(".TH ")) << page.out.substr(0, 200);
        EXPECT_NE(page.out.find("\n.SH NAME\n" + program.substr(0, 8)), std::string::npos);
        std::string usage = "sage: " + program;  // "Usage: kestrune\-unpack …" as troff writes it
        for (std::size_t at = 0; (at = usage.find('-', at)) != std::string::npos; at += 2) usage.insert(at, "\\");
        EXPECT_NE(page.out.find(usage), std::string::npos) << "no --help text in the page: " << page.out;
    }
    EXPECT_TRUE(fs::is_regular_file(prefix / "share/doc/kestrune/copyright"));
#if KESTRUNE_WITH_WINDOW
    // The window program apart, in libexec; kestrune without a command starts
    // it from there, and it finds the archiver back in bin.
    const fs::path window = prefix / "libexec/kestrune/kestrune-window";
    EXPECT_TRUE(fs::is_regular_file(window));
    EXPECT_NE(fs::status(window).permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_FALSE(fs::exists(bin / "kestrune-window"));
    const EnvironmentChange offscreen{{"DISPLAY", "WAYLAND_DISPLAY"},
                                      {"QT_QPA_PLATFORM=offscreen", "KESTRUNE_STARTUP_PROBE=1"}};
    const ProgramRun shown = runProgram({}, offscreen, bin / "kestrune");
    EXPECT_EQ(shown.exitCode, 0) << shown.err;
    const std::vector<std::string> said = lines(shown.err);
    EXPECT_NE(std::find(said.begin(), said.end(), "window shown"), said.end()) << shown.err;
    EXPECT_NE(std::find(said.begin(), said.end(), "archiver: " + (bin / "kestrune-unpack").string()), said.end())
        << shown.err;

    const std::string entry = slurp(prefix / "share/applications/kestrune.desktop");
    EXPECT_NE(entry.find("\nExec=kestrune\n"), std::string::npos) << entry;  // the window, not the demo
    // The demo one click away, as the entry's second action.
    EXPECT_NE(entry.find("\nActions=demo;\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\n[Desktop Action demo]\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nExec=kestrune --demo\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nIcon=kestrune\n"), std::string::npos) << entry;
    EXPECT_TRUE(slurp(prefix / "share/icons/hicolor/scalable/apps/kestrune.svg").starts_with("<?xml"));
#endif

    const auto sites = testing::startStandInSites();
    const std::vector<std::string> global = testing::rootOptions(*sites);
    const auto run = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.end(), global.begin(), global.end());
        return runProgram(arguments, {}, bin / "kestrune");
    };

    // 玲珑 lists one 奇书网 book, whose file is a RAR archive.
    const ProgramRun search = run({"search", "--source", "1", "玲珑"});
    ASSERT_EQ(search.exitCode, 0) << search.err;
    const std::vector<std::string> rows = lines(search.out);
    ASSERT_EQ(rows.size(), 1u) << search.out;

    const ProgramRun resolve = run({"resolve", "--source", "1", rows[0]});
    ASSERT_EQ(resolve.exitCode, 0) << resolve.err;
    const nlohmann::json target = nlohmann::json::parse(resolve.out);
    const std::string title = target.at("title").get<std::string>();
    const std::string address = target.at("address").get<std::string>();
    EXPECT_TRUE(address.ends_with(".rar")) << address;

    const fs::path books = work.path / "books";
    fs::create_directories(books);
    const ProgramRun download = run({"download", "--dir", books.string(), "--title", title, address});
    EXPECT_EQ(download.exitCode, 0) << download.err;
    EXPECT_TRUE(download.out.ends_with("完成\n")) << download.out;
    const sites::Book* book = sites::Catalogue::get().findBookByTitle(1, text::gbkFromUtf8(title));
    ASSERT_NE(book, nullptr);
    std::vector<fs::path> kept;
    for (const auto& file : fs::directory_iterator(books)) kept.push_back(file.path());
    ASSERT_EQ(kept.size(), 1u);  // the archive is gone once unpacked
    EXPECT_EQ(kept[0], books / (title + ".txt"));
    EXPECT_EQ(slurp(kept[0]), sites::Catalogue::get().bookText(*book));

    // The archiver itself runs from there too.
    const ProgramRun unpack = runProgram({}, {}, bin / "kestrune-unpack");
    EXPECT_EQ(unpack.exitCode, 2);
    EXPECT_FALSE(unpack.err.empty());
}

}  // namespace
}  // namespace kestrune
