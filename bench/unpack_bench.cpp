// Unpacking an archive whose entries all share one name (d.txt), so that every
// entry but the first needs a free numbered name d(1).txt, d(2).txt, ...: the
// time per entry must stay flat as the count grows (finding the number is
// constant time, not a walk from (1) for every entry). A zip read by
// libarchive, and a RAR 4 archive, whose repeated names libarchive does not
// give and the unpacker copies out itself. Wall time: the work is mostly the
// kernel's, creating files.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sites/rar_writer.h"
#include "support/archive_writer.h"
#include "unpack/unpack.h"

namespace {

namespace fs = std::filesystem;
using namespace kestrune;

std::string zipOfOneName(int entries) {
    return testing::writeWithLibarchive(true, [&](archive* a) {
        for (int i = 0; i < entries; ++i)
            testing::addEntry(a, "d.txt", AE_IFREG, "chapter " + std::to_string(i) + "\r\n");
    });
}

std::string rar4OfOneName(int entries) {
    std::vector<sites::RarEntry> list;
    for (int i = 0; i < entries; ++i) list.push_back({"d.txt", "chapter " + std::to_string(i) + "\r\n"});
    return sites::writeRar(list);
}

// archive: 0 zip, 1 RAR 4.
void BM_UnpackEntriesOfOneName(benchmark::State& state) {
    const int entries = static_cast<int>(state.range(0));
    const bool rar = state.range(1) == 1;
    char pattern[] = "/tmp/kestrune-unpack-bench-XXXXXX";
    if (!mkdtemp(pattern)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const fs::path root = pattern;
    const fs::path archivePath = root / "book.rar";
    const fs::path dir = root / "out";
    std::ofstream(archivePath, std::ios::binary) << (rar ? rar4OfOneName(entries) : zipOfOneName(entries));
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(dir);
        fs::create_directory(dir);
        state.ResumeTiming();
        const unpack::UnpackResult r = unpack::unpackArchive(archivePath, dir);
        if (!r.complete || r.written.size() != static_cast<std::size_t>(entries)) {
            state.SkipWithError("not every entry came out");
            break;
        }
    }
    fs::remove_all(root);
    state.SetItemsProcessed(state.iterations() * entries);
    state.SetLabel(std::string(rar ? "RAR 4" : "zip") + ", " + std::to_string(entries) + " x d.txt");
}

BENCHMARK(BM_UnpackEntriesOfOneName)
    ->ArgsProduct({{1000, 4000, 12000}, {0, 1}})
    ->ArgNames({"entries", "rar4"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
