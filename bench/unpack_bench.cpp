// Unpacking an archive whose entries all share one name (d.txt), so that every
// entry but the first needs a free numbered name d(1).txt, d(2).txt, ...: the
// time per entry must stay flat as the count grows (finding the number is
// constant time, not a walk from (1) for every entry). A zip read by
// libarchive, and a RAR 4 archive, whose repeated names libarchive does not
// give and the unpacker copies out itself. Wall time: the work is mostly the
// kernel's, creating files.
#include <benchmark/benchmark.h>

#include <archive.h>
#include <archive_entry.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sites/rar_writer.h"
#include "unpack/unpack.h"

namespace {

namespace fs = std::filesystem;
using namespace kestrune;

std::string zipOfOneName(int entries) {
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    std::string out;
    const auto append = [](archive*, void* to, const void* data, std::size_t size) -> la_ssize_t {
        static_cast<std::string*>(to)->append(static_cast<const char*>(data), size);
        return static_cast<la_ssize_t>(size);
    };
    archive_write_open(a, &out, nullptr, append, nullptr);
    for (int i = 0; i < entries; ++i) {
        const std::string data = "chapter " + std::to_string(i) + "\r\n";
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, "d.txt");
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_size(e, static_cast<la_int64_t>(data.size()));
        archive_write_header(a, e);
        archive_write_data(a, data.data(), data.size());
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
    return out;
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
