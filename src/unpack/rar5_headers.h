// The file headers of a RAR 5 archive, read straight from the file beside
// libarchive, for the one thing libarchive 3.6 does not do: check the data
// CRC32 of a stored entry (a damaged stored book would otherwise unpack as a
// success, and the download window would delete the archive).
//
// libarchive gives one entry per file header, in order, and its header
// position for RAR 5 is no file offset, so the caller takes the next file
// header for every entry libarchive gives and checks that the two agree.
//
// The walk also tells whether the archive reaches its end-of-archive header:
// libarchive 3.6 takes a RAR 5 archive that stops at or inside a header for a
// complete one, so a download cut short there would pass for a whole book.
//
// Only an archive whose signature sits at offset 0 is walked, with
// unencrypted headers whose own CRC32 is right; anything else ends the walk
// (no header found), and the caller falls back on what libarchive says.
// Headers are read forward only, one at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrune::unpack {

struct Rar5FileHeader {
    std::string name;  // UTF-8 as stored, "/" between folders
    bool directory = false;
    bool split = false;      // continued from or in another volume
    bool encrypted = false;  // has an encryption record (its CRC may be keyed)
    bool link = false;       // has a file system redirection record
    bool sizeKnown = true;
    std::uint64_t unpackedSize = 0;
    std::optional<std::uint32_t> crc;  // CRC32 of the unpacked data, when stored
};

class Rar5Headers {
public:
    // fd: the archive, read with pread (the descriptor is not owned).
    explicit Rar5Headers(int fd);

    // The next file header (service headers such as comments are passed
    // over); nothing once the end, an unreadable header or an encrypted one
    // is reached.
    std::optional<Rar5FileHeader> nextFileHeader();

    // Why the walk ended (Walking while it goes on).
    enum class End {
        Walking,
        EndHeader,  // the end-of-archive header was read
        CutShort,   // the file ends at or inside a header, or inside a data area
        Unknown,    // not walked: no signature at 0, encrypted or damaged headers
    };
    End end() const { return end_; }

    // Walks the rest of the archive; how it ends.
    End walkToEnd();

private:
    std::optional<Rar5FileHeader> stop(End why);

    int fd_;
    std::uint64_t next_ = 8;  // the header after the signature
    End end_ = End::Walking;
    std::vector<unsigned char> head_;
};

}  // namespace kestrune::unpack
