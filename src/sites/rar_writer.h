// A small writer of RAR 4 archives (the format of RAR 1.5 to 4.x) with stored
// entries only: the stand-in sites serve real archives without a RAR
// compressor.
//
// Layout written: the marker block, the archive header, one file header per
// entry (method 0x30 "store", the CRC32 of the data, header CRCs), each
// followed by its data, and the end-of-archive block. Names are GBK bytes as
// old RAR versions store them, or — with the Unicode flag 0x200 — UTF-8 with
// no zero byte in the name field, which is how RAR 3.x and later write them,
// or the older Unicode form: the GBK name, a zero byte, then the UTF-16 name
// packed against a common high byte.
// The path separator inside names is "\" as RAR writes it on Windows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrune::sites {

struct RarEntry {
    std::string name;  // GBK text; "\" separates folders
    std::string data;  // stored as is
    bool directory = false;
    bool unicodeName = false;        // flag 0x200: the name is written as UTF-8
    bool packedUnicodeName = false;  // flag 0x200: GBK name, zero byte, packed UTF-16
    // Nonzero: written by a Unix host with these mode bits (0120777 with the
    // target as data is a symbolic link); zero: a Windows host.
    std::uint32_t unixMode = 0;
    // The method byte. The data is always written as is; another method
    // (0x31 to 0x35) makes an entry a reader must take for compressed.
    std::uint8_t method = 0x30;
    // Header flags added to the ones the fields above give: 0x01 / 0x02
    // continued from / in another volume, 0x04 encrypted.
    std::uint16_t extraFlags = 0;
};

std::string writeRar(const std::vector<RarEntry>& entries);

std::uint32_t crc32(const std::string& bytes);

}  // namespace kestrune::sites
