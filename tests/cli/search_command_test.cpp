// `kestrune search` as a user runs it: the real program as a child process,
// against stand-in sites this test starts, compared with the same search run
// in this process.
#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "app/headless_session.h"
#include "http/test_servers.h"
#include "http/transport.h"
#include "program_run.h"
#include "sites/catalogue.h"
#include "sites/stand_in_sites.h"
#include "sources/site_roots.h"
#include "stand_in.h"
#include "support/temporary_directory.h"
#include "text/gbk.h"

namespace kestrune {
namespace {

namespace fs = std::filesystem;

class SearchCommand : public testing::StandInSuite<testing::Roots::pointed> {
protected:
    void SetUp() override { ASSERT_TRUE(fs::exists(programPath())) << programPath() << " is not built"; }

    // --root for every stand-in site (the trailing "/" is dropped) and its CA.
    static std::vector<std::string> globalOptions() { return testing::rootOptions(*sites_); }

    static std::vector<std::string> inProcessRows(int source, int scope, const std::string& utf8) {
        std::vector<std::string> out;
        app::HeadlessSession session;
        session.search(source, scope, text::gbkFromUtf8(utf8));
        for (const auto& row : session.rows()) {
            nlohmann::json cells = nlohmann::json::array();
            for (const std::string& cell : row) cells.push_back(text::utf8FromGbk(cell));
            out.push_back(cells.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        }
        return out;
    }
};

TEST_F(SearchCommand, PrintsTheRowsOfTheInProcessSearchAndTheStatus) {
    struct Case {
        int source, scope;
        const char* text;
        const char* count;
    };
    const Case cases[] = {
        {0, 0, "星河", "已找到 23个符合你搜索的结果"},
        {1, 2, "江湖", nullptr},
        {2, 0, "长安", "已找到 11个符合你搜索的结果"},
        {0, 0, "没有这本书", "抱歉，没有找到符合你搜索的结果。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::string> arguments = {
            "search", "--source", std::to_string(c.source), "--scope", std::to_string(c.scope), c.text};
        // Global options after the command here; before it in the next test.
        for (const std::string& o : globalOptions()) arguments.push_back(o);
        const ProgramRun run = runProgram(arguments);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        const auto expected = inProcessRows(c.source, c.scope, c.text);
        EXPECT_EQ(lines(run.out), expected);
        for (const std::string& line : lines(run.out)) {
            const auto row = nlohmann::json::parse(line);
            EXPECT_TRUE(row.is_array());
            EXPECT_EQ(row.size(), 8u);
        }
        const auto errors = lines(run.err);
        ASSERT_EQ(errors.size(), 1u) << run.err;
        EXPECT_TRUE(errors[0].starts_with("status: 搜索完成！ 耗时：")) << errors[0];
        const std::string count =
            c.count ? std::string(c.count) : "已找到 " + std::to_string(expected.size()) + "个符合你搜索的结果";
        EXPECT_TRUE(errors[0].ends_with(" 秒      " + count)) << errors[0];
    }
}

TEST_F(SearchCommand, EmptyTextShowsThePromptAsAMessageLine) {
    std::vector<std::string> arguments = globalOptions();
    arguments.insert(arguments.end(), {"search", ""});
    const ProgramRun run = runProgram(arguments);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "message: 提示: 请输入搜索内容，再进行搜索。\nstatus: 请稍等,正在搜索····\n");
}

// 断章残篇: the stand-in answers with a pager but without the hit-count
// sentence; the box is answered with its first button and the run goes on.
TEST_F(SearchCommand, MessageBoxesGoToStderrWithTheirTitle) {
    std::vector<std::string> arguments = {"search", "--source", "2", "--scope", "1", "断章残篇"};
    for (const std::string& o : globalOptions()) arguments.push_back(o);
    const ProgramRun run = runProgram(arguments);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "");
    const auto errors = lines(run.err);
    ASSERT_EQ(errors.size(), 2u) << run.err;
    EXPECT_EQ(errors[0], "message: 信息：: 匹配失败，请检检查正则语句是否有误，数量：0");
    EXPECT_TRUE(errors[1].ends_with(" 秒      抱歉，没有找到符合你搜索的结果。")) << errors[1];
}

TEST_F(SearchCommand, BadUsageIsOneLineAndExitCode2) {
    const std::vector<std::vector<std::string>> cases = {
        {"search"},
        {"search", "--source", "3", "x"},
        {"search", "--scope", "a", "x"},
        {"search", "x", "y"},
        {"browse", "--source", "0"},
        {"frobnicate"},
        {"--root", "nowhere=http://127.0.0.1:1", "search", "x"},
        {"--root", "source0", "search", "x"},
        {"--ca-file", "/nonexistent/ca.pem", "search", "x"},
    };
    for (const auto& arguments : cases) {
        SCOPED_TRACE(arguments[0] + (arguments.size() > 1 ? " " + arguments[1] : ""));
        const ProgramRun run = runProgram(arguments);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, "");
        const auto errors = lines(run.err);
        ASSERT_EQ(errors.size(), 1u) << run.err;
        EXPECT_TRUE(errors[0].starts_with("kestrune: ")) << errors[0];
    }
}

#if !KESTRUNE_WITH_WINDOW
// Built without the window, no command is bad usage that says why.
TEST_F(SearchCommand, WithoutAWindowACommandIsNeeded) {
    const ProgramRun run = runProgram({});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    const auto errors = lines(run.err);
    ASSERT_EQ(errors.size(), 1u) << run.err;
    EXPECT_NE(errors[0].find("no window"), std::string::npos) << errors[0];
}
#endif

// A row from `search` goes to `resolve`, whose address goes to `download`:
// the unpacked book lands in the directory. `resolve` prints nothing and
// exits 1 when no window would open; a download that cannot start says
// "失败" and exits 1.
TEST_F(SearchCommand, ResolveAndDownloadABook) {
    const testing::TemporaryHomeDirectory temporaryHome("kestrune-cli-home");
    const fs::path home = temporaryHome.path();
    fs::create_directories(home / "books");

    std::vector<std::string> arguments = globalOptions();
    for (const char* a : {"search", "--source", "1", "玲珑"}) arguments.push_back(a);
    const auto rows = lines(runProgram(arguments).out);
    ASSERT_EQ(rows.size(), 1u);

    arguments = globalOptions();
    for (const std::string& a : {std::string("resolve"), std::string("--source"), std::string("1"), rows[0]})
        arguments.push_back(a);
    ProgramRun run = runProgram(arguments);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const nlohmann::json resolved = nlohmann::json::parse(run.out, nullptr, false);
    ASSERT_TRUE(resolved.is_object()) << run.out;
    EXPECT_EQ(resolved["title"], "七窍玲珑心");
    EXPECT_EQ(resolved["address"], sources::siteRoot(sources::SiteRoot::source1Download) + "/rar/七窍玲珑心.rar");

    arguments = globalOptions();
    for (const std::string& a :
         {std::string("download"), std::string("--dir"), (home / "books").string(), std::string("--title"),
          std::string("七窍玲珑心"), resolved["address"].get<std::string>()})
        arguments.push_back(a);
    run = runProgram(arguments);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    ASSERT_FALSE(lines(run.out).empty());
    EXPECT_EQ(lines(run.out).back(), "完成");
    const sites::Book* book = sites::Catalogue::get().findBookByTitle(1, text::gbkFromUtf8("七窍玲珑心"));
    ASSERT_NE(book, nullptr);
    EXPECT_EQ(slurp(home / "books" / "七窍玲珑心.txt"), sites::Catalogue::get().bookText(*book));
    EXPECT_FALSE(fs::exists(home / "books" / "七窍玲珑心.rar"));

    // Unreachable: no window, nothing printed.
    arguments = globalOptions();
    for (const std::string& a :
         {std::string("--root"), "source0=http://127.0.0.1:" + std::to_string(http::testing::refusedPort()),
          std::string("resolve"), std::string("--source"), std::string("0"),
          std::string(R"(["","书","","","","","","7"])")})
        arguments.push_back(a);
    run = runProgram(arguments);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");

    // An address the download window cannot prepare.
    arguments = globalOptions();
    for (const char* a : {"download", "--title", "书", "ftp://127.0.0.1/x.rar"}) arguments.push_back(a);
    run = runProgram(arguments);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(lines(run.out), std::vector<std::string>{"失败"});

    // A row that is not an array of eight texts is bad usage.
    for (const char* row : {"[1,2]", "{}", "not json", R"(["a","b","c","d","e","f","g",1])"}) {
        arguments = {"resolve", "--source", "0", row};
        run = runProgram(arguments);
        EXPECT_EQ(run.exitCode, 2) << row;
    }
}

TEST_F(SearchCommand, HelpExitsZero) {
    for (const char* help : {"--help", "-h"}) {
        const ProgramRun run = runProgram({help});
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_NE(run.out.find("search"), std::string::npos);
    }
    const ProgramRun run = runProgram({"search", "--help"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.out.find("--scope"), std::string::npos);
}

}  // namespace
}  // namespace kestrune

namespace kestrune {
namespace {

bool someoneListens(int port) {
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(1);
    return static_cast<bool>(client.Get("/"));
}

// Whether a server could bind every demo port now. The fixed ports lie inside
// the kernel's range for outgoing connections, and an outgoing connection
// that used one of them blocks a listener there for the minute of its
// TIME_WAIT, whatever socket options the listener sets.
bool demoPortsBindable() {
    for (int port = sites::kDemoPortBase; port < sites::kDemoPortBase + sites::kSiteCount; ++port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0) return false;
        int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        if (!bound) return false;
    }
    return true;
}

// --demo serves the stand-in sites on the fixed ports 47801-47806 (or uses
// the ones another demo run is serving there) and searches them; a demo port
// held by a server that is not a stand-in site ends the run. One test, so the
// two never hold the fixed ports at the same time.
TEST(DemoCommand, ServesOrFindsTheStandInSitesOnTheDemoPorts) {
    const DemoPortsLock lock;
    if (!demoPortsBindable())
        GTEST_SKIP() << "a demo port is taken here (in use, or a recent outgoing connection's TIME_WAIT)";
    {
        SCOPED_TRACE("port held by another program");
        httplib::Server other;
        other.Get(".*", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("something else", "text/plain");
        });
        // This server shares its port (cpp-httplib sets SO_REUSEPORT): look first.
        if (someoneListens(sites::kDemoPortBase) || !other.bind_to_port("127.0.0.1", sites::kDemoPortBase)) {
            std::cerr << "port " << sites::kDemoPortBase << " is in use here: held-port case not run\n";
        } else {
            std::thread serving([&] { other.listen_after_bind(); });
            while (!other.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const ProgramRun run = runProgram({"--demo", "search", "x"});
            other.stop();
            serving.join();
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(run.out, "");
            const auto errors = lines(run.err);
            ASSERT_EQ(errors.size(), 1u) << run.err;
            EXPECT_EQ(errors[0], "kestrune: --demo: port 47801 is held by another program");
        }
    }
    {
        SCOPED_TRACE("stand-in sites already serving");
        if (someoneListens(sites::kDemoPortBase)) {
            std::cerr << "port " << sites::kDemoPortBase << " is in use here: serving case not run\n";
        } else if (std::string error; auto serving = testing::startOnDemoPorts(&error)) {
            const ProgramRun run = runProgram({"--demo", "search", "星河"});
            EXPECT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(lines(run.out).size(), 23u);
            // The child asked these servers, and started none of its own.
            std::size_t searches = 0;
            for (const auto& r : serving->requestLog()) searches += r.target.find("keyword=") != std::string::npos;
            EXPECT_EQ(searches, 4u);
        } else if (error.find("cannot listen") != std::string::npos) {
            // See demoPortsBindable: the kernel may hold a port a while longer.
            GTEST_SKIP() << "a demo port cannot be bound here now: " << error;
        } else {
            ADD_FAILURE() << "the stand-in sites did not start on the demo ports: " << error;
        }
    }
    {
        SCOPED_TRACE("stand-in sites");
        const ProgramRun run = runProgram({"--demo", "search", "--source", "2", "--scope", "1", "风起"});
        if (run.exitCode == 1 && run.err.find("cannot listen") != std::string::npos)
            GTEST_SKIP() << "a demo port cannot be bound here now: " << run.err;
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(lines(run.out).size(), 25u);
        EXPECT_NE(run.out.find("\"https://127.0.0.1:47804\""), std::string::npos);
        EXPECT_TRUE(run.err.ends_with("已找到 25个符合你搜索的结果\n")) << run.err;
    }
}

}  // namespace
}  // namespace kestrune
