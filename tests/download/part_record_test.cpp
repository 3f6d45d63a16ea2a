// The record beside a partial download: what is written reads back the same,
// and any text not exactly in that form reads as no record at all.
#include "download/part_record.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrune::download {
namespace {

TEST(PartRecord, WhatIsWrittenReadsBack) {
    const FileIdentity cases[] = {
        {100000, "\"5f3e-18a\"", "Mon, 01 Jan 2024 00:00:00 GMT"},
        {0, std::nullopt, std::nullopt},
        {std::int64_t{5} << 40, std::nullopt, "Tue, 02 Jan 2024 00:00:00 GMT"},
        {std::nullopt, "W/\"weak\"", std::nullopt},
        {std::nullopt, "\"\xe4\xb8\xad\"", std::nullopt},  // bytes past ASCII, as a server may send
    };
    for (const FileIdentity& identity : cases) {
        SCOPED_TRACE(partRecordText(identity));
        EXPECT_EQ(parsePartRecord(partRecordText(identity)), identity);
    }
    EXPECT_EQ(partRecordText({20000, "\"v1\"", std::nullopt}),
              "kestrune partial download 1\nsize 20000\netag \"v1\"\nend\n");
    // A value that could not be read back as written is left out.
    EXPECT_EQ(parsePartRecord(partRecordText({7, "a\nsize 9", std::string(2000, 'x')})),
              (FileIdentity{7, std::nullopt, std::nullopt}));
}

TEST(PartRecord, AnythingElseIsNoRecord) {
    const std::string head = "kestrune partial download 1\n";
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"another first line", "kestrune partial download 2\nsize 1\nend\n"},
        {"no end", head + "size 1\n"},
        {"cut inside a line", head + "size 1\nen"},
        {"no line end after end", head + "size 1\nend"},
        {"more after the end", head + "end\nsize 1\n"},
        {"an unknown key", head + "length 1\nend\n"},
        {"a key twice", head + "size 1\nsize 2\nend\n"},
        {"a size that is no number", head + "size 1e3\nend\n"},
        {"a negative size", head + "size -1\nend\n"},
        {"a size with leading zeros", head + "size 007\nend\n"},
        {"a size past 63 bits", head + "size 99999999999999999999\nend\n"},
        {"an empty value", head + "etag \nend\n"},
        {"a carriage return", head + "etag \"a\"\r\nend\n"},
        {"a NUL", head + std::string("etag a\0b\nend\n", 13)},
        {"an empty line", head + "\nend\n"},
        {"over 4 KiB", head + "etag " + std::string(1000, 'x') + "\nlast-modified " + std::string(1000, 'y') + "\n" +
                           std::string(3000, ' ') + "\nend\n"},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(parsePartRecord(text), std::nullopt);
    }
    EXPECT_EQ(parsePartRecord(head + "end\n"), FileIdentity{});  // nothing known, but well formed
}

}  // namespace
}  // namespace kestrune::download
