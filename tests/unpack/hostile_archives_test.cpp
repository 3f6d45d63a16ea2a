// Archives made to hurt, through the library function: entries that need a
// password, and a small archive that expands far past the cap. Neither
// writes a byte it should not, and both fail, so the archive is kept.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/archive_writer.h"
#include "support/temporary_directory.h"
#include "unpack/unpack.h"

namespace kestrune::unpack {
namespace {

namespace fs = std::filesystem;

struct Entry {
    std::string name;
    std::string data;
};

// A zip (entries encrypted with passphrase when one is given) or a tar.gz.
std::string writeArchive(bool zip, const std::vector<Entry>& entries, const char* passphrase = nullptr,
                         const char* encryption = "zipcrypt") {
    return testing::writeWithLibarchive(
        zip,
        [&](archive* a) {
            for (const Entry& e : entries) testing::addEntry(a, e.name, AE_IFREG, e.data);
        },
        passphrase, encryption);
}

struct Place {
    testing::TemporaryDirectory made{"kestrune-hostile"};
    fs::path root = made.path, archive, dir;
    Place() {
        archive = root / "book.zip";
        dir = root / "out";
        fs::create_directory(dir);
    }
    void put(const std::string& bytes) const { std::ofstream(archive, std::ios::binary) << bytes; }
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
        return names;
    }
};

TEST(HostileArchives, EncryptedEntriesAreNotWritten) {
    const std::string text(5000, 't');
    for (const char* encryption : {"zipcrypt", "aes256"}) {
        SCOPED_TRACE(encryption);
        Place place;
        place.put(writeArchive(true, {{"secret.txt", text}}, "pass", encryption));
        const UnpackResult r = unpackArchive(place.archive, place.dir);
        EXPECT_FALSE(r.complete);
        EXPECT_EQ(exitStatus(r), 1);
        EXPECT_EQ(r.failed, 1);
        EXPECT_EQ(r.written, std::vector<std::string>{});
        EXPECT_EQ(place.files(), std::vector<std::string>{}) << "no half-written file stays";
        EXPECT_FALSE(r.problems.empty());
        EXPECT_TRUE(fs::exists(place.archive));
    }
}

TEST(HostileArchives, ABombStopsAtTheCap) {
    // 32 MiB of zeros packs into a few dozen KiB.
    const std::string zeros(32u << 20, '\0');
    Place place;
    const std::string bomb = writeArchive(false, {{"small.txt", "abc"}, {"zeros.txt", zeros}});
    ASSERT_LT(bomb.size(), 100u * 1024);
    place.put(bomb);
    const UnpackResult r = unpackArchive(place.archive, place.dir, {.maxTotalBytes = 1u << 20});
    EXPECT_FALSE(r.complete);
    EXPECT_EQ(exitStatus(r), 1);
    EXPECT_EQ(r.written, std::vector<std::string>{"small.txt"});
    EXPECT_EQ(place.files(), std::vector<std::string>{"small.txt"});
    EXPECT_LE(r.bytesWritten, 1u << 20);
    EXPECT_TRUE(fs::exists(place.archive));
}

}  // namespace
}  // namespace kestrune::unpack
