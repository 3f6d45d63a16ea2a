// The file headers of a RAR 4 archive, read straight from the file beside
// libarchive, for the things libarchive 3.6 does not give us:
//   * the name bytes as stored. libarchive turns every 0x5C byte of a name
//     without the Unicode flag into "/" before converting it from GBK, so a
//     name holding a character whose second byte is 0x5C (昞 = 95 5C) comes
//     out split or not at all;
//   * the data CRC32, which libarchive does not check for stored entries;
//   * every file header. libarchive takes a file header whose name repeats
//     the name of the header before it for the next part of the same file
//     (as a file split over volumes is stored) and gives it as an empty entry:
//     the second of two entries named a.txt, or a file named like the link
//     before it, would be lost. The header says where its data lies, so a
//     stored entry can be copied out by the caller, and the walk counts the
//     file headers it went past that were never asked for.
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
    // With the Unicode flag and a zero byte in the name field: what follows
    // the zero, the name as UTF-16 packed against a common high byte.
    std::optional<std::string> packedUnicode;
    bool split = false;            // continued from or in another volume
    bool encrypted = false;        // flag 0x04: the data needs a password
    bool directory = false;        // the directory flags (0xE0)
    std::uint8_t hostOs = 0;       // 0 MS-DOS, 1 OS/2, 2 Windows, 3 Unix, 4 Mac OS, 5 BeOS
    std::uint32_t attributes = 0;  // DOS attributes, or the Unix mode on a Unix-like host
    std::uint8_t method = 0;       // 0x30 stored, 0x31 to 0x35 packed
    std::uint64_t dataOffset = 0;  // where the data follows the header
    std::uint64_t packedSize = 0;
    std::uint64_t unpackedSize = 0;
    std::uint32_t crc = 0;  // CRC32 of the unpacked data

    // What the entry is, read from its host and attributes as libarchive
    // reads them (and the directory flags): a Windows entry is a directory or
    // a file; a Unix one may also be a link, a device, a fifo or a socket,
    // and one whose mode has no file type is none of these.
    enum class Kind { File, Directory, Other };
    Kind kind() const;

    // The name as UTF-8: without the Unicode flag GBK decoded one character
    // at a time, so a 0x5C second byte stays inside its character; with it,
    // the UTF-8 of the name field or the packed UTF-16 after the zero byte.
    // "\" (and "/") remain the folder separators. Nothing when the Unicode
    // forms do not decode.
    std::optional<std::string> utf8Name() const;
};

class Rar4Headers {
public:
    // fd: the archive, read with pread (the descriptor is not owned).
    explicit Rar4Headers(int fd);

    // The first file header whose block starts at or after position. Calls
    // must come with non-decreasing positions.
    std::optional<Rar4FileHeader> fileHeaderAtOrAfter(std::uint64_t position);

    // Walks the rest of the archive, passing over every file header left.
    void walkToEnd();

    // How many file headers the walk went past without returning them: the
    // ones before a position asked for, and those walkToEnd found.
    std::uint64_t fileHeadersPassed() const { return passed_; }

private:
    int fd_;
    std::uint64_t next_ = 7;  // the block after the marker
    bool ok_ = false;
    std::uint64_t passed_ = 0;
    std::vector<unsigned char> head_;  // one header block (at most 64 KiB)
};

// CRC32 (IEEE 802.3), updated over a run of bytes: crc = crc32Update(crc, ...)
// starting from 0.
std::uint32_t crc32Update(std::uint32_t crc, const void* data, std::size_t size);

}  // namespace kestrune::unpack
