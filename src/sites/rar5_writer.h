// A small writer of RAR 5 archives (the format of RAR 5.0 and later) with
// stored entries only, beside the RAR 4 writer: tests and seed archives need
// real RAR 5 bytes without a RAR compressor.
//
// Layout written: the eight-byte signature, the main archive header, one file
// header per entry, each followed by its data area, and the end-of-archive
// header (service headers, such as a comment, may come between). Every
// header starts with the CRC32 of the rest of the header (from its size field
// to the end of its extra area); numbers are variable-length integers, seven
// bits a byte, low bits first. Each file header carries the
// modification time and the CRC32 of the data, method "store", and the name
// as UTF-8 with "/" between folders, as RAR 5 writes it on every system. A
// link is a file header with an empty data area and a file system
// redirection record in its extra area.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrune::sites {

// The redirection kinds of the file system redirection record, numbered as
// stored.
enum class Rar5Link : std::uint8_t {
    None = 0,
    UnixSymlink = 1,
    WindowsSymlink = 2,
    WindowsJunction = 3,
    HardLink = 4,
    FileCopy = 5,
};

struct Rar5Entry {
    std::string name;    // UTF-8; "/" separates folders
    std::string data{};  // stored as is (ignored for directories and links)
    bool directory = false;
    Rar5Link link = Rar5Link::None;
    std::string linkTarget{};  // UTF-8, for a link
    // Nonzero: written by a Unix host with these mode bits; zero: a Windows
    // host with the archive (or directory) attribute.
    std::uint32_t unixMode = 0;
    // A service header ("CMT" for the archive comment, say) laid out as a
    // file header, in place of a file header.
    bool service = false;
};

std::string writeRar5(const std::vector<Rar5Entry>& entries);

// The variable-length integer of RAR 5: seven bits a byte, low first, the top
// bit set on every byte but the last.
std::string rar5Vint(std::uint64_t value);

}  // namespace kestrune::sites
