#include "sources/search_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "http/transport.h"
#include "sources/site_roots.h"
#include "text/gbk.h"

namespace kestrune::testing {

std::string gbk(const std::string& utf8) { return text::gbkFromUtf8(utf8); }

namespace {

std::unique_ptr<sites::StandInSites>& sitesSlot() {
    static std::unique_ptr<sites::StandInSites> instance;
    return instance;
}

// The sites stop when the tests end, before static objects go: a server
// thread still answering an aborted request must not outlive the texts it
// builds pages from.
class StopSitesAtTheEnd : public ::testing::Environment {
public:
    void TearDown() override { sitesSlot().reset(); }
};
[[maybe_unused]] ::testing::Environment* const stopSites =
    ::testing::AddGlobalTestEnvironment(new StopSitesAtTheEnd);

}  // namespace

sites::StandInSites& standInSites() {
    std::unique_ptr<sites::StandInSites>& instance = sitesSlot();
    if (!instance) {
        std::string error;
        instance = sites::StandInSites::start({}, &error);
        if (!instance) {
            ADD_FAILURE() << "stand-in sites did not start: " << error;
            std::abort();
        }
    }
    for (const auto& [name, url] : instance->roots()) sources::setSiteRoot(*sources::siteRootNamed(name), url);
    http::addExtraCaFile(instance->caFile());
    return *instance;
}

std::vector<std::string> loggedRequests() {
    std::vector<std::string> out;
    for (const sites::LoggedRequest& r : standInSites().requestLog())
        out.push_back(r.method + " " + r.site + " " + r.target);
    return out;
}

sources::ResultRow expectedRow(int source, const sites::Book& book) {
    const std::string unknown = gbk("未知");
    const std::string id = std::to_string(book.id);
    switch (source) {
        case 0:
            return {book.introduction, book.title, book.author, book.size, book.publisher, book.date,
                    sources::siteRoot(sources::SiteRoot::source0) + "/post/", id};
        case 1:
            return {book.introduction, book.title, book.author.empty() ? unknown : book.author, book.size, unknown,
                    book.date, sources::siteRoot(sources::SiteRoot::source1), "/book/" + id + ".html"};
        default:
            return {book.introduction, book.title, book.author, book.size, unknown, book.date,
                    sources::siteRoot(sources::SiteRoot::source2), "/book/" + id + ".html"};
    }
}

std::vector<sources::ResultRow> expectedRows(int source, const std::string& keyword, int scope) {
    std::vector<sources::ResultRow> out;
    for (const sites::Book* book : sites::Catalogue::get().expectedRows(source, keyword, scope))
        out.push_back(expectedRow(source, *book));
    return out;
}

int closedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

}  // namespace kestrune::testing
