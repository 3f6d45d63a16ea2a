#include "sources/search_fixture.h"

#include "http/test_servers.h"
#include "sources/site_descriptor.h"
#include "sources/site_roots.h"
#include "stand_in.h"
#include "text/gbk.h"

#include <filesystem>
#include <fstream>

namespace kestrune::testing {

std::string gbk(const std::string& utf8) { return text::gbkFromUtf8(utf8); }

namespace {

// A function-local static, so the sites are built only when a test first asks for them, and the
// environment below can reset the same pointer.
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
// Registered during static initialisation; gtest takes ownership of the environment and calls
// TearDown once all tests have run.
[[maybe_unused]] ::testing::Environment* const stopSites = ::testing::AddGlobalTestEnvironment(new StopSitesAtTheEnd);

}  // namespace

sites::StandInSites& standInSites() {
    std::unique_ptr<sites::StandInSites>& instance = sitesSlot();
    if (!instance) instance = startStandInSites();
    // Runs on every call, not only the first, so roots a test pointed at a closed port are
    // restored by the next call to this function.
    pointRootsAt(*instance);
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
    // Source 0 splits the link into root + "/post/" and the bare id. Sources 1 and 2 give root and
    // "/book/{id}.html" and always show 未知 as publisher; source 1 also shows 未知 for an empty
    // author.
    switch (source) {
        case 0:
            return {book.introduction,
                    book.title,
                    book.author,
                    book.size,
                    book.publisher,
                    book.date,
                    sources::siteRoot(sources::SiteRoot::source0) + "/post/",
                    id};
        case 1:
            return {
                book.introduction, book.title, book.author.empty() ? unknown : book.author,   book.size,
                unknown,           book.date,  sources::siteRoot(sources::SiteRoot::source1), "/book/" + id + ".html"};
        default:
            return {book.introduction,
                    book.title,
                    book.author,
                    book.size,
                    unknown,
                    book.date,
                    sources::siteRoot(sources::SiteRoot::source2),
                    "/book/" + id + ".html"};
    }
}

std::vector<sources::ResultRow> expectedRows(int source, const std::string& keyword, int scope) {
    std::vector<sources::ResultRow> out;
    for (const sites::Book* book : sites::Catalogue::get().expectedRows(source, keyword, scope))
        out.push_back(expectedRow(source, *book));
    return out;
}

int closedPort() { return http::testing::refusedPort(); }

PagesInFlight::PagesInFlight(int source, int pages) {
    std::string text(sources::builtinSiteFiles().at(static_cast<std::size_t>(source)).text);
    const std::size_t search = text.find("[search]\n");
    EXPECT_NE(search, std::string::npos);
    // 9 is the length of "[search]\n", so the setting becomes the first line inside that section.
    text.insert(search + 9, "pages_in_flight = " + std::to_string(pages) + "\n");
    char dir[] = "/tmp/kestrune-pages-in-flight-XXXXXX";
    folder_ = ::mkdtemp(dir) != nullptr ? dir : "";
    std::ofstream(folder_ + "/source" + std::to_string(source) + ".toml", std::ios::binary) << text;
    const std::optional<std::string> fault = sources::loadUserSites(folder_);
    // The streamed `*fault` is evaluated only when the expectation fails, that is, when `fault`
    // holds a message.
    EXPECT_FALSE(fault) << *fault;
    EXPECT_EQ(sources::site(source)->search.pagesInFlight, pages);
}

// The built-in descriptors are restored before the folder they replaced is deleted.
PagesInFlight::~PagesInFlight() {
    sources::useBuiltinSites();
    std::filesystem::remove_all(folder_);
}

}  // namespace kestrune::testing
