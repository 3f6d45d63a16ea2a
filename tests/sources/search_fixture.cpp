#include "sources/search_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "app/main_window.h"
#include "app/routing.h"
#include "http/transport.h"
#include "sources/search_driver.h"
#include "sources/site_roots.h"
#include "text/gbk.h"

namespace kestrune::testing {

std::string gbk(const std::string& utf8) { return text::gbkFromUtf8(utf8); }

sites::StandInSites& standInSites() {
    static std::unique_ptr<sites::StandInSites> instance = [] {
        std::string error;
        auto started = sites::StandInSites::start({}, &error);
        if (!started) {
            ADD_FAILURE() << "stand-in sites did not start: " << error;
            std::abort();
        }
        return started;
    }();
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

SearchWindow::SearchWindow() : application(std::make_unique<app::Application>(controls, desktop)) {
    controls.setEventHandler([this](const ui::MainEvent& event) {
        if (event.kind == ui::MainEventKind::rowChanged) return;
        app::routeMainEvent(application->context(), event);
    });
    app::setInitialContent(controls);
    controls.raise({ui::MainEventKind::windowCreated});
}

SearchWindow::~SearchWindow() { application.reset(); }

void SearchWindow::search(int source, int scope, const std::string& text) {
    if (controls.组合框_小说书源().selectedIndex() != source) controls.userSelect(controls.组合框_小说书源(), source);
    controls.组合框_搜索自定义().select(scope);
    controls.编辑框_搜索().setText(text);
    sources::runSearch(application->context());
    application->tasks().waitForAll();
}

std::vector<sources::ResultRow> SearchWindow::rows() {
    std::vector<sources::ResultRow> out;
    ui::ListView& list = controls.超级列表框1();
    for (int r = 0; r < list.rowCount(); ++r) {
        sources::ResultRow row;
        for (int c = 0; c < 8; ++c) row[static_cast<std::size_t>(c)] = list.cell(r, c);
        out.push_back(row);
    }
    return out;
}

std::string SearchWindow::status() { return controls.编辑框_搜索显示框().text(); }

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
