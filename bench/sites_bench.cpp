// The stand-in sites start for every test that needs them: starting all five
// (a fresh CA and server certificate each time) must stay well under a second.
#include "sites/catalogue.h"
#include "sites/pages.h"
#include "sites/stand_in_sites.h"
#include "text/gbk.h"

#include <benchmark/benchmark.h>

namespace {

using namespace kestrune::sites;

void BM_StartAndStopAllSites(benchmark::State& state) {
    Catalogue::get();  // built once per process, outside the timing
    for (auto _ : state) {
        auto sites = StandInSites::start();
        if (!sites) state.SkipWithError("the sites did not start");
        benchmark::DoNotOptimize(sites);
        sites->stop();
    }
}
BENCHMARK(BM_StartAndStopAllSites)->Unit(benchmark::kMillisecond);

void BM_Source2ListingPage(benchmark::State& state) {
    const Catalogue& c = Catalogue::get();
    for (auto _ : state) benchmark::DoNotOptimize(pages::source2Category("https://127.0.0.1:1", c.categories(2)[0], 3));
}
BENCHMARK(BM_Source2ListingPage)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
