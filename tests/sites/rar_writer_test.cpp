// Archives from our RAR 4 writer read back through libarchive (and bsdtar):
// names, folders and bytes as written, and the CRCs checked.
#include "sites/rar_writer.h"
#include "sites/files.h"
#include "text/gbk.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <fstream>

namespace kestrune::sites {
namespace {

using namespace text::literals;

struct ReadEntry {
    std::string name;  // UTF-8
    bool directory = false;
    std::string data;
};

struct ReadArchive {
    bool ok = false;  // every header and every byte read without an error
    std::vector<ReadEntry> entries;
};

// libarchive converts names through the C library's locale: read them under
// a UTF-8 one (the tests run under LANG=C).
struct Utf8Locale {
    std::string previous = std::setlocale(LC_CTYPE, nullptr);
    Utf8Locale() { std::setlocale(LC_CTYPE, "C.UTF-8"); }
    ~Utf8Locale() { std::setlocale(LC_CTYPE, previous.c_str()); }
};

// Names in GBK (no Unicode flag) are read as CP936, as the archiver does.
ReadArchive readBack(const std::string& bytes) {
    Utf8Locale utf8;
    ReadArchive out;
    archive* a = archive_read_new();
    archive_read_support_format_rar(a);
    archive_read_set_options(a, "rar:hdrcharset=CP936");
    if (archive_read_open_memory(a, bytes.data(), bytes.size()) != ARCHIVE_OK) {
        archive_read_free(a);
        return out;
    }
    out.ok = true;
    archive_entry* e = nullptr;
    int r;
    while ((r = archive_read_next_header(a, &e)) == ARCHIVE_OK) {
        ReadEntry entry;
        const char* name = archive_entry_pathname_utf8(e);
        entry.name = name ? name : "";
        entry.directory = archive_entry_filetype(e) == AE_IFDIR;
        char buf[8192];
        la_ssize_t n;
        while ((n = archive_read_data(a, buf, sizeof buf)) > 0) entry.data.append(buf, static_cast<std::size_t>(n));
        if (n < 0) out.ok = false;
        out.entries.push_back(std::move(entry));
    }
    if (r != ARCHIVE_EOF) out.ok = false;
    archive_read_free(a);
    return out;
}

TEST(RarWriter, ArchivesReadBackByteIdentical) {
    std::string big(300000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 + i / 7);
    const struct {
        const char* what;
        std::vector<RarEntry> entries;
        std::vector<std::string> names;  // UTF-8, as read back
    } cases[] = {
        {"GBK names", {{u8"第一章.txt"_gbk, "one"}, {u8"第二章.txt"_gbk, "two"}}, {"第一章.txt", "第二章.txt"}},
        {"UTF-8 names (flag 0x200)",
         {{u8"第一章.txt"_gbk, "one", false, true}, {u8"斗罗 大陆.txt"_gbk, "x", false, true}},
         {"第一章.txt", "斗罗 大陆.txt"}},
        {"a sub-folder", {{u8"正文"_gbk, "", true}, {u8"正文\\第一卷.txt"_gbk, "vol"}}, {"正文", "正文/第一卷.txt"}},
        {"an entry that climbs out",
         {{"..\\escape.txt", "out"}, {"inside.txt", "in"}},
         {"../escape.txt", "inside.txt"}},
        {"empty and binary data", {{"empty.txt", ""}, {"big.bin", big}}, {"empty.txt", "big.bin"}},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.what);
        const ReadArchive back = readBack(writeRar(tc.entries));
        ASSERT_TRUE(back.ok);
        ASSERT_EQ(back.entries.size(), tc.entries.size());
        for (std::size_t i = 0; i < tc.entries.size(); ++i) {
            EXPECT_EQ(back.entries[i].name, tc.names[i]);
            EXPECT_EQ(back.entries[i].directory, tc.entries[i].directory);
            EXPECT_EQ(back.entries[i].data, tc.entries[i].data);
        }
    }
}

// libarchive 3.6 does not check the data CRC of stored entries, so the field
// is read where the RAR 4 layout puts it: after the 7-byte marker and the
// 13-byte archive header, the file header's CRC32 sits 16 bytes in.
TEST(RarWriter, FileHeadersCarryTheDataCrcAndHeaderCrcsAreChecked) {
    const std::string data = "hello, archive";
    const std::string bytes = writeRar({{"a.txt", data}});
    auto le32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
        return v;
    };
    ASSERT_GT(bytes.size(), 40u);
    EXPECT_EQ(static_cast<unsigned char>(bytes[20 + 2]), 0x74) << "a file header follows the archive header";
    EXPECT_EQ(le32(20 + 16), crc32(data));
    EXPECT_EQ(le32(20 + 7), data.size()) << "packed size";
    EXPECT_EQ(static_cast<unsigned char>(bytes[20 + 25]), 0x30) << "method: store";

    std::string header = bytes;
    header[header.find("a.txt")] = 'b';
    EXPECT_FALSE(readBack(header).ok) << "libarchive checks the header CRC";
}

TEST(RarWriter, Crc32OfKnownInputs) {
    EXPECT_EQ(crc32(""), 0u);
    EXPECT_EQ(crc32("123456789"), 0xCBF43926u);
}

TEST(RarWriter, TheServedArchivesHoldTheBooks) {
    const char* names[] = {"archive-gbk.rar", "archive-unicode.rar", "archive-folder.rar", "archive-dotdot.rar"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const ReadArchive back = readBack(siteFile(0, name).value());
        EXPECT_TRUE(back.ok);
        EXPECT_GE(back.entries.size(), 2u);
    }
    const ReadArchive book = readBack(siteFile(2, u8"山河故人.rar"_gbk).value());
    ASSERT_TRUE(book.ok);
    ASSERT_EQ(book.entries.size(), 1u);
    EXPECT_EQ(book.entries[0].name, "山河故人.txt");
    EXPECT_EQ(book.entries[0].data, siteFile(2, u8"山河故人.txt"_gbk).value());
}

TEST(RarWriter, BsdtarListsTheEntries) {
    if (access("/usr/bin/bsdtar", X_OK) != 0) GTEST_SKIP() << "bsdtar is not installed";
    char path[] = "/tmp/kestrune-rar-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const std::string bytes = writeRar(
        {{u8"正文"_gbk, "", true, true}, {u8"正文\\第一卷.txt"_gbk, "vol", false, true}, {"..\\escape.txt", "out"}});
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
    std::string listing;
    // A UTF-8 locale, or bsdtar cannot print the names.
    if (FILE* p = popen(("LC_ALL=C.UTF-8 /usr/bin/bsdtar -tf " + std::string(path) + " 2>&1").c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) listing += buf;
        EXPECT_EQ(pclose(p), 0) << listing;
    }
    unlink(path);
    EXPECT_EQ(listing, "正文\n正文/第一卷.txt\n../escape.txt\n");
}

}  // namespace
}  // namespace kestrune::sites
