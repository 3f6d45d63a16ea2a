// --root NAME=URL on the real program: a value that is not a site root (http
// or https, a host, a port from 1 to 65535) is bad usage when the command
// line is read, before any request; a root that is one is taken as given.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "program_run.h"

namespace kestrune {
namespace {

TEST(RootOption, ValuesThatAreNoSiteRootAreBadUsage) {
    ASSERT_TRUE(std::filesystem::exists(programPath())) << programPath() << " is not built";
    struct Case {
        const char* value;   // the --root argument
        const char* reason;  // what the line says after "kestrune: --root VALUE: "
    };
    const Case cases[] = {
        {"source0=notaurl", "not an http or https address"},
        {"source1=ftp://127.0.0.1/", "not an http or https address"},
        {"source2=file:///etc", "not an http or https address"},
        {"source0=127.0.0.1:47801", "not an http or https address"},
        {"update=http://[::1", "no closing \"]\" after the IPv6 host"},
        {"source1-download=http://127.0.0.1:99999", "port 99999 is not a number from 1 to 65535"},
        {"source0=http://127.0.0.1:65536", "port 65536 is not a number from 1 to 65535"},
        {"source0=http://127.0.0.1:0", "port 0 is not a number from 1 to 65535"},
        {"source0=https://127.0.0.1:80x/", "port 80x is not a number from 1 to 65535"},
        {"source0=http://127.0.0.1:/", "no port after the \":\""},
        {"source0=http://", "no host"},
        {"source0=https:///sort/23", "no host"},
        {"source0=http://:8080", "no host"},
        {"source0=http://user@", "no host"},
        {"source0=http://[::1]x", "not a valid host"},
        {"source0=http://a b", "not a valid address"},
        {"source0=", "no address"},
        {"source0", "takes NAME=URL with NAME one of source0, source1, source1-download, source2, update"},
        {"nowhere=http://127.0.0.1:1",
         "takes NAME=URL with NAME one of source0, source1, source1-download, source2, update"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Checked when read, whatever the command: a search would otherwise
        // go out and read "nothing found".
        for (const std::vector<std::string>& command :
             {std::vector<std::string>{"search", "x"}, std::vector<std::string>{"check-update"}}) {
            std::vector<std::string> arguments = {"--root", c.value};
            arguments.insert(arguments.end(), command.begin(), command.end());
            const ProgramRun run = runProgram(arguments);
            EXPECT_EQ(run.exitCode, 2);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(lines(run.err),
                      std::vector<std::string>{"kestrune: --root " + std::string(c.value) + ": " + c.reason});
        }
    }
}

// Roots that are site roots go through as given (the scheme in any case, an
// IPv6 host in brackets, a user before the host, a trailing "/"); nothing
// listens there, so the search's one request fails and says where it went.
TEST(RootOption, SiteRootsAreTakenAsGiven) {
    ASSERT_TRUE(std::filesystem::exists(programPath())) << programPath() << " is not built";
    struct Case {
        const char* root;
        const char* requested;  // the start of the failed request's address
    };
    const Case cases[] = {
        {"HTTP://127.0.0.1:1/", "HTTP://127.0.0.1:1/"},
        {"http://[::1]:1", "http://[::1]:1/"},
        {"http://user@127.0.0.1:1", "http://user@127.0.0.1:1/"},
        {"http://127.0.0.1:65535", "http://127.0.0.1:65535/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.root);
        const ProgramRun run = runProgram({"--root", "source0=" + std::string(c.root), "search", "x"});
        EXPECT_EQ(run.exitCode, 3) << run.err;
        EXPECT_NE(run.err.find("failed: " + std::string(c.requested)), std::string::npos) << run.err;
    }
}

}  // namespace
}  // namespace kestrune
