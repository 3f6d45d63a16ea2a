// The file headers of a RAR 4 archive, read straight from the file beside
// libarchive, for the two things libarchive 3.6 does not give us:
//   * the name bytes as stored. libarchive turns every 0x5C byte of a name
//     without the Unicode flag into "/" before converting it from GBK, so a
//     name holding a character whose second byte is 0x5C (昞 = 95 5C) comes
//     out split or not at all;
//   * the data CRC32, which libarchive does not check for stored entries.
//
// Only an archive whose marker block sits at offset 0 is walked, with
// unencrypted headers; anything else ends the walk (no header found), and the
// caller falls back on what libarchive says. Headers are read forward only,
// one at a time, so a hostile archive with millions of entries costs no memory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrune::unpack {

struct Rar4FileHeader {
    std::uint64_t offset = 0;  // of the header block in the file
    std::string name;          // the name field up to a zero byte, as stored
    bool unicode = false;      // flag 0x200: UTF-8, or GBK + zero + packed UTF-16
    bool split = false;        // continued from or in another volume
    bool directory = false;
    std::uint64_t unpackedSize = 0;
    std::uint32_t crc = 0;  // CRC32 of the unpacked data

    // The name as UTF-8 for a header without the Unicode flag: GBK decoded one
    // character at a time, so a 0x5C second byte stays inside its character.
    // "\" (and "/") remain the folder separators.
    std::string utf8Name() const;
};

class Rar4Headers {
public:
    // fd: the archive, read with pread (the descriptor is not owned).
    explicit Rar4Headers(int fd);

    // The first file header whose block starts at or after position. Calls
    // must come with non-decreasing positions.
    std::optional<Rar4FileHeader> fileHeaderAtOrAfter(std::uint64_t position);

private:
    int fd_;
    std::uint64_t next_ = 7;  // the block after the marker
    bool ok_ = false;
    std::vector<unsigned char> head_;  // one header block (at most 64 KiB)
};

// CRC32 (IEEE 802.3), updated over a run of bytes: crc = crc32Update(crc, ...)
// starting from 0.
std::uint32_t crc32Update(std::uint32_t crc, const void* data, std::size_t size);

}  // namespace kestrune::unpack
