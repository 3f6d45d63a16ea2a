// The detail view on the stand-in sites, from the row event to the picture
// set in the picture box, next to the same two requests (the book page and
// the cover) made bare with libcurl and through the program's transport in
// the same run. For each source, a book with a PNG cover and one with a
// JPEG cover; the ratio to read is DetailView / BareCurlFetches.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "app/headless_session.h"
#include "bare_fetch.h"
#include "http/http_request.h"
#include "http/transport.h"
#include "sites/catalogue.h"
#include "sites/stand_in_sites.h"
#include "sources/site_roots.h"

namespace {

using namespace kestrune;

sites::StandInSites& standIn() {
    static std::unique_ptr<sites::StandInSites> instance = [] {
        auto started = sites::StandInSites::start();
        for (const auto& [name, url] : started->roots()) sources::setSiteRoot(*sources::siteRootNamed(name), url);
        http::addExtraCaFile(started->caFile());
        bench::trustCaFile(started->caFile());
        return started;
    }();
    return *instance;
}

// range: source * 2 + (0 PNG, 1 JPEG)
const sites::Book& bookOf(int range) {
    const sites::CoverKind kind = range % 2 == 0 ? sites::CoverKind::png : sites::CoverKind::jpeg;
    for (const sites::Book& book : sites::Catalogue::get().books(range / 2))
        if (book.cover == kind) return book;
    std::abort();
}

sources::ResultRow rowOf(int source, const sites::Book& book) {
    const std::string id = std::to_string(book.id);
    const sources::SiteRoot roots[3] = {sources::SiteRoot::source0, sources::SiteRoot::source1,
                                        sources::SiteRoot::source2};
    const std::string root = sources::siteRoot(roots[source]);
    if (source == 0)
        return {book.introductionMarkup, book.title, book.author, book.size, "", book.date, root + "/post/", id};
    return {book.introductionMarkup, book.title, book.author, book.size, "", book.date, root, "/book/" + id + ".html"};
}

std::string label(int range) { return "source " + std::to_string(range / 2) + (range % 2 == 0 ? ", PNG" : ", JPEG"); }

// A window holding the book's row twice: selecting the other one raises the
// row event each time.
struct DetailWindow {
    explicit DetailWindow(int range) : session({.rowEventLoadsDetails = true}), source(range / 2) {
        session.chooseSource(source);
        const sources::ResultRow row = rowOf(source, bookOf(range));
        app::appendResultRow(session.controls, row);
        app::appendResultRow(session.controls, row);
    }
    void showNext() {
        session.controls.超级列表框1().selectRow(next);
        next = 1 - next;
        session.waitForAll();
    }
    app::HeadlessSession session;
    int source;
    int next = 0;
};

std::vector<bench::Fetch> requestsOf(int range) {
    sites::StandInSites& sites = standIn();
    DetailWindow window(range);
    sites.clearLog();
    window.showNext();
    std::vector<bench::Fetch> out;
    for (const sites::LoggedRequest& r : sites.requestLog())
        out.push_back({sites.root(r.site) + r.target, r.method, r.body});
    return out;
}

void BM_DetailView(benchmark::State& state) {
    const int range = static_cast<int>(state.range(0));
    const std::size_t requests = requestsOf(range).size();
    DetailWindow window(range);
    for (auto _ : state) window.showNext();
    if (!window.session.controls.图片框1().hasPicture()) state.SkipWithError("no picture shown");
    state.counters["requests"] = static_cast<double>(requests);
    state.SetLabel(label(range));
}

void BM_TransportFetches(benchmark::State& state) {
    const int range = static_cast<int>(state.range(0));
    const std::vector<bench::Fetch> fetches = requestsOf(range);
    std::size_t bytes = 0;
    for (auto _ : state) {
        bytes += http::fetchPageText(fetches.at(0).url).size();
        bytes += http::readUrlBytes(fetches.at(1).url).size();
    }
    benchmark::DoNotOptimize(bytes);
    state.SetLabel(label(range));
}

void BM_BareCurlFetches(benchmark::State& state) {
    const int range = static_cast<int>(state.range(0));
    const std::vector<bench::Fetch> fetches = requestsOf(range);
    std::size_t bytes = 0;
    for (auto _ : state)
        for (const bench::Fetch& f : fetches) bytes += bench::bareFetch(f);
    benchmark::DoNotOptimize(bytes);
    state.SetLabel(label(range));
}

BENCHMARK(BM_DetailView)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_TransportFetches)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_BareCurlFetches)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
