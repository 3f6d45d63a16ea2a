// Converting a whole novel: a made-up GBK novel of about 9 MB with some
// 3,000 headings (sites/novel.h) written as UTF-8 text and as an EPUB, the
// way `kestrune convert` does it. Counters: the headings found (they must
// equal the novel's) and the bytes read per second.
//
//   build/bin/book_bench                      the benchmark
//   build/bin/book_bench write-novel FILE     writes the novel (for
//                                             bench/convert_vs_calibre.sh);
//                                             prints its heading count
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "book/convert.h"
#include "sites/novel.h"

namespace {

namespace fs = std::filesystem;

void BM_ConvertNovel(benchmark::State& state) {
    const kestrune::sites::Novel novel = kestrune::sites::makeNovel();
    const fs::path dir = fs::temp_directory_path() / ("kestrune-book-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path file = dir / "novel.txt";
    std::ofstream(file, std::ios::binary) << novel.text;
    kestrune::book::ConvertRequest request;
    request.path = file.string();
    request.utf8 = state.range(0) != 0;
    request.epub = true;
    request.title = "雪夜行舟";
    request.author = "白露";
    int headings = 0;
    for (auto _ : state) {
        const kestrune::book::ConvertResult result = kestrune::book::convertBook(request);
        if (!result.ok) {
            state.SkipWithError(result.error.c_str());
            break;
        }
        headings = result.headings;
        state.PauseTiming();
        for (const std::string& written : result.written) fs::remove(written);
        state.ResumeTiming();
    }
    state.counters["headings"] = headings;
    state.counters["novel_headings"] = novel.headings;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(novel.text.size()));
    fs::remove_all(dir);
}
BENCHMARK(BM_ConvertNovel)->Arg(0)->Arg(1)->ArgName("and_utf8")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "write-novel") == 0) {
        const kestrune::sites::Novel novel = kestrune::sites::makeNovel();
        std::ofstream out(argv[2], std::ios::binary);
        out << novel.text;
        if (!out.flush()) {
            std::cerr << "book_bench: cannot write " << argv[2] << '\n';
            return 1;
        }
        std::cout << novel.headings << '\n';
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
