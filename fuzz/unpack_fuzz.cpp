// kestrune-unpack's reading of an arbitrary archive into a fresh directory:
// whatever it holds, only plain files land there, directly in it, and it
// passes as complete only when nothing in it was left out.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "check.h"
#include "unpack/unpack.h"

namespace {

// The fuzzer's working directory: one archive file and one target directory,
// emptied after every run.
struct Place {
    std::string root, archive, dir;
    Place() {
        char pattern[] = "/tmp/kestrune-fuzz-unpack-XXXXXX";
        FUZZ_CHECK(mkdtemp(pattern) != nullptr);
        root = pattern;
        archive = root + "/archive";
        dir = root + "/out";
        FUZZ_CHECK(mkdir(dir.c_str(), 0700) == 0);
    }
};

// Checks that dir holds regular files only and removes them; returns how many.
int emptyDirectory(const std::string& dir) {
    DIR* d = opendir(dir.c_str());
    FUZZ_CHECK(d != nullptr);
    int count = 0;
    while (const dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        const std::string path = dir + "/" + name;
        FUZZ_CHECK(lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode));
        FUZZ_CHECK(unlink(path.c_str()) == 0);
        ++count;
    }
    closedir(d);
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Place place;
    FILE* f = std::fopen(place.archive.c_str(), "wb");
    FUZZ_CHECK(f != nullptr);
    FUZZ_CHECK(std::fwrite(data, 1, size, f) == size);
    std::fclose(f);

    kestrune::unpack::UnpackOptions options;
    options.maxTotalBytes = 1 << 20;
    const kestrune::unpack::UnpackResult result = kestrune::unpack::unpackArchive(place.archive, place.dir, options);
    FUZZ_CHECK(result.bytesWritten <= options.maxTotalBytes);
    const int files = emptyDirectory(place.dir);
    FUZZ_CHECK(files == static_cast<int>(result.written.size()));
    // Success (the archive would be deleted) only with every entry written
    // and at least one, and a failure always says why.
    if (kestrune::unpack::exitStatus(result) == 0)
        FUZZ_CHECK(result.complete && files > 0 && result.failed == 0 && result.skipped == 0);
    else
        FUZZ_CHECK(!result.problems.empty());
    // Nothing appeared beside the directory either.
    DIR* d = opendir(place.root.c_str());
    int entries = 0;
    while (const dirent* e = readdir(d)) entries += std::string(e->d_name) != "." && std::string(e->d_name) != "..";
    closedir(d);
    FUZZ_CHECK(entries == 2);
    return 0;
}
