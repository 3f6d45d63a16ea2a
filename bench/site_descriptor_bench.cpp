// Reading the built-in book-source descriptors, as the first use of a site
// does (the window's start): TOML parsed and every field checked, patterns
// compiled or not.
#include <benchmark/benchmark.h>

#include "sources/site_descriptor.h"
#include "text/gbk.h"

namespace {

using namespace kestrune::sources;

void readBuiltins(benchmark::State& state, PatternCheck check) {
    // GBK conversion tables are built once per process, before any descriptor.
    benchmark::DoNotOptimize(kestrune::text::gbkFromUtf8("知轩藏书"));
    for (auto _ : state) {
        for (const BuiltinSiteFile& file : builtinSiteFiles())
            benchmark::DoNotOptimize(parseSiteDescriptor(file.text, std::string(file.name), nullptr, check));
    }
}

void BM_ReadBuiltinDescriptors(benchmark::State& state) { readBuiltins(state, PatternCheck::skip); }
BENCHMARK(BM_ReadBuiltinDescriptors)->Unit(benchmark::kMicrosecond);

// A user's file: every pattern compiled (the matcher caches them, so this is
// the parse and the cache look-ups after the first round).
void BM_ReadBuiltinDescriptorsCheckingPatterns(benchmark::State& state) { readBuiltins(state, PatternCheck::compile); }
BENCHMARK(BM_ReadBuiltinDescriptorsCheckingPatterns)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
