// `kestrune search` against the stand-in sites, next to a bare libcurl loop
// that fetches the same addresses in the same run: what parsing, cleanup and
// the controls add to the transfers. For each source, the stand-in's largest
// multi-page result; the figure to compare is the time per result page
// (the per_page counter, seconds per page).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "app/headless_session.h"
#include "bare_fetch.h"
#include "http/com_request.h"
#include "http/http_request.h"
#include "http/transport.h"
#include "sites/catalogue.h"
#include "sites/stand_in_sites.h"
#include "sources/site_roots.h"
#include "text/gbk.h"

namespace {

using namespace kestrune;

struct Case {
    int source;
    int scope;
    const char* keyword;  // UTF-8
};

// 星河: 23 hits on 3 pages (+ the query page); 江湖: 35 hits on 4 pages (+ the
// form post); 千秋: 31 title hits on 4 pages (+ the form post).
constexpr Case kCases[] = {{0, 0, "星河"}, {1, 0, "江湖"}, {2, 1, "千秋"}};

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

// The search as the headless command runs it.
std::size_t searchOnce(const Case& c) {
    app::HeadlessSession session;
    session.search(c.source, c.scope, text::gbkFromUtf8(c.keyword));
    return session.rows().size();
}

using bench::bareFetch;
using bench::Fetch;

// The requests one search makes, as the stand-in logged them.
std::vector<Fetch> requestsOf(const Case& c) {
    sites::StandInSites& sites = standIn();
    sites.clearLog();
    searchOnce(c);
    std::vector<Fetch> out;
    for (const sites::LoggedRequest& r : sites.requestLog())
        out.push_back({sites.root(r.site) + r.target, r.method, r.body});
    return out;
}

std::size_t resultPages(const std::vector<Fetch>& fetches) {
    // Every request but the query page / the form post is a result page.
    return fetches.size() - 1;
}

void BM_KestruneSearch(benchmark::State& state) {
    const Case& c = kCases[state.range(0)];
    const std::size_t pages = resultPages(requestsOf(c));
    std::size_t rows = 0;
    for (auto _ : state) rows = searchOnce(c);
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["per_page"] = benchmark::Counter(
        static_cast<double>(pages), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetLabel(std::string("source ") + std::to_string(c.source) + ", " + std::to_string(pages) + " pages");
}

void BM_BareCurlFetches(benchmark::State& state) {
    const Case& c = kCases[state.range(0)];
    const std::vector<Fetch> fetches = requestsOf(c);
    std::size_t bytes = 0;
    for (auto _ : state)
        for (const Fetch& f : fetches) bytes += bareFetch(f);
    benchmark::DoNotOptimize(bytes);
    state.counters["per_page"] =
        benchmark::Counter(static_cast<double>(resultPages(fetches)),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetLabel(std::string("source ") + std::to_string(c.source) + ", " + std::to_string(resultPages(fetches)) +
                   " pages");
}

// The same requests through the program's own transport, without parsing:
// splits what the search adds into transport and page work.
void BM_TransportFetches(benchmark::State& state) {
    const Case& c = kCases[state.range(0)];
    const std::vector<Fetch> fetches = requestsOf(c);
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (const Fetch& f : fetches) {
            if (f.method == "POST") {
                http::ComRequest request;
                request.url = f.url;
                request.method = http::Method::Post;
                request.bodyText = f.body;
                bytes += http::comHttpRequest(request).bytes.size();
            } else {
                bytes += http::fetchPageText(f.url).size();
            }
        }
    }
    benchmark::DoNotOptimize(bytes);
    state.counters["per_page"] =
        benchmark::Counter(static_cast<double>(resultPages(fetches)),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetLabel(std::string("source ") + std::to_string(c.source) + ", " + std::to_string(resultPages(fetches)) +
                   " pages");
}

BENCHMARK(BM_KestruneSearch)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TransportFetches)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareCurlFetches)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
